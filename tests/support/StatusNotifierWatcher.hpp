/*
 * Plays the desktop's side of the tray protocol over sd-bus, so a test can see what an
 * application's tray icon shows and can click it. A test starts the watcher, checks running(),
 * lets the application register, and gives the busName() of the registration to a
 * StatusItemReader. Registrations are the data shared between the serving thread and the test's
 * thread, and a mutex guards them. The reader has no thread or lock: its calls run on the caller's
 * thread, and each reply is copied into plain structs and strings before it is released.
 */
#pragma once

// A tray host of a test's own on the test's session bus: it owns
// "org.kde.StatusNotifierWatcher", says a host is registered, and records the
// items that register with it, as a desktop's panel would. Beside it,
// StatusItemReader reads what a registered item exports the way a panel
// does: its properties (org.kde.StatusNotifierItem) and its menu
// (com.canonical.dbusmenu), and sends the menu's events (a click on an item).
//
// The watcher serves on a thread of its own over a connection of its own;
// the reader makes blocking calls, each bounded, on another connection.

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillbox::test {

namespace statusnotifier {

// Gives a started connection that the caller must release, or null when a step fails; the
// half-made bus is released here.
inline sd_bus* openBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Being a bus client makes sd-bus say Hello first, which a message bus requires before it
    // gives a unique name and routes calls. The start does not wait for that exchange to end.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace statusnotifier

// Owns the serving thread. The bus connection is a local of serve(), so it is opened, used and
// closed on that one thread, and other threads meet it through the stop flag and the guarded list.
class StatusNotifierWatcher {
public:
    struct Registration {
        std::string sender;   // the unique name of the caller
        std::string service;  // the name (or path) it registered

        // The bus name to reach the item at: the one it registered, or the
        // caller's own when it registered a path.
        std::string busName() const { return service.starts_with("/") ? sender : service; }
    };

    explicit StatusNotifierWatcher(const std::string& address) {
        std::promise<bool> ready;
        auto started = ready.get_future();
        // The thread owns the promise, so serve() can still fulfil it after the wait below has
        // timed out.
        thread_ = std::thread([this, address, ready = std::move(ready)]() mutable { serve(address, ready); });
        // False both when serve() reports a failure and when ten seconds pass with no report; a
        // later success does not change it.
        running_ = started.wait_for(std::chrono::seconds(10)) == std::future_status::ready && started.get();
    }
    ~StatusNotifierWatcher() {
        // serve() looks at the flag between waits of at most 50 ms. The join must come before the
        // members go, as the bus callbacks use them through the pointer to this object.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // The watcher owns its name on the bus.
    bool running() const { return running_; }

    // Returns a copy, so the caller can walk it while the serving thread adds more.
    std::vector<Registration> registrations() const {
        std::lock_guard lock(mutex_);
        return registrations_;
    }

    // The first registration, once there is one; none after the deadline.
    std::optional<Registration> waitForItem(std::chrono::milliseconds deadline) const {
        // Looks before it checks the clock, so a zero deadline still gets one look. With 50 ms it
        // looks at about 0, 20 and 40 ms, and gives up at about 60.
        const auto until = std::chrono::steady_clock::now() + deadline;
        do {
            if (auto all = registrations(); !all.empty()) return all.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

private:
    // The pointer is the one given to sd_bus_add_object_vtable(). sd-bus adds the offset of a
    // property's table entry to it, so those offsets must stay 0 for this cast to hold.
    static StatusNotifierWatcher& self(void* data) { return *static_cast<StatusNotifierWatcher*>(data); }

    // Runs on the serving thread. A negative return makes sd-bus answer the caller with an error.
    // The entry is stored before the signal and the reply go out, so a caller that has its answer
    // can be found in registrations(). A name registered twice gives two entries.
    static int registerItem(sd_bus_message* call, void* data, sd_bus_error*) {
        const char* service = nullptr;
        if (sd_bus_message_read(call, "s", &service) < 0 || !service) return -22;
        const char* sender = sd_bus_message_get_sender(call);
        {
            std::lock_guard lock(self(data).mutex_);
            self(data).registrations_.push_back({sender ? sender : "", service});
        }
        sd_bus_emit_signal(sd_bus_message_get_bus(call), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           "StatusNotifierItemRegistered", "s", service);
        return sd_bus_reply_method_return(call, "");
    }
    // Nothing is recorded, because hostRegistered() answers true from the start.
    static int registerHost(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "");
    }
    static int items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                     sd_bus_error*) {
        // The names are copied first, so the lock is not held while the message is built.
        std::vector<std::string> names;
        {
            std::lock_guard lock(self(data).mutex_);
            for (const auto& registration : self(data).registrations_) names.push_back(registration.service);
        }
        // From here the result keeps the first error: later appends are skipped and the error is
        // returned. With no names the reply is an empty array.
        int result = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto& name : names) {
            if (result >= 0) result = sd_bus_message_append(reply, "s", name.c_str());
        }
        return result < 0 ? result : sd_bus_message_close_container(reply);
    }
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                              sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int protocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                               sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }

    void serve(const std::string& address, std::promise<bool>& ready) {
        // Static because sd-bus keeps a pointer to the table for as long as the object is
        // registered.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", items, 0, 0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", hostRegistered, 0, 0),
            SD_BUS_PROPERTY("ProtocolVersion", "i", protocolVersion, 0, 0),
            SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = statusnotifier::openBus(address);
        sd_bus_slot* slot = nullptr;
        // The object is added before the name is requested, so a client that sees the name appear
        // finds the object behind it. With flags 0 the request neither queues nor replaces: if
        // another connection owns the name, it fails and the watcher does not serve.
        const bool served =
            bus &&
            sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", table,
                                     this) >= 0 &&
            sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) >= 0;
        // Set on failure too, so the constructor returns at once instead of waiting out its ten
        // seconds.
        ready.set_value(served);
        while (served && !stop_) {
            // Each call handles one piece of work and returns above zero while there may be more,
            // so the queue is emptied before the thread sleeps. The wait is in microseconds:
            // 50'000 is 50 ms.
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 50'000);
        }
        // Releasing the slot takes the object off the bus, so it goes before the connection. The
        // flush then sends replies still queued.
        sd_bus_slot_unref(slot);
        if (bus) sd_bus_flush_close_unref(bus);
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Written once, by the constructing thread after the handshake, and not by the serving thread,
    // so it needs no atomic.
    bool running_ = false;
    mutable std::mutex mutex_;
    // Guarded by mutex_, in order of arrival. Entries are not removed, even when an item leaves
    // the bus.
    std::vector<Registration> registrations_;
};

// One entry of an exported menu: its id, its properties (strings as they
// are, booleans as "true" or "false", integers in decimal, a shortcut's
// chords of key names as "Control+comma", chords apart by a space; other
// types left out) and its children.
struct ExportedMenuItem {
    // The number that click() and aboutToShow() take to address this entry.
    int id = 0;
    std::map<std::string, std::string> properties;
    std::vector<ExportedMenuItem> children;

    // An absent key means that the application did not send the property or that its type was left
    // out, so the caller names the fallback.
    std::string property(const std::string& name, const std::string& otherwise = "") const {
        const auto found = properties.find(name);
        return found == properties.end() ? otherwise : found->second;
    }
    // dbusmenu's defaults: shown and enabled unless said otherwise.
    bool visible() const { return property("visible", "true") == "true"; }
    // The comparison relies on readValue() writing booleans as exactly "true" and "false".
    bool enabled() const { return property("enabled", "true") == "true"; }
    bool separator() const { return property("type") == "separator"; }
};

// An icon of IconPixmap: ARGB32 pixels in network byte order.
struct ExportedPixmap {
    int width = 0;
    int height = 0;
    // Four bytes a pixel, alpha first: a 22 by 22 icon takes 22 * 22 * 4 = 1936 bytes.
    std::vector<std::uint8_t> argb;
};

// Owns its connection. Item calls go to the fixed path /StatusNotifierItem, while menu calls take
// their path from the caller, who can read it with itemText("Menu", "o").
class StatusItemReader {
public:
    StatusItemReader(const std::string& address, std::string service) : service_(std::move(service)) {
        bus_ = statusnotifier::openBus(address);
    }
    ~StatusItemReader() {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    StatusItemReader(const StatusItemReader&) = delete;
    StatusItemReader& operator=(const StatusItemReader&) = delete;

    bool connected() const { return bus_ != nullptr; }

    // A string or object-path property of the item; none when unreadable.
    std::optional<std::string> itemText(const char* property, const char* type = "s") {
        // The text points into the reply, which itemProperty() releases after the callback, so it
        // is copied here. A variant of another type than asked for leaves the value empty.
        std::optional<std::string> value;
        itemProperty(property, [&](sd_bus_message* reply) {
            const char* text = nullptr;
            if (sd_bus_message_enter_container(reply, 'v', type) > 0 &&
                sd_bus_message_read_basic(reply, type[0], &text) > 0 && text) {
                value = text;
            }
        });
        return value;
    }

    // A boolean property of the item; none when unreadable.
    std::optional<bool> itemFlag(const char* property) {
        std::optional<bool> value;
        itemProperty(property, [&](sd_bus_message* reply) {
            // sd-bus stores a D-Bus boolean through an int pointer, so a bool here would be too
            // small.
            int flag = 0;
            if (sd_bus_message_enter_container(reply, 'v', "b") > 0 && sd_bus_message_read_basic(reply, 'b', &flag) > 0)
                value = flag != 0;
        });
        return value;
    }

    // The title of the item's ToolTip (icon name, pixmaps, title, text).
    std::optional<std::string> toolTipTitle() {
        std::optional<std::string> title;
        itemProperty("ToolTip", [&](sd_bus_message* reply) {
            const char* text = nullptr;
            if (sd_bus_message_enter_container(reply, 'v', "(sa(iiay)ss)") > 0 &&
                sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") > 0 &&
                sd_bus_message_skip(reply, "sa(iiay)") >= 0 && sd_bus_message_read(reply, "s", &text) >= 0 && text) {
                title = text;
            }
        });
        return title;
    }

    // The item's IconPixmap.
    std::vector<ExportedPixmap> iconPixmaps() {
        std::vector<ExportedPixmap> pixmaps;
        itemProperty("IconPixmap", [&](sd_bus_message* reply) {
            if (sd_bus_message_enter_container(reply, 'v', "a(iiay)") <= 0) return;
            if (sd_bus_message_enter_container(reply, 'a', "(iiay)") <= 0) return;
            // Entering fails at the end of the array, which ends the loop. A pixmap that cannot be
            // read ends it too, and those before it are kept.
            while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
                ExportedPixmap pixmap;
                const void* bytes = nullptr;
                std::size_t size = 0;
                if (sd_bus_message_read(reply, "ii", &pixmap.width, &pixmap.height) < 0 ||
                    sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0) {
                    return;
                }
                const auto* begin = static_cast<const std::uint8_t*>(bytes);
                pixmap.argb.assign(begin, begin + size);
                pixmaps.push_back(std::move(pixmap));
                // Leaving the struct moves the reader on to the next one.
                sd_bus_message_exit_container(reply);
            }
        });
        return pixmaps;
    }

    // A click on the item's glyph, as a panel sends it; true when answered.
    bool activate(int x, int y) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int result = bus_ ? sd_bus_call_method(bus_, service_.c_str(), "/StatusNotifierItem",
                                                     "org.kde.StatusNotifierItem", "Activate", &error, &reply, "ii", x, y)
                                : -1;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return result >= 0;
    }

    // What a panel calls before it shows a menu (or a submenu): true when
    // the call was answered.
    bool aboutToShow(const std::string& menuPath, int id) { return callMenu(menuPath, "AboutToShow", "i", id); }

    // The whole menu below the root; none when the call failed.
    std::optional<ExportedMenuItem> layout(const std::string& menuPath) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::optional<ExportedMenuItem> root;
        // Parent 0 is the menu's root, depth -1 asks for all levels, and the last 0 is the length
        // of an empty list of property names, which asks for all of them.
        if (sd_bus_call_method(bus_, service_.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout", &error,
                               &reply, "iias", 0, -1, 0) >= 0) {
            std::uint32_t revision = 0;
            ExportedMenuItem read;
            // The revision comes first in the reply and is read only to get past it. A tree that
            // breaks off midway is dropped whole.
            if (sd_bus_message_read(reply, "u", &revision) >= 0 && readItem(reply, read)) root = std::move(read);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return root;
    }

    // A click on the entry, as a panel sends it.
    bool click(const std::string& menuPath, int id) {
        // The signature reads: the entry's id, the event's name, a variant (its type "i", then its
        // value 0) and an unsigned timestamp of 0. True means the call was answered, not that the
        // application acted on it.
        return callMenu(menuPath, "Event", "isvu", id, "clicked", "i", 0, 0u);
    }

private:
    // The arguments pass through C varargs, where nothing converts them: each must have the very
    // type its letter in the signature calls for, such as int for "i" and unsigned for "u".
    template <class... Arguments>
    bool callMenu(const std::string& menuPath, const char* member, const char* types, Arguments... arguments) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int result = sd_bus_call_method(bus_, service_.c_str(), menuPath.c_str(), "com.canonical.dbusmenu",
                                              member, &error, &reply, types, arguments...);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return result >= 0;
    }

    // Calls the reader only when the property was fetched, so on failure the caller's result keeps
    // its empty start value. The reply is valid only during that call.
    template <class Read>
    void itemProperty(const char* property, Read read) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (bus_ && sd_bus_call_method(bus_, service_.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                       "Get", &error, &reply, "ss", "org.kde.StatusNotifierItem", property) >= 0) {
            read(reply);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }

    // Reads one variant into text. False means the caller must ignore the value, which may have
    // been written to all the same.
    static bool readValue(sd_bus_message* message, std::string& value) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != 'v' || !contents) return false;
        if (sd_bus_message_enter_container(message, 'v', contents) <= 0) return false;
        const std::string signature = contents;
        bool kept = true;
        if (signature == "s") {
            const char* text = nullptr;
            kept = sd_bus_message_read(message, "s", &text) >= 0 && text;
            if (kept) value = text;
        } else if (signature == "b") {
            int flag = 0;
            kept = sd_bus_message_read(message, "b", &flag) >= 0;
            value = flag ? "true" : "false";
        } else if (signature == "i") {
            std::int32_t number = 0;
            kept = sd_bus_message_read(message, "i", &number) >= 0;
            value = std::to_string(number);
        } else if (signature == "aas") {
            kept = readChords(message, value);
        } else {
            kept = false;
            // sd-bus leaves a container only when it has been read to its end, so a value of
            // another type must be skipped for the exit below to work and the next property to be
            // found.
            sd_bus_message_skip(message, contents);
        }
        sd_bus_message_exit_container(message);
        return kept;
    }

    // Expects an empty value, since that is how it knows the first chord. The chords [Control, q]
    // and [Alt, F4] become "Control+q Alt+F4".
    static bool readChords(sd_bus_message* message, std::string& value) {
        if (sd_bus_message_enter_container(message, 'a', "as") <= 0) return false;
        char** keys = nullptr;
        // Each round allocates an array of strings that belongs to this function: the keys are
        // freed as they are appended, then the array itself.
        while (sd_bus_message_read_strv(message, &keys) > 0) {
            if (!value.empty()) value += " ";
            for (char** key = keys; key && *key; ++key) {
                if (key != keys) value += "+";
                value += *key;
                std::free(*key);
            }
            std::free(keys);
            keys = nullptr;
        }
        sd_bus_message_exit_container(message);
        return true;
    }

    // Reads one menu node, in the order the message holds it: id, properties, then children, each
    // a variant around a node of the same shape, hence the recursion. On failure it returns
    // without leaving the containers, because layout() then gives up the whole message.
    static bool readItem(sd_bus_message* message, ExportedMenuItem& item) {
        if (sd_bus_message_enter_container(message, 'r', "ia{sv}av") <= 0) return false;
        if (sd_bus_message_read(message, "i", &item.id) < 0) return false;
        if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) return false;
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(message, "s", &key) < 0 || !key) return false;
            std::string value;
            // A property of a type not kept is passed over and the rest of the entry is still
            // read.
            if (readValue(message, value)) item.properties[key] = value;
            sd_bus_message_exit_container(message);
        }
        sd_bus_message_exit_container(message);
        if (sd_bus_message_enter_container(message, 'a', "v") <= 0) return false;
        while (sd_bus_message_enter_container(message, 'v', "(ia{sv}av)") > 0) {
            ExportedMenuItem child;
            if (!readItem(message, child)) return false;
            item.children.push_back(std::move(child));
            sd_bus_message_exit_container(message);
        }
        // First the array of children is left, then the node itself, so that the parent's loop can
        // leave the variant around this node.
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
        return true;
    }

    std::string service_;
    // Owned, and null when openBus() failed.
    sd_bus* bus_ = nullptr;
};

}  // namespace quillbox::test
