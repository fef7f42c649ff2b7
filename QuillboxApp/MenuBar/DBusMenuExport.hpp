#pragma once

// The status menu as a panel reads it over D-Bus (com.canonical.dbusmenu),
// taken straight from the Menu model, so that the panel draws the menu
// itself. Each shown item has an id that stays its own while the item lives
// (a separator's follows the item before it). Whenever the model may have
// changed (a rebuild, a submenu's change, an opening) the layout is read
// again; a change of properties alone is sent as ItemsPropertiesUpdated, a
// change of the items as LayoutUpdated with a new revision. A click runs
// the item's action once the panel has its answer. Served on a path of a
// connection by QDBusVirtualObject. Main thread only.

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

    Node read();
    // The shown items of `menu` below `parent`; `separators`: the ids of the
    // separators of the last reading.
    void readItems(Node& parent, const std::shared_ptr<Menu>& menu, const std::map<const void*, int>& separators);
    int idOf(const void* key, const std::shared_ptr<MenuItem>& item);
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
    // Item (or, for a separator, the item before it) to its id.
    std::map<const void*, std::pair<std::weak_ptr<MenuItem>, int>> ids_;
    std::map<const void*, int> separatorIds_;
};

}  // namespace quillbox
