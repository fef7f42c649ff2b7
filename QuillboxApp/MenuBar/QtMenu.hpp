#pragma once

// The one Qt adapter of the status menu: shows a Menu in a QMenu and keeps it
// in step. Just before the QMenu (or one of its submenus) opens, the model's
// needsUpdate runs and the QMenu is filled anew; represented values stay on
// the model's items. A host that reads the exported menu without opening it
// sees the layout of the last sync. With `applicationKeys`, a top-level item
// whose key equivalent uses Ctrl alone also works as that key while a window
// of the application is active (the Ctrl+Super ones are desktop-wide
// shortcuts of their own).

#include <memory>

#include <QKeySequence>
#include <QMenu>

#include "QuillboxApp/MenuBar/MenuItem.hpp"

class QObject;
class QStyleOptionMenuItem;

namespace quillbox {

// A QMenu whose shortcut column names the keys as the items do
// ("Ctrl+Super+V"; Qt's own names say "Meta"). The status menu and its
// submenus are of this kind.
class StatusQMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

class QtMenu {
public:
    // Fills `target` from `menu` now and on every opening.
    QtMenu(std::shared_ptr<Menu> menu, QMenu& target, bool applicationKeys = false);
    ~QtMenu();
    QtMenu(const QtMenu&) = delete;
    QtMenu& operator=(const QtMenu&) = delete;

    // Fills the QMenu from the model as it is.
    void sync();
    QMenu& qmenu() { return target_; }

    // The text a QAction shows for an item: its title with "&" doubled.
    static QString actionText(const MenuItem& item);
    // The item's key equivalent as Qt keys (Command is Ctrl, Control is
    // Super); empty without one.
    static QKeySequence keySequence(const MenuItem& item);
    // Fills one QMenu from one Menu; submenus become child QMenus that do the
    // same when they open.
    static void fill(QMenu& target, const std::shared_ptr<Menu>& menu);

private:
    std::shared_ptr<Menu> menu_;
    QMenu& target_;
    std::unique_ptr<QObject> keys_;
};

}  // namespace quillbox
