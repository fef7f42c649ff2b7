#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Error.hpp"
#include "Support/Json/Json.hpp"

namespace quillbox {

// What the X11 key-mapping layer changed on the X server's keyboard map, in
// the text form it keeps beside the map (the root window's
// "_QUILLBOX_KEY_MAPPING") and hands to the guard tool:
//
//   {"mapping": [<entries as set>], "fnStandIn": <key code>,
//    "keys": [{"keyCode": <key code>, "gives": <key symbol>,
//              "original": [<key symbols the key gave before>]}]}
//
// ("fnStandIn" only when a key plays Fn). A record read back is outside
// input: any client of the display can rewrite the property.
struct X11KeyMappingRecord {
    // A key the layer changed: the symbol it gave the key, and what the key
    // gave before.
    struct ChangedKey {
        std::uint8_t keyCode = 0;
        std::uint32_t gives = 0;
        std::vector<std::uint32_t> original;

        bool operator==(const ChangedKey&) const = default;
    };

    Json mapping = Json::array();
    std::optional<std::uint8_t> fnStandIn;
    std::vector<ChangedKey> keys;

    bool operator==(const X11KeyMappingRecord&) const = default;

    // The longest record written or read.
    static constexpr std::size_t maximumBytes = 64 * 1024;

    // The one entry (source and destination usages) a program writes.
    struct Entry {
        std::int64_t source = 0;
        std::int64_t destination = 0;
    };

    // What a record from outside must agree with to be taken as one of ours.
    struct Rules {
        // The key the reader has play Fn; unset: the record's own.
        std::optional<std::uint8_t> fnStandIn;
        // The entry the reader's program writes; unset: none, and only an
        // empty mapping is ours.
        std::optional<Entry> ownEntry;
    };

    // The text, compact JSON.
    std::string encode() const;

    // A record from outside, checked whole: at most maximumBytes of JSON
    // nested at most four levels, exactly the form above (no other keys, no
    // other types), a mapping that is empty or holds only `rules.ownEntry`
    // once, key codes 8-255, the stand-in the rules name, one changed key for
    // each key the mapping changes and no other, giving the symbol of its
    // destination, and original symbols that are NoSymbol or exist. Throws
    // Refused saying which rule failed.
    static X11KeyMappingRecord parse(std::string_view text, const Rules& rules);

    // A record that parse() would not take; what() says why.
    class Refused : public QuillboxError {
    public:
        using QuillboxError::QuillboxError;
    };
};

// The key symbol each key must give for a list of mapping entries; a later
// entry for the same key wins. Throws X11KeyMappingRecord::Refused for a
// value that is not a list of entries with integer source and destination
// usages that the usage table knows (Fn needs a stand-in).
std::map<std::uint8_t, std::uint32_t> keysWantedBy(const Json& mapping, std::optional<std::uint8_t> fnStandIn);

}  // namespace quillbox
