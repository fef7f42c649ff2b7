/*
 * Puts a tray icon on the bus and answers the panel's calls about it. The constructor first serves
 * the object, then claims a bus name and last tells the watcher that name, so a host that looks
 * the item up finds it answering. Later changes travel in two steps: a setter stores the value and
 * sends a bare signal, and the host reads the properties back through handleMessage, which builds
 * them from the stored icon, tooltip and parts. The structs at the top give icons and tooltips
 * their D-Bus form.
 */
#include "QuillboxApp/MenuBar/StatusNotifierItem.hpp"

#include <mutex>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "QuillboxApp/MenuBar/DBusSupport.hpp"
#include "QuillboxApp/Support/AppLog.hpp"

namespace quillbox::statusnotifier {

// (iiay): an icon's ARGB32 pixels in network byte order.
struct Pixmap {
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes, row by row without padding, each pixel as alpha, red, green,
    // blue.
    QByteArray argb;
};

// (sa(iiay)ss): icon name, icon pixmaps, title and text of a tooltip.
struct ToolTip {
    QString iconName;
    QList<Pixmap> pixmaps;
    QString title;
    QString text;
};

}  // namespace quillbox::statusnotifier

// The macro has to stand at global scope and before the first QVariant::fromValue of these types,
// which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(quillbox::statusnotifier::Pixmap)
Q_DECLARE_METATYPE(quillbox::statusnotifier::ToolTip)

namespace quillbox::statusnotifier {

// The order in the tie is the order on the wire: it has to match (iiay) and the reading operator
// below.
QDBusArgument& operator<<(QDBusArgument& argument, const Pixmap& pixmap) {
    return writeStructure(argument, std::tie(pixmap.width, pixmap.height, pixmap.argb));
}

// qDBusRegisterMetaType needs a reading operator as well, even though pixmaps are only sent here.
// The tie holds references, so reading fills the pixmap's own fields.
const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap) {
    return readStructure(argument, std::tie(pixmap.width, pixmap.height, pixmap.argb));
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip) {
    return writeStructure(argument, std::tie(tip.iconName, tip.pixmaps, tip.title, tip.text));
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip) {
    return readStructure(argument, std::tie(tip.iconName, tip.pixmaps, tip.title, tip.text));
}

}  // namespace quillbox::statusnotifier

namespace quillbox {

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString itemPath = QStringLiteral("/StatusNotifierItem");

// Has to run before a value of these types is sent, since QtDBus cannot marshal an unregistered
// type. Inner types come first because the outer signatures are made up of theirs; later items
// skip the work.
void registerItemTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<statusnotifier::Pixmap>();
        qDBusRegisterMetaType<QList<statusnotifier::Pixmap>>();
        qDBusRegisterMetaType<statusnotifier::ToolTip>();
    });
}

// Every size of the icon, made square (the host lays icons out in squares)
// with the picture in the middle.
QList<statusnotifier::Pixmap> pixmapsOf(const QIcon& icon) {
    // Stays empty for an icon that reports no sizes; the host then has just IconName to go by.
    QList<statusnotifier::Pixmap> pixmaps;
    for (const QSize& size : icon.availableSizes()) {
        // Format_ARGB32 is not premultiplied, so the colour bytes can be sent as they are.
        const QImage picture = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // Measured on the picture and not on the size asked for, as QIcon may return a smaller
        // one. A picture of 22 by 16 gives a side of 22 and is drawn 3 pixels down; an empty one
        // is skipped.
        const int side = std::max(picture.width(), picture.height());
        if (side <= 0) continue;
        QImage square(side, side, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so without this the margins around the picture would
        // show noise.
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
        painter.end();
        statusnotifier::Pixmap pixmap{side, side, {}};
        pixmap.argb.reserve(side * side * 4);
        // Appending byte by byte keeps the order the same on every machine, while copying the
        // image memory would reverse it on a little-endian one. The pixel 0x80FF0000 becomes 80 FF
        // 00 00.
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb pixel = square.pixel(x, y);
                pixmap.argb.append(static_cast<char>(qAlpha(pixel)));
                pixmap.argb.append(static_cast<char>(qRed(pixel)));
                pixmap.argb.append(static_cast<char>(qGreen(pixel)));
                pixmap.argb.append(static_cast<char>(qBlue(pixel)));
            }
        }
        pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

}  // namespace

const QString StatusNotifierItem::watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Asks the bus and waits for the answer. The interface pointer is null without a bus behind the
// connection, hence the check before its use; a failed query counts as false.
bool StatusNotifierItem::watcherRuns(const QDBusConnection& connection) {
    return connection.isConnected() && connection.interface() &&
           connection.interface()->isServiceRegistered(watcherService).value();
}

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, Parts parts)
    : connection_(std::move(connection)), parts_(std::move(parts)) {
    registerItemTypes();
    // SingleNode limits the object to this one path. When serving fails, the constructor stops
    // with no name and no watcher; the setters still store their values, but send() stays silent.
    served_ = connection_.registerVirtualObject(itemPath, this, QDBusConnection::SingleNode);
    if (!served_) {
        appLog()->error("status item not served: {}", connection_.lastError().message().toStdString());
        return;
    }
    // The name panels expect of an item; the connection's own name serves when it is taken.
    const QString wanted = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // Process 4242 asks for "org.kde.StatusNotifierItem-4242-1". service_ keeps whichever name was
    // obtained, because the registration call and the destructor both depend on it.
    service_ = connection_.registerService(wanted) ? wanted : connection_.baseService();
    watcher_ = std::make_unique<QDBusServiceWatcher>(watcherService, connection_,
                                                     QDBusServiceWatcher::WatchForRegistration);
    // Covers a watcher that appears later or comes back, while the direct call below covers one
    // that already runs. If none does, that call merely logs a warning.
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    // Goes first so that a returning watcher cannot start a new registration while the item is
    // being taken down.
    watcher_.reset();
    if (!served_) return;
    connection_.unregisterObject(itemPath);
    // The connection's base name was given by the bus and not claimed here, so there is nothing to
    // release for it.
    if (service_ != connection_.baseService()) connection_.unregisterService(service_);
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, "/StatusNotifierWatcher", watcherService,
                                                       "RegisterStatusNotifierItem");
    call << service_;
    // The call is asynchronous, so a slow panel does not hold up the main thread. With this item
    // as parent, the pending call dies with it and the handler cannot run on a destroyed item.
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        // deleteLater, because the object is still emitting the signal that runs this handler.
        done->deleteLater();
        if (done->isError()) {
            appLog()->warn("status item not registered with the tray: {}", done->error().message().toStdString());
        } else {
            appLog()->info("status item registered as {}", service_.toStdString());
        }
    });
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    // Stored before the signal goes out, since NewIcon carries no picture and a host answers it by
    // reading the properties again.
    icon_ = icon;
    send("NewIcon");
}

void StatusNotifierItem::setToolTip(const QString& title) {
    toolTip_ = title;
    send("NewToolTip");
}

void StatusNotifierItem::send(const char* signal) {
    if (served_) connection_.send(QDBusMessage::createSignal(itemPath, itemInterface, QString::fromLatin1(signal)));
}

// Builds the whole map, pixmaps included, for every Properties call. Each value's C++ type decides
// its D-Bus type and has to agree with introspect(): the menu path is wrapped in QDBusObjectPath
// because a plain QString would go out as "s" instead of "o".
QVariantMap StatusNotifierItem::properties() const {
    // A typed empty list, so that the unused pixmap properties still carry the signature a(iiay).
    const QList<statusnotifier::Pixmap> none;
    return {
        {"Category", QStringLiteral("ApplicationStatus")},
        {"Id", parts_.id},
        {"Title", parts_.title},
        {"Status", QStringLiteral("Active")},
        {"WindowId", 0},
        {"IconName", icon_.name()},
        {"IconPixmap", QVariant::fromValue(pixmapsOf(icon_))},
        {"IconThemePath", parts_.iconThemePath},
        {"OverlayIconName", QString()},
        {"OverlayIconPixmap", QVariant::fromValue(none)},
        {"AttentionIconName", QString()},
        {"AttentionIconPixmap", QVariant::fromValue(none)},
        {"AttentionMovieName", QString()},
        {"ToolTip", QVariant::fromValue(statusnotifier::ToolTip{{}, {}, toolTip_, {}})},
        {"ItemIsMenu", true},
        {"Menu", QVariant::fromValue(QDBusObjectPath(parts_.menuPath))},
    };
}

// Written by hand because a virtual object has no generated description. A property or method
// changed in properties() or handleMessage() has to be changed here too.
QString StatusNotifierItem::introspect(const QString&) const {
    return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
<property name="Category" type="s" access="read"/>
<property name="Id" type="s" access="read"/>
<property name="Title" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="WindowId" type="i" access="read"/>
<property name="IconName" type="s" access="read"/>
<property name="IconPixmap" type="a(iiay)" access="read"/>
<property name="IconThemePath" type="s" access="read"/>
<property name="OverlayIconName" type="s" access="read"/>
<property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
<property name="AttentionIconName" type="s" access="read"/>
<property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
<property name="AttentionMovieName" type="s" access="read"/>
<property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
<property name="ItemIsMenu" type="b" access="read"/>
<property name="Menu" type="o" access="read"/>
<method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
<signal name="NewTitle"/>
<signal name="NewIcon"/>
<signal name="NewAttentionIcon"/>
<signal name="NewOverlayIcon"/>
<signal name="NewToolTip"/>
<signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
)xml");
}

// Returning true tells QtDBus the message has been dealt with; false leaves the error reply to it.
bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList arguments = message.arguments();
    const auto answer = [&](const QDBusMessage& reply) {
        connection.send(reply);
        return true;
    };

    // Comes before the interface check below, which would otherwise turn property reads away.
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        answerProperties(message, connection, properties());
        return true;
    }
    // D-Bus lets a caller leave the interface out; such a call is matched by member name alone.
    if (!message.interface().isEmpty() && message.interface() != itemInterface) return false;

    // Replies before running the handler, so the host does not wait for as long as the handler
    // takes. The two arguments may be indexed because callers check for the signature "ii" first;
    // without a handler the call is still answered.
    const auto point = [&](const std::function<void(int, int)>& handler) {
        answer(message.createReply());
        if (handler) handler(arguments[0].toInt(), arguments[1].toInt());
        return true;
    };
    if (member == "Activate" && signature == "ii") return point(parts_.activate);
    if (member == "ContextMenu" && signature == "ii") return point(parts_.contextMenu);
    // A middle click and the wheel do nothing here.
    if (member == "SecondaryActivate" && signature == "ii") return answer(message.createReply());
    if (member == "Scroll" && signature == "is") return answer(message.createReply());
    // Also reached by a known method with the wrong signature, such as Activate with a string.
    return answer(unknownMethod(message));
}

}  // namespace quillbox
