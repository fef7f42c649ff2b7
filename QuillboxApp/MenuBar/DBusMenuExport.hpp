#pragma once

// The status menu as a panel reads it over D-Bus (com.canonical.dbusmenu),
// taken straight from the Menu model, so that the panel draws the menu
// itself. Each shown item has an id that stays its own while the item lives;
// an item made anew for one that went, with the same title in the same
// submenu, takes over its id, and a separator's id follows the item before
// it, so a menu laid out afresh with the same items reads the same. Whenever
// the model may have changed (a rebuild, a submenu's change, an opening) the
// layout is read again: a change of properties alone is sent as
// ItemsPropertiesUpdated, a change of items as LayoutUpdated below the item
// whose children changed, each with a new revision. A click runs the item's
// action once the panel has its answer. Served on a path of a connection by
// QDBusVirtualObject. Main thread only.

#include <map>
#include <memory>
#include <vector>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include "QuillboxApp/MenuBar/MenuItem.hpp"

namespace quillbox {

class DBusMenuExport final : public QDBusVirtualObject {
public:
    DBusMenuExport(std::shared_ptr<Menu> menu, QDBusConnection connection, QString path);
    ~DBusMenuExport() override;
    DBusMenuExport(const DBusMenuExport&) = delete;
    DBusMenuExport& operator=(const DBusMenuExport&) = delete;

    // Whether the path is served.
    bool registered() const { return registered_; }
    const QString& path() const { return path_; }

    // Reads the model again and tells the panel what changed.
    void layoutChanged();

    // The item's key equivalent as dbusmenu names it: one chord of X key
    // names, the modifiers first ({{"Control", "comma"}} for Ctrl+,; Command
    // is Control, Control is Super); empty without one.
    static QList<QStringList> shortcut(const MenuItem& item);
    // The item's title as a dbusmenu label ("_" marks a mnemonic there).
    static QString label(const MenuItem& item);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    struct Node {
        int id = 0;
        QVariantMap properties;
        std::vector<Node> children;
        std::weak_ptr<MenuItem> item;
        std::weak_ptr<Menu> menu;
    };

    // What one reading of the model goes by: the separators' ids of the
    // last one, and the ids of items that went, by parent id and label.
    struct Reading {
        std::map<std::pair<int, int>, int> separators;
        std::map<std::pair<int, QString>, int> orphans;
    };

    Node read();
    // The shown items of `menu` below `parent`.
    void readItems(Node& parent, const std::shared_ptr<Menu>& menu, Reading& reading);
    int idOf(const std::shared_ptr<MenuItem>& item, int parent, const QString& label, Reading& reading);
    const Node* find(int id) const;
    // Runs the needsUpdate of the menu below `id`; whether the layout changed.
    bool aboutToShow(int id);
    // A panel's event; false when there is no such item.
    bool performEvent(int id, const QString& eventId);
    void send(const QDBusMessage& signal);

    std::shared_ptr<Menu> menu_;
    QDBusConnection connection_;
    QString path_;
    bool registered_ = false;
    unsigned revision_ = 1;
    Node layout_;
    int nextId_ = 1;
    // Each item shown to its id.
    std::map<const MenuItem*, std::pair<std::weak_ptr<MenuItem>, int>> ids_;
    // A separator's id by its place: its parent's id and the id of the item
    // before it (0 for none).
    std::map<std::pair<int, int>, int> separatorIds_;
};

}  // namespace quillbox
