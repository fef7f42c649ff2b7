#include "Platform/KeyMapping/X11KeyMappingRecord.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <set>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"
#include "Platform/KeyMapping/X11KeyUsages.hpp"

namespace quillbox {

namespace {

using Refused = X11KeyMappingRecord::Refused;

// Object, "keys" list, changed key, its "original" list.
constexpr std::size_t recordDepth = 4;
// No keyboard map holds more key codes than 8-255.
constexpr std::size_t maximumKeys = 248;
// The X protocol counts the symbols per key code in one byte.
constexpr std::size_t maximumSymbolsPerKey = 255;

std::string hex(std::int64_t usage) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<std::uint64_t>(usage));
    return text;
}

// An object holding exactly these keys.
bool hasExactly(const Json& value, std::initializer_list<std::string_view> required,
                std::initializer_list<std::string_view> optional = {}) {
    if (!value.is_object()) return false;
    for (auto key : required)
        if (!value.contains(key)) return false;
    for (const auto& item : value.items()) {
        const std::string& key = item.key();
        const auto named = [&](std::string_view candidate) { return candidate == key; };
        if (std::none_of(required.begin(), required.end(), named) &&
            std::none_of(optional.begin(), optional.end(), named))
            return false;
    }
    return true;
}

// Nullopt for anything but an integer from minimum to maximum, so 8.0 or true fails. Signed and
// unsigned numbers are read in their own type, which keeps a large unsigned one from turning
// negative.
std::optional<std::uint64_t> unsignedIn(const Json& value, std::uint64_t minimum, std::uint64_t maximum) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number >= minimum && number <= maximum) return number;
        return std::nullopt;
    }
    const auto number = value.get<std::int64_t>();
    if (number < 0 || static_cast<std::uint64_t>(number) < minimum || static_cast<std::uint64_t>(number) > maximum)
        return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// The range makes the narrowing to one byte lossless: 255 fits, and 256 is refused instead of
// becoming 0.
std::uint8_t keyCodeIn(const Json& value, const char* what) {
    if (auto keyCode = unsignedIn(value, 8, 255)) return static_cast<std::uint8_t>(*keyCode);
    throw Refused(std::string(what) + " is not a key code of 8 to 255");
}

// A key symbol the X keyboard knows by name (a Unicode symbol included).
bool symbolExists(std::uint32_t symbol) {
    char name[64];
    // libxkbcommon returns -1 for an invalid symbol and writes one without a name as hexadecimal
    // digits after 0x, so both outcomes are tested.
    const int length = xkb_keysym_get_name(symbol, name, sizeof name);
    return length > 0 && !std::string_view(name).starts_with("0x");
}

std::optional<std::int64_t> usageOf(const Json& entry, std::string_view key) {
    if (!entry.is_object()) return std::nullopt;
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

void checkMapping(const Json& mapping, const X11KeyMappingRecord::Rules& rules) {
    if (!mapping.is_array()) throw Refused("the mapping is not a list");
    if (mapping.empty()) return;
    if (!rules.ownEntry) throw Refused("the mapping holds an entry this program does not write");
    if (mapping.size() > 1) throw Refused("the mapping holds more than our one entry");
    const Json& entry = mapping.front();
    if (!hasExactly(entry, {KeyMappingProperty::srcKey, KeyMappingProperty::dstKey}))
        throw Refused("a mapping entry is not a source and a destination");
    // A usage that is not an integer comes back as nullopt, which differs from every number, so it
    // is refused here as well.
    if (usageOf(entry, KeyMappingProperty::srcKey) != rules.ownEntry->source ||
        usageOf(entry, KeyMappingProperty::dstKey) != rules.ownEntry->destination)
        throw Refused("the mapping holds an entry this program does not write");
}

// Checks one changed key on its own; whether the mapping asks for it is left to parse(). The form
// comes first because the lookups after it take the three keys as present.
X11KeyMappingRecord::ChangedKey changedKeyIn(const Json& key) {
    if (!hasExactly(key, {"keyCode", "gives", "original"})) throw Refused("a changed key is not of our form");
    X11KeyMappingRecord::ChangedKey changed{keyCodeIn(key["keyCode"], "a changed key"), 0, {}};
    // From 1, as 0 is NoSymbol and a changed key has to give a symbol.
    const auto gives = unsignedIn(key["gives"], 1, UINT32_MAX);
    if (!gives) throw Refused("a changed key gives no key symbol");
    changed.gives = static_cast<std::uint32_t>(*gives);
    const Json& original = key["original"];
    if (!original.is_array() || original.empty() || original.size() > maximumSymbolsPerKey)
        throw Refused("a changed key has no list of original symbols");
    for (const auto& symbol : original) {
        const auto number = unsignedIn(symbol, 0, UINT32_MAX);
        // 0 (NoSymbol) marks an empty place in the key's list and is kept, so the symbols after it
        // stay in their positions.
        if (!number || (*number != 0 && !symbolExists(static_cast<std::uint32_t>(*number))))
            throw Refused("an original symbol is not a key symbol");
        changed.original.push_back(static_cast<std::uint32_t>(*number));
    }
    return changed;
}

}  // namespace

// Caps Lock to Escape: source 0x700000039 gives key code 66 and destination 0x700000029 gives
// XK_Escape, so the result is {66: XK_Escape}. An empty list gives an empty map.
std::map<std::uint8_t, std::uint32_t> keysWantedBy(const Json& mapping, std::optional<std::uint8_t> fnStandIn) {
    if (!mapping.is_array()) throw Refused("the mapping is not a list of entries");
    std::map<std::uint8_t, std::uint32_t> wanted;
    for (const auto& entry : mapping) {
        auto source = usageOf(entry, KeyMappingProperty::srcKey);
        auto destination = usageOf(entry, KeyMappingProperty::dstKey);
        if (!source || !destination) throw Refused("an entry lacks an integer source or destination usage");
        const bool fn = *source == X11KeyUsages::fn;
        auto keyCode = fn ? fnStandIn : X11KeyUsages::keyCode(*source);
        if (!keyCode)
            throw Refused(fn ? "no key stands in for Fn (usage " + hex(*source) + ")"
                             : "usage " + hex(*source) + " is not a key of the X keyboard");
        // Fn has no symbol in the table, so it can be a source but not a destination.
        auto symbol = X11KeyUsages::keySymbol(*destination);
        if (!symbol) throw Refused("usage " + hex(*destination) + " gives no X key symbol");
        wanted[*keyCode] = *symbol;
    }
    return wanted;
}

std::string X11KeyMappingRecord::encode() const {
    Json json = Json::object();
    json["mapping"] = mapping;
    // Left out when unset, since parse() refuses a null here as not a key code.
    if (fnStandIn) json["fnStandIn"] = *fnStandIn;
    json["keys"] = Json::array();
    for (const auto& key : keys)
        json["keys"].push_back({{"keyCode", key.keyCode}, {"gives", key.gives}, {"original", key.original}});
    return dumpJson(json);
}

X11KeyMappingRecord X11KeyMappingRecord::parse(std::string_view text, const Rules& rules) {
    if (text.size() > maximumBytes) throw Refused("the record is longer than 64 KiB");
    Json json;
    try {
        json = parseJson(text, recordDepth);
    } catch (const JsonDepthError&) {
        throw Refused("the record nests deeper than ours");
    } catch (const JsonError&) {
        throw Refused("the record is not JSON");
    }
    if (!hasExactly(json, {"mapping", "keys"}, {"fnStandIn"})) throw Refused("the record is not of our form");
    X11KeyMappingRecord record;
    if (auto standIn = json.find("fnStandIn"); standIn != json.end())
        record.fnStandIn = keyCodeIn(*standIn, "the Fn stand-in");
    if (rules.fnStandIn && record.fnStandIn && record.fnStandIn != rules.fnStandIn)
        throw Refused("the record names another key for Fn");
    checkMapping(json["mapping"], rules);
    record.mapping = json["mapping"];

    const Json& keys = json["keys"];
    if (!keys.is_array() || keys.size() > maximumKeys) throw Refused("the record has no list of changed keys");
    for (const auto& key : keys) record.keys.push_back(changedKeyIn(key));

    // Exactly the keys the mapping changes, each once, giving what it asks.
    const auto wanted = keysWantedBy(record.mapping, record.fnStandIn);
    std::set<std::uint8_t> seen;
    for (const auto& key : record.keys) {
        const auto asked = wanted.find(key.keyCode);
        if (asked == wanted.end()) throw Refused("the record names a key the mapping does not change");
        if (!seen.insert(key.keyCode).second) throw Refused("the record names a key twice");
        if (asked->second != key.gives) throw Refused("a changed key gives another symbol than the mapping asks");
    }
    // Every key seen is wanted and counted once, so equal sizes mean equal sets. With an empty
    // mapping nothing is wanted, and the list of keys has to be empty too.
    if (seen.size() != wanted.size()) throw Refused("a key the mapping changes is missing from the record");
    return record;
}

}  // namespace quillbox
