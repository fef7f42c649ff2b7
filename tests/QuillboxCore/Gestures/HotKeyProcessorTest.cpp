/*
 * Checks HotKeyProcessor by replaying timed key snapshots and comparing the output, and often the
 * state, after each one. Most tests list their input as steps and hand them to run(), which moves
 * a manual time line to each step's time before calling the processor. A processor remembers its
 * hold, its lock, the last tap and whether input must be ignored until the keyboard is empty, so
 * the steps of a run build on each other and cannot be reordered. Further tests call the lock,
 * mouse and state functions directly.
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
using Output = HotKeyProcessor::Output;

// The state a step expects after its snapshot; any leaves the state unchecked, so such a step
// tests the output alone.
enum class StateIs { any, idle, holding, locked };

// One snapshot of a timeline and what the processor must answer.
struct Step {
    // Seconds from the start of the time line, not from the previous step; within one time line
    // the values must not decrease.
    double time;
    KeyEvent event;
    // An empty value is an expectation too: the processor must then give no output.
    std::optional<Output> expected;
    StateIs state = StateIs::any;
};

// The hotkey is the Fn modifier without a key. The defaults are hold mode, a minimum key time of
// 0.3 s and double-tap locking, so a scenario spells out only what it changes.
HotKeyProcessor fnProcessor(RecordingMode mode = RecordingMode::hold, double minimumKeyTime = 0.3,
                            bool doubleTapLock = true) {
    return HotKeyProcessor(test::fnHotKey, false, doubleTapLock, GestureSeconds(minimumKeyTime), mode);
}

// A hotkey made of one key and no modifiers, whose rules for foreign input differ from those of a
// modifier-only hotkey.
HotKeyProcessor keyProcessor(std::uint16_t code, double minimumKeyTime = 0.3) {
    return HotKeyProcessor(HotKey{Key{code}, {}}, false, true, GestureSeconds(minimumKeyTime), RecordingMode::hold);
}

// Processor and time line are taken by reference, so a second call with the same pair carries on
// where the first ended. Its times must then continue from there as well.
void run(HotKeyProcessor& processor, Timeline& timeline, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.time) + " s");
        // EXPECT rather than ASSERT lets the remaining steps run after a mismatch; because state
        // carries over, the first failing step is the one to look at.
        EXPECT_EQ(processor.process(step.event, timeline.at(step.time)), step.expected);
        switch (step.state) {
            case StateIs::any: break;
            case StateIs::idle: EXPECT_FALSE(processor.isMatched()); break;
            case StateIs::holding:
                // Asks only which alternative the state holds, not when the hold began;
                // StatesAndModes compares the start time.
                EXPECT_TRUE(std::holds_alternative<HotKeyProcessor::PressAndHold>(processor.state()));
                break;
            case StateIs::locked: EXPECT_TRUE(processor.isLocked()); break;
        }
    }
}

const Modifiers fnAndShift{Modifier::fn, Modifier::shift};

// Each scenario owns its processor, so nothing such as a stored tap leaks from one scenario into
// the next.
struct Scenario {
    const char* name;
    HotKeyProcessor processor;
    std::vector<Step> steps;
};

// Two limits run through these timelines. A double tap is measured from release to release and
// must stay under 0.3 s: releases at 2.0 and 2.29 lock, while releases at 0.10 and 0.40 do not.
// The length of the first hold does not matter, as the two-second hold of the first scenario
// shows. Foreign input is measured from the start of the hold: early it discards the recording,
// later it is ignored.
TEST(HotKeyProcessor, HoldModeTimelines) {
    // The limit for foreign input is the larger of the minimum key time and 0.3 s. With 0.5 s, a
    // key at 0.45 still discards; with 0.1 s, a key at 0.25 discards too, but one exactly 0.3 s
    // into the hold (pressed at 1.0, key at 1.3) is ignored. After a discard the chord counts
    // again only once an empty snapshot has been seen, which is why several scenarios press Fn
    // once in vain before the press that starts.
    std::vector<Scenario> scenarios = {
        {"plain hold; the release stores a tap that a quick second tap locks",
         fnProcessor(),
         {{0.0, fnDown(), Output::startRecording, StateIs::holding},
          {0.5, fnDown(), std::nullopt, StateIs::holding},
          {2.0, emptySnapshot(), Output::stopRecording, StateIs::idle},
          {2.1, fnDown(), Output::startRecording},
          {2.29, emptySnapshot(), std::nullopt, StateIs::locked}}},
        {"double tap released 0.25 s after the first release locks",
         fnProcessor(),
         {{0.00, fnDown(), Output::startRecording},
          {0.10, emptySnapshot(), Output::stopRecording},
          {0.20, fnDown(), Output::startRecording},
          {0.35, emptySnapshot(), std::nullopt, StateIs::locked},
          {5.00, fnDown(), Output::stopRecording, StateIs::idle},
          {5.10, emptySnapshot(), std::nullopt, StateIs::idle}}},
        {"second release exactly 0.30 s after the first does not lock",
         fnProcessor(),
         {{0.00, fnDown(), Output::startRecording},
          {0.10, emptySnapshot(), Output::stopRecording},
          {0.20, fnDown(), Output::startRecording},
          {0.40, emptySnapshot(), Output::stopRecording, StateIs::idle}}},
        {"without double-tap lock every release stops and no tap is stored",
         fnProcessor(RecordingMode::hold, 0.3, false),
         {{0.00, fnDown(), Output::startRecording},
          {0.10, emptySnapshot(), Output::stopRecording},
          {0.20, fnDown(), Output::startRecording},
          {0.25, emptySnapshot(), Output::stopRecording, StateIs::idle}}},
        {"typing while locked changes nothing; the chord after the empty snapshot stops",
         fnProcessor(),
         {{0.00, fnDown(), Output::startRecording},
          {0.10, emptySnapshot(), Output::stopRecording},
          {0.20, fnDown(), Output::startRecording},
          {0.30, emptySnapshot(), std::nullopt, StateIs::locked},
          {1.00, snapshot(0), std::nullopt, StateIs::locked},
          {1.10, emptySnapshot(), std::nullopt, StateIs::locked},
          {1.20, snapshot(0), std::nullopt},
          {1.30, snapshot(0, {Modifier::fn}), std::nullopt, StateIs::locked},
          {1.40, fnDown(), std::nullopt, StateIs::locked},
          {1.50, emptySnapshot(), std::nullopt},
          {1.60, fnDown(), Output::stopRecording, StateIs::idle}}},
        {"a foreign key 0.2 s into the hold discards and dirties",
         fnProcessor(),
         {{0.0, fnDown(), Output::startRecording},
          {0.2, snapshot(0, {Modifier::fn}), Output::discard, StateIs::idle},
          {0.3, fnDown(), std::nullopt, StateIs::idle},
          {0.4, emptySnapshot(), std::nullopt},
          {0.5, fnDown(), Output::startRecording}}},
        {"a foreign key 0.5 s into the hold is ignored",
         fnProcessor(),
         {{0.0, fnDown(), Output::startRecording},
          {0.5, snapshot(0, {Modifier::fn}), std::nullopt, StateIs::holding},
          {0.7, fnDown(), std::nullopt, StateIs::holding},
          {0.9, emptySnapshot(), Output::stopRecording, StateIs::idle}}},
        {"an extra modifier early discards",
         fnProcessor(),
         {{0.0, fnDown(), Output::startRecording},
          {0.1, snapshot(fnAndShift), Output::discard, StateIs::idle},
          {0.2, fnDown(), std::nullopt}}},
        {"an extra modifier late is ignored",
         fnProcessor(),
         {{0.0, fnDown(), Output::startRecording},
          {0.31, snapshot(fnAndShift), std::nullopt, StateIs::holding},
          {0.5, emptySnapshot(), Output::stopRecording}}},
        {"a minimum key time of 0.5 s lengthens the short-hold limit",
         fnProcessor(RecordingMode::hold, 0.5),
         {{0.0, fnDown(), Output::startRecording},
          {0.45, snapshot(0, {Modifier::fn}), Output::discard}}},
        {"a minimum key time of 0.1 s leaves the limit at 0.3 s",
         fnProcessor(RecordingMode::hold, 0.1),
         {{0.0, fnDown(), Output::startRecording},
          {0.25, snapshot(0, {Modifier::fn}), Output::discard},
          {0.3, emptySnapshot(), std::nullopt},
          {1.0, fnDown(), Output::startRecording},
          {1.3, snapshot(0, {Modifier::fn}), std::nullopt, StateIs::holding}}},
        {"escape during a hold with fn still down cancels and ignores input until empty",
         fnProcessor(),
         {{0.0, fnDown(), Output::startRecording},
          {0.5, snapshot(Key::escape.code, {Modifier::fn}), Output::cancel, StateIs::idle},
          {0.6, fnDown(), std::nullopt, StateIs::idle},
          {0.7, emptySnapshot(), std::nullopt},
          {0.8, fnDown(), Output::startRecording}}},
        {"escape during a locked recording cancels; the next chord starts afresh",
         fnProcessor(),
         {{0.00, fnDown(), Output::startRecording},
          {0.10, emptySnapshot(), Output::stopRecording},
          {0.20, fnDown(), Output::startRecording},
          {0.30, emptySnapshot(), std::nullopt, StateIs::locked},
          {2.00, snapshot(Key::escape.code), Output::cancel, StateIs::idle},
          {2.10, fnDown(), Output::startRecording}}},
        {"escape while idle is ordinary foreign input",
         fnProcessor(),
         {{0.0, snapshot(Key::escape.code), std::nullopt, StateIs::idle},
          {0.1, fnDown(), std::nullopt, StateIs::idle},
          {0.2, emptySnapshot(), std::nullopt},
          {0.3, fnDown(), Output::startRecording}}},
    };
    // Taken by non-const reference because run() changes the processor; the fresh Timeline lets
    // every scenario count from zero.
    for (auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Timeline timeline;
        run(scenario.processor, timeline, scenario.steps);
    }
}

// A hotkey with a key treats another key differently from the Fn hotkey: between the minimum key
// time and one second it stops the recording instead of being ignored.
TEST(HotKeyProcessor, HotKeyWithAKey) {
    struct Case {
        double foreignAt;
        std::optional<Output> expected;
    };
    // Another key 0.2 s in is too short; 0.5 s in stops; from 1.0 s on it is ignored.
    for (auto [foreignAt, expected] : {Case{0.2, Output::discard}, Case{0.5, Output::stopRecording},
                                       Case{1.0, std::nullopt}, Case{1.5, std::nullopt}}) {
        SCOPED_TRACE(foreignAt);
        Timeline timeline;
        auto processor = keyProcessor(80);
        // The last step gives no output in all four cases. After a discard or stop, seeing the
        // hotkey again without an empty snapshot in between is no new press; after an ignored key
        // the hold simply goes on.
        run(processor, timeline, {{0.0, snapshot(80), Output::startRecording},
                                  {foreignAt, snapshot(0), expected},
                                  {foreignAt + 0.1, snapshot(80), std::nullopt}});
    }
    Timeline timeline;
    auto processor = keyProcessor(80);
    // A release after 0.05 s still stops: the minimum key time of 0.3 s turns foreign input into a
    // discard, but not a plain release.
    run(processor, timeline, {{0.0, snapshot(80), Output::startRecording},
                              {0.05, emptySnapshot(), Output::stopRecording, StateIs::idle}});

    // For a keyed hotkey only the minimum key time decides discard or stop, not the 0.3 s limit.
    auto quick = keyProcessor(80, 0.1);
    // The foreign key comes 0.2 s into the hold, above the minimum of 0.1 s but below 0.3 s, so a
    // stop here proves that the 0.3 s limit is not applied.
    run(quick, timeline, {{1.0, snapshot(80), Output::startRecording}, {1.2, snapshot(0), Output::stopRecording}});
}

TEST(HotKeyProcessor, KeyedChordReleaseRules) {
    // Chord control + key 2: letting go of control while the key is down breaks the hold.
    HotKey chord{Key{2}, {Modifier::control}};
    HotKeyProcessor processor(chord, false, true, GestureSeconds(0.3), RecordingMode::hold);
    Timeline timeline;
    // Control alone at 0.0 neither starts nor blocks the chord that follows. At 0.2 control is
    // gone 0.1 s into the hold, below the minimum of 0.3 s, hence the discard. At 0.9 the key is
    // lifted while control stays down, 0.5 s into the hold, and that ends it as an ordinary
    // release.
    run(processor, timeline, {{0.0, snapshot(Modifiers{Modifier::control}), std::nullopt},
                              {0.1, snapshot(2, {Modifier::control}), Output::startRecording},
                              {0.2, snapshot(2), Output::discard, StateIs::idle},
                              {0.3, emptySnapshot(), std::nullopt},
                              {0.4, snapshot(2, {Modifier::control}), Output::startRecording},
                              {0.9, snapshot(Modifiers{Modifier::control}), Output::stopRecording, StateIs::idle}});
}

// In toggle mode a press locks at once, so releases and typing do not end the recording.
TEST(HotKeyProcessor, ToggleMode) {
    auto processor = fnProcessor(RecordingMode::toggle);
    Timeline timeline;
    // The repeated chord at 0.1 is no second press because Fn has not been released; the one at
    // 0.5 is, since Fn went up at 0.3. After that stop the held chord at 0.6 must not start again.
    // At 0.8 Fn comes down together with shift, and dropping shift at 0.9 leaves exactly the
    // hotkey, yet this does not start either: the keyboard has to be empty first, as it is at 1.0.
    run(processor, timeline, {{0.0, fnDown(), Output::startRecording, StateIs::locked},
                              {0.1, fnDown(), std::nullopt, StateIs::locked},
                              {0.2, snapshot(0, {Modifier::fn}), std::nullopt, StateIs::locked},
                              {0.3, emptySnapshot(), std::nullopt, StateIs::locked},
                              {0.4, snapshot(0), std::nullopt, StateIs::locked},
                              {0.5, fnDown(), Output::stopRecording, StateIs::idle},
                              {0.6, fnDown(), std::nullopt},
                              {0.7, emptySnapshot(), std::nullopt},
                              {0.8, snapshot(fnAndShift), std::nullopt, StateIs::idle},
                              {0.9, fnDown(), std::nullopt, StateIs::idle},
                              {1.0, emptySnapshot(), std::nullopt},
                              {1.1, fnDown(), Output::startRecording}});
}

// What follows a cancel depends on whether the chord was down. Escape at 0.5 comes with Fn held,
// so Fn at 0.6 is ignored until the empty snapshot at 0.7. Escape at 1.0 comes without Fn, and the
// chord at 1.1 starts with no empty snapshot in between.
TEST(HotKeyProcessor, ToggleModeEscape) {
    auto processor = fnProcessor(RecordingMode::toggle);
    Timeline timeline;
    // Escape with the chord still held: everything is ignored until the keyboard is empty.
    run(processor, timeline, {{0.0, fnDown(), Output::startRecording},
                              {0.5, snapshot(Key::escape.code, {Modifier::fn}), Output::cancel, StateIs::idle},
                              {0.6, fnDown(), std::nullopt},
                              {0.7, emptySnapshot(), std::nullopt},
                              {0.8, fnDown(), Output::startRecording},
                              {0.9, emptySnapshot(), std::nullopt},
                              {1.0, snapshot(Key::escape.code), Output::cancel, StateIs::idle},
                              {1.1, fnDown(), Output::startRecording}});

    // With a two-modifier chord, letting go of one modifier releases the chord
    // but does not empty the keyboard: input stays ignored after Escape.
    HotKeyProcessor chord(HotKey{std::nullopt, fnAndShift}, false, true, GestureSeconds(0.3), RecordingMode::toggle);
    Timeline chordTimeline;
    // At 0.7 the full chord is back but gives no output, because fn alone at 0.6 was not an empty
    // keyboard. Only the empty snapshot at 0.8 makes the press at 0.9 count.
    run(chord, chordTimeline, {{0.0, snapshot(fnAndShift), Output::startRecording},
                               {0.5, snapshot(Key::escape.code, fnAndShift), Output::cancel},
                               {0.6, fnDown(), std::nullopt},
                               {0.7, snapshot(fnAndShift), std::nullopt},
                               {0.8, emptySnapshot(), std::nullopt},
                               {0.9, snapshot(fnAndShift), Output::startRecording}});

    // Escape as the toggle chord itself starts and stops.
    HotKeyProcessor escapeToggle(HotKey{Key::escape, {}}, false, true, GestureSeconds(0.3), RecordingMode::toggle);
    Timeline escapeTimeline;
    // The press at 0.2 arrives during a locked recording, where Escape would cancel with any of
    // the hotkeys above; being the hotkey takes precedence.
    run(escapeToggle, escapeTimeline, {{0.0, snapshot(Key::escape.code), Output::startRecording},
                                       {0.1, emptySnapshot(), std::nullopt},
                                       {0.2, snapshot(Key::escape.code), Output::stopRecording}});
}

// Each lock call returns whether it took effect. endLock() needs a lock, lockCurrentHold() needs a
// running hold, and beginExternalLock() is refused both while locked and while holding.
TEST(HotKeyProcessor, LockOperations) {
    auto processor = fnProcessor();
    Timeline timeline;
    EXPECT_FALSE(processor.endLock());
    EXPECT_FALSE(processor.lockCurrentHold());
    EXPECT_TRUE(processor.beginExternalLock());
    EXPECT_TRUE(processor.isLocked());
    EXPECT_FALSE(processor.beginExternalLock());
    EXPECT_TRUE(processor.endLock());
    EXPECT_FALSE(processor.isMatched());

    // ASSERT, because every check below depends on a hold that has really begun.
    ASSERT_EQ(processor.process(fnDown(), timeline.at(0.0)), Output::startRecording);
    EXPECT_FALSE(processor.beginExternalLock());
    EXPECT_TRUE(processor.lockCurrentHold());
    // Once the hold is locked, letting go gives no output and keeps the lock; the next press at
    // 3.0 is what stops it.
    EXPECT_EQ(processor.process(emptySnapshot(), timeline.at(0.1)), std::nullopt);
    EXPECT_TRUE(processor.isLocked());
    EXPECT_EQ(processor.process(fnDown(), timeline.at(3.0)), Output::stopRecording);
}

TEST(HotKeyProcessor, LockOperationsForgetTheLastTap) {
    auto processor = fnProcessor();
    Timeline timeline;
    run(processor, timeline,
        {{0.00, fnDown(), Output::startRecording}, {0.10, emptySnapshot(), Output::stopRecording}});
    // Beginning and ending an external lock must wipe the tap stored by the release at 0.10.
    // Otherwise the release at 0.20, only 0.10 s later, would count as a double tap and lock.
    ASSERT_TRUE(processor.beginExternalLock());
    ASSERT_TRUE(processor.endLock());
    // Without the tap of 0.10 the quick release stops instead of locking.
    run(processor, timeline,
        {{0.15, fnDown(), Output::startRecording}, {0.20, emptySnapshot(), Output::stopRecording}});

    run(processor, timeline, {{0.25, fnDown(), Output::startRecording}});
    // Called in the middle of a hold. The release at 0.20 had stored a tap again, and without this
    // call the release at 0.30 would lock.
    processor.forgetLastTap();
    run(processor, timeline, {{0.30, emptySnapshot(), Output::stopRecording}});
}

// For a modifier-only hotkey a click follows the same limit as a foreign key: 0.2 s into the hold
// it discards, 0.4 s in it is ignored. For a hotkey with a key a click changes nothing, even 0.1 s
// in.
TEST(HotKeyProcessor, MouseClicks) {
    auto processor = fnProcessor();
    Timeline timeline;
    // A click while idle must not block the press that follows at the same instant; the discard
    // below shows that a hold did begin.
    EXPECT_EQ(processor.processMouseClick(timeline.at(0.0)), std::nullopt);
    processor.process(fnDown(), timeline.at(0.0));
    EXPECT_EQ(processor.processMouseClick(timeline.at(0.2)), Output::discard);
    EXPECT_FALSE(processor.isMatched());
    // Dirty: the held chord is ignored until the keyboard is empty.
    EXPECT_EQ(processor.process(fnDown(), timeline.at(0.3)), std::nullopt);
    processor.process(emptySnapshot(), timeline.at(0.4));

    processor.process(fnDown(), timeline.at(1.0));
    EXPECT_EQ(processor.processMouseClick(timeline.at(1.4)), std::nullopt);
    EXPECT_TRUE(processor.isMatched());

    auto keyed = keyProcessor(80);
    keyed.process(snapshot(80), timeline.at(2.0));
    EXPECT_EQ(keyed.processMouseClick(timeline.at(2.1)), std::nullopt);
    EXPECT_TRUE(keyed.isMatched());
}

TEST(HotKeyProcessor, EarlierTimesCountAsShort) {
    auto processor = fnProcessor();
    Timeline timeline;
    auto start = timeline.at(5.0);
    processor.process(fnDown(), start);
    // The time is computed by hand because Timeline::at() throws on a step back. The hold is then
    // minus one second old, which is below 0.3 s, so the foreign key discards.
    EXPECT_EQ(processor.process(snapshot(0, {Modifier::fn}), start - std::chrono::seconds(1)), Output::discard);
}

TEST(HotKeyProcessor, StatesAndModes) {
    Timeline timeline;
    auto one = timeline.at(1);
    auto two = timeline.at(2);
    // Equality of states covers the start time as well as the alternative, so two holds begun at
    // different times differ.
    EXPECT_EQ(HotKeyProcessor::State(HotKeyProcessor::PressAndHold{one}),
              HotKeyProcessor::State(HotKeyProcessor::PressAndHold{one}));
    EXPECT_NE(HotKeyProcessor::State(HotKeyProcessor::PressAndHold{one}),
              HotKeyProcessor::State(HotKeyProcessor::PressAndHold{two}));
    EXPECT_EQ(fromRawValue<RecordingMode>("toggle"), RecordingMode::toggle);
    EXPECT_EQ(rawValue(RecordingMode::hold), "hold");
    // Raw values are matched by exact case, and unknown text gives no value instead of a default.
    EXPECT_EQ(fromRawValue<RecordingMode>("Hold"), std::nullopt);

    auto processor = fnProcessor();
    auto start = timeline.at(2.5);
    processor.process(fnDown(), start);
    // The stored start is the time passed to process(), not a clock reading of the processor's
    // own.
    EXPECT_EQ(processor.state(), HotKeyProcessor::State(HotKeyProcessor::PressAndHold{start}));
}

}  // namespace
}  // namespace quillbox
