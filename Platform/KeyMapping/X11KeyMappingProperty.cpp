/*
 * Applies mapping entries by rewriting keys in the X server's keyboard map, and keeps a record of
 * each changed key's original symbols so that a later value can put them back. set() compares the
 * wanted keys with the map and the previous record, stores the new record on the root window, then
 * changes the keys. own_ is this object's record; the server's copy is used only while own_ is
 * empty. Most calls open a connection just for themselves, but the hold keeps one open, because
 * its selection lasts only as long as that connection.
 */
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Platform/KeyMapping/X11KeyMappingRecord.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

constexpr std::string_view recordName = "_QUILLBOX_KEY_MAPPING";

using Record = X11KeyMappingRecord;
using ChangedKey = X11KeyMappingRecord::ChangedKey;
using KeySymbols = std::vector<std::uint32_t>;

// Owns `error` and frees it before throwing. A null error is reported as a lost connection, since
// the server then sent no reason.
[[noreturn]] void refusedByServer(const char* what, xcb_generic_error_t* error) {
    std::string text = std::string("the X server refused to ") + what;
    if (error) {
        text += " (X error " + std::to_string(error->error_code) + ")";
        std::free(error);
    } else {
        text += " (connection lost)";
    }
    throw KeyMappingUnavailable(text);
}

// Checks a reply and takes ownership of it, so that it is freed on every path. `error` must be the
// one filled by the same reply call, which is why the callers reset it for each request.
template <class T>
std::unique_ptr<T, decltype(&std::free)> answer(T* reply, xcb_generic_error_t* error, const char* what) {
    if (!reply) refusedByServer(what, error);
    return {reply, &std::free};
}

// The keyboard map as it was when the connection read it.
struct KeyboardMap {
    // The symbols lie in one flat list, perKey for each key code from `first` on. With first 8 and
    // perKey 7, key code 38 has the entries 210 to 216.
    std::uint8_t first = 0;
    std::uint8_t perKey = 0;
    std::vector<std::uint32_t> symbols;

    KeySymbols of(std::uint8_t keyCode) const {
        std::size_t index = static_cast<std::size_t>(keyCode - first) * perKey;
        // A key code outside the map reads as the single symbol 0, which is no symbol, rather than
        // reaching past the list.
        if (keyCode < first || index + perKey > symbols.size()) return KeySymbols(1, 0);
        return KeySymbols(symbols.begin() + static_cast<std::ptrdiff_t>(index),
                          symbols.begin() + static_cast<std::ptrdiff_t>(index + perKey));
    }
    // The symbol the key gives unshifted.
    std::uint32_t gives(std::uint8_t keyCode) const { return of(keyCode).front(); }
};

// One connection to the X server, closed when destroyed.
class Connection {
public:
    explicit Connection(const std::string& configured) {
        std::string name = configured;
        if (name.empty()) {
            const char* variable = std::getenv("DISPLAY");
            // An empty DISPLAY counts as unset.
            if (!variable || !*variable) throw KeyMappingUnavailable("no X display: DISPLAY is not set");
            name = variable;
        }
        int screen = 0;
        connection_ = xcb_connect(name.c_str(), &screen);
        // xcb_connect returns an object even when it fails, so the error has to be asked for and
        // the object still disconnected.
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw KeyMappingUnavailable("cannot open the X display " + name);
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        auto roots = xcb_setup_roots_iterator(setup);
        // The screen number comes from the display name, as the 1 in ":0.1"; the walk ends early
        // when the server has fewer screens.
        for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
        if (roots.rem <= 0) {
            // A destructor does not run for an object whose constructor throws, so the connection
            // is closed by hand.
            xcb_disconnect(connection_);
            throw KeyMappingUnavailable("the X display " + name + " has no screen " + std::to_string(screen));
        }
        root_ = roots.data->root;
        firstKeyCode_ = setup->min_keycode;
        lastKeyCode_ = setup->max_keycode;
        recordAtom_ = atom(recordName);
        textAtom_ = atom("UTF8_STRING");
    }
    ~Connection() { xcb_disconnect(connection_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t textAtom() const { return textAtom_; }

    // The record's text as the root window holds it; nullopt when there is
    // none. Throws Record::Refused for a property of another type or size.
    std::optional<std::string> readRecord() {
        xcb_generic_error_t* error = nullptr;
        // The length is asked for in units of four bytes. One unit more than the cap is requested,
        // so that a record that is too long shows by its length or by the bytes left over.
        auto property = answer(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, root_, recordAtom_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    Record::maximumBytes / 4 + 1),
                                   &error),
            error, "read the key-mapping record");
        // This type means that the property does not exist, which is the normal case before the
        // first write.
        if (property->type == XCB_ATOM_NONE) return std::nullopt;
        const int length = xcb_get_property_value_length(property.get());
        if (property->type != textAtom_ || property->format != 8 || property->bytes_after != 0 || length < 0 ||
            static_cast<std::size_t>(length) > Record::maximumBytes)
            throw Record::Refused("the record is not UTF-8 text of at most 64 KiB");
        return std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                           static_cast<std::size_t>(length));
    }

    void writeRecord(const std::string& text) {
        // The format 8 makes the length a count of bytes. The checked request waits for the
        // server's verdict, so a refusal surfaces here and not at some later call.
        check(xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, root_, recordAtom_, textAtom_, 8,
                                          static_cast<std::uint32_t>(text.size()), text.data()),
              "record the key mapping");
    }

    KeyboardMap keyboardMap() {
        // The key codes 8 to 255 give 248, which still fits the byte the request has for it.
        const auto count = static_cast<std::uint8_t>(lastKeyCode_ - firstKeyCode_ + 1);
        xcb_generic_error_t* error = nullptr;
        auto mapping = answer(xcb_get_keyboard_mapping_reply(
                                  connection_, xcb_get_keyboard_mapping(connection_, firstKeyCode_, count), &error),
                              error, "read the keyboard map");
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        // Copied, because the symbols lie inside the reply, which is freed on return.
        return {firstKeyCode_, mapping->keysyms_per_keycode, std::vector<std::uint32_t>(symbols, symbols + length)};
    }

    // Replaces the key's whole list of symbols. A list of one therefore drops what the key gave
    // with modifiers, which is why the record keeps the full original list and not just the first
    // symbol.
    void changeKey(std::uint8_t keyCode, const KeySymbols& symbols) {
        check(xcb_change_keyboard_mapping_checked(connection_, 1, keyCode, static_cast<std::uint8_t>(symbols.size()),
                                                  symbols.data()),
              "change the keyboard map");
    }

    xcb_atom_t atom(std::string_view name) {
        xcb_generic_error_t* error = nullptr;
        // The 0 asks the server to create the atom when no program has named it yet.
        auto interned = answer(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                                  &error),
            error, "name an atom");
        return interned->atom;
    }

    void check(xcb_void_cookie_t cookie, const char* what) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) refusedByServer(what, error);
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t recordAtom_ = 0;
    xcb_atom_t textAtom_ = 0;
    std::uint8_t firstKeyCode_ = 8;
    std::uint8_t lastKeyCode_ = 255;
};

// Holds the server for one read-change-record sequence.
class ServerGrab {
public:
    // While the server is grabbed it handles no other client's requests, so nobody can change the
    // map or the selection between a look and the change that follows from it.
    explicit ServerGrab(Connection& connection) : connection_(connection) { xcb_grab_server(connection_.get()); }
    ~ServerGrab() {
        // Requests are buffered, so without the flush the ungrab could stay unsent and keep the
        // other clients waiting. The grab must be destroyed before its connection, hence declared
        // after it.
        xcb_ungrab_server(connection_.get());
        xcb_flush(connection_.get());
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Connection& connection_;
};

constexpr std::string_view holdName = "_QUILLBOX_KEY_MAPPING_OWNER";
constexpr std::string_view holderNameProperty = "_QUILLBOX_KEY_MAPPING_HOLDER";
// In bytes, and a multiple of four because the property is read in units of four bytes: 512 is
// asked for as 128.
constexpr std::uint32_t holderNameLimit = 512;

// XCB_NONE when nobody owns the selection.
xcb_window_t selectionOwner(Connection& connection, xcb_atom_t selection) {
    xcb_generic_error_t* error = nullptr;
    auto owner = answer(xcb_get_selection_owner_reply(connection.get(),
                                                      xcb_get_selection_owner(connection.get(), selection), &error),
                        error, "name the key map's holder");
    return owner->owner;
}

// What the holder's window says of it, made fit for a log line.
std::string nameOfHolder(Connection& connection, xcb_window_t window, xcb_atom_t property) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_property_reply(
        connection.get(),
        xcb_get_property(connection.get(), 0, window, property, connection.textAtom(), 0, holderNameLimit / 4), &error);
    // A failed read is not an error here: the name is only for a message, and the window's id
    // serves instead.
    std::free(error);
    std::string name;
    // Without a reply, or with a property that is absent or of another type, the name stays empty
    // and the window id is given, as in "X window 0x1e00007".
    if (reply && reply->format == 8) {
        const int length = xcb_get_property_value_length(reply);
        if (length > 0)
            name.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
    }
    std::free(reply);
    char id[32];
    std::snprintf(id, sizeof id, "0x%" PRIx32, window);
    return name.empty() ? std::string("a program that does not say who it is (X window ") + id + ")"
                        : text::escapedForLog(name);
}

}  // namespace

// The connection whose window owns the display's selection while held.
struct X11KeyMappingProperty::Hold {
    // Closing this connection makes the server destroy the window and so free the selection. That
    // also happens when the process dies, so no hold is left behind.
    std::unique_ptr<Connection> connection;
    xcb_window_t window = 0;
    xcb_atom_t selection = 0;
};

namespace {

// The record an earlier run left on the server, when it is one of ours; a
// record that is not is logged once per property and ignored.
std::optional<Record> serverHint(Connection& connection, const Record::Rules& rules, bool& refusalLogged) {
    // Only a refused record is turned into "none"; a lost connection passes through to the caller,
    // as it says nothing about the record.
    try {
        const auto text = connection.readRecord();
        if (!text) return std::nullopt;
        return Record::parse(*text, rules);
    } catch (const Record::Refused& refused) {
        if (!refusalLogged)
            Log::category("keymapping")->warn("key-mapping record on the X server ignored: {}", refused.what());
        // Kept by the property across calls, since copy() and set() may meet the same bad record
        // again and again.
        refusalLogged = true;
        return std::nullopt;
    }
}

}  // namespace

X11KeyMappingProperty::X11KeyMappingProperty(Configuration configuration)
    : configuration_(std::move(configuration)) {
    // A copy from another process becomes this object's own record, so the next set() restores the
    // originals that process saw. A copy that cannot be parsed makes the constructor throw.
    if (configuration_.handedOver) own_ = Record::parse(*configuration_.handedOver, rules());
}

Record::Rules X11KeyMappingProperty::rules() const {
    return {configuration_.fnStandIn, configuration_.ownEntry};
}

std::optional<Json> X11KeyMappingProperty::copy() {
    // Once this object has a record, no connection is opened and the server's copy is not looked
    // at.
    if (own_) return own_->mapping;
    Connection connection(configuration_.display);
    auto hint = serverHint(connection, rules(), hintRefusalLogged_);
    if (!hint) return std::nullopt;
    return std::move(hint->mapping);
}

std::optional<std::string> X11KeyMappingProperty::handOver() const {
    if (!own_) return std::nullopt;
    // The same encoding that set() stores on the server and that the constructor parses from
    // configuration_.handedOver.
    return own_->encode();
}

bool X11KeyMappingProperty::set(const Json& value) {
    try {
        Connection connection(configuration_.display);
        // Held from reading the old record to the last key change: the decisions below rest on the
        // map as read and would be wrong if another client changed it meanwhile.
        ServerGrab grab(connection);
        // What this program changed itself; else, at a start, what the server
        // says an earlier run left (only a hint, taken when it is ours).
        const std::optional<Record> previous = own_ ? own_ : serverHint(connection, rules(), hintRefusalLogged_);
        Record next{value, configuration_.fnStandIn, {}};
        if (!next.fnStandIn && previous) next.fnStandIn = previous->fnStandIn;
        const auto wanted = keysWantedBy(value, next.fnStandIn);
        const KeyboardMap current = connection.keyboardMap();
        const std::vector<ChangedKey> earlier = previous ? previous->keys : std::vector<ChangedKey>{};

        auto earlierChange = [&](std::uint8_t keyCode) -> const ChangedKey* {
            for (const auto& key : earlier)
                if (key.keyCode == keyCode) return &key;
            return nullptr;
        };
        std::vector<std::pair<std::uint8_t, KeySymbols>> changes;
        for (const auto& key : earlier) {
            // An earlier key gets its original symbols back only if it is no longer wanted and
            // still gives what this layer set. If another program has changed it since, that
            // change is left alone.
            if (wanted.count(key.keyCode) || current.gives(key.keyCode) != key.gives) continue;
            changes.emplace_back(key.keyCode, key.original);
        }
        for (const auto& [keyCode, symbol] : wanted) {
            const ChangedKey* before = earlierChange(keyCode);
            // Still as this layer left it: what it gave before that stays the original.
            const bool ours = before && current.gives(keyCode) == before->gives;
            // If key 66 gave A and was set to B, a later change to C still records A as the
            // original. If another program had made it D in between, D's symbols become the
            // original.
            next.keys.push_back({keyCode, symbol, ours ? before->original : current.of(keyCode)});
            // A key that already gives the wanted symbol from an earlier call is recorded again
            // but not sent, so setting the same value twice changes no key.
            if (!ours || before->gives != symbol) changes.emplace_back(keyCode, KeySymbols{symbol});
        }
        const std::string text = next.encode();
        // Checked before anything is sent, so a mapping that is too long leaves both the record
        // and the keyboard as they were.
        if (text.size() > Record::maximumBytes) throw Record::Refused("the mapping is longer than 64 KiB");
        // The server's copy is only a hint (for the next start, and for a
        // guard that was handed no copy because this process died while it
        // wrote): what this program restores comes from its own. It goes
        // first, so that a key changed is never without its record.
        try {
            connection.writeRecord(text);
        } catch (const std::exception& error) {
            Log::category("keymapping")->warn("key-mapping record not kept on the X server: {}", error.what());
        }
        for (const auto& [keyCode, symbols] : changes) connection.changeKey(keyCode, symbols);
        own_ = std::move(next);
        return true;
    } catch (const std::exception& error) {
        // Whatever failed, from opening the display to a refused key change, is logged and
        // answered with false; callers need no handler for it.
        Log::category("keymapping")->warn("key mapping not applied: {}", error.what());
        return false;
    }
}

std::string X11KeyMappingProperty::holderName() const {
    if (!configuration_.holderName.empty()) return configuration_.holderName;
    std::string name = "the Quillbox of process " + std::to_string(::getpid()) + ", user " + std::to_string(::getuid());
    try {
        name += ", runtime folder " + Paths::application(Paths::Base::runtime).string();
    } catch (const std::exception&) {
        // Named by its process alone.
    }
    return name;
}

std::optional<std::string> X11KeyMappingProperty::claimHold() {
    if (hold_) {
        // The server is asked each time, because another client can take a selection without this
        // process having read any event about it.
        if (selectionOwner(*hold_->connection, hold_->selection) == hold_->window) return std::nullopt;
        hold_.reset();  // another client took it over: asked again below
    }
    // Built in a local and stored in hold_ only once the selection is taken. An early return or an
    // exception therefore closes the connection, and the window goes with it.
    auto hold = std::make_shared<Hold>();
    hold->connection = std::make_unique<Connection>(configuration_.display);
    Connection& connection = *hold->connection;
    hold->selection = connection.atom(holdName);
    const xcb_atom_t nameProperty = connection.atom(holderNameProperty);
    // The window is never shown. It exists to own the selection and to carry the holder's name.
    hold->window = xcb_generate_id(connection.get());
    connection.check(xcb_create_window_checked(connection.get(), XCB_COPY_FROM_PARENT, hold->window, connection.root(),
                                               -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                                               nullptr),
                     "make the key map holder's window");
    // The name is put on the window before the selection is taken, so whoever finds this owner can
    // already read it. It is cut to the 512 bytes that nameOfHolder() asks for.
    const std::string name = holderName().substr(0, holderNameLimit);
    connection.check(xcb_change_property_checked(connection.get(), XCB_PROP_MODE_REPLACE, hold->window, nameProperty,
                                                 connection.textAtom(), 8, static_cast<std::uint32_t>(name.size()),
                                                 name.data()),
                     "name the key map's holder");
    {
        // Asked and taken in one step, so that two starts never both take it.
        ServerGrab grab(connection);
        // Another owner is an answer, not an error: its name goes back to the caller and nothing
        // is taken from it.
        if (const xcb_window_t other = selectionOwner(connection, hold->selection); other != XCB_NONE)
            return nameOfHolder(connection, other, nameProperty);
        connection.check(
            xcb_set_selection_owner_checked(connection.get(), hold->window, hold->selection, XCB_CURRENT_TIME),
            "hold the key map");
    }
    hold_ = std::move(hold);
    return std::nullopt;
}

// Closes the hold's connection, which frees the selection on the server; without a hold it does
// nothing.
void X11KeyMappingProperty::releaseHold() { hold_.reset(); }

// A file held elsewhere past the default wait gives a busy lock and no exception, so the caller
// has to ask holds() before it relies on the lock.
KeyMappingLock X11KeyMappingProperty::lock() {
    return KeyMappingLock::acquire(configuration_.lockFile.empty()
                                       ? Paths::ownApplicationRuntimeFolder() / "key-mapping.lock"
                                       : configuration_.lockFile);
}

}  // namespace quillbox
