/*
 * Covers the values that pass between the keyboard event tap and the gesture code, and the waiting
 * times used when a tap is switched off. Keyboard events are reduced to samples or to nothing, and
 * samples and messages are compared by value. The recovery tests use a manual clock, so several
 * seconds of uptime pass without real waiting. Recovery keeps state between calls: each delay
 * depends on the failures counted so far and on the time of the last re-enable.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "QuillboxCore/Gestures/TapSample.hpp"
#include "Support/Async/Clock.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

TEST(TapSample, FromEvent) {
    // Only the type varies. The autorepeat flag is set on each event so that the cases can show
    // where it is kept and where it is dropped.
    const auto event = [](KeyboardEventType type) { return KeyboardEvent{type, 36, 0x800100, 123456789, 7, true}; };

    auto keyUp = TapSample::fromEvent(event(KeyboardEventType::keyUp));
    ASSERT_TRUE(keyUp);
    EXPECT_EQ(*keyUp, (TapSample{TapSample::Kind::keyUp, 36, 0x800100, 123456789, 7, true}));

    auto keyDown = TapSample::fromEvent(event(KeyboardEventType::keyDown));
    ASSERT_TRUE(keyDown);
    EXPECT_EQ(keyDown->kind, TapSample::Kind::keyDown);
    EXPECT_TRUE(keyDown->isAutorepeat);

    auto flags = TapSample::fromEvent(event(KeyboardEventType::flagsChanged));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->kind, TapSample::Kind::flagsChanged);
    // The event said autorepeat, but a change of flags cannot repeat, so the conversion clears the
    // mark.
    EXPECT_FALSE(flags->isAutorepeat);

    for (auto type : {KeyboardEventType::mouseDown, KeyboardEventType::tapDisabledByTimeout,
                      KeyboardEventType::tapDisabledByUserInput}) {
        EXPECT_EQ(TapSample::fromEvent(event(type)), std::nullopt) << static_cast<int>(type);
    }
}

TEST(TapSample, StampAndRoles) {
    // A default sample must not pass for one of our own, which a zero stamp could not guarantee.
    EXPECT_NE(SyntheticEvents::stamp, 0);
    TapSample sample;
    EXPECT_FALSE(sample.isStamped());
    sample.userData = SyntheticEvents::stamp;
    EXPECT_TRUE(sample.isStamped());
    EXPECT_EQ(toString(TapRole::flags), "flags");
    EXPECT_EQ(toString(TapRole::keys), "keys");
    // The same sample seen by two taps makes two different messages, because the role is part of
    // the value.
    EXPECT_NE(TapMessage::sample(TapRole::keys, sample), TapMessage::sample(TapRole::flags, sample));
    EXPECT_NE(TapMessage::disabled(TapRole::keys), TapMessage::disabled(TapRole::flags));
}

TEST(TapSample, FnComboTable) {
    const auto& table = fnComboTable();
    EXPECT_EQ(table.size(), 6u);
    EXPECT_EQ(table.at(126), (FnCombo{116, false}));
    EXPECT_EQ(table.at(125), (FnCombo{121, false}));
    EXPECT_EQ(table.at(123), (FnCombo{115, false}));
    EXPECT_EQ(table.at(124), (FnCombo{119, false}));
    EXPECT_EQ(table.at(51), (FnCombo{117, false}));
    EXPECT_EQ(table.at(36), (FnCombo{76, true}));
    EXPECT_NE(TapPending::emulated(table.at(36)), TapPending::emulated(table.at(51)));
    EXPECT_NE(TapPending::swallowed(), TapPending::shortcut());
}

TEST(TapRecovery, BackOffGrowsForQuickDisablesAndResetsAfterTenSeconds) {
    ManualClock clock;
    TapRecovery recovery;
    EXPECT_EQ(recovery.nextDelay(clock.uptime()), GestureSeconds(0));
    EXPECT_EQ(recovery.failures, 0);

    // Each re-enable is disabled again a few seconds later.
    const double expected[] = {1, 2, 4, 8, 16, 30, 30};
    for (double delay : expected) {
        recovery.enabledAt = clock.uptime();
        clock.advance(3s);
        EXPECT_EQ(recovery.nextDelay(clock.uptime()), GestureSeconds(delay));
        // Asking for the delay uses up the time of the re-enable, so it has to be set again before
        // each round.
        EXPECT_FALSE(recovery.enabledAt);
    }
    EXPECT_EQ(recovery.failures, 7);

    // A re-enable that held for 9.9 seconds is still quick; one of 10 seconds starts afresh.
    recovery.enabledAt = clock.uptime();
    clock.advance(9900ms);
    EXPECT_EQ(recovery.nextDelay(clock.uptime()), GestureSeconds(30));
    recovery.enabledAt = clock.uptime();
    clock.advance(10s);
    EXPECT_EQ(recovery.nextDelay(clock.uptime()), GestureSeconds(0));
    EXPECT_EQ(recovery.failures, 0);

    // A disable with no re-enable on record also starts afresh.
    recovery.failures = 4;
    EXPECT_EQ(recovery.nextDelay(clock.uptime()), GestureSeconds(0));
}

TEST(TapRecovery, DelayFormula) {
    EXPECT_EQ(TapRecovery::delay(0), GestureSeconds(0));
    EXPECT_EQ(TapRecovery::delay(1), GestureSeconds(1));
    EXPECT_EQ(TapRecovery::delay(5), GestureSeconds(16));
    EXPECT_EQ(TapRecovery::delay(6), GestureSeconds(30));
    // A huge count must still give the ceiling, so the doubling may not be done as a plain integer
    // shift by 999.
    EXPECT_EQ(TapRecovery::delay(1000), GestureSeconds(30));
}

}  // namespace
}  // namespace quillbox
