/*
 * Drives the tracker that works out which modifier keys are down from a stream of key codes and
 * flag words. The flags carry one bit per kind of modifier, not per side, so the tracker must
 * remember key codes itself and use the bits to drop keys that can no longer be held. Updates
 * build on each other, so the order of the rows in a sequence matters. The held codes are then
 * turned into modifier sets by a table, with fn treated apart from it.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "GestureTestSupport.hpp"
#include "QuillboxCore/Gestures/ModifierState.hpp"

namespace quillbox {
namespace {

using Kind = Modifier::Kind;
using Side = Modifier::Side;

// heldAfter is the whole set expected after the update, not the change it makes.
struct Update {
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool tracksFn;
    std::set<std::uint16_t> heldAfter;
};

TEST(ModifierState, UpdateTable) {
    struct Sequence {
        const char* name;
        std::set<std::uint16_t> start;
        std::vector<Update> updates;
    };
    // In the second sequence 0xA0000 is 0x20000 | 0x80000, shift and option. The command bit
    // 0x100000 is missing, so 54 and 55 both go, 56 stays and 58 joins.
    const Sequence sequences[] = {
        {"both shifts down and up one at a time",
         {},
         {{56, 0x20000, false, {56}},
          {60, 0x20000, false, {56, 60}},
          {56, 0x20000, false, {60}},
          {60, 0, false, {}}}},
        {"a word without the command bit drops both command keys",
         {54, 55, 56},
         {{58, 0xA0000, false, {56, 58}}, {0, 0, false, {}}}},
        {"a flags event of a held key with its bit still set is its release",
         {55},
         {{55, 0x100000, false, {}}}},
        {"caps lock is not tracked",
         {},
         {{57, 0x10000, true, {}}, {57, 0x30000, false, {}}}},
        {"fn follows the fn bit only while tracked",
         {},
         {{63, 0x800000, true, {63}},
          {63, 0, false, {63}},
          {56, 0x20000, false, {56, 63}},
          {56, 0, true, {}}}},
        {"a key outside the table changes nothing itself",
         {56},
         {{0, 0x20000, false, {56}}, {179, 0x20000, false, {56}}}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        ModifierState state;
        // The start set is planted directly, so a sequence can begin in a state without replaying
        // the events that led there.
        state.held = sequence.start;
        for (std::size_t i = 0; i < sequence.updates.size(); ++i) {
            const auto& u = sequence.updates[i];
            state.update(u.keyCode, u.flags, u.tracksFn);
            EXPECT_EQ(state.held, u.heldAfter) << "after update " << i;
        }
    }
}

TEST(ModifierState, FnHeldAndModifiers) {
    ModifierState state;
    state.update(63, 0x800000, true);
    EXPECT_TRUE(state.fnHeld());
    state.update(0, 0, true);
    EXPECT_FALSE(state.fnHeld());

    state.held = {55, 54, 63};
    // Set equality is exact about sides, so this also pins that fn comes out without a side.
    EXPECT_EQ(state.modifiers(), (Modifiers{{Kind::command, Side::left}, {Kind::command, Side::right}, Modifier::fn}));
    state.held = {57};
    EXPECT_TRUE(state.modifiers().isEmpty());
    state.held = {56, 61, 62, 59};
    EXPECT_EQ(state.modifiers(), (Modifiers{{Kind::shift, Side::left},
                                            {Kind::option, Side::right},
                                            {Kind::control, Side::right},
                                            {Kind::control, Side::left}}));
}

TEST(ModifierState, TableAndFlagBits) {
    const auto& table = ModifierState::modifierKeys();
    EXPECT_EQ(table.size(), 8u);
    // Code 63 is absent here although modifiers() reports it, so fn needs handling outside the
    // table.
    EXPECT_FALSE(table.contains(63));
    EXPECT_FALSE(table.contains(57));
    EXPECT_EQ(table.at(58), (Modifier{Kind::option, Side::left}));
    EXPECT_EQ(table.at(54), (Modifier{Kind::command, Side::right}));
    EXPECT_EQ(ModifierState::flagBit(Kind::control), 0x40000u);
    EXPECT_EQ(ModifierState::flagBit(Kind::fn), 0x800000u);
}

}  // namespace
}  // namespace quillbox
