/*
 * Checks how a single key event is judged, first through the pure function decide() and then
 * through tapCallback(), which acts on the verdict. The callback returns true to let an event
 * through and false to swallow it. It keeps what must survive from a key-down to its key-up in the
 * shared block, posts replacements to the fake keyboard and sends messages through a manual
 * executor, so they can be read once that executor is drained. The last tests cover the input
 * counter's lifetime and the event masks and key lists that EventTap derives from a context.
 */
#include <gtest/gtest.h>

#include "HotkeyTestSupport.hpp"
#include "QuillboxApp/Hotkeys/EventTap.hpp"

namespace quillbox {
namespace {

using namespace test;

// The callback on its own: a context, the shared block, a keyboard to post
// replacements to, and the messages it reports.
struct CallbackRig {
    FakeKeyboardEvents keyboard;
    // Messages wait in this executor until reported() drains it, so a callback that has returned
    // has not yet filled the vector below.
    ManualExecutor main;
    std::vector<TapMessage> messages;
    std::shared_ptr<TapShared> shared = std::make_shared<TapShared>();
    // The emulator holds a plain pointer to the keyboard. The keyboard is declared first, so it is
    // destroyed after the rig's own reference to the emulator.
    std::shared_ptr<KeyEmulator> emulator = std::make_shared<KeyEmulator>(KeyEmulator{&keyboard});

    // Builds a context as positional initialisers, so their order has to follow the fields of
    // TapContext. The swallowed key drives two more fields: an emulator is handed over when the
    // key is set and the role is keys, and the flag after it is true when no key is set.
    TapContext context(TapRole role, std::optional<std::uint16_t> swallowedKey = std::nullopt,
                       std::optional<DictationShortcut> shortcut = std::nullopt) {
        return TapContext{role,
                          TapMessageSink(main, [this](const TapMessage& message) { messages.push_back(message); }),
                          swallowedKey,
                          shared,
                          swallowedKey && role == TapRole::keys ? emulator : nullptr,
                          !swallowedKey,
                          false,
                          false,
                          std::move(shortcut)};
    }
    // Drains before reading, then empties the vector, so each call returns what was reported since
    // the previous call. Tests that call it twice rely on that.
    std::vector<TapMessage> reported() {
        main.drain();
        auto taken = messages;
        messages.clear();
        return taken;
    }
};

// The result is dereferenced unchecked, so pass an event that fromEvent() can turn into a sample,
// such as a key-down.
TapSample sampleOf(const KeyboardEvent& event) { return *TapSample::fromEvent(event); }

// The decision alone, one row per case it tells apart.
TEST(TapDecision, FirstMatchingCaseWins) {
    using Kind = TapSample::Kind;
    // Flags stay 0 and the time stays 1, so the rows differ in kind, key, repeat and user data
    // alone.
    const auto sample = [](Kind kind, std::uint16_t key, bool repeat = false, std::int64_t userData = 0) {
        return TapSample{kind, key, 0, 1, userData, repeat};
    };
    // Three setups that the rows start from: no key of its own to swallow, key 80 (F19) as the
    // remapped Fn key, and key 2 as the letter of a shortcut.
    const TapState keys{.role = TapRole::keys};
    const TapState remapped{.role = TapRole::keys, .swallowedKey = 80};
    const TapState shortcut{.role = TapRole::keys, .shortcutKey = 2};
    // Takes the state by value, so a row changes its own copy and the three base states stay as
    // they are.
    const auto with = [](TapState state, auto change) {
        change(state);
        return state;
    };
    // Setting both fields means a steady hold. The rows for the moment the shortcut begins or ends
    // set just one of them, and both of those must swallow the key.
    const auto held = [](TapState& s) { s.heldBefore = s.heldNow = true; };
    const auto recording = [](TapState& s) { s.recording = true; };
    const auto heldAndRecording = [&](TapState& s) {
        held(s);
        recording(s);
    };
    // The fields are swallow, report and replacement, in that order.
    const TapVerdict pass{};
    const TapVerdict reportOnly{false, true, std::nullopt};
    const TapVerdict swallowOnly{true, false, std::nullopt};
    const TapVerdict swallowAndReport{true, true, std::nullopt};
    // The second field tells whether the replacement also carries the numeric-pad flag: false for
    // Page Down here, true for the Keypad Enter that replaces Return.
    const FnCombo pageDown{121, false};

    struct Case {
        const char* name;
        TapSample sample;
        TapState state;
        TapVerdict expected;
    };
    // A pending entry outranks the current hold. The repeated arrow has no hold set and is still
    // replaced, because its first key-down was, and the swallowed Space key-up is swallowed though
    // nothing is held. A flags tap with a shortcut stays silent about flag changes; the keys tap
    // has flagsChanged in its own mask in that case.
    const std::vector<Case> cases = {
        {"stamped Escape while recording", sample(Kind::keyDown, 53, false, SyntheticEvents::stamp),
         with(keys, recording), pass},
        {"flags tap with a shortcut", sample(Kind::flagsChanged, 58), {.role = TapRole::flags, .shortcutKey = 2}, pass},
        {"flags tap without one", sample(Kind::flagsChanged, 63), {.role = TapRole::flags}, reportOnly},
        {"Globe key", sample(Kind::keyDown, 179), with(remapped, heldAndRecording), pass},
        {"key-up of a swallowed Space", sample(Kind::keyUp, 49),
         with(keys, [](TapState& s) { s.pending = TapPending::swallowed(); }), swallowOnly},
        {"key-up of the shortcut key", sample(Kind::keyUp, 2),
         with(shortcut, [](TapState& s) { s.pending = TapPending::shortcut(); }), swallowAndReport},
        {"repeat of the shortcut key", sample(Kind::keyDown, 2, true),
         with(shortcut, [](TapState& s) { s.pending = TapPending::shortcut(); }), swallowOnly},
        {"repeat of a replaced arrow, Fn released", sample(Kind::keyDown, 125, true),
         with(remapped, [&](TapState& s) { s.pending = TapPending::emulated(pageDown); }), {true, false, pageDown}},
        {"fresh key-down of a pending arrow", sample(Kind::keyDown, 125),
         with(remapped, [&](TapState& s) {
             // The arrow is both held and pending, yet this is not a repeat, so it is reported
             // again. The repeat row above gets the same replacement without a report.
             held(s);
             s.pending = TapPending::emulated(pageDown);
         }),
         {true, true, pageDown}},
        {"shortcut key as the matcher starts holding", sample(Kind::keyDown, 2),
         with(shortcut, [](TapState& s) { s.heldNow = true; }), swallowAndReport},
        {"shortcut key as the matcher lets go", sample(Kind::keyUp, 2),
         with(shortcut, [](TapState& s) { s.heldBefore = true; }), swallowAndReport},
        {"shortcut key, shortcut not held", sample(Kind::keyDown, 2), shortcut, reportOnly},
        {"Escape while recording, shortcut", sample(Kind::keyDown, 53), with(shortcut, recording), swallowAndReport},
        {"Space lock chord, shortcut", sample(Kind::keyDown, 49), with(shortcut, heldAndRecording), swallowAndReport},
        {"Space held, not recording, shortcut", sample(Kind::keyDown, 49), with(shortcut, held), reportOnly},
        {"other key, shortcut", sample(Kind::keyDown, 0), shortcut, reportOnly},
        {"Escape while recording", sample(Kind::keyDown, 53), with(keys, recording), swallowAndReport},
        {"Escape while idle", sample(Kind::keyDown, 53), keys, pass},
        {"remapped Fn key itself", sample(Kind::keyUp, 80), remapped, swallowAndReport},
        {"Space lock chord", sample(Kind::keyDown, 49), with(keys, heldAndRecording), swallowAndReport},
        {"Space key-up during the chord", sample(Kind::keyUp, 49), with(keys, heldAndRecording), reportOnly},
        {"Fn + Down Arrow", sample(Kind::keyDown, 125), with(remapped, held), {true, true, pageDown}},
        {"Fn + Down Arrow repeating", sample(Kind::keyDown, 125, true), with(remapped, held), {true, false, pageDown}},
        {"Fn + Return", sample(Kind::keyDown, 36), with(remapped, held), {true, true, FnCombo{76, true}}},
        {"Fn + arrow, Fn not remapped", sample(Kind::keyDown, 125), with(keys, held), reportOnly},
        {"Fn + letter", sample(Kind::keyDown, 0), with(remapped, held), reportOnly},
        {"key while recording", sample(Kind::keyDown, 0), with(keys, recording), reportOnly},
        {"key observed while idle", sample(Kind::keyDown, 0),
         with(keys, [](TapState& s) { s.idleKeysReported = true; }), reportOnly},
        {"key while idle", sample(Kind::keyDown, 0), keys, pass},
    };
    for (const Case& testCase : cases) {
        // Each field is compared on its own, so a failure names both the row and the part of the
        // verdict that differs.
        const TapVerdict verdict = decide(testCase.sample, testCase.state);
        EXPECT_EQ(verdict.swallow, testCase.expected.swallow) << testCase.name;
        EXPECT_EQ(verdict.report, testCase.expected.report) << testCase.name;
        EXPECT_EQ(verdict.replacement, testCase.expected.replacement) << testCase.name;
    }
}

// What holds for every decision, over every combination of its inputs.
TEST(TapDecision, InvariantsHoldEverywhere) {
    // One entry for each way a key can be pending, plus none. The same value is used with every
    // key below, including pairs that normal typing would not produce, since the rules must hold
    // there too.
    const std::vector<std::optional<TapPending>> pendings = {
        std::nullopt, TapPending::swallowed(), TapPending::shortcut(), TapPending::emulated(FnCombo{121, false})};
    // Counts the calls to decide() so that the total can be checked at the end.
    int decided = 0;
    for (TapRole role : {TapRole::flags, TapRole::keys}) {
        for (std::optional<std::uint16_t> shortcutKey : {std::optional<std::uint16_t>{}, std::optional<std::uint16_t>{2}}) {
            for (std::optional<std::uint16_t> swallowedKey : {std::optional<std::uint16_t>{}, std::optional<std::uint16_t>{80}}) {
                for (const auto& pending : pendings) {
                    // The four bits feed the four boolean fields in order. With bits = 5, which is
                    // 0101, the first and third booleans are true and the other two false.
                    for (int bits = 0; bits < 16; ++bits) {
                        const TapState state{role,         shortcutKey, swallowedKey, (bits & 1) != 0, pending,
                                             (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
                        // Holds the keys with rules of their own, among them the shortcut key 2,
                        // Return 36, Escape 53, the remapped key 80 and the Globe key 179, and key
                        // 0 as an ordinary one.
                        for (std::uint16_t key : {0, 2, 36, 49, 53, 80, 125, 179}) {
                            for (auto kind : {TapSample::Kind::flagsChanged, TapSample::Kind::keyDown, TapSample::Kind::keyUp}) {
                                for (int sampleBits = 0; sampleBits < 4; ++sampleBits) {
                                    const bool stamped = (sampleBits & 1) != 0;
                                    const TapSample sample{kind, key, 0, 1, stamped ? SyntheticEvents::stamp : 0,
                                                           (sampleBits & 2) != 0};
                                    const TapVerdict verdict = decide(sample, state);
                                    ++decided;
                                    // Each line reads as "if the first part, then the second". A
                                    // flags tap never swallows. A replacement comes with a
                                    // swallow, or the application would get both the typed key and
                                    // its substitute. A stamped event is neither swallowed nor
                                    // reported, and key 179 is never swallowed.
                                    EXPECT_TRUE(!verdict.swallow || role == TapRole::keys);
                                    EXPECT_TRUE(!verdict.replacement || verdict.swallow);
                                    EXPECT_TRUE(!stamped || (!verdict.swallow && !verdict.report));
                                    EXPECT_TRUE(!verdict.swallow || key != 179);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // The product is 49152, one factor per loop. It fails if a loop is shortened or skipped, which
    // would otherwise leave the checks above passing on fewer cases.
    EXPECT_EQ(decided, 2 * 2 * 2 * 4 * 16 * 8 * 3 * 4);
}

// The plain click raises the count to 1 and the stamped one leaves it there, so input the program
// makes itself does not look like the user's. Without a context the callback still lets the event
// through.
TEST(TapCallback, MouseDownsCountUnlessStamped) {
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags);
    KeyboardEvent click{KeyboardEventType::mouseDown, 0, 0, 1, 0, false};
    EXPECT_TRUE(tapCallback(&flags, click));
    click.userData = SyntheticEvents::stamp;
    EXPECT_TRUE(tapCallback(&flags, click));
    EXPECT_EQ(rig.shared->userInput.load(), 1u);
    EXPECT_TRUE(tapCallback(nullptr, click));
}

// Of the three key-downs only key 0 counts: 80 is the swallowed key of this context and 179 is the
// Globe key. All three pass and none is reported, since a flags tap uses key-downs for counting.
TEST(TapCallback, CountingFlagsTapSkipsTheRemappedAndGlobeKeys) {
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags, 80);
    for (std::uint16_t key : {80, 179, 0}) EXPECT_TRUE(tapCallback(&flags, keyDown(key, 0)));
    EXPECT_EQ(rig.shared->userInput.load(), 1u);
    EXPECT_TRUE(rig.reported().empty());
}

// Follows one arrow key from press to release while the hotkey goes up in between. The pending
// entry ties the three arrow events together, so the application sees a complete Page Down: press,
// repeat and release.
TEST(TapCallback, FnArrowIsReplacedUntilItsKeyUp) {
    CallbackRig rig;
    auto keys = rig.context(TapRole::keys, 80);
    EXPECT_FALSE(tapCallback(&keys, keyDown(80, 0)));
    EXPECT_TRUE(rig.shared->hotkeyHeld.load());

    EXPECT_FALSE(tapCallback(&keys, keyDown(125, 0.1, 0x200000)));
    // The entry is stored under the typed key 125, not under the posted key 121, because the
    // key-up will arrive as 125.
    EXPECT_EQ(rig.shared->pendingFor(125), TapPending::emulated(FnCombo{121, false}));
    EXPECT_FALSE(tapCallback(&keys, keyDown(125, 0.2, 0x200000, true)));
    tapCallback(&keys, keyUp(80, 0.3));  // F19 released before the arrow
    EXPECT_FALSE(rig.shared->hotkeyHeld.load());
    // The hold has ended, so this key-up is replaced on the strength of the pending entry alone.
    // Passed as it is, it would leave Page Down pressed and give the application a release it saw
    // no press for.
    EXPECT_FALSE(tapCallback(&keys, keyUp(125, 0.4, 0x200000)));
    EXPECT_FALSE(rig.shared->pendingFor(125));

    auto posted = rig.keyboard.posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].type, KeyboardEventType::keyDown);
    EXPECT_EQ(posted[0].keyCode, 121);
    // The arrow came in with 0x200000, the numeric-pad flag. The posted Page Down carries the Fn
    // flag 0x800000 and nothing else.
    EXPECT_EQ(posted[0].flags, 0x800000u);
    EXPECT_EQ(posted[0].userData, SyntheticEvents::stamp);
    EXPECT_TRUE(posted[1].autorepeat);
    EXPECT_EQ(posted[2].type, KeyboardEventType::keyUp);
    EXPECT_EQ(rig.shared->emulated.load(), 3);
    // The five are F19 down, arrow down, its repeat, F19 up and arrow up. The three arrow events
    // are also the ones counted as emulated.
    EXPECT_EQ(rig.shared->swallowed.load(), 5);

    // Reported: the F19 down and up, and the arrow down (not its repeat or key-up).
    auto reported = rig.reported();
    ASSERT_EQ(reported.size(), 3u);
    // The message carries the key as typed, 125 with its own flags, not the Page Down that took
    // its place.
    EXPECT_EQ(reported[1], TapMessage::sample(TapRole::keys, sampleOf(keyDown(125, 0.1, 0x200000))));

    // Return becomes Keypad Enter with both the Fn and numeric-pad flags.
    tapCallback(&keys, keyDown(80, 1.0));
    EXPECT_FALSE(tapCallback(&keys, keyDown(36, 1.1)));
    EXPECT_EQ(rig.keyboard.posted().back().keyCode, 76);
    // 0x800000 plus 0x200000 makes 0xA00000.
    EXPECT_EQ(rig.keyboard.posted().back().flags, 0xA00000u);
}

// The shared flags are set by hand here, so the outcome depends on the flags and not on the
// gesture that would normally set them.
TEST(TapCallback, EscapeAndSpaceFollowTheRecording) {
    CallbackRig rig;
    auto keys = rig.context(TapRole::keys);
    EXPECT_TRUE(tapCallback(&keys, keyDown(53, 0)));
    EXPECT_TRUE(rig.reported().empty());  // idle, not held, not observing

    rig.shared->recording = true;
    EXPECT_FALSE(tapCallback(&keys, keyDown(53, 0.1)));
    EXPECT_EQ(rig.reported().size(), 1u);

    // Space needs both the hold and the recording to be swallowed; the recording flag is still on
    // from the step above.
    rig.shared->hotkeyHeld = true;
    EXPECT_FALSE(tapCallback(&keys, keyDown(49, 0.2)));
    EXPECT_EQ(rig.shared->pendingFor(49), TapPending::swallowed());
    // Without the pending entry a Space key-up in this state would pass and be reported, as the
    // decision table shows. The entry makes it swallowed and silent.
    EXPECT_FALSE(tapCallback(&keys, keyUp(49, 0.3)));
    EXPECT_EQ(rig.reported().size(), 1u);  // the Space down only
    EXPECT_EQ(rig.shared->userInput.load(), 1u);  // the idle Escape
}

// The first D down leaves a pending entry, and that entry decides the rest: the repeat is
// swallowed without a message, the key-up is swallowed with one. The flags 0x80020 contain the
// shortcut's 0x80000 along with one more bit.
TEST(TapCallback, ShortcutKeyIsSwallowedWhileTheShortcutHolds) {
    CallbackRig rig;
    DictationShortcut optionD{2, 0x80000, "D"};
    auto keys = rig.context(TapRole::keys, std::nullopt, optionD);
    tapCallback(&keys, flagsChanged(58, 0x80020, 0));
    EXPECT_FALSE(tapCallback(&keys, keyDown(2, 0.1, 0x80020)));
    EXPECT_EQ(rig.shared->pendingFor(2), TapPending::shortcut());
    EXPECT_FALSE(tapCallback(&keys, keyDown(2, 0.2, 0x80020, true)));
    EXPECT_FALSE(tapCallback(&keys, keyUp(2, 0.3, 0x80020)));
    auto reported = rig.reported();
    // The option change, D down and D up; not the repeat.
    EXPECT_EQ(reported.size(), 3u);
}

TEST(TapCallback, StampedEventsPassUnseenButClearPending) {
    CallbackRig rig;
    auto keys = rig.context(TapRole::keys, 80);
    // Recording and held are both on, so an unstamped Escape or Space would be swallowed here.
    // That the events pass is due to the stamp.
    rig.shared->recording = true;
    rig.shared->hotkeyHeld = true;
    rig.shared->setPending(49, TapPending::swallowed());
    auto stamped = keyDown(53, 0);
    stamped.userData = SyntheticEvents::stamp;
    EXPECT_TRUE(tapCallback(&keys, stamped));
    // A stamped key-up still removes the pending entry of its key, so the entry cannot linger and
    // swallow a later, unrelated key-up.
    auto stampedUp = keyUp(49, 0.1);
    stampedUp.userData = SyntheticEvents::stamp;
    EXPECT_TRUE(tapCallback(&keys, stampedUp));
    EXPECT_FALSE(rig.shared->pendingFor(49));
    EXPECT_EQ(rig.shared->stampedSeen.load(), 2);
    EXPECT_EQ(rig.shared->userInput.load(), 0u);
    EXPECT_TRUE(rig.reported().empty());
}

TEST(TapCallback, DisabledNoticesAreReportedAndResetKeepsCounters) {
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags);
    auto keys = rig.context(TapRole::keys);
    // A notice has no key. Both roles let it through and report it under their own role, which
    // tells the receiver which tap went off.
    KeyboardEvent notice{KeyboardEventType::tapDisabledByUserInput, 0, 0, 0, 0, false};
    EXPECT_TRUE(tapCallback(&flags, notice));
    EXPECT_TRUE(tapCallback(&keys, notice));
    EXPECT_EQ(rig.reported(), (std::vector{TapMessage::disabled(TapRole::flags), TapMessage::disabled(TapRole::keys)}));

    // The counters get values other than 0 so that surviving the reset can be told from being
    // cleared by it. Recording and the pending entry describe a state in progress, and those do
    // go.
    rig.shared->userInput = 4;
    rig.shared->swallowed = 2;
    rig.shared->recording = true;
    rig.shared->setPending(49, TapPending::swallowed());
    rig.shared->reset();
    EXPECT_EQ(rig.shared->userInput.load(), 4u);
    EXPECT_EQ(rig.shared->swallowed.load(), 2);
    EXPECT_FALSE(rig.shared->recording.load());
    EXPECT_TRUE(rig.shared->pending().empty());
}

// No value is different from a count of 0: it means that input is not being tracked or that the
// block is gone.
TEST(TapCallback, TheInputCountIsReadOnlyWhileTrackedAndTheServiceLives) {
    auto shared = std::make_shared<TapShared>();
    const auto count = userInputCount(shared);
    shared->userInput = 9;
    EXPECT_EQ(count(), std::nullopt);
    shared->inputTracked = true;
    EXPECT_EQ(count(), 9u);
    // This drops the pointer and is not TapShared::reset(). It was the last owner, so the block is
    // destroyed; the function returned by userInputCount() must therefore not keep the block alive
    // itself.
    shared.reset();
    EXPECT_EQ(count(), std::nullopt);
}

// Inside this test the using enum line makes keyDown, keyUp and flagsChanged mean event types,
// hiding the helper functions of the same names. The last argument of mask() adds mouse-downs to a
// flags tap and changes nothing for the keys tap.
TEST(TapCallback, MasksAndSwallowableKeys) {
    using enum KeyboardEventType;
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags);
    EXPECT_EQ(EventTap::mask(TapRole::flags, flags, false), KeyboardEventMask{flagsChanged});
    EXPECT_EQ(EventTap::mask(TapRole::flags, flags, true), (KeyboardEventMask{flagsChanged, mouseDown}));
    flags.countsKeys = true;
    EXPECT_EQ(EventTap::mask(TapRole::flags, flags, true), (KeyboardEventMask{flagsChanged, mouseDown, keyDown}));
    auto keys = rig.context(TapRole::keys);
    EXPECT_EQ(EventTap::mask(TapRole::keys, keys, true), (KeyboardEventMask{keyDown, keyUp}));
    // The comparison includes the order, Escape before Space. A remapped key raises the list to
    // nine.
    EXPECT_EQ(EventTap::swallowableKeys(TapRole::keys, keys), (std::vector<std::uint16_t>{53, 49}));
    auto remapped = rig.context(TapRole::keys, 80);
    EXPECT_EQ(EventTap::swallowableKeys(TapRole::keys, remapped).size(), 9u);
    auto shortcut = rig.context(TapRole::keys, std::nullopt, DictationShortcut{2, 0x80000, "D"});
    EXPECT_EQ(EventTap::mask(TapRole::keys, shortcut, false), (KeyboardEventMask{keyDown, keyUp, flagsChanged}));
}

}  // namespace
}  // namespace quillbox
