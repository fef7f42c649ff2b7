/*
 * Pins the value types that describe keys and modifiers: how two modifier sets are compared, how
 * names turn into enum values and back, and how hot keys and keys compare and hash. The recurring
 * subject is the side of a modifier. A modifier without a side is compatible with either side when
 * sets are matched, yet it remains a different value under equality and hashing. The shared
 * modifier constants give the sided values, while the plain Modifier::fn and Modifier::shift stand
 * for the sideless ones.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "GestureTestSupport.hpp"

namespace quillbox {
namespace {

using Kind = Modifier::Kind;
using Side = Modifier::Side;

const Modifier leftShift{Kind::shift, Side::left};
const Modifier rightShift{Kind::shift, Side::right};
const Modifier leftFn{Kind::fn, Side::left};

// One pair of sets and its three answers. The subset test runs in both directions because it is
// not symmetric: fn+shift is no subset of fn, but fn is a subset of fn+shift.
struct MatchCase {
    const char* name;
    Modifiers held;
    Modifiers required;
    bool exact;
    bool heldIsSubset;
    bool requiredIsSubset;
};

TEST(KeyModel, MatchingOperationsApplyTheSideRule) {
    const MatchCase cases[] = {
        {"fn against fn", {Modifier::fn}, {Modifier::fn}, true, true, true},
        {"left fn against fn", {leftFn}, {Modifier::fn}, true, true, true},
        {"left shift against right shift", {leftShift}, {rightShift}, false, false, false},
        {"fn+shift against fn", {Modifier::fn, Modifier::shift}, {Modifier::fn}, false, false, true},
        {"nothing against fn", {}, {Modifier::fn}, false, true, false},
        {"nothing against nothing", {}, {}, true, true, true},
        {"fn against nothing", {Modifier::fn}, {}, false, false, true},
        {"shift against left shift", {Modifier::shift}, {leftShift}, true, true, true},
        {"both shifts against shift", {leftShift, rightShift}, {Modifier::shift}, true, true, true},
        {"command against fn", {Modifier::command}, {Modifier::fn}, false, false, false},
    };
    // An exact match cannot be a comparison of sizes: left and right shift together, two entries,
    // match the single sideless shift.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.held.matchesExactly(c.required), c.exact);
        EXPECT_EQ(c.held.isSubset(c.required), c.heldIsSubset);
        EXPECT_EQ(c.required.isSubset(c.held), c.requiredIsSubset);
    }
}

TEST(KeyModel, SetEqualityIsExactWhileSubsetsAreCompatible) {
    Modifiers either{Modifier::shift};
    Modifiers left{leftShift};
    EXPECT_TRUE(either.isSubset(left));
    EXPECT_TRUE(left.isSubset(either));
    EXPECT_NE(either, left);
    EXPECT_NE(leftShift, Modifier::shift);

    // Order and repeats do not matter to a set. The extra parentheses around the braced value keep
    // the macro from splitting it at its comma.
    EXPECT_EQ(Modifiers(std::vector<Modifier>{Modifier::fn, Modifier::fn, leftShift}),
              (Modifiers{leftShift, Modifier::fn}));
    EXPECT_EQ(Modifiers(std::vector<Modifier>{Modifier::fn, Modifier::fn}).size(), 1u);
    EXPECT_TRUE(Modifiers{}.isEmpty());
}

TEST(KeyModel, ContainsByModifierAndByKind) {
    Modifiers set{rightShift};
    EXPECT_FALSE(set.contains(leftShift));
    EXPECT_TRUE(set.contains(Modifier::shift));
    EXPECT_TRUE(set.contains(rightShift));
    EXPECT_TRUE(set.contains(Kind::shift));
    EXPECT_FALSE(set.contains(Kind::command));
}

TEST(KeyModel, RawValuesAreExact) {
    for (auto kind : Modifier::allKinds) EXPECT_EQ(fromRawValue<Modifier::Kind>(rawValue(kind)), kind);
    for (auto side : Modifier::allSides) EXPECT_EQ(fromRawValue<Modifier::Side>(rawValue(side)), side);
    EXPECT_EQ(fromRawValue<Modifier::Kind>("fn"), Kind::fn);
    EXPECT_EQ(rawValue(Kind::option), "option");
    // Parsing neither folds case nor trims, so "fn " with its trailing blank is refused just as
    // "Fn" is.
    for (const char* raw : {"Fn", "Command", "alt", "", "fn "}) {
        EXPECT_EQ(fromRawValue<Modifier::Kind>(raw), std::nullopt) << raw;
    }
    EXPECT_EQ(fromRawValue<Modifier::Side>("Left"), std::nullopt);
    EXPECT_EQ(Modifier::allKinds.front(), Kind::command);
    EXPECT_EQ(Modifier::allKinds.back(), Kind::fn);
}

TEST(KeyModel, HotKeyAndKeyEquality) {
    HotKey modifierOnly{std::nullopt, {Modifier::fn}};
    // Key code 0 is a real key, so a hot key without a key needs nullopt and cannot use zero for
    // it.
    HotKey withKeyA{Key{0}, {Modifier::fn}};
    EXPECT_NE(modifierOnly, withKeyA);
    EXPECT_EQ(withKeyA, (HotKey{Key::a, {Modifier::fn}}));
    EXPECT_EQ(Key::a, Key{0});
    EXPECT_EQ(Key::escape.code, 53);
    EXPECT_TRUE(KeyEvent{}.isEmpty());
    EXPECT_FALSE(test::fnDown().isEmpty());

    // Four entries, one repeated, leave three: sideless shift hashes and compares apart from both
    // sided ones.
    std::unordered_set<Modifier> modifiers{leftShift, rightShift, Modifier::shift, leftShift};
    EXPECT_EQ(modifiers.size(), 3u);
    std::unordered_set<Key> keys{Key::a, Key{0}, Key::escape};
    EXPECT_EQ(keys.size(), 2u);
}

}  // namespace
}  // namespace quillbox
