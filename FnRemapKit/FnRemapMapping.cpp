/*
 * Builds the application's entry and computes the lists that put it into a mapping and take it out
 * again. These are pure functions: they work on copies and leave reading and writing to their
 * callers.
 */
#include "FnRemapKit/FnRemapMapping.hpp"

#include <algorithm>
#include <optional>

namespace quillbox::FnRemapMapping {

namespace {

// An entry without a source key gives nullopt, which differs from every real source, so merging()
// keeps such an entry.
std::optional<std::int64_t> sourceOf(const KeyMappingEntry& entry) {
    if (auto found = entry.find(srcKey); found != entry.end()) return found->second;
    return std::nullopt;
}

}  // namespace

KeyMappingEntry entry(std::int64_t src, std::int64_t dst) {
    return {{std::string(srcKey), src}, {std::string(dstKey), dst}};
}

bool isOurs(const KeyMappingEntry& entry, const KeyMappingEntry& ours) { return entry == ours; }

KeyMapping merging(const KeyMapping& existing, const KeyMappingEntry& ours) {
    const auto source = sourceOf(ours);
    KeyMapping result;
    for (const auto& candidate : existing)
        if (sourceOf(candidate) != source) result.push_back(candidate);
    result.push_back(ours);
    return result;
}

KeyMapping restoring(const KeyMapping& current, const KeyMappingEntry& ours, const KeyMapping& original) {
    const auto source = sourceOf(ours);
    KeyMapping result;
    for (const auto& candidate : current)
        if (!isOurs(candidate, ours)) result.push_back(candidate);
    // Only the part that came from current is searched below. If original held the same displaced
    // entry twice and current holds none, both copies come back.
    const std::size_t kept = result.size();
    for (const auto& candidate : original) {
        if (sourceOf(candidate) != source || isOurs(candidate, ours)) continue;
        if (std::find(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(kept), candidate) !=
            result.begin() + static_cast<std::ptrdiff_t>(kept))
            continue;  // never displaced (a write that did not take, a restore run twice)
        result.push_back(candidate);
    }
    return result;
}

}  // namespace quillbox::FnRemapMapping
