#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"

namespace quillbox {

// One entry of the user key mapping: string keys to signed 64-bit values.
// Two entries are equal when they hold the same keys with the same values.
using KeyMappingEntry = std::map<std::string, std::int64_t, std::less<>>;
// The whole mapping, in order.
using KeyMapping = std::vector<KeyMappingEntry>;

// The application's own entry (Fn/Globe turned into F19) and the two list
// operations that put it into a mapping and take it out again.
namespace FnRemapMapping {

inline constexpr std::string_view srcKey = KeyMappingProperty::srcKey;  // "HIDKeyboardModifierMappingSrc"
inline constexpr std::string_view dstKey = KeyMappingProperty::dstKey;  // "HIDKeyboardModifierMappingDst"
// A usage is the usage page in the upper 32 bits and the usage id in the lower.
inline constexpr std::int64_t fnSource = 0xFF00000003;       // page 0xFF, usage 0x03: Fn/Globe
inline constexpr std::int64_t fnDestination = 0x70000006E;   // page 0x07, usage 0x6E: F19
inline constexpr std::uint16_t fnDestinationKeyCode = 80;    // the virtual key code F19 gives

// The entry with exactly the two keys.
KeyMappingEntry entry(std::int64_t src, std::int64_t dst);

// Whole-entry equality.
bool isOurs(const KeyMappingEntry& entry, const KeyMappingEntry& ours);

// Every entry of `existing` whose source differs from that of `ours` (any
// earlier remapping of the same key, and stale copies of `ours`, are
// dropped), in order, then `ours` once at the end.
KeyMapping merging(const KeyMapping& existing, const KeyMappingEntry& ours);

// Every entry of `current` not equal to `ours`, in order, then the entries of
// `original` with the source of `ours` that merging() had dropped. An entry
// of `original` equal to `ours` is never brought back (it is a leftover of an
// earlier run, not the user's own mapping), nor one that `current` still
// holds, so that restoring twice, or after a write that did not take, adds no
// second copy.
KeyMapping restoring(const KeyMapping& current, const KeyMappingEntry& ours, const KeyMapping& original);

}  // namespace FnRemapMapping

}  // namespace quillbox
