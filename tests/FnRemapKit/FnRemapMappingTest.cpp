/*
 * Checks how our Fn entry is put into a key mapping and taken out again. Merging drops the entries
 * that remap Fn and appends ours; restoring removes exact copies of ours and appends the Fn
 * entries of the original mapping. The last test chains the two and shows that the entries come
 * back, though not their order.
 */
#include <gtest/gtest.h>

#include "FnRemapKit/FnRemapMapping.hpp"
#include "support/KeyMappingEntries.hpp"

using namespace quillbox;
namespace M = FnRemapMapping;

namespace {

using test::ours;
using test::fnToF18;
using test::capsToEscape;
const KeyMappingEntry capsToControl = M::entry(0x700000039, 0x7000000E0);
// Takes its argument by value, so `ours` stays unchanged. The result has the same two usages plus
// a third key, which tells matching by source from matching the whole entry.
KeyMappingEntry withExtraKey(KeyMappingEntry entry) {
    entry["HIDKeyboardModifierMappingFlags"] = 1;
    return entry;
}
const KeyMappingEntry oursPlusKey = withExtraKey(ours);
const KeyMappingEntry noSource = {{std::string(M::dstKey), 5}};

}  // namespace

TEST(FnRemapMapping, OwnEntryHoldsExactlyTheTwoUsages) {
    EXPECT_EQ(ours, (KeyMappingEntry{{"HIDKeyboardModifierMappingSrc", 1095216660483},
                                     {"HIDKeyboardModifierMappingDst", 30064771182}}));
    EXPECT_EQ(M::fnDestinationKeyCode, 80);
    EXPECT_TRUE(M::isOurs(M::entry(M::fnSource, M::fnDestination), ours));
    EXPECT_FALSE(M::isOurs(oursPlusKey, ours));
    EXPECT_FALSE(M::isOurs(fnToF18, ours));
}

TEST(FnRemapMapping, Merging) {
    struct Case {
        const char* name;
        KeyMapping existing;
        KeyMapping expected;
    };
    // Entries are dropped by their source, whatever their destination or extra keys. For {ours,
    // capsToEscape, ours} both copies go, leaving {capsToEscape}, and ours is then appended once.
    const Case cases[] = {
        {"empty", {}, {ours}},
        {"ours moves to the end once", {ours, capsToEscape, ours}, {capsToEscape, ours}},
        {"other fn remap replaced", {fnToF18, capsToEscape}, {capsToEscape, ours}},
        {"fn entry with an extra key dropped", {oursPlusKey, capsToControl}, {capsToControl, ours}},
        {"entry without a source kept", {noSource}, {noSource, ours}},
    };
    for (const auto& c : cases) EXPECT_EQ(M::merging(c.existing, ours), c.expected) << c.name;
}

TEST(FnRemapMapping, Restoring) {
    struct Case {
        const char* name;
        KeyMapping current;
        KeyMapping original;
        KeyMapping expected;
    };
    // Here ours is matched as a whole entry, so the near copy oursPlusKey survives. An Fn entry
    // already present is not added again, which makes a second restore harmless.
    const Case cases[] = {
        {"displaced fn entry comes back after the others", {capsToEscape, ours}, {fnToF18, capsToEscape},
         {capsToEscape, fnToF18}},
        {"prior order A, B gives B, A", {capsToControl, ours}, {fnToF18, capsToControl}, {capsToControl, fnToF18}},
        {"fn entry with an extra key comes back", {ours}, {oursPlusKey}, {oursPlusKey}},
        {"every copy of ours goes, a near copy stays", {ours, oursPlusKey, ours}, {}, {oursPlusKey}},
        {"no fn entry in the original", {capsToEscape, ours}, {capsToEscape}, {capsToEscape}},
        {"a stale copy of ours in the original is not re-added", {capsToEscape, ours}, {ours, capsToEscape},
         {capsToEscape}},
        {"ours already gone", {capsToEscape}, {fnToF18}, {capsToEscape, fnToF18}},
        {"an fn entry still present is not doubled", {fnToF18, capsToEscape}, {fnToF18, capsToEscape},
         {fnToF18, capsToEscape}},
        {"restoring a restored mapping changes nothing", {capsToEscape, fnToF18}, {fnToF18, capsToEscape},
         {capsToEscape, fnToF18}},
    };
    for (const auto& c : cases) EXPECT_EQ(M::restoring(c.current, ours, c.original), c.expected) << c.name;
}

TEST(FnRemapMapping, RestoringUndoesMerging) {
    const KeyMapping original = {fnToF18, capsToEscape, oursPlusKey};
    KeyMapping merged = M::merging(original, ours);
    EXPECT_EQ(merged, (KeyMapping{capsToEscape, ours}));
    // capsToEscape was first among the kept entries, so it now leads; the two displaced Fn entries
    // follow in their original relative order.
    EXPECT_EQ(M::restoring(merged, ours, original), (KeyMapping{capsToEscape, fnToF18, oursPlusKey}));
}
