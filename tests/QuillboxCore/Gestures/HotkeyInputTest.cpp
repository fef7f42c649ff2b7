/*
 * Checks how HotkeyInputMapper turns raw keyboard samples into the key snapshots the gesture
 * engine works on. Whichever source is configured, the Fn flag, a remapped key or a custom
 * shortcut, the held hotkey appears in the snapshots as the Fn modifier. The mapper remembers what
 * is held, so the samples in a list form one continuous typing sequence. One test passes the
 * snapshots on to a real GestureEngine to check both stages together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GestureTestSupport.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "QuillboxCore/Gestures/HotkeyInput.hpp"

namespace quillbox {
namespace {

using test::flagsChanged;
using test::keyDown;
using test::keyUp;
using Kind = Modifier::Kind;
using Side = Modifier::Side;

using EventFlags::command;
using EventFlags::option;
using EventFlags::shift;
constexpr std::uint64_t fnBit = EventFlags::function;
// Stands in the key field when something foreign is down with the hotkey but no key-down names it,
// such as a key or modifier held before the hotkey was pressed.
constexpr Key marker = HotkeyInputMapper::foreignKeyMarker;
const Modifiers fnOnly{Modifier::fn};
const Modifier leftCommand{Kind::command, Side::left};

// The probe for other held keys, counting how often it is asked.
struct Probe {
    bool answer = false;
    int asked = 0;
    // The returned function captures this, so the Probe has to outlive its use and must not be
    // moved meanwhile.
    HotkeyInputMapper::OtherKeysHeld function() {
        return [this] {
            ++asked;
            return answer;
        };
    }
};

// One sample, the snapshot expected from it (none for nothing) and the probe's answer.
struct SampleStep {
    TapSample sample;
    std::optional<KeyEvent> expected;
    bool otherKeysHeld = false;
};

// The mapper is taken by reference, so later calls in a test start from the state the earlier ones
// left.
void run(HotkeyInputMapper& mapper, const std::vector<SampleStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        // A fresh probe for each sample makes the limit below mean at most one question per
        // sample.
        Probe probe{steps[i].otherKeysHeld};
        auto mapped = mapper.map(steps[i].sample, probe.function());
        EXPECT_LE(probe.asked, 1);
        // No event and an empty KeyEvent are different results: the first means the sample is
        // swallowed, the second reports that nothing is held any more.
        if (!steps[i].expected) {
            EXPECT_EQ(mapped, std::nullopt);
            continue;
        }
        // Guards the dereferences below; on failure it leaves run() only, and the calling test
        // goes on.
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->keyEvent, *steps[i].expected);
        EXPECT_EQ(mapped->timestamp, steps[i].sample.timestamp);
    }
}

KeyEvent event(std::optional<Key> key, Modifiers modifiers) { return {key, std::move(modifiers)}; }

// While Fn is held, key-downs pass through together with Fn, but autorepeats and key-ups give
// nothing. Once Fn is up, plain key-downs are swallowed, even Escape, though a modifier change is
// still reported. In the command case the marker goes away with Fn, and the last snapshot shows
// just the command.
TEST(HotkeyInputMapper, FnFlagSource) {
    struct Case {
        const char* name;
        std::vector<SampleStep> steps;
    };
    const std::vector<Case> cases = {
        {"a clean press and release",
         {{flagsChanged(63, fnBit), event(std::nullopt, fnOnly)}, {flagsChanged(63, 0), KeyEvent{}}}},
        {"another key already down gives the marker",
         {{flagsChanged(63, fnBit), event(marker, fnOnly), true}}},
        {"left command already held gives the marker and the command",
         {{flagsChanged(55, command), event(std::nullopt, {leftCommand})},
          {flagsChanged(63, command | fnBit), event(marker, {leftCommand, Modifier::fn})},
          {flagsChanged(63, command), event(std::nullopt, {leftCommand})}}},
        {"keys typed while Fn is held arrive; their key-ups do not",
         {{flagsChanged(63, fnBit), event(std::nullopt, fnOnly)},
          {keyDown(0, fnBit), event(Key{0}, fnOnly)},
          {keyDown(0, fnBit, true), std::nullopt},
          {keyUp(0, fnBit), std::nullopt},
          {keyDown(179, fnBit), std::nullopt},
          {flagsChanged(63, 0), KeyEvent{}},
          {keyDown(0), std::nullopt},
          {keyDown(Key::escape.code), std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyInputMapper mapper(HotkeySource::fnFlag());
        run(mapper, c.steps);
    }
}

// With shift already down the foreign input is known from the flags, so pressing Fn asks nothing.
// After both are released, Fn alone does ask, and a key typed during that hold does not ask again.
TEST(HotkeyInputMapper, TheProbeIsAskedOnlyWhenTheKeyBecomesHeldWithoutAForeignModifier) {
    HotkeyInputMapper mapper(HotkeySource::fnFlag());
    Probe probe{true};
    mapper.map(flagsChanged(56, shift), probe.function());
    mapper.map(flagsChanged(63, shift | fnBit), probe.function());
    EXPECT_EQ(probe.asked, 0);
    mapper.map(flagsChanged(63, shift), probe.function());
    mapper.map(flagsChanged(56, 0), probe.function());
    EXPECT_EQ(probe.asked, 0);
    mapper.map(flagsChanged(63, fnBit), probe.function());
    EXPECT_EQ(probe.asked, 1);
    mapper.map(keyDown(0, fnBit), probe.function());
    EXPECT_EQ(probe.asked, 1);
}

TEST(HotkeyInputMapper, RemappedSource) {
    HotkeyInputMapper mapper(HotkeySource::remapped(80));
    // Key 80 takes the place of Fn. A second key-down while it is held and a second key-up after
    // its release both give nothing, so the engine sees one press and one release.
    run(mapper, {{keyDown(Key::escape.code), std::nullopt},
                 {keyDown(80), event(std::nullopt, fnOnly)},
                 {keyDown(80), std::nullopt},
                 {keyDown(80, 0, true), std::nullopt},
                 {keyDown(0), event(Key{0}, fnOnly)},
                 {keyUp(0), std::nullopt},
                 {keyUp(80), KeyEvent{}},
                 {keyUp(80), std::nullopt},
                 {keyDown(179), std::nullopt}});
    // The next run continues with this mapper and needs the key to be up. There, command held
    // before key 80 yields the marker, and releasing command turns the snapshot into a clean Fn.
    EXPECT_FALSE(mapper.isHeld());

    // The Fn flag means nothing for the remapped key; modifier keys still count.
    run(mapper, {{flagsChanged(63, fnBit), KeyEvent{}},
                 {flagsChanged(55, command), event(std::nullopt, {leftCommand})},
                 {keyDown(80, command), event(marker, {leftCommand, Modifier::fn})},
                 {flagsChanged(55, 0), event(std::nullopt, fnOnly)},
                 {keyUp(80), KeyEvent{}}});

    // Another key already down: the marker.
    run(mapper, {{keyDown(80), event(marker, fnOnly), true}});
}

// The caller sets lockedRecording on the mapper. It lets Escape through although the hotkey is up,
// while other keys stay swallowed for the remapped key. With the Fn source, Escape also carries
// the modifiers that are down, here left shift.
TEST(HotkeyInputMapper, EscapeReachesTheEngineDuringALockedRecording) {
    HotkeyInputMapper mapper(HotkeySource::remapped(80));
    mapper.lockedRecording = true;
    run(mapper, {{keyDown(Key::escape.code), event(Key::escape, {})}, {keyDown(0), std::nullopt}});

    HotkeyInputMapper fnMapper(HotkeySource::fnFlag());
    fnMapper.lockedRecording = true;
    run(fnMapper, {{flagsChanged(56, shift), event(std::nullopt, {{Kind::shift, Side::left}})},
                   {keyDown(Key::escape.code, shift), event(Key::escape, {{Kind::shift, Side::left}})}});
}

TEST(HotkeyInputMapper, CustomShortcutSource) {
    const DictationShortcut optionD(2, option, "D");
    HotkeyInputMapper mapper(HotkeySource::shortcut(optionD));
    // The shortcut's own option key never shows up in a snapshot. Adding shift during the hold
    // reports the marker, but removing it reports nothing, so the marker is not taken back.
    // Lifting key 2 releases the shortcut even though option is still down.
    run(mapper, {{flagsChanged(58, option), std::nullopt},
                 {keyDown(2, option), event(std::nullopt, fnOnly)},
                 {keyDown(2, option, true), std::nullopt},
                 {keyDown(1, option), event(Key{1}, fnOnly)},
                 {keyUp(1, option), std::nullopt},
                 {flagsChanged(56, option | shift), event(marker, fnOnly)},
                 {flagsChanged(56, option), std::nullopt},
                 {keyUp(2, option), KeyEvent{}},
                 {keyDown(0, option), std::nullopt},
                 {keyDown(179, option), std::nullopt}});
    EXPECT_FALSE(mapper.isHeld());

    // Pressed while another key is down: the marker.
    run(mapper, {{keyDown(2, option), event(marker, fnOnly), true}, {flagsChanged(58, 0), KeyEvent{}}});

    // Released, but a hands-free recording runs: foreign key-downs pass without modifiers.
    mapper.lockedRecording = true;
    // Key 2 belongs to the shortcut itself, so its key-down gives nothing here even without
    // option.
    run(mapper, {{keyDown(Key::escape.code), event(Key::escape, {})},
                 {keyUp(Key::escape.code), std::nullopt},
                 {keyDown(2), std::nullopt}});
}

TEST(HotkeyInputMapper, ModifierKeyShortcutSource) {
    const DictationShortcut rightOption(61, 0, "Right Option");
    HotkeyInputMapper mapper(HotkeySource::shortcut(rightOption));
    // The shortcut is a modifier key on its own. Shift joining it ends the hold, and dropping
    // shift does not bring the hold back: key 61 has to go up and down again, as the last two
    // samples do.
    run(mapper, {{flagsChanged(61, option), event(std::nullopt, fnOnly)},
                 {flagsChanged(56, option | shift), KeyEvent{}},  // blocked: released
                 {flagsChanged(56, option), std::nullopt},
                 {flagsChanged(61, 0), std::nullopt},
                 {flagsChanged(61, option), event(std::nullopt, fnOnly)}});
    EXPECT_TRUE(mapper.isHeld());
}

// For each source one of the three samples would be a press if it lacked the stamp: key 63 for the
// Fn flag, 80 for the remapped key, 61 for the shortcut.
TEST(HotkeyInputMapper, StampedSamplesChangeNothing) {
    for (auto source : {HotkeySource::fnFlag(), HotkeySource::remapped(80),
                        HotkeySource::shortcut(DictationShortcut(61, 0, "Right Option"))}) {
        HotkeyInputMapper mapper(source);
        // A copy taken before the samples, so the mapper's fields can be compared with their
        // untouched values.
        auto before = mapper;
        for (auto sample : {flagsChanged(63, fnBit), keyDown(80), flagsChanged(61, option)}) {
            sample.userData = SyntheticEvents::stamp;
            Probe probe{true};
            EXPECT_EQ(mapper.map(sample, probe.function()), std::nullopt);
            EXPECT_EQ(probe.asked, 0);
        }
        EXPECT_EQ(mapper.state, before.state);
        EXPECT_EQ(mapper.remapKeyHeld, before.remapKeyHeld);
        EXPECT_EQ(mapper.shortcutMatcher, before.shortcutMatcher);
        EXPECT_FALSE(mapper.isHeld());
    }
}

TEST(HotkeyInputMapper, MappedSnapshotsDriveTheGestureEngine) {
    // Fn typed together with a letter: the engine throws the hold away as other input.
    HotkeyInputMapper mapper(HotkeySource::fnFlag());
    GestureEngine engine(GestureConfiguration::defaultConfiguration());
    std::vector<GestureEvent> gestures;
    // Replaces the builder's fixed timestamp, since the engine judges a hold by its length, then
    // passes on whatever the mapper yields.
    auto feed = [&](TapSample sample, std::uint64_t nanos) {
        sample.timestamp = nanos;
        if (auto mapped = mapper.map(sample, nullptr)) {
            if (auto gesture = engine.process(mapped->keyEvent, gestureTime(mapped->timestamp))) {
                gestures.push_back(*gesture);
            }
        }
    };
    // The letter comes 0.1 s after Fn, soon enough to discard, and the Fn release at 1.2 s then
    // adds no gesture. The second hold lasts a full second without other input and ends as a
    // normal release. Five samples therefore give four gestures.
    feed(flagsChanged(63, fnBit), 1'000'000'000);
    feed(keyDown(0, fnBit), 1'100'000'000);
    feed(flagsChanged(63, 0), 1'200'000'000);
    feed(flagsChanged(63, fnBit), 2'000'000'000);
    feed(flagsChanged(63, 0), 3'000'000'000);
    EXPECT_EQ(gestures, (std::vector<GestureEvent>{GestureEvent::pressed(),
                                                    GestureEvent::discarded(DiscardReason::otherInput),
                                                    GestureEvent::pressed(), GestureEvent::released()}));
}

TEST(HotkeyInputVocabulary, HealthTextsAndEquality) {
    EXPECT_EQ(statusText(HotkeyHealth::listening), "Hotkey: listening");
    EXPECT_EQ(statusText(HotkeyHealth::off), "Hotkey: off");
    EXPECT_EQ(statusText(HotkeyHealth::recovering), "Hotkey: recovering");
    EXPECT_EQ(statusText(HotkeyHealth::secureInputOn), "Hotkey: secure input on");

    EXPECT_NE(HotkeySource::remapped(80), HotkeySource::remapped(79));
    // The label takes part in the comparison: the same key and flags with "D" and "d" are
    // different sources.
    EXPECT_NE(HotkeySource::shortcut(DictationShortcut(2, option, "D")),
              HotkeySource::shortcut(DictationShortcut(2, option, "d")));
    EXPECT_EQ(HotkeySource::fnFlag(), HotkeySource::fnFlag());
    EXPECT_NE(HotkeyEvent::pressed(5), HotkeyEvent::released(5));
    // Equal times are not enough; what triggered the lock counts as well.
    EXPECT_NE(HotkeyEvent::locked(5, LockTrigger::toggle), HotkeyEvent::locked(5, LockTrigger::fnSpace));
}

}  // namespace
}  // namespace quillbox
