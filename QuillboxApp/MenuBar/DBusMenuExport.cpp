/*
 * Publishes a Menu tree on D-Bus and turns the calls of a menu host into actions on its items.
 * read() copies the items that are not hidden into a tree of nodes with ids and properties, and
 * layout_ keeps the latest copy, from which layout and property queries are answered.
 * layoutChanged reads a fresh copy, compares it with layout_ and signals either a new structure or
 * changed properties. Ids pass from one reading to the next through ids_, separatorIds_ and the
 * orphans, so a host can go on using those it knows. Clicks and about-to-show calls go from an id
 * to its node and through a weak pointer to the live item or menu.
 */
#include "QuillboxApp/MenuBar/DBusMenuExport.hpp"

#include <cctype>
#include <mutex>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>

#include "QuillboxApp/MenuBar/DBusSupport.hpp"

namespace quillbox::dbusmenu {

// (ia{sv}av): an item, its properties and its children.
struct LayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<LayoutItem> children;
};

// (ia{sv}): the properties of one item.
struct ItemProperties {
    int id = 0;
    QVariantMap properties;
};

// (ias): the names of the properties an item no longer has.
struct RemovedProperties {
    int id = 0;
    QStringList names;
};

// (isvu): one event of EventGroup.
struct Event {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

}  // namespace quillbox::dbusmenu

// The macro specialises a Qt template and must stand outside all namespaces, which is why the
// namespace is closed above and opened again below.
Q_DECLARE_METATYPE(quillbox::dbusmenu::LayoutItem)
Q_DECLARE_METATYPE(quillbox::dbusmenu::ItemProperties)
Q_DECLARE_METATYPE(quillbox::dbusmenu::RemovedProperties)
Q_DECLARE_METATYPE(quillbox::dbusmenu::Event)

namespace quillbox::dbusmenu {

// A D-Bus signature cannot contain itself, so each child travels as a variant. Marshalling that
// variant comes back to this operator for the child's own children.
QDBusArgument& operator<<(QDBusArgument& argument, const LayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const LayoutItem& child : item.children) argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Reads the fields in the order in which the operator above writes them. The children are cleared
// first, so an item that is read into twice does not keep the earlier ones.
const QDBusArgument& operator>>(const QDBusArgument& argument, LayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.push_back(qdbus_cast<LayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The order in the tie is the order on the wire, here (ia{sv}). The reader below must list the
// same fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const ItemProperties& item) {
    return writeStructure(argument, std::tie(item.id, item.properties));
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ItemProperties& item) {
    return readStructure(argument, std::tie(item.id, item.properties));
}

QDBusArgument& operator<<(QDBusArgument& argument, const RemovedProperties& item) {
    return writeStructure(argument, std::tie(item.id, item.names));
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RemovedProperties& item) {
    return readStructure(argument, std::tie(item.id, item.names));
}

QDBusArgument& operator<<(QDBusArgument& argument, const Event& event) {
    return writeStructure(argument, std::tie(event.id, event.eventId, event.data, event.timestamp));
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Event& event) {
    return readStructure(argument, std::tie(event.id, event.eventId, event.data, event.timestamp));
}

}  // namespace quillbox::dbusmenu

namespace quillbox {

namespace {

const QString interfaceName = QStringLiteral("com.canonical.dbusmenu");

// Qt cannot marshal these types until they are registered, so the constructor calls this before
// the object goes on the bus. The lists need entries of their own beside their elements;
// QList<QStringList> is the type of a "shortcut" property.
void registerMenuTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<dbusmenu::LayoutItem>();
        qDBusRegisterMetaType<dbusmenu::ItemProperties>();
        qDBusRegisterMetaType<QList<dbusmenu::ItemProperties>>();
        qDBusRegisterMetaType<dbusmenu::RemovedProperties>();
        qDBusRegisterMetaType<QList<dbusmenu::RemovedProperties>>();
        qDBusRegisterMetaType<dbusmenu::Event>();
        qDBusRegisterMetaType<QList<dbusmenu::Event>>();
        qDBusRegisterMetaType<QList<QStringList>>();
    });
}

// An argument of a call as T, whether Qt gave it as it is or still marshalled.
template <class T>
T argumentAs(const QVariant& value) {
    // Qt unpacks basic types and string lists by itself, but leaves arrays of integers and of
    // structures as a QDBusArgument, which has to be read out here.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return value.value<T>();
    T read;
    qvariant_cast<QDBusArgument>(value) >> read;
    return read;
}

// X key names of the printable ASCII characters that are not letters or digits.
QString keyName(char key) {
    static const std::map<char, const char*> names = {
        {' ', "space"},       {'!', "exclam"},       {'"', "quotedbl"},    {'#', "numbersign"}, {'$', "dollar"},
        {'%', "percent"},     {'&', "ampersand"},    {'\'', "apostrophe"}, {'(', "parenleft"},  {')', "parenright"},
        {'*', "asterisk"},    {'+', "plus"},         {',', "comma"},       {'-', "minus"},      {'.', "period"},
        {'/', "slash"},       {':', "colon"},        {';', "semicolon"},   {'<', "less"},       {'=', "equal"},
        {'>', "greater"},     {'?', "question"},     {'@', "at"},          {'[', "bracketleft"},
        {'\\', "backslash"},  {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"}, {'`', "grave"},
        {'{', "braceleft"},   {'|', "bar"},          {'}', "braceright"},  {'~', "asciitilde"},
    };
    const auto named = names.find(key);
    if (named != names.end()) return QString::fromLatin1(named->second);
    // Digits stay as they are and letters become lower case: 'Q' gives "q". A capital letter alone
    // therefore does not stand for Shift, which shortcut adds from the modifiers only.
    return QString(QChar::fromLatin1(static_cast<char>(std::tolower(static_cast<unsigned char>(key)))));
}

// Copies a node down to `depth` levels below it: 0 gives the item alone, 1 adds its children with
// empty child lists. A depth of -1 counts away from 0 and so takes the whole subtree. An empty
// `names` selects all properties.
dbusmenu::LayoutItem layoutItem(const auto& node, int depth, const QStringList& names) {
    dbusmenu::LayoutItem item{node.id, {}, {}};
    for (auto property = node.properties.begin(); property != node.properties.end(); ++property)
        if (names.isEmpty() || names.contains(property.key())) item.properties.insert(property.key(), property.value());
    if (depth != 0)
        for (const auto& child : node.children) item.children.push_back(layoutItem(child, depth - 1, names));
    return item;
}

// Whether two layouts hold the same items in the same places.
bool sameItems(const auto& one, const auto& other) {
    // Only ids and their order count; a changed label or enabled flag still gives true. The sizes
    // must be compared first, as the loop uses one index for both lists.
    if (one.id != other.id || one.children.size() != other.children.size()) return false;
    for (std::size_t at = 0; at < one.children.size(); ++at)
        if (!sameItems(one.children[at], other.children[at])) return false;
    return true;
}

// The id of the one item below which the items of `before` and `after`
// (the same item) differ: the deepest whose own children changed.
template <class Node>
int changedParent(const Node& before, const Node& after) {
    if (before.children.size() != after.children.size()) return after.id;
    const Node* was = nullptr;
    const Node* is = nullptr;
    int differing = 0;
    for (std::size_t at = 0; at < after.children.size(); ++at) {
        if (before.children[at].id != after.children[at].id) return after.id;
        if (!sameItems(before.children[at], after.children[at])) {
            ++differing;
            was = &before.children[at];
            is = &after.children[at];
        }
    }
    // With exactly one differing child the search goes down into it; with more, only this item
    // covers them all. If root has children 1 and 2 and an item is added below 2, the result is 2;
    // if items are added below both, it is the root.
    return differing == 1 ? changedParent(*was, *is) : after.id;
}

// The property changes from `before` to `after`, which hold the same items.
void propertyChanges(const auto& before, const auto& after, QList<dbusmenu::ItemProperties>& updated,
                     QList<dbusmenu::RemovedProperties>& removed) {
    // A property that `before` lacks reads as an invalid QVariant, which differs from the new
    // value, so added properties are reported together with changed ones.
    dbusmenu::ItemProperties changed{after.id, {}};
    for (auto property = after.properties.begin(); property != after.properties.end(); ++property)
        if (before.properties.value(property.key()) != property.value())
            changed.properties.insert(property.key(), property.value());
    if (!changed.properties.isEmpty()) updated.push_back(changed);
    dbusmenu::RemovedProperties gone{after.id, {}};
    for (auto property = before.properties.begin(); property != before.properties.end(); ++property)
        if (!after.properties.contains(property.key())) gone.names.push_back(property.key());
    if (!gone.names.isEmpty()) removed.push_back(gone);
    // One index serves both lists because the caller has checked with sameItems that the
    // structures match.
    for (std::size_t at = 0; at < after.children.size(); ++at)
        propertyChanges(before.children[at], after.children[at], updated, removed);
}

// Fixed answers for the properties interface. Version is written as 3u because the interface
// declares it as type u; a plain 3 would be sent as i.
QVariantMap menuProperties() {
    return {{"Version", QVariant::fromValue(3u)},
            {"TextDirection", QStringLiteral("ltr")},
            {"Status", QStringLiteral("normal")},
            {"IconThemePath", QStringList()}};
}

}  // namespace

// The order matters: types are registered and the first layout is read before the object appears
// on the bus, so the first call already finds items. If registration fails, registered_ stays
// false and the object works on without sending signals.
DBusMenuExport::DBusMenuExport(std::shared_ptr<Menu> menu, QDBusConnection connection, QString path)
    : menu_(std::move(menu)), connection_(std::move(connection)), path_(std::move(path)) {
    registerMenuTypes();
    layout_ = read();
    registered_ = connection_.registerVirtualObject(path_, this, QDBusConnection::SingleNode);
}

DBusMenuExport::~DBusMenuExport() {
    // Without a registration of its own, this object must leave the path alone, since another
    // object may hold it.
    if (registered_) connection_.unregisterObject(path_);
}

// The protocol wants a list of chords; this gives one chord or none. Command with "," becomes
// {{"Control", "comma"}}. An item whose key equivalent is not exactly one byte, such as an empty
// one or a character outside ASCII in UTF-8, has no shortcut.
QList<QStringList> DBusMenuExport::shortcut(const MenuItem& item) {
    if (item.keyEquivalent.size() != 1) return {};
    const char key = item.keyEquivalent[0];
    // Bytes from 0x80 up are refused whether char is signed or not: they are either negative or
    // above 0x7e.
    if (key < 0x20 || key > 0x7e) return {};
    QStringList chord;
    // Command takes the place of Control, so the control modifier moves to Super; otherwise two
    // different chords would look the same to the host.
    if (item.modifiers & KeyModifier::command) chord << "Control";
    if (item.modifiers & KeyModifier::option) chord << "Alt";
    if (item.modifiers & KeyModifier::shift) chord << "Shift";
    if (item.modifiers & KeyModifier::control) chord << "Super";
    chord << keyName(key);
    return {chord};
}

// In this protocol a single underscore marks the access key and a double one shows as an
// underscore, so "save_as" is sent as "save__as".
QString DBusMenuExport::label(const MenuItem& item) {
    return QString::fromStdString(item.title).replace('_', QStringLiteral("__"));
}

void DBusMenuExport::layoutChanged() {
    Node fresh = read();
    if (!sameItems(layout_, fresh)) {
        // Must be worked out before layout_ is overwritten, since it compares the old tree with
        // the new one.
        const int parent = changedParent(layout_, fresh);
        layout_ = std::move(fresh);
        ++revision_;
        send(QDBusMessage::createSignal(path_, interfaceName, "LayoutUpdated") << revision_ << parent);
        return;
    }
    // Reached only when both trees hold the same ids in the same places, which propertyChanges
    // depends on.
    QList<dbusmenu::ItemProperties> updated;
    QList<dbusmenu::RemovedProperties> removed;
    propertyChanges(layout_, fresh, updated, removed);
    // Stored even when nothing visible changed: an item made anew may have taken over an old id,
    // and only the fresh node points to the living item. With the old node kept, a click on it
    // would do nothing.
    layout_ = std::move(fresh);
    if (updated.isEmpty() && removed.isEmpty()) return;
    ++revision_;
    send(QDBusMessage::createSignal(path_, interfaceName, "ItemsPropertiesUpdated")
         << QVariant::fromValue(updated) << QVariant::fromValue(removed));
}

DBusMenuExport::Node DBusMenuExport::read() {
    Reading reading;
    // The old separator ids move into `reading` and separatorIds_ starts empty. readItems puts
    // back the places still in use, so those that vanished are forgotten.
    std::swap(reading.separators, separatorIds_);
    // Items made anew in the place of ones that went (a section that fills
    // its submenu afresh) keep the ids of those, title for title.
    std::vector<const Node*> open{&layout_};
    while (!open.empty()) {
        const Node* node = open.back();
        open.pop_back();
        for (const Node& child : node->children) {
            // Separators carry no label and are left out here. If two vanished items under one
            // parent had the same title, try_emplace keeps the id of the first and the other id is
            // not used again.
            if (child.item.expired() && child.properties.contains("label"))
                reading.orphans.try_emplace({node->id, child.properties.value("label").toString()}, child.id);
            open.push_back(&child);
        }
    }
    // Items that no longer exist leave the table, so it does not grow each time a section is
    // rebuilt.
    std::erase_if(ids_, [](const auto& entry) { return entry.second.first.expired(); });
    // The root stands for the menu itself and has no item, so a click on its id is accepted but
    // performs nothing.
    Node root;
    root.menu = menu_;
    root.properties.insert("children-display", QStringLiteral("submenu"));
    readItems(root, menu_, reading);
    return root;
}

void DBusMenuExport::readItems(Node& parent, const std::shared_ptr<Menu>& menu, Reading& reading) {
    // The id of the last item that was neither hidden nor a separator, 0 while there is none. In a
    // menu with items 5 and 6 and a separator after each, the separators have the places {parent,
    // 5} and {parent, 6}.
    int before = 0;
    for (const std::shared_ptr<MenuItem>& item : menu->items) {
        // A hidden item gets no node but keeps its entry in ids_ while it lives, so it returns
        // under its old id when shown again.
        if (item->hidden) continue;
        Node node;
        node.item = item;
        if (item->separator) {
            // A separator is known by its place: after the item before it.
            const std::pair<int, int> place{parent.id, before};
            const auto earlier = reading.separators.find(place);
            node.id = earlier != reading.separators.end() ? earlier->second : nextId_++;
            separatorIds_[place] = node.id;
            node.properties.insert("type", QStringLiteral("separator"));
            parent.children.push_back(std::move(node));
            continue;
        }
        node.properties.insert("label", label(*item));
        // The label has to be set by now because idOf matches orphans by it, and the id has to be
        // set before the submenu is read because the children's ids are looked up under it.
        node.id = idOf(item, parent.id, node.properties.value("label").toString(), reading);
        before = node.id;
        node.properties.insert("enabled", item->enabled);
        node.properties.insert("visible", true);
        if (const auto keys = shortcut(*item); !keys.isEmpty()) node.properties.insert("shortcut", QVariant::fromValue(keys));
        if (item->submenu) {
            node.menu = item->submenu;
            node.properties.insert("children-display", QStringLiteral("submenu"));
            // The submenu may outlive this object; the guarded pointer then turns the handler into
            // a no-op. The handler sits under a fixed name, so each reading replaces it instead of
            // adding another.
            QPointer<DBusMenuExport> guarded(this);
            item->submenu->onChanged["dbusmenu"] = [guarded] {
                if (guarded) guarded->layoutChanged();
            };
            readItems(node, item->submenu, reading);
        }
        parent.children.push_back(std::move(node));
    }
}

int DBusMenuExport::idOf(const std::shared_ptr<MenuItem>& item, int parent, const QString& label, Reading& reading) {
    // The address alone is not enough, as a new item can be created where a destroyed one lay.
    // Only if the stored weak pointer still leads to this very item is the id its own.
    const auto found = ids_.find(item.get());
    if (found != ids_.end() && found->second.first.lock() == item) return found->second.second;
    int id = 0;
    if (const auto orphan = reading.orphans.find({parent, label}); orphan != reading.orphans.end()) {
        id = orphan->second;
        // An orphaned id is handed out once. A second new item with the same title under the same
        // parent gets a fresh id, so the two stay apart.
        reading.orphans.erase(orphan);
    } else {
        id = nextId_++;
    }
    ids_[item.get()] = {item, id};
    return id;
}

// Searches with a stack of its own instead of recursion. The result points into layout_ and is
// valid only until layoutChanged replaces that tree, so callers take what they need from it before
// anything can trigger a reread.
const DBusMenuExport::Node* DBusMenuExport::find(int id) const {
    std::vector<const Node*> open{&layout_};
    while (!open.empty()) {
        const Node* node = open.back();
        open.pop_back();
        if (node->id == id) return node;
        for (const Node& child : node->children) open.push_back(&child);
    }
    return nullptr;
}

bool DBusMenuExport::aboutToShow(int id) {
    const Node* node = find(id);
    if (!node) return false;
    // Taken from the node now, since the update below can replace the tree that the node belongs
    // to. The shared pointer also keeps the menu alive while its callback runs.
    const auto menu = node->menu.lock();
    // Noted before needsUpdate, because filling the menu may already run layoutChanged through
    // onChanged. Comparing revisions at the end catches that change as well as one found by the
    // explicit call.
    const unsigned before = revision_;
    if (menu && menu->needsUpdate) menu->needsUpdate();
    layoutChanged();
    return revision_ != before;
}

bool DBusMenuExport::performEvent(int id, const QString& eventId) {
    const Node* node = find(id);
    if (!node) return false;
    // Other events need no action but are still accepted; false means only that the id is unknown.
    if (eventId != "clicked") return true;
    // After the answer: the action may open a window or quit.
    QTimer::singleShot(0, this, [item = node->item] {
        // The item is checked when the timer fires, not when the event arrives: it may have been
        // destroyed or disabled in between. The lock keeps it alive during perform, and the timer
        // is dropped if this object goes first.
        if (auto held = item.lock(); held && held->enabled && !held->separator && !held->submenu) held->perform();
    });
    return true;
}

void DBusMenuExport::send(const QDBusMessage& signal) {
    if (registered_) connection_.send(signal);
}

// The signatures in this text are the ones handleMessage compares with. A method changed in one
// place must be changed in the other, or calls built from this description end as unknown methods.
QString DBusMenuExport::introspect(const QString&) const {
    return QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
<property name="Version" type="u" access="read"/>
<property name="TextDirection" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="IconThemePath" type="as" access="read"/>
<method name="GetLayout"><arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/></method>
<method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="a(ia{sv})" name="properties" direction="out"/></method>
<method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/><arg type="v" name="value" direction="out"/></method>
<method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/><arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
<method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
<method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
<method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/></method>
<signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
<signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
<signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
</interface>
)xml");
}

// Returning true tells Qt that the call has been dealt with, false leaves it to Qt. Each method is
// matched by name and full signature, and the signature is what guarantees that the indexed
// arguments exist with the expected types.
bool DBusMenuExport::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList arguments = message.arguments();
    // Returns true so that a branch can send its reply and end the call in one statement.
    const auto answer = [&](const QDBusMessage& reply) {
        connection.send(reply);
        return true;
    };
    const auto refuse = [&](const QString& why) {
        return answer(message.createErrorReply(QDBusError::InvalidArgs, why));
    };
    const auto unknownId = [&](int id) { return refuse(QStringLiteral("no menu item with id %1").arg(id)); };

    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        answerProperties(message, connection, menuProperties());
        return true;
    }
    // D-Bus lets a caller omit the interface, so an empty one is taken as this interface.
    if (!message.interface().isEmpty() && message.interface() != interfaceName) return false;

    if (member == "GetLayout" && signature == "iias") {
        const Node* node = find(arguments[0].toInt());
        if (!node) return unknownId(arguments[0].toInt());
        const auto item = layoutItem(*node, arguments[1].toInt(), arguments[2].toStringList());
        // The revision goes with the layout so that the host can relate it to the number in
        // LayoutUpdated.
        return answer(message.createReply(QVariantList{QVariant::fromValue(revision_), QVariant::fromValue(item)}));
    }
    if (member == "GetGroupProperties" && signature == "aias") {
        const auto ids = argumentAs<QList<int>>(arguments[0]);
        const QStringList names = arguments[1].toStringList();
        QList<dbusmenu::ItemProperties> found;
        std::vector<const Node*> open{&layout_};
        while (!open.empty()) {
            const Node* node = open.back();
            open.pop_back();
            // An empty id list asks for all items, the root included. Ids that match nothing are
            // left out of the reply without an error. Depth 0 below avoids copying children that
            // would be thrown away.
            if (ids.isEmpty() || ids.contains(node->id))
                found.push_back({node->id, layoutItem(*node, 0, names).properties});
            for (const Node& child : node->children) open.push_back(&child);
        }
        return answer(message.createReply(QVariant::fromValue(found)));
    }
    if (member == "GetProperty" && signature == "is") {
        const Node* node = find(arguments[0].toInt());
        if (!node) return unknownId(arguments[0].toInt());
        const QString name = arguments[1].toString();
        if (!node->properties.contains(name)) return refuse(QStringLiteral("the item has no property %1").arg(name));
        // The extra QDBusVariant makes the reply a variant as declared; without it a label would
        // go out as a bare string.
        return answer(message.createReply(QVariant::fromValue(QDBusVariant(node->properties.value(name)))));
    }
    if (member == "Event" && signature == "isvu") {
        if (!performEvent(arguments[0].toInt(), arguments[1].toString())) return unknownId(arguments[0].toInt());
        return answer(message.createReply());
    }
    if (member == "EventGroup" && signature == "a(isvu)") {
        const auto events = argumentAs<QList<dbusmenu::Event>>(arguments[0]);
        QList<int> idErrors;
        for (const dbusmenu::Event& one : events)
            if (!performEvent(one.id, one.eventId)) idErrors.push_back(one.id);
        // The call fails only if each event named an unknown id. With three events and one unknown
        // id the reply lists that id, and an empty group gets an empty list.
        if (!events.isEmpty() && idErrors.size() == events.size()) return refuse(QStringLiteral("no such menu items"));
        return answer(message.createReply(QVariant::fromValue(idErrors)));
    }
    if (member == "AboutToShow" && signature == "i") {
        const int id = arguments[0].toInt();
        // Asked first because aboutToShow returns false both for an unknown id and for a menu that
        // did not change.
        if (!find(id)) return unknownId(id);
        return answer(message.createReply(aboutToShow(id)));
    }
    if (member == "AboutToShowGroup" && signature == "ai") {
        QList<int> updatesNeeded, idErrors;
        for (const int id : argumentAs<QList<int>>(arguments[0])) {
            // Looked up anew for each id, since showing an earlier one may have replaced the
            // layout and removed this item. Unlike EventGroup, this call gives a normal reply even
            // if no id is known.
            if (!find(id)) {
                idErrors.push_back(id);
            } else if (aboutToShow(id)) {
                updatesNeeded.push_back(id);
            }
        }
        return answer(message.createReply(QVariantList{QVariant::fromValue(updatesNeeded), QVariant::fromValue(idErrors)}));
    }
    // Also reached by a known method name whose signature does not match.
    return answer(unknownMethod(message));
}

}  // namespace quillbox
