#pragma once

// Our status item on the session bus (org.kde.StatusNotifierItem at
// "/StatusNotifierItem"), registered with the StatusNotifierWatcher of the
// panel, and again whenever a watcher comes (the panel restarted). It says
// ItemIsMenu, so the panel draws the exported menu on either click; an
// Activate or ContextMenu that comes all the same (a host that opens no menu
// itself) goes to the handlers. The icon is a named icon beside its
// pixmaps, found through IconThemePath. Served by QDBusVirtualObject on the
// given connection. Main thread only.

#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QString>

class QDBusServiceWatcher;

namespace quillbox {

class StatusNotifierItem final : public QDBusVirtualObject {
public:
    struct Parts {
        QString id;
        QString title;
        // The object path of the exported menu.
        QString menuPath;
        QString iconThemePath;
        // Activate (a click the host did not take as the menu's) and
        // ContextMenu, with the screen point the host gave.
        std::function<void(int x, int y)> activate;
        std::function<void(int x, int y)> contextMenu;
    };

    static const QString watcherService;
    // Whether a StatusNotifierWatcher is on the connection's bus.
    static bool watcherRuns(const QDBusConnection& connection);

    StatusNotifierItem(QDBusConnection connection, Parts parts);
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Whether the object is served (the registration with the watcher
    // follows on its own and logs when it fails).
    bool served() const { return served_; }
    const QString& serviceName() const { return service_; }

    // The icon's name (QIcon::name) and pixmaps; NewIcon tells the host.
    void setIcon(const QIcon& icon);
    void setToolTip(const QString& title);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariantMap properties() const;
    void registerWithWatcher();
    void send(const char* signal);

    QDBusConnection connection_;
    Parts parts_;
    QString service_;
    bool served_ = false;
    QIcon icon_;
    QString toolTip_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

}  // namespace quillbox
