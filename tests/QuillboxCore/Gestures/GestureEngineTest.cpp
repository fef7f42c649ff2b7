/*
 * Replays key snapshots at chosen times against the gesture engine and compares the event that
 * each one produces. A press opens a recording, and the release, a second tap, another key, a
 * click or Escape decides whether it ends as dictation, is locked, discarded or cancelled. Times
 * come from a timeline object and not from the clock, so the thresholds can be hit exactly without
 * waiting. The engine remembers earlier presses and releases, so steps must be fed in time order.
 * A separate decision function, tested near the end, judges a recording by its duration and hotkey
 * alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GestureTestSupport.hpp"

namespace quillbox {
namespace {

using test::Timeline;
using test::emptySnapshot;
using test::fnDown;
using test::snapshot;

const auto pressed = GestureEvent::pressed();
const auto released = GestureEvent::released();
const auto tooShort = GestureEvent::discarded(DiscardReason::tooShort);
const auto otherInput = GestureEvent::discarded(DiscardReason::otherInput);
const auto doubleTapLock = GestureEvent::locked(LockTrigger::doubleTap);
const auto escapeCancel = GestureEvent::cancelled(CancelReason::escape);

// An empty expected event means that the engine must stay silent, not that the result goes
// unchecked. The lock state is checked only where lockedAfter is given.
struct GestureStep {
    double time;
    KeyEvent event;
    std::optional<GestureEvent> expected;
    std::optional<bool> lockedAfter = std::nullopt;
};

// Uses the caller's engine and timeline, so a test can call it several times and carry on in the
// same state, with other engine calls in between.
void run(GestureEngine& engine, Timeline& timeline, const std::vector<GestureStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.time) + " s");
        EXPECT_EQ(engine.process(step.event, timeline.at(step.time)), step.expected);
        if (step.lockedAfter) {
            EXPECT_EQ(engine.isLocked(), *step.lockedAfter);
        }
    }
}

// With no arguments this equals the default configuration, which the next test relies on. The
// double-tap lock is switched on in each configuration built here.
GestureConfiguration configuration(double minimumKeyTime = 0.3, RecordingMode mode = RecordingMode::hold,
                                   HotKey hotkey = test::fnHotKey) {
    return GestureConfiguration{std::move(hotkey), GestureSeconds(minimumKeyTime), true, mode};
}

TEST(GestureEngine, DefaultConfiguration) {
    auto standard = GestureConfiguration::defaultConfiguration();
    EXPECT_EQ(standard, configuration());
    EXPECT_EQ(standard.minimumKeyTime, GestureSeconds(0.3));
    // The library has two different defaults: the configuration starts at 0.3 s, which is not the
    // value of the constant. Neither may stand in for the other.
    EXPECT_NE(standard.minimumKeyTime, GestureConstants::defaultMinimumKeyTime);

    auto processor = standard.makeProcessor();
    EXPECT_EQ(processor.hotkey, test::fnHotKey);
    EXPECT_FALSE(processor.useDoubleTapOnly);
    EXPECT_TRUE(processor.doubleTapLockEnabled);
    EXPECT_EQ(processor.recordingMode, RecordingMode::hold);
    EXPECT_FALSE(processor.isMatched());
}

TEST(GestureEngine, Timelines) {
    struct Scenario {
        const char* name;
        GestureConfiguration configuration;
        std::vector<GestureStep> steps;
    };
    // The two double-tap cases differ only in the last release: 0.35 s is 0.25 s after the first
    // release and locks, while 0.40 s is 0.30 s after it and does not. The first tap must itself
    // have been too short, so a release that ended a dictation does not count as one. While
    // locked, releases and other keys give no event, and the next hotkey press ends the recording.
    // The minimum time is inclusive: a hold of exactly 0.3 s is dictation.
    const std::vector<Scenario> scenarios = {
        {"a short tap is discarded",
         configuration(),
         {{0.0, fnDown(), pressed}, {0.1, emptySnapshot(), tooShort, false}}},
        {"a double tap released 0.35 s in locks",
         configuration(),
         {{0.00, fnDown(), pressed},
          {0.10, emptySnapshot(), tooShort},
          {0.20, fnDown(), pressed, false},
          {0.35, emptySnapshot(), doubleTapLock, true},
          {2.00, snapshot(0), std::nullopt, true},
          {2.10, emptySnapshot(), std::nullopt, true},
          {5.00, fnDown(), released, false},
          {5.10, emptySnapshot(), std::nullopt, false}}},
        {"a double tap released 0.40 s in does not lock",
         configuration(),
         {{0.00, fnDown(), pressed},
          {0.10, emptySnapshot(), tooShort},
          {0.20, fnDown(), pressed},
          {0.40, emptySnapshot(), tooShort, false}}},
        {"a hold that ended as dictation starts no double tap",
         configuration(),
         {{0.0, fnDown(), pressed},
          {1.0, emptySnapshot(), released},
          {1.1, fnDown(), pressed},
          {1.2, emptySnapshot(), tooShort, false},
          {1.3, fnDown(), pressed},
          {1.45, emptySnapshot(), doubleTapLock, true}}},
        {"a hold of exactly 0.3 s is dictation",
         configuration(),
         {{0.0, fnDown(), pressed}, {0.3, emptySnapshot(), released}}},
        {"a minimum key time of 0.5 s discards a 0.4 s hold",
         configuration(0.5),
         {{0.0, fnDown(), pressed}, {0.4, emptySnapshot(), tooShort}}},
        {"a hotkey with a key is never too short",
         configuration(0.3, RecordingMode::hold, HotKey{Key{80}, {}}),
         {{0.0, snapshot(80), pressed}, {0.1, emptySnapshot(), released}}},
        {"toggle mode locks at once and stops however short",
         configuration(0.3, RecordingMode::toggle),
         {{0.00, fnDown(), pressed, true},
          {0.01, emptySnapshot(), std::nullopt, true},
          {0.02, fnDown(), released, false},
          {0.03, emptySnapshot(), std::nullopt, false}}},
        {"escape during a hold cancels",
         configuration(),
         {{0.0, fnDown(), pressed}, {0.5, snapshot(Key::escape.code, {Modifier::fn}), escapeCancel, false}}},
        {"a foreign key early discards as other input",
         configuration(),
         {{0.0, fnDown(), pressed}, {0.2, snapshot(0, {Modifier::fn}), otherInput}}},
        {"a foreign key late is ignored",
         configuration(),
         {{0.0, fnDown(), pressed},
          {0.5, snapshot(0, {Modifier::fn}), std::nullopt},
          {0.8, emptySnapshot(), released}}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Timeline timeline;
        // A new engine for each scenario, so that a tap from one cannot count as the first half of
        // a double tap in the next.
        GestureEngine engine(scenario.configuration);
        run(engine, timeline, scenario.steps);
    }
}

// The chord can only lock a recording that is already running and not yet locked; otherwise it
// returns nothing and changes nothing.
TEST(GestureEngine, LockFromChord) {
    GestureEngine engine(configuration());
    Timeline timeline;
    EXPECT_EQ(engine.lockFromChord(), std::nullopt);
    run(engine, timeline, {{0.0, fnDown(), pressed}});
    EXPECT_EQ(engine.lockFromChord(), GestureEvent::locked(LockTrigger::fnSpace));
    EXPECT_TRUE(engine.isLocked());
    EXPECT_EQ(engine.lockFromChord(), std::nullopt);
    // A short locked recording ends as dictation, not as a too-short tap.
    run(engine, timeline, {{0.1, emptySnapshot(), std::nullopt, true}, {0.2, fnDown(), released, false}});
}

// A lock can begin without the hotkey and then ends like any other, on the next hotkey press.
// Beginning one returns false while a recording runs, locked or held, and a running hold is not
// turned into a lock.
TEST(GestureEngine, ExternalLock) {
    GestureEngine engine(configuration());
    Timeline timeline;
    ASSERT_TRUE(engine.beginExternalLock());
    EXPECT_TRUE(engine.isRecording());
    EXPECT_TRUE(engine.isLocked());
    EXPECT_FALSE(engine.beginExternalLock());
    run(engine, timeline, {{0.0, fnDown(), released, false}});
    EXPECT_FALSE(engine.isRecording());

    // The hotkey goes up first, so that no key is down when the second lock begins.
    run(engine, timeline, {{0.1, emptySnapshot(), std::nullopt}});
    ASSERT_TRUE(engine.beginExternalLock());
    engine.endLock();
    EXPECT_FALSE(engine.isRecording());
    EXPECT_FALSE(engine.isLocked());
    engine.endLock();  // not locked: nothing happens
    // After endLock the engine is idle again, and a short tap is judged as usual.
    run(engine, timeline, {{1.0, fnDown(), pressed}, {1.1, emptySnapshot(), tooShort}});

    // Not while a hold runs.
    run(engine, timeline, {{2.0, fnDown(), pressed}});
    EXPECT_FALSE(engine.beginExternalLock());
    EXPECT_FALSE(engine.isLocked());
}

TEST(GestureEngine, ExternalLockEndedByEscape) {
    GestureEngine engine(configuration());
    Timeline timeline;
    ASSERT_TRUE(engine.beginExternalLock());
    // Escape alone, without the hotkey, ends the lock, and it reports a cancellation instead of a
    // release, so the recording does not count as dictation.
    run(engine, timeline, {{0.0, snapshot(Key::escape.code), escapeCancel, false}});
}

TEST(GestureEngine, MouseClicks) {
    GestureEngine engine(configuration());
    Timeline timeline;
    // A click with no recording running gives no event.
    EXPECT_EQ(engine.processMouseClick(timeline.at(0.0)), std::nullopt);
    run(engine, timeline, {{0.0, fnDown(), pressed}});
    EXPECT_EQ(engine.processMouseClick(timeline.at(0.2)), otherInput);
    EXPECT_FALSE(engine.isRecording());

    // The first engine has just discarded its hold, so a fresh one is used. The click comes 0.4 s
    // after the press, past the 0.3 s minimum, and leaves the hold running; the one above came
    // after 0.2 s and discarded it.
    GestureEngine later(configuration());
    run(later, timeline, {{1.0, fnDown(), pressed}});
    EXPECT_EQ(later.processMouseClick(timeline.at(1.4)), std::nullopt);
    EXPECT_TRUE(later.isRecording());
}

TEST(GestureEngine, RecordingDecision) {
    using Decision = RecordingDecisionEngine::Decision;
    struct Case {
        const char* name;
        HotKey hotkey;
        double minimumKeyTime;
        std::optional<double> start;
        double now;
        Decision expected;
    };
    const HotKey keyed{Key{80}, {}};
    // A hotkey made only of modifiers needs the larger of 0.3 s and the configured minimum: 0.29 s
    // fails even with a minimum of 0.2 s, and 0.4 s fails with one of 0.5 s. Without a start time
    // it is discarded. A hotkey with a key proceeds in all these cases, however short the
    // recording.
    const Case cases[] = {
        {"no start, modifier-only", test::fnHotKey, 0.3, std::nullopt, 5.0, Decision::discardShortRecording},
        {"no start, with a key", keyed, 0.3, std::nullopt, 5.0, Decision::proceedToTranscription},
        {"0.29 s", test::fnHotKey, 0.2, 0.0, 0.29, Decision::discardShortRecording},
        {"0.3 s", test::fnHotKey, 0.2, 0.0, 0.3, Decision::proceedToTranscription},
        {"0.4 s under a 0.5 s minimum", test::fnHotKey, 0.5, 0.0, 0.4, Decision::discardShortRecording},
        {"0.1 s with a key", keyed, 0.5, 0.0, 0.1, Decision::proceedToTranscription},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline timeline;
        std::optional<GestureTime> start;
        // Left empty when the case has no start, which is different from a start at time 0.
        if (c.start) start = timeline.at(*c.start);
        RecordingDecisionEngine::Context context{c.hotkey, GestureSeconds(c.minimumKeyTime), start,
                                                 timeline.at(c.now)};
        EXPECT_EQ(RecordingDecisionEngine::decide(context), c.expected);
    }
}

// Equality covers the payload too: two locks with different triggers differ. The timeline tests
// depend on this to tell one discard reason from another.
TEST(GestureEngine, EventsCompareCasesAndPayloads) {
    EXPECT_EQ(GestureEvent::locked(LockTrigger::toggle), GestureEvent::locked(LockTrigger::toggle));
    EXPECT_NE(GestureEvent::locked(LockTrigger::toggle), GestureEvent::locked(LockTrigger::fnSpace));
    EXPECT_NE(tooShort, otherInput);
    EXPECT_NE(pressed, released);
    EXPECT_EQ(toString(tooShort), "discarded(tooShort)");
}

}  // namespace
}  // namespace quillbox
