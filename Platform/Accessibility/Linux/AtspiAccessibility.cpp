/*
 * Finds, reads and edits the text fields of other applications over AT-SPI, the accessibility
 * protocol that runs on its own D-Bus, and answers in AX attribute names and UTF-16 ranges. The
 * public methods hand a job to the Client's bus thread and wait for it; connections and caches
 * belong to that thread, while a mutex guards the workspace pointer. A job that reads an element
 * first calls connect(), then checks that the object belongs to another process. Focus events keep
 * the last focused object at hand, and a bounded walk down the tree stands in when they do not
 * help. When the bus closes, dropClosedBus() discards the names, caches and focus learnt over it,
 * because they mean nothing on the next bus.
 */
#include "Platform/Accessibility/Linux/AtspiAccessibility.hpp"

#include <gio/gio.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Workspace/Workspace.hpp"
#include "Support/Async/DescriptorThread.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr const char* editableTextInterface = "org.a11y.atspi.EditableText";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* registryName = "org.a11y.atspi.Registry";
// The same path serves two purposes: under the registry's name its children are the running
// applications, and under an application's own name it is the object that tells the toolkit.
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

// AT-SPI state bits.
constexpr unsigned stateActive = 1, stateEditable = 7, stateFocused = 12, stateMultiLine = 17, stateShowing = 25,
                   stateReadOnly = 43;

// AT-SPI role numbers.
constexpr std::uint32_t roleAlert = 2, roleDialog = 16, roleFileChooser = 19, roleFrame = 23,
                        rolePasswordText = 40, roleWindow = 69, roleApplication = 75, roleDocumentWeb = 95;

// The bounds of a walk down a window's tree in search of the focus.
constexpr int walkNodes = 600, walkDepth = 40;
// How long the read-back after a failed insertion may wait for its answer.
constexpr AccessibilityTimeout readBackTimeout = std::chrono::seconds(1);

// Owns one reference to a message, so it can be moved but not copied. The destructor may run on an
// empty one because sd-bus accepts null there. Strings read from a reply point into the message,
// so they have to be copied before the Message goes out of scope.
struct Message {
    sd_bus_message* message = nullptr;
    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    Message(Message&& other) noexcept : message(std::exchange(other.message, nullptr)) {}
    ~Message() { sd_bus_message_unref(message); }
    explicit operator bool() const { return message != nullptr; }
};

// An accessible is known by its connection and its path together. The path alone is not enough:
// applications use the same root path, so equality compares both.
struct Object {
    std::string bus;
    std::string path;
    bool operator==(const Object&) const = default;
};

// Turns zero and negative timeouts into 1000 µs. sd_bus_call() takes 0 as a request for its own
// default, which is far longer, and a negative count would become a huge number in the cast to
// unsigned.
std::uint64_t microseconds(AccessibilityTimeout timeout) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 1000));
}

// Turns the toolkits' own accessibility setting on where GSettings has it
// (GTK reads it at start; the bus launcher follows it with IsEnabled).
void switchToolkitSettingOn() {
    constexpr const char* key = "toolkit-accessibility";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // The schema is looked up before use because creating GSettings for a schema that is not
    // installed aborts the process. For the same reason the key is checked before it is read:
    // older schemas may lack it.
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) return;
    if (g_settings_schema_has_key(schema, key)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        if (!g_settings_get_boolean(settings, key)) {
            g_settings_set_boolean(settings, key, TRUE);
            // GSettings writes are asynchronous. The sync waits until the value is written, so
            // that a bus launcher started right afterwards reads the new one.
            g_settings_sync();
        }
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
}

}  // namespace

// Holds the two bus connections and what was learnt over them. Apart from the workspace pointer,
// its changing state has no lock of its own: reach it through run(), or from the thread's
// callbacks, and not directly from a caller's thread.
struct AtspiAccessibility::Client {
    // Null once the desktop's session ended (see endSession); asked under
    // its mutex, so that the end waits for a question in progress.
    Workspace* workspace;
    std::mutex workspaceMutex;
    // Empty means the user's own session bus. Otherwise it is the address of a particular bus, and
    // then the desktop's toolkit setting is left as it is.
    std::string sessionAddress;
    const std::int32_t ownPID = static_cast<std::int32_t>(getpid());

    // The thread's own state.
    sd_bus* session = nullptr;
    // The accessibility bus, separate from the session bus, which merely tells its address. Null
    // while there is no connection; connect() makes one on demand.
    sd_bus* bus = nullptr;
    sd_bus_slot* focusSlot = nullptr;
    // A hint from the focus events, not a fact: focusedOf() still asks the object for its state
    // before it answers with it.
    std::optional<Object> lastFocused;
    // The element of each application that last gained the focus, kept when
    // it loses it (an application keeps its focused field while a panel or
    // a menu has the focus); the most recent application last, a few kept.
    std::vector<Object> lastFocusOfApplications;
    static constexpr std::size_t rememberedApplications = 32;
    // A bus was connected and the focus that was there before it is not
    // asked yet: no event tells of it.
    bool connectedAfresh = false;
    // Process by bus name. D-Bus does not give a unique name out twice while the bus lives, so an
    // entry stays right until dropClosedBus() clears the map.
    std::map<std::string, std::int32_t> pids;
    // The processes learnt to be on the bus now, and those that were on a
    // bus that went away (theirs for good: a toolkit joins no later bus).
    std::set<std::int32_t> busProcesses, earlierBusProcesses;
    // Whether the application behind a bus name counts text offsets in UTF-16 units; filled by
    // countsUtf16().
    std::map<std::string, bool> utf16Offsets;
    // When connect() last tried. The zero value means that no pause applies and the next call may
    // try at once.
    Steady::time_point lastAttempt{};
    bool toolkitSettingOn = false;
    // Told when a connected bus goes away.
    Observers<> lost;
    // Last: it runs on everything above.
    std::unique_ptr<DescriptorThread> thread;

    Client(Workspace& workspace, std::string address) : workspace(&workspace), sessionAddress(std::move(address)) {
        thread = std::make_unique<DescriptorThread>(
            [this] {
                // sd_bus_process() handles a single message per call, so it is repeated until
                // nothing is left. This is where onStateChanged() gets to run. A closed connection
                // ends the loop with an error, and the next step then drops it.
                while (bus && sd_bus_process(bus, nullptr) > 0) {
                }
                dropClosedBus();
            },
            [this] {
                if (!bus) return DescriptorThread::Wait{};
                std::uint64_t until = 0;
                // Signals that sd_bus_call() took in while it waited for a reply sit in sd-bus's
                // queue and no longer make the descriptor readable. sd-bus reports such a queue as
                // due, and the wait is then 10 instead of 1000, so that focus events are not held
                // up.
                const bool due = sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX;
                return DescriptorThread::Wait{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)),
                                              due ? 10 : 1000};
            });
    }

    ~Client() {
        // The thread goes first, so that no job or callback still uses the connections. The slot
        // follows before its bus, and the buses are flushed before they close.
        thread.reset();
        sd_bus_slot_unref(focusSlot);
        sd_bus_flush_close_unref(bus);
        sd_bus_flush_close_unref(session);
    }

    // Runs a job on the bus thread and returns its result, so the caller is blocked until it is
    // done. That is why jobs may capture the caller's arguments by reference.
    template <class Job>
    auto run(Job job) -> decltype(job()) {
        return thread->run(std::move(job));
    }

    // -- connecting ---------------------------------------------------------

    static sd_bus* open(const std::string& address) {
        // Connects to an explicit address. Marking the connection as a bus client makes it say
        // Hello and receive a unique name, without which a bus daemon routes nothing for it.
        // Whichever step fails, the half-made connection is released and null returned.
        sd_bus* opened = nullptr;
        if (sd_bus_new(&opened) < 0) return nullptr;
        if (sd_bus_set_address(opened, address.c_str()) < 0 || sd_bus_set_bus_client(opened, 1) < 0 ||
            sd_bus_start(opened) < 0) {
            sd_bus_unref(opened);
            return nullptr;
        }
        return opened;
    }

    // Builds a request, lets `append` add its arguments and waits for the reply. No connection, a
    // refused argument, an error reply and a time-out all give an empty Message, so callers test
    // that one thing. Signals that arrive during the wait are queued, not dispatched, so
    // lastFocused does not change under a job that is in the middle of a call.
    template <class Append>
    Message call(sd_bus* on, const char* destination, const char* path, const char* interface, const char* member,
                 AccessibilityTimeout timeout, Append append) {
        Message request, reply;
        if (!on || sd_bus_message_new_method_call(on, &request.message, destination, path, interface, member) < 0)
            return {};
        if (append(request.message) < 0) return {};
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int result = sd_bus_call(on, request.message, microseconds(timeout), &error, &reply.message);
        sd_bus_error_free(&error);
        if (result < 0) return {};
        return reply;
    }
    Message call(sd_bus* on, const char* destination, const char* path, const char* interface, const char* member,
                 AccessibilityTimeout timeout) {
        return call(on, destination, path, interface, member, timeout, [](sd_bus_message*) { return 0; });
    }

    static int onStateChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        auto* client = static_cast<Client*>(self);
        const char* detail = nullptr;
        int gained = 0, detail2 = 0;
        // Just the first three fields are read: the state's name, whether it was gained, and a
        // number not used here. What follows them in the body is left alone, so its form does not
        // matter.
        if (sd_bus_message_read(message, "sii", &detail, &gained, &detail2) < 0 || !detail) return 0;
        if (std::string_view(detail) != "focused") return 0;
        const char* sender = sd_bus_message_get_sender(message);
        const char* path = sd_bus_message_get_path(message);
        if (!sender || !path) return 0;
        Object object{sender, path};
        // The order of two events matters. When B gains the focus before A reports its loss,
        // lastFocused is already B, and A's late loss must not clear it; hence the comparison
        // before the reset.
        if (gained) {
            client->remember(object);
        } else if (client->lastFocused == object) {
            client->lastFocused.reset();
        }
        return 0;
    }

    void remember(const Object& object) {
        lastFocused = object;
        // The application's former entry is erased before the size is checked. An application that
        // is already in a full list of 32 thus replaces itself and does not push out another one;
        // a new application pushes out the first, which is the oldest.
        std::erase_if(lastFocusOfApplications, [&](const Object& other) { return other.bus == object.bus; });
        if (lastFocusOfApplications.size() == rememberedApplications)
            lastFocusOfApplications.erase(lastFocusOfApplications.begin());
        lastFocusOfApplications.push_back(object);
    }

    bool setEnabled() {
        // True says that the launcher accepted the call, not that the switch is on; enabled()
        // reads that back. The 1 is an int because sd-bus passes D-Bus booleans as int.
        return static_cast<bool>(call(session, "org.a11y.Bus", "/org/a11y/bus", propertiesInterface, "Set", 250ms,
                                      [](sd_bus_message* m) {
                                          return sd_bus_message_append(m, "ssv", "org.a11y.Status", "IsEnabled", "b", 1);
                                      }));
    }

    std::optional<bool> enabled() {
        auto reply = call(session, "org.a11y.Bus", "/org/a11y/bus", propertiesInterface, "Get", 250ms,
                          [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "org.a11y.Status", "IsEnabled"); });
        int value = 0;
        // No answer is kept apart from an answer of false. Both callers here treat the two alike,
        // with value_or(false).
        if (!reply || sd_bus_message_read(reply.message, "v", "b", &value) < 0) return std::nullopt;
        return value != 0;
    }

    // A connection to the accessibility bus that closed (its bus ended) is
    // dropped with all that was learnt over it, and the loss is told. A bus
    // started in its place gives its unique names to other applications, so
    // no name, process or focus of the old one is kept.
    void dropClosedBus() {
        // Does nothing for a missing or open connection. Since `bus` is null after the first pass,
        // one loss is told once, however many jobs call this afterwards.
        if (!bus || sd_bus_is_open(bus) > 0) return;
        focusSlot = sd_bus_slot_unref(focusSlot);
        bus = sd_bus_flush_close_unref(bus);
        lastFocused.reset();
        lastFocusOfApplications.clear();
        // merge() leaves behind the processes that the target already has, so the source still
        // needs the clear() that follows.
        earlierBusProcesses.merge(busProcesses);
        busProcesses.clear();
        pids.clear();
        utf16Offsets.clear();
        connectedAfresh = false;
        Log::category("accessibility")
            ->warn("the accessibility bus went away; access is missing until a bus answers again");
        // Told last, when the old state is gone, so that nobody who reacts to the loss meets names
        // of the dead bus.
        lost.notify();
    }

    // One look at whether access is there, switching accessibility on on
    // the way. A connection that went away is dropped, to be made again.
    AccessibilityTrust switchOn() {
        // The steps go from the session bus to the launcher, the accessibility bus, its switch and
        // its registry. The first one that fails gives the reason that requestAccess() returns, so
        // their order decides which cause is named.
        if (session && sd_bus_is_open(session) <= 0) session = sd_bus_flush_close_unref(session);
        dropClosedBus();
        if (!session) {
            if (sessionAddress.empty()) {
                if (sd_bus_open_user(&session) < 0) session = nullptr;
            } else {
                session = open(sessionAddress);
            }
            if (!session) return {false, "no session bus answers"};
        }
        // First the setting, which a bus launcher that starts now reads for
        // its switch; only the environment's own session is the user's.
        if (sessionAddress.empty() && !toolkitSettingOn) {
            switchToolkitSettingOn();
            toolkitSettingOn = true;
        }
        if (!setEnabled()) return {false, "the accessibility bus launcher (org.a11y.Bus) does not answer"};
        // Lifts the one-second pause of connect(). requestAccess() looks about every 100 ms, and
        // with the pause in force most of those looks would fail without trying.
        lastAttempt = {};
        if (!connect()) return {false, "the accessibility bus does not answer"};
        if (!enabled().value_or(false)) return {false, "accessibility stays switched off (IsEnabled is false)"};
        if (!call(bus, registryName, "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer", "Ping", 250ms))
            return {false, "the accessibility registry does not answer"};
        return {true, {}};
    }

    // Returns at once when the bus is open, so jobs can call it first each time. After an attempt,
    // further ones within a second are refused: with no bus there, a series of reads would
    // otherwise wait for the launcher again and again. A missing session connection is opened on
    // the way.
    bool connect() {
        dropClosedBus();
        if (bus) return true;
        const auto now = Steady::now();
        if (lastAttempt != Steady::time_point{} && now - lastAttempt < 1s) return false;
        lastAttempt = now;
        if (!session) {
            if (sessionAddress.empty()) {
                if (sd_bus_open_user(&session) < 0) session = nullptr;
            } else {
                session = open(sessionAddress);
            }
            if (!session) return false;
            // Toolkits expose their trees once accessibility is on.
            if (!setEnabled()) Log::category("accessibility")->warn("could not switch accessibility on");
        }
        // The launcher on the session bus knows where the accessibility bus listens. The address
        // points into the reply, which therefore has to live until open() has used it.
        auto reply = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", 250ms);
        const char* address = nullptr;
        if (!reply || sd_bus_message_read(reply.message, "s", &address) < 0 || !address) return false;
        bus = open(address);
        if (!bus) return false;
        // The match is in place before the event is registered, so no focus change falls between
        // the two. The callback gets `this`, so the slot must be released before the Client goes
        // away, as the destructor does.
        sd_bus_match_signal(bus, &focusSlot, nullptr, nullptr, "org.a11y.atspi.Event.Object", "StateChanged",
                            onStateChanged, this);
        // The registry answers its first list only after a call reached it;
        // applications send events only for what a listener registered.
        call(bus, registryName, "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer", "Ping", 250ms);
        // Registries differ in what RegisterEvent takes. The longer form, with a list of strings
        // and a further string, is tried first; when it is refused, the call is repeated with the
        // event's name alone.
        auto registered = call(bus, registryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                               "RegisterEvent", 250ms, [](sd_bus_message* m) {
                                   int r = sd_bus_message_append(m, "s", "object:state-changed:focused");
                                   if (r >= 0) r = sd_bus_message_append_strv(m, nullptr);
                                   if (r >= 0) r = sd_bus_message_append(m, "s", "");
                                   return r;
                               });
        if (!registered) {
            call(bus, registryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent", 250ms,
                 [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "object:state-changed:focused"); });
        }
        // Tells rememberFocusBeforeConnecting() that a field may have had the focus since before
        // the match existed. It cannot be asked here, because the active process is to be asked on
        // the caller's thread.
        connectedAfresh = true;
        return true;
    }

    // -- reading one object ---------------------------------------------------

    std::optional<std::int32_t> pidOf(const std::string& name, AccessibilityTimeout timeout) {
        // The bus daemon answers this, not the application, so it works for an application that
        // hangs. A known name costs no call, and a failure is not stored, so it is asked again
        // next time.
        if (auto known = pids.find(name); known != pids.end()) return known->second;
        auto reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", timeout,
                          [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); });
        std::uint32_t pid = 0;
        if (!reply || sd_bus_message_read(reply.message, "u", &pid) < 0 || pid == 0) return std::nullopt;
        // The cache is emptied whole when it has grown past 256 names. That loses nothing but
        // time: names still in use are asked again. busProcesses is kept, since a later loss of
        // the bus needs it.
        if (pids.size() > 256) pids.clear();
        pids[name] = static_cast<std::int32_t>(pid);
        if (static_cast<std::int32_t>(pid) != ownPID) busProcesses.insert(static_cast<std::int32_t>(pid));
        return static_cast<std::int32_t>(pid);
    }

    // Another process's object: ours are never asked.
    bool askable(const Object& object, AccessibilityTimeout timeout) {
        // An owner that cannot be found counts as not askable. A call to an object of this process
        // could wait for an answer that the thread blocked on this job would have to give.
        auto pid = pidOf(object.bus, timeout);
        return pid && *pid != ownPID;
    }

    std::optional<std::uint32_t> role(const Object& object, AccessibilityTimeout timeout) {
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), accessibleInterface, "GetRole", timeout);
        std::uint32_t value = 0;
        if (!reply || sd_bus_message_read(reply.message, "u", &value) < 0) return std::nullopt;
        return value;
    }

    // Whether the application's offsets count UTF-16 units (Qt's do) rather
    // than code points.
    bool countsUtf16(const Object& object, AccessibilityTimeout timeout) {
        // An answer holds for the application's whole connection, so it is stored by bus name.
        // Without one, code points are assumed and nothing is stored, so that the next read asks
        // again. In "😀a" the letter is at offset 2 for Qt and at offset 1 for the others.
        if (auto known = utf16Offsets.find(object.bus); known != utf16Offsets.end()) return known->second;
        auto toolkit = property(Object{object.bus, rootPath}, "org.a11y.atspi.Application", "ToolkitName", "s",
                                timeout, [](sd_bus_message* m) -> std::optional<std::string> {
                                    const char* name = nullptr;
                                    if (sd_bus_message_read(m, "s", &name) < 0 || !name) return std::nullopt;
                                    return std::string(name);
                                });
        if (!toolkit) return false;
        if (utf16Offsets.size() > 256) utf16Offsets.clear();
        return utf16Offsets[object.bus] = *toolkit == "Qt";
    }

    // The byte offset in the text of an offset the application gave.
    std::size_t byteOffset(std::string_view text, int offset, bool utf16) {
        // The offset must not be negative, since it is cast to an unsigned type. In UTF-16 it is
        // lowered until it falls on a character's boundary. For "a😀", offset 2 lies inside the
        // pair and becomes 1, which is byte 1; offset 9 is past the end and becomes 3, which is
        // byte 5.
        if (!utf16) return text::byteOffsetOfScalar(text, static_cast<std::size_t>(offset));
        for (std::size_t units = static_cast<std::size_t>(offset); units > 0; --units) {
            if (auto bytes = text::byteOffsetOfUtf16(text, units)) return *bytes;  // never inside a pair
        }
        return 0;
    }

    // The application's offset of a UTF-16 offset into the text; none inside
    // a pair or past the end.
    std::optional<int> applicationOffset(std::string_view text, std::size_t units, bool utf16) {
        // Goes through the byte offset, which also rejects positions inside a pair. For "é😀x" and
        // 3 units the byte offset is 6. A UTF-16 application gets 3 back; for the others the
        // characters before byte 6 are counted, which gives 2.
        const auto bytes = text::byteOffsetOfUtf16(text, units);
        if (!bytes) return std::nullopt;
        if (utf16) return static_cast<int>(units);
        std::size_t scalars = 0;
        for (std::size_t i = 0; i < *bytes; ++i) {
            // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
            // code points.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++scalars;
        }
        return static_cast<int>(scalars);
    }

    // The length of a text as the application counts it.
    int applicationLength(std::string_view text, bool utf16) {
        // The length is the offset of the text's end: 3 for "a😀" in UTF-16 units, 2 in code
        // points.
        const auto length = applicationOffset(text, text::utf16Length(text), utf16);
        return length.value_or(0);
    }

    // `start` and `end` are in the application's own unit, with `end` exclusive. A missing reply
    // and a reply of false both give false. The result is read into an int because sd-bus stores a
    // D-Bus boolean in one.
    bool deleteText(const Object& object, int start, int end, AccessibilityTimeout timeout) {
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), editableTextInterface, "DeleteText", timeout,
                          [&](sd_bus_message* m) { return sd_bus_message_append(m, "ii", start, end); });
        int done = 0;
        return reply && sd_bus_message_read(reply.message, "b", &done) >= 0 && done;
    }

    bool insertText(const Object& object, int position, std::string_view inserted, bool utf16,
                    AccessibilityTimeout timeout) {
        // The copy supplies the terminating zero that sd-bus needs and that a string_view does not
        // promise. The length goes along in the application's unit, not in bytes.
        const std::string value(inserted);
        const int length = applicationLength(value, utf16);
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), editableTextInterface, "InsertText", timeout,
                          [&](sd_bus_message* m) {
                              return sd_bus_message_append(m, "isi", position, value.c_str(), length);
                          });
        int done = 0;
        return reply && sd_bus_message_read(reply.message, "b", &done) >= 0 && done;
    }

    std::optional<std::uint64_t> states(const Object& object, AccessibilityTimeout timeout) {
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), accessibleInterface, "GetState", timeout);
        if (!reply || sd_bus_message_enter_container(reply.message, 'a', "u") < 0) return std::nullopt;
        std::uint64_t bits = 0;
        std::uint32_t word = 0;
        // The states come as 32-bit words, the low one first. State 43, read-only, is therefore
        // bit 11 of the second word and ends up as bit 43 here. If the second word is missing, its
        // states count as unset.
        for (int index = 0; index < 2 && sd_bus_message_read(reply.message, "u", &word) > 0; ++index)
            bits |= static_cast<std::uint64_t>(word) << (32 * index);
        return bits;
    }

    // An unanswered state counts as not set. Callers that must tell the two apart look at the
    // optional themselves, as isAttributeSettable() does.
    static bool has(std::optional<std::uint64_t> bits, unsigned state) {
        return bits && (*bits & (std::uint64_t{1} << state)) != 0;
    }

    // `type` is the signature expected inside the variant; another one makes the read fail. `read`
    // runs while the reply is alive and must return an optional that owns its data, because the
    // reply is released on return.
    template <class Read>
    auto property(const Object& object, const char* interface, const char* name, const char* type,
                  AccessibilityTimeout timeout, Read read) -> decltype(read(nullptr)) {
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), propertiesInterface, "Get", timeout,
                          [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface, name); });
        if (!reply || sd_bus_message_enter_container(reply.message, 'v', type) < 0) return std::nullopt;
        return read(reply.message);
    }

    std::optional<std::string> name(const Object& object, AccessibilityTimeout timeout) {
        return textProperty(object, "Name", timeout);
    }
    std::optional<std::string> description(const Object& object, AccessibilityTimeout timeout) {
        return textProperty(object, "Description", timeout);
    }
    std::optional<std::string> textProperty(const Object& object, const char* member, AccessibilityTimeout timeout) {
        return property(object, accessibleInterface, member, "s", timeout,
                        [](sd_bus_message* m) -> std::optional<std::string> {
                            const char* text = nullptr;
                            if (sd_bus_message_read(m, "s", &text) < 0 || !text) return std::nullopt;
                            return std::string(text);
                        });
    }

    static std::optional<Object> readObject(sd_bus_message* m) {
        const char* bus = nullptr;
        const char* path = nullptr;
        if (sd_bus_message_read(m, "(so)", &bus, &path) < 0 || !bus || !path) return std::nullopt;
        // AT-SPI has no empty reference; it uses this path to say that there is no object, for
        // instance no parent.
        if (std::string_view(path) == "/org/a11y/atspi/null") return std::nullopt;
        return Object{bus, path};
    }

    std::optional<Object> parent(const Object& object, AccessibilityTimeout timeout) {
        return property(object, accessibleInterface, "Parent", "(so)", timeout, readObject);
    }

    // An application that does not answer looks like one without children. At the end of the array
    // nothing more is read and both pointers stay null, so readObject() gives none and the loop
    // stops.
    std::vector<Object> children(const Object& object, AccessibilityTimeout timeout) {
        std::vector<Object> found;
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), accessibleInterface, "GetChildren", timeout);
        if (!reply || sd_bus_message_enter_container(reply.message, 'a', "(so)") < 0) return found;
        while (auto child = readObject(reply.message)) found.push_back(std::move(*child));
        return found;
    }

    std::vector<std::string> interfaces(const Object& object, AccessibilityTimeout timeout) {
        std::vector<std::string> found;
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), accessibleInterface, "GetInterfaces", timeout);
        char** names = nullptr;
        if (!reply || sd_bus_message_read_strv(reply.message, &names) < 0 || !names) return found;
        // sd-bus hands the array and its strings over to the caller, so each string is freed once
        // it is copied, and the array after them.
        for (char** name = names; *name; ++name) {
            found.emplace_back(*name);
            free(*name);
        }
        free(names);
        return found;
    }

    std::optional<std::string> text(const Object& object, AccessibilityTimeout timeout) {
        // An end of -1 asks for the text up to its end. The whole text is read because turning
        // offsets between units needs the characters before them.
        auto reply = call(bus, object.bus.c_str(), object.path.c_str(), textInterface, "GetText", timeout,
                          [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, -1); });
        const char* value = nullptr;
        if (!reply || sd_bus_message_read(reply.message, "s", &value) < 0 || !value) return std::nullopt;
        return std::string(value);
    }

    std::optional<int> integerProperty(const Object& object, const char* interface, const char* name,
                                       AccessibilityTimeout timeout) {
        return property(object, interface, name, "i", timeout, [](sd_bus_message* m) -> std::optional<int> {
            int value = 0;
            if (sd_bus_message_read(m, "i", &value) < 0) return std::nullopt;
            return value;
        });
    }

    // The selection (or the caret) in code points.
    std::optional<std::pair<int, int>> selection(const Object& object, AccessibilityTimeout timeout) {
        // The offsets stay in the application's own unit, which countsUtf16() tells; callers
        // convert them with byteOffset(). Of several selections the first is taken. When there is
        // none, or its answer fails or makes no sense, the caret stands in as an empty selection:
        // caret 5 gives the pair 5, 5.
        auto count = call(bus, object.bus.c_str(), object.path.c_str(), textInterface, "GetNSelections", timeout);
        int selections = 0;
        if (count && sd_bus_message_read(count.message, "i", &selections) >= 0 && selections > 0) {
            auto reply = call(bus, object.bus.c_str(), object.path.c_str(), textInterface, "GetSelection", timeout,
                              [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); });
            int start = 0, end = 0;
            if (reply && sd_bus_message_read(reply.message, "ii", &start, &end) >= 0 && start >= 0 && end >= start)
                return std::pair{start, end};
        }
        auto caret = integerProperty(object, textInterface, "CaretOffset", timeout);
        if (!caret || *caret < 0) return std::nullopt;
        return std::pair{*caret, *caret};
    }

    // -- finding elements -----------------------------------------------------

    std::optional<Object> applicationOf(std::int32_t pid, AccessibilityTimeout timeout) {
        // Asking for the owners as it goes also fills busProcesses, which wasConnectedEarlier()
        // relies on after a loss.
        for (const auto& application : children(Object{registryName, rootPath}, timeout)) {
            if (pidOf(application.bus, timeout) == pid) return application;
        }
        return std::nullopt;
    }

    // `anyFrame` decides what happens when no window says it is active: the first one is returned,
    // or none. A question for the focused window takes the first; focusedOf() wants none, so that
    // it can search the whole application instead.
    std::optional<Object> activeWindow(const Object& application, AccessibilityTimeout timeout, bool anyFrame) {
        std::optional<Object> first;
        for (const auto& window : children(application, timeout)) {
            if (has(states(window, timeout), stateActive)) return window;
            if (!first) first = window;
        }
        return anyFrame ? first : std::nullopt;
    }

    std::optional<Object> focusedBelow(const Object& root, AccessibilityTimeout timeout) {
        // The timeout is meant for a single call, while this walk makes up to two per node, so the
        // walk gets at least 250 ms. The deadline is checked between nodes; a call already begun
        // may run past it.
        const auto deadline = Steady::now() + std::max<AccessibilityTimeout>(timeout, 250ms);
        std::deque<std::pair<Object, int>> pending{{root, 0}};
        for (int visited = 0; !pending.empty() && visited < walkNodes && Steady::now() < deadline; ++visited) {
            // The walk goes level by level. `auto` makes node and depth a value of their own,
            // moved out of the queue, so they outlive the pop.
            auto [node, depth] = std::move(pending.front());
            pending.pop_front();
            const auto bits = states(node, timeout);
            // The focus is tested before visibility, so a focused node counts even when it does
            // not say it is showing. Other hidden nodes are skipped with what lies below them,
            // which saves calls. The root is exempt because it may be an application and not a
            // widget. A node at depth 40 is still tested, but its children are not queued.
            if (has(bits, stateFocused)) return node;
            if (depth > 0 && !has(bits, stateShowing)) continue;
            if (depth >= walkDepth) continue;
            for (auto& child : children(node, timeout)) pending.emplace_back(std::move(child), depth + 1);
        }
        return std::nullopt;
    }

    // With `useEvents` the last focused object is the quick answer, provided it belongs to `pid`
    // and still says it is focused; otherwise the tree is walked. Without it the walk comes first,
    // and a remembered field may serve although it has lost the focus.
    std::optional<Object> focusedOf(std::int32_t pid, AccessibilityTimeout timeout, bool useEvents) {
        if (pid == ownPID) return std::nullopt;
        if (useEvents && lastFocused && pidOf(lastFocused->bus, timeout) == pid &&
            has(states(*lastFocused, timeout), stateFocused))
            return lastFocused;
        auto application = applicationOf(pid, timeout);
        if (!application) return std::nullopt;
        auto window = activeWindow(*application, timeout, false);
        // Without an active window the walk starts at the application, so a focus in a window that
        // does not report itself active can still be found.
        if (auto focused = focusedBelow(window ? *window : *application, timeout)) return focused;
        if (useEvents) return std::nullopt;
        // Asked of the application itself: the field that had its focus when
        // its window lost it, while it is still shown.
        for (const Object& remembered : lastFocusOfApplications)
            if (remembered.bus == application->bus && has(states(remembered, timeout), stateShowing)) return remembered;
        return std::nullopt;
    }

    std::optional<Object> windowAbove(const Object& object, AccessibilityTimeout timeout) {
        std::optional<Object> node = object;
        // Starts with the object itself, so a window is its own answer. A parent that cannot be
        // read ends the climb with none, and the depth limit ends it if the parents form a ring.
        for (int depth = 0; node && depth < walkDepth; ++depth) {
            const auto kind = role(*node, timeout);
            if (!kind) return std::nullopt;
            if (*kind == roleFrame || *kind == roleDialog || *kind == roleWindow || *kind == roleFileChooser ||
                *kind == roleAlert)
                return node;
            auto above = parent(*node, timeout);
            // A top-level of another role (a plain widget) is the window too.
            if (above && role(*above, timeout) == roleApplication) return node;
            node = std::move(above);
        }
        return std::nullopt;
    }

    // Goes level by level, so of several web documents the one nearest to the window is found, not
    // one nested in it. The walk is bounded by nodes and depth.
    std::optional<Object> documentBelow(const Object& window, AccessibilityTimeout timeout) {
        std::deque<std::pair<Object, int>> pending{{window, 0}};
        for (int visited = 0; !pending.empty() && visited < walkNodes; ++visited) {
            auto [node, depth] = std::move(pending.front());
            pending.pop_front();
            if (role(node, timeout) == roleDocumentWeb) return node;
            if (depth >= walkDepth) continue;
            for (auto& child : children(node, timeout)) pending.emplace_back(std::move(child), depth + 1);
        }
        return std::nullopt;
    }

    // The process of the active window; none once the session ended.
    std::optional<std::int32_t> frontmostProcessID() {
        std::lock_guard lock(workspaceMutex);
        return workspace ? workspace->frontmostProcessID() : std::nullopt;
    }

    bool sessionEnded() {
        std::lock_guard lock(workspaceMutex);
        return workspace == nullptr;
    }

    std::optional<std::string> documentURL(const Object& window, AccessibilityTimeout timeout) {
        auto document = documentBelow(window, timeout);
        if (!document) return std::nullopt;
        auto reply = call(bus, document->bus.c_str(), document->path.c_str(), "org.a11y.atspi.Document",
                          "GetAttributeValue", timeout,
                          [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "DocURL"); });
        const char* url = nullptr;
        // An empty address counts as none, so callers do not get an empty URL.
        if (!reply || sd_bus_message_read(reply.message, "s", &url) < 0 || !url || !*url) return std::nullopt;
        return std::string(url);
    }
};

AtspiAccessibility::AtspiAccessibility(Workspace& workspace, std::string sessionBus)
    : client_(std::make_unique<Client>(workspace, std::move(sessionBus))) {}

// Defined here because destroying the unique_ptr needs Client to be a complete type.
AtspiAccessibility::~AtspiAccessibility() = default;

// Text roles depend on the multi-line state: role 79 gives "AXTextArea" with it and "AXTextField"
// without it. For the other roles the state makes no difference, and a number missing from the
// table gives "AXUnknown".
std::string AtspiAccessibility::roleFor(std::uint32_t role, bool multiLine) {
    // Entry, text, password text and terminal take text.
    if (role == 79 || role == 61 || role == rolePasswordText) return multiLine ? "AXTextArea" : "AXTextField";
    static const std::map<std::uint32_t, std::string_view> roles{
        {7, "AXCheckBox"},    {8, "AXMenuItem"},      {11, "AXComboBox"}, {16, "AXWindow"},    {20, "AXGroup"},
        {23, "AXWindow"},     {26, "AXImage"},        {27, "AXImage"},    {29, "AXStaticText"}, {31, "AXList"},
        {32, "AXCell"},       {33, "AXMenu"},         {34, "AXMenuBar"},  {35, "AXMenuItem"},  {39, "AXGroup"},
        {43, "AXButton"},     {44, "AXRadioButton"},  {45, "AXMenuItem"}, {48, "AXScrollBar"}, {51, "AXSlider"},
        {52, "AXIncrementor"}, {55, "AXTable"},       {60, "AXTextArea"}, {62, "AXButton"},    {63, "AXToolbar"},
        {69, "AXWindow"},     {75, "AXApplication"},  {83, "AXHeading"},  {85, "AXGroup"},     {88, "AXLink"},
        {95, "AXWebArea"},    {116, "AXStaticText"},
    };
    auto found = roles.find(role);
    return found != roles.end() ? std::string(found->second) : std::string("AXUnknown");
}

bool AtspiAccessibility::isTrusted() {
    // An open connection is not enough: accessibility may have been switched off since, and the
    // registry may have gone while its bus stayed. Both are asked anew on each call, so the answer
    // can cost two round trips.
    const bool trusted = client_->run([this] {
        if (!client_->connect()) return false;
        return client_->enabled().value_or(false) &&
               static_cast<bool>(client_->call(client_->bus, registryName, "/org/a11y/atspi/registry",
                                               "org.freedesktop.DBus.Peer", "Ping", 250ms));
    });
    // Done after the job, not within it, since it asks for the active window on the caller's
    // thread and then queues jobs of its own.
    if (trusted) rememberFocusBeforeConnecting();
    return trusted;
}

AccessibilityTrust AtspiAccessibility::requestAccess(std::chrono::milliseconds wait) {
    // There is at least one look, even with a wait of zero. With 250 ms and quick answers the
    // looks come at about 0, 100, 200 and 300 ms, and the last one returns its own reason. The
    // pause is spent on the caller's thread, so the bus thread stays free for other jobs in
    // between.
    const auto until = Steady::now() + wait;
    while (true) {
        if (client_->sessionEnded()) return {false, std::string(sessionEndedReason)};
        AccessibilityTrust access = client_->run([this] { return client_->switchOn(); });
        if (access.granted) rememberFocusBeforeConnecting();
        if (access.granted || Steady::now() >= until) return access;
        std::this_thread::sleep_for(100ms);
    }
}

void AtspiAccessibility::endSession() {
    // Taking the mutex waits for a question that is in progress. Once this returns the workspace
    // is not used again: frontmostProcessID() gives none and requestAccess() is denied.
    std::lock_guard lock(client_->workspaceMutex);
    client_->workspace = nullptr;
}

Observation AtspiAccessibility::observeLoss(Executor& executor, std::function<void()> lost) {
    return client_->lost.observe(executor, [lost = std::move(lost)] { lost(); });
}

void AtspiAccessibility::rememberFocusBeforeConnecting() {
    // The flag is taken and cleared in one job, so of several callers after a new connection one
    // does the work. It is cleared even if no active process is found below.
    if (!client_->run([this] { return std::exchange(client_->connectedAfresh, false); })) return;
    // Asked here, on the caller's thread, as in elementAttribute.
    const std::optional<std::int32_t> active = client_->frontmostProcessID();
    if (!active) return;
    client_->run([&] {
        // Stores what was found as if its event had arrived. If a real event came in the meantime,
        // focusedOf() prefers it while it still holds.
        if (auto focused = client_->focusedOf(*active, 250ms, true)) client_->remember(*focused);
    });
}

// What can be asked depends on the element's kind: the system gives the focused element of the
// active process, an application its focused element or window, and an object the window above it.
// Other combinations give none, as do elements of this process.
std::optional<AccessibleElement> AtspiAccessibility::elementAttribute(const AccessibleElement& element,
                                                                      std::string_view name,
                                                                      AccessibilityTimeout timeout) {
    using Kind = AccessibleElement::Kind;
    // Asked here, on the caller's thread, before the bus thread is busy.
    std::optional<std::int32_t> active;
    if (element.kind == Kind::systemWide) {
        active = client_->frontmostProcessID();
        if (!active) return std::nullopt;
    }
    const std::string attribute(name);
    // The job may use the caller's variables by reference because run() returns after it is done.
    // It yields a plain Object, which is turned into an AccessibleElement outside.
    auto found = client_->run([&]() -> std::optional<Object> {
        if (!client_->connect()) return std::nullopt;
        switch (element.kind) {
            case Kind::systemWide:
                if (attribute != "AXFocusedUIElement") return std::nullopt;
                return client_->focusedOf(*active, timeout, true);
            case Kind::application:
                if (element.pid == client_->ownPID) return std::nullopt;
                if (attribute == "AXFocusedUIElement") return client_->focusedOf(element.pid, timeout, false);
                if (attribute == "AXFocusedWindow") {
                    auto application = client_->applicationOf(element.pid, timeout);
                    return application ? client_->activeWindow(*application, timeout, true) : std::nullopt;
                }
                return std::nullopt;
            case Kind::object: {
                const Object object{element.busName, element.path};
                if (attribute != "AXWindow" || !client_->askable(object, timeout)) return std::nullopt;
                return client_->windowAbove(object, timeout);
            }
        }
        return std::nullopt;
    });
    if (!found) return std::nullopt;
    return AccessibleElement::object(found->bus, found->path);
}

std::optional<std::string> AtspiAccessibility::stringAttribute(const AccessibleElement& element, std::string_view name,
                                                               AccessibilityTimeout timeout) {
    if (element.kind != AccessibleElement::Kind::object) return std::nullopt;
    const std::string attribute(name);
    return client_->run([&]() -> std::optional<std::string> {
        const Object object{element.busName, element.path};
        if (!client_->connect() || !client_->askable(object, timeout)) return std::nullopt;
        if (attribute == "AXRole") {
            auto role = client_->role(object, timeout);
            if (!role) return std::nullopt;
            // The multi-line state takes a second call. If that one fails, the role is still
            // given, as for a single line.
            return roleFor(*role, Client::has(client_->states(object, timeout), stateMultiLine));
        }
        if (attribute == "AXSubrole") {
            if (client_->role(object, timeout) == rolePasswordText) return std::string("AXSecureTextField");
            return std::nullopt;
        }
        if (attribute == "AXTitle") return client_->name(object, timeout);
        if (attribute == "AXDescription") return client_->description(object, timeout);
        if (attribute == "AXValue") return client_->text(object, timeout);
        if (attribute == "AXSelectedText") {
            // Text and selection come from separate calls, so the application may change between
            // them; max() keeps the end from falling before the start. In a Qt field "a😀b" with
            // the selection 1 to 3, the bytes are 1 to 5 and the result is "😀".
            auto whole = client_->text(object, timeout);
            auto range = client_->selection(object, timeout);
            if (!whole || !range) return std::nullopt;
            const bool utf16 = client_->countsUtf16(object, timeout);
            const auto start = client_->byteOffset(*whole, range->first, utf16);
            const auto end = std::max(start, client_->byteOffset(*whole, range->second, utf16));
            return whole->substr(start, end - start);
        }
        if (attribute == "AXDocument") return client_->documentURL(object, timeout);
        return std::nullopt;
    });
}

std::optional<bool> AtspiAccessibility::boolAttribute(const AccessibleElement& element, std::string_view name,
                                                      AccessibilityTimeout timeout) {
    if (element.kind != AccessibleElement::Kind::object || name != "AXContainsProtectedContent") return std::nullopt;
    return client_->run([&]() -> std::optional<bool> {
        const Object object{element.busName, element.path};
        if (!client_->connect() || !client_->askable(object, timeout)) return std::nullopt;
        // Derived from the role alone. When the role is not answered the result is none and not
        // false, so that a field of unknown kind does not pass for an unprotected one.
        auto role = client_->role(object, timeout);
        if (!role) return std::nullopt;
        return *role == rolePasswordText;
    });
}

std::optional<std::int64_t> AtspiAccessibility::integerAttribute(const AccessibleElement& element,
                                                                 std::string_view name, AccessibilityTimeout timeout) {
    if (element.kind != AccessibleElement::Kind::object || name != "AXNumberOfCharacters") return std::nullopt;
    return client_->run([&]() -> std::optional<std::int64_t> {
        const Object object{element.busName, element.path};
        if (!client_->connect() || !client_->askable(object, timeout)) return std::nullopt;
        auto whole = client_->text(object, timeout);
        if (!whole) return std::nullopt;
        // Counted from the text itself, so the unit is UTF-16 whatever the toolkit counts in: "a😀"
        // gives 3.
        return static_cast<std::int64_t>(text::utf16Length(*whole));
    });
}

std::optional<AccessibleTextRange> AtspiAccessibility::rangeAttribute(const AccessibleElement& element,
                                                                      std::string_view name,
                                                                      AccessibilityTimeout timeout) {
    if (element.kind != AccessibleElement::Kind::object || name != "AXSelectedTextRange") return std::nullopt;
    return client_->run([&]() -> std::optional<AccessibleTextRange> {
        const Object object{element.busName, element.path};
        if (!client_->connect() || !client_->askable(object, timeout)) return std::nullopt;
        auto range = client_->selection(object, timeout);
        auto whole = client_->text(object, timeout);
        if (!range || !whole) return std::nullopt;
        // The application's offsets to UTF-16 units.
        const std::string_view all(*whole);
        const bool utf16 = client_->countsUtf16(object, timeout);
        const auto start = client_->byteOffset(all, range->first, utf16);
        const auto end = std::max(start, client_->byteOffset(all, range->second, utf16));
        // Both ends have become byte offsets, and the UTF-16 lengths of the pieces give the range.
        // For "é😀x" in an application that counts code points, the selection 2 to 3 is bytes 6 to
        // 7: the piece before it has 3 units and the piece itself 1, so the range is location 3,
        // length 1.
        const auto location = static_cast<std::int64_t>(text::utf16Length(all.substr(0, start)));
        return AccessibleTextRange{location, static_cast<std::int64_t>(text::utf16Length(all.substr(start, end - start)))};
    });
}

std::optional<bool> AtspiAccessibility::isAttributeSettable(const AccessibleElement& element, std::string_view name,
                                                            AccessibilityTimeout timeout) {
    if (element.kind != AccessibleElement::Kind::object || (name != "AXValue" && name != "AXSelectedText"))
        return std::nullopt;
    return client_->run([&]() -> std::optional<bool> {
        const Object object{element.busName, element.path};
        if (!client_->connect() || !client_->askable(object, timeout)) return std::nullopt;
        // The state is asked first because it often settles the matter in one call; the list of
        // interfaces is the second chance. An unanswered state gives none, not false.
        auto bits = client_->states(object, timeout);
        if (!bits) return std::nullopt;
        if (Client::has(bits, stateEditable)) return true;
        for (const auto& interface : client_->interfaces(object, timeout)) {
            if (interface == "org.a11y.atspi.EditableText") return true;
        }
        return false;
    });
}

std::optional<std::string> AtspiAccessibility::stringForRange(const AccessibleElement& element,
                                                              AccessibleTextRange range, AccessibilityTimeout timeout) {
    // Negative numbers are refused before the casts below, which would turn -1 into a huge offset.
    if (element.kind != AccessibleElement::Kind::object || range.location < 0 || range.length < 0) return std::nullopt;
    return client_->run([&]() -> std::optional<std::string> {
        const Object object{element.busName, element.path};
        if (!client_->connect() || !client_->askable(object, timeout)) return std::nullopt;
        auto whole = client_->text(object, timeout);
        if (!whole) return std::nullopt;
        return text::utf16Slice(*whole, static_cast<std::size_t>(range.location),
                                static_cast<std::size_t>(range.length));
    });
}

std::optional<std::int32_t> AtspiAccessibility::ownerPID(const AccessibleElement& element,
                                                         AccessibilityTimeout timeout) {
    // An application element carries its process, so no bus is needed. For an object the bus
    // daemon is asked and not the application, so elements of this process get an answer here too.
    if (element.kind == AccessibleElement::Kind::application) return element.pid;
    if (element.kind != AccessibleElement::Kind::object) return std::nullopt;
    return client_->run([&]() -> std::optional<std::int32_t> {
        if (!client_->connect()) return std::nullopt;
        return client_->pidOf(element.busName, timeout);
    });
}

bool AtspiAccessibility::isConnected(std::int32_t pid, AccessibilityTimeout timeout) {
    if (pid <= 0) return false;
    return client_->run([&]() -> bool {
        if (pid == client_->ownPID || !client_->connect()) return false;
        char** names = nullptr;
        if (sd_bus_list_names(client_->bus, &names, nullptr) < 0 || !names) return false;
        // Every connection's process is learnt on the way (each name is asked
        // once), so that a bus that goes away leaves its processes known.
        bool found = false;
        // The loop has no early exit: besides learning the processes, it frees the strings that
        // sd_bus_list_names() handed over.
        for (char** name = names; *name; ++name) {
            // Each connection has one unique name (":1.42"); the well-known ones repeat them.
            if ((*name)[0] == ':' && client_->pidOf(*name, timeout) == pid) found = true;
            free(*name);
        }
        free(names);
        return found;
    });
}

bool AtspiAccessibility::wasConnectedEarlier(std::int32_t pid) {
    return client_->run([&] {
        // A bus that has just closed may not have been noticed yet, and its processes would still
        // count as present. Dropping it first moves them to the earlier ones. No new connection is
        // attempted.
        client_->dropClosedBus();
        return client_->earlierBusProcesses.contains(pid);
    });
}

bool AtspiAccessibility::replaceText(const AccessibleElement& element, AccessibleTextRange range,
                                     std::string_view text, AccessibilityTimeout timeout) {
    if (element.kind != AccessibleElement::Kind::object || range.location < 0 || range.length < 0) return false;
    return client_->run([&]() -> bool {
        const Object object{element.busName, element.path};
        if (!client_->connect() || !client_->askable(object, timeout)) return false;
        // A read-only field is never written, whatever its toolkit would take.
        const auto bits = client_->states(object, timeout);
        // The editable state is required here; offering the EditableText interface is not enough.
        // If the states cannot be read, the edit is refused as well.
        if (!Client::has(bits, stateEditable) || Client::has(bits, stateReadOnly)) return false;
        auto whole = client_->text(object, timeout);
        if (!whole) return false;
        const bool utf16 = client_->countsUtf16(object, timeout);
        const auto location = static_cast<std::size_t>(range.location);
        // The whole range is checked against the current text before anything is changed: an end
        // inside a surrogate pair or past the text gives none and the edit is refused. `removed`
        // is saved now because the text is gone after the deletion.
        const auto start = client_->applicationOffset(*whole, location, utf16);
        const auto end = client_->applicationOffset(*whole, location + static_cast<std::size_t>(range.length), utf16);
        const auto removed = text::utf16Slice(*whole, location, static_cast<std::size_t>(range.length));
        if (!start || !end || !removed) return false;
        // AT-SPI's editing calls used here have no replace, so the range is deleted and the new
        // text inserted at its start. For "Hello world" with range 6, 5 and the text "there",
        // characters 6 to 11 go and "there" is inserted at 6.
        if (!client_->deleteText(object, *start, *end, timeout)) return false;
        if (client_->insertText(object, *start, text, utf16, timeout)) return true;
        // The pair is not atomic: the deleted text goes back where it was,
        // unless the insertion landed after all (an answer past its time-out).
        // The application answers the read after the insertion it queued.
        const auto before = text::byteOffsetOfUtf16(*whole, location);
        const auto after = text::byteOffsetOfUtf16(*whole, location + static_cast<std::size_t>(range.length));
        if (!before || !after) return false;
        const std::string head = whole->substr(0, *before), tail = whole->substr(*after);
        // The answer gets at least a second, more than a short timeout allows, since guessing
        // wrong here would lose the user's text or insert it twice.
        const auto now = client_->text(object, std::max(timeout, readBackTimeout));
        // Continuing the example, "Hello there" means that the insertion landed after all, and
        // "Hello " that it did not, so "world" is put back and the edit reported as failed.
        // Another text, or no answer, is left alone, because the place to restore at is no longer
        // certain. With an empty replacement the first comparison already holds after the
        // deletion, so that counts as done.
        if (now == head + std::string(text) + tail) return true;
        if (now == head + tail) client_->insertText(object, *start, *removed, utf16, timeout);
        return false;
    });
}

}  // namespace quillbox
