#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"

#include <xcb/xcb.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Platform/KeyMapping/X11KeyUsages.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace {

constexpr std::uint32_t recordLimit = 64 * 1024;  // bytes
constexpr std::string_view recordName = "_QUILLBOX_KEY_MAPPING";

// A value that set() cannot apply; what() says why.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using KeySymbols = std::vector<std::uint32_t>;

// A key this layer changed: the symbol it gave the key, and what the key gave
// before.
struct ChangedKey {
    std::uint8_t keyCode;
    std::uint32_t gives;
    KeySymbols original;
};

// What the root window's record holds.
struct Record {
    Json mapping;
    std::optional<std::uint8_t> fnStandIn;
    std::vector<ChangedKey> keys;
};

std::string hex(std::int64_t usage) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<std::uint64_t>(usage));
    return text;
}

template <class T>
std::optional<T> unsignedOf(const Json& value, std::uint64_t minimum, std::uint64_t maximum) {
    if (!value.is_number_unsigned()) return std::nullopt;
    auto number = value.get<std::uint64_t>();
    if (number < minimum || number > maximum) return std::nullopt;
    return static_cast<T>(number);
}

JsonError damagedRecord() { return JsonError("the key-mapping record on the X server is damaged"); }

std::uint8_t keyCodeIn(const Json& value) {
    if (auto keyCode = unsignedOf<std::uint8_t>(value, 8, 255)) return *keyCode;
    throw damagedRecord();
}

Record decode(const Json& json) {
    if (!json.is_object() || !json.contains("mapping") || !json.contains("keys") || !json["keys"].is_array())
        throw damagedRecord();
    Record record{json["mapping"], std::nullopt, {}};
    if (auto standIn = json.find("fnStandIn"); standIn != json.end()) record.fnStandIn = keyCodeIn(*standIn);
    for (const auto& key : json["keys"]) {
        if (!key.is_object() || !key.contains("keyCode") || !key.contains("gives") || !key.contains("original"))
            throw damagedRecord();
        ChangedKey changed{keyCodeIn(key["keyCode"]), 0, {}};
        auto gives = unsignedOf<std::uint32_t>(key["gives"], 0, UINT32_MAX);
        const Json& original = key["original"];
        if (!gives || !original.is_array() || original.empty() || original.size() > 255) throw damagedRecord();
        changed.gives = *gives;
        for (const auto& symbol : original) {
            auto number = unsignedOf<std::uint32_t>(symbol, 0, UINT32_MAX);
            if (!number) throw damagedRecord();
            changed.original.push_back(*number);
        }
        record.keys.push_back(std::move(changed));
    }
    return record;
}

std::string encode(const Record& record) {
    Json json = Json::object();
    json["mapping"] = record.mapping;
    if (record.fnStandIn) json["fnStandIn"] = *record.fnStandIn;
    json["keys"] = Json::array();
    for (const auto& key : record.keys)
        json["keys"].push_back({{"keyCode", key.keyCode}, {"gives", key.gives}, {"original", key.original}});
    return dumpJson(json);
}

std::optional<std::int64_t> usageOf(const Json& entry, std::string_view key) {
    if (!entry.is_object()) return std::nullopt;
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

// The key symbol each key must give for the list; a later entry for the same
// key wins. Throws Refused for an entry that cannot be applied.
std::map<std::uint8_t, std::uint32_t> keysWanted(const Json& value, std::optional<std::uint8_t> fnStandIn) {
    if (!value.is_array()) throw Refused("the mapping is not a list of entries");
    std::map<std::uint8_t, std::uint32_t> wanted;
    for (const auto& entry : value) {
        auto source = usageOf(entry, KeyMappingProperty::srcKey);
        auto destination = usageOf(entry, KeyMappingProperty::dstKey);
        if (!source || !destination) throw Refused("an entry lacks an integer source or destination usage");
        const bool fn = *source == X11KeyUsages::fn;
        auto keyCode = fn ? fnStandIn : X11KeyUsages::keyCode(*source);
        if (!keyCode)
            throw Refused(fn ? "no key stands in for Fn (usage " + hex(*source) + ")"
                             : "usage " + hex(*source) + " is not a key of the X keyboard");
        auto symbol = X11KeyUsages::keySymbol(*destination);
        if (!symbol) throw Refused("usage " + hex(*destination) + " gives no X key symbol");
        wanted[*keyCode] = *symbol;
    }
    return wanted;
}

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

template <class T>
std::unique_ptr<T, decltype(&std::free)> answer(T* reply, xcb_generic_error_t* error, const char* what) {
    if (!reply) refusedByServer(what, error);
    return {reply, &std::free};
}

// The keyboard map as it was when the connection read it.
struct KeyboardMap {
    std::uint8_t first = 0;
    std::uint8_t perKey = 0;
    std::vector<std::uint32_t> symbols;

    KeySymbols of(std::uint8_t keyCode) const {
        std::size_t index = static_cast<std::size_t>(keyCode - first) * perKey;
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
            if (!variable || !*variable) throw KeyMappingUnavailable("no X display: DISPLAY is not set");
            name = variable;
        }
        int screen = 0;
        connection_ = xcb_connect(name.c_str(), &screen);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw KeyMappingUnavailable("cannot open the X display " + name);
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        auto roots = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
        if (roots.rem <= 0) {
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

    std::optional<Record> readRecord() {
        xcb_generic_error_t* error = nullptr;
        auto property = answer(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, root_, recordAtom_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    recordLimit / 4 + 1),
                                   &error),
            error, "read the key-mapping record");
        if (property->type == XCB_ATOM_NONE) return std::nullopt;
        const int length = xcb_get_property_value_length(property.get());
        if (property->type != textAtom_ || property->format != 8 || property->bytes_after != 0 || length < 0 ||
            static_cast<std::uint32_t>(length) > recordLimit)
            throw JsonError("the key-mapping record on the X server is not UTF-8 text of at most 64 KiB");
        Json json;
        try {
            json = parseJson(std::string_view(static_cast<const char*>(xcb_get_property_value(property.get())),
                                              static_cast<std::size_t>(length)));
        } catch (const JsonError&) {
            throw damagedRecord();
        }
        return decode(json);
    }

    void writeRecord(const Record& record) {
        const std::string text = encode(record);
        if (text.size() > recordLimit) throw Refused("the mapping is longer than 64 KiB");
        check(xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, root_, recordAtom_, textAtom_, 8,
                                          static_cast<std::uint32_t>(text.size()), text.data()),
              "record the key mapping");
    }

    KeyboardMap keyboardMap() {
        const auto count = static_cast<std::uint8_t>(lastKeyCode_ - firstKeyCode_ + 1);
        xcb_generic_error_t* error = nullptr;
        auto mapping = answer(xcb_get_keyboard_mapping_reply(
                                  connection_, xcb_get_keyboard_mapping(connection_, firstKeyCode_, count), &error),
                              error, "read the keyboard map");
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        return {firstKeyCode_, mapping->keysyms_per_keycode, std::vector<std::uint32_t>(symbols, symbols + length)};
    }

    void changeKey(std::uint8_t keyCode, const KeySymbols& symbols) {
        check(xcb_change_keyboard_mapping_checked(connection_, 1, keyCode, static_cast<std::uint8_t>(symbols.size()),
                                                  symbols.data()),
              "change the keyboard map");
    }

private:
    xcb_atom_t atom(std::string_view name) {
        xcb_generic_error_t* error = nullptr;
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
    explicit ServerGrab(Connection& connection) : connection_(connection) { xcb_grab_server(connection_.get()); }
    ~ServerGrab() {
        xcb_ungrab_server(connection_.get());
        xcb_flush(connection_.get());
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Connection& connection_;
};

}  // namespace

std::optional<Json> X11KeyMappingProperty::copy() {
    Connection connection(configuration_.display);
    auto record = connection.readRecord();
    if (!record) return std::nullopt;
    return std::move(record->mapping);
}

bool X11KeyMappingProperty::set(const Json& value) {
    try {
        Connection connection(configuration_.display);
        ServerGrab grab(connection);
        const std::optional<Record> previous = connection.readRecord();
        Record next{value, configuration_.fnStandIn, {}};
        if (!next.fnStandIn && previous) next.fnStandIn = previous->fnStandIn;
        const auto wanted = keysWanted(value, next.fnStandIn);
        const KeyboardMap current = connection.keyboardMap();
        const std::vector<ChangedKey> earlier = previous ? previous->keys : std::vector<ChangedKey>{};

        auto earlierChange = [&](std::uint8_t keyCode) -> const ChangedKey* {
            for (const auto& key : earlier)
                if (key.keyCode == keyCode) return &key;
            return nullptr;
        };
        for (const auto& key : earlier) {
            if (wanted.count(key.keyCode) || current.gives(key.keyCode) != key.gives) continue;
            connection.changeKey(key.keyCode, key.original);
        }
        for (const auto& [keyCode, symbol] : wanted) {
            const ChangedKey* before = earlierChange(keyCode);
            // Still as this layer left it: what it gave before that stays the original.
            const bool ours = before && current.gives(keyCode) == before->gives;
            next.keys.push_back({keyCode, symbol, ours ? before->original : current.of(keyCode)});
            if (!ours || before->gives != symbol) connection.changeKey(keyCode, {symbol});
        }
        connection.writeRecord(next);
        return true;
    } catch (const std::exception& error) {
        Log::category("keymapping")->warn("key mapping not applied: {}", error.what());
        return false;
    }
}

KeyMappingLock X11KeyMappingProperty::lock() {
    return KeyMappingLock::acquire(configuration_.lockFile.empty()
                                       ? Paths::application(Paths::Base::runtime) / "key-mapping.lock"
                                       : configuration_.lockFile);
}

}  // namespace quillbox
