/*
 * Feeds key samples to the shortcut recorder and checks the draft, the permission to save, the
 * error and whether recording goes on. Small builders make the samples, a table replays whole
 * sequences on a fresh recorder, and separate tests cover leaving a recording and naming keys. A
 * recording has to be begun before samples are handled, and it ends by completion, cancel, Escape
 * or a return to the default. An empty draft stands for the default shortcut, so canSave and
 * isRecording are needed to tell a chosen default from nothing recorded yet.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Gestures/ShortcutRecorder.hpp"

namespace quillbox {
namespace {

using Kind = TapSample::Kind;

// Each mask is a single bit, so held modifiers combine with |: control | option is 0xC0000.
constexpr std::uint64_t shift = 0x20000, control = 0x40000, option = 0x80000, fn = 0x800000;

// Text travels beside the sample rather than in it, since the recorder takes the two as separate
// arguments.
struct Step {
    TapSample sample;
    std::optional<std::string> characters;
};

// The second argument is the flag word once the change has happened. Releasing control (59) while
// option stays down is therefore flags(59, option), and releasing the last modifier is flags(58,
// 0).
Step flags(std::uint16_t key, std::uint64_t after) { return {{Kind::flagsChanged, key, after}, std::nullopt}; }
Step down(std::uint16_t key, std::uint64_t held = 0, std::optional<std::string> characters = std::nullopt) {
    return {{Kind::keyDown, key, held}, std::move(characters)};
}
Step up(std::uint16_t key, std::uint64_t held = 0) { return {{Kind::keyUp, key, held}, std::nullopt}; }

// The draft as the record button names it (the sheet shows its prompt
// instead while a recording goes on).
std::string buttonTitle(const ShortcutRecorder& recorder) {
    // The prompt gives way as soon as a draft exists, even while recording continues. Once the
    // recording has ended, an empty draft reads as the default key.
    if (recorder.isRecording && !recorder.draft) return "(prompt)";
    return recorder.draft ? recorder.draft->displayName() : "Fn / Globe";
}

// What should hold after the last step. The two trailing lists may be shorter than the steps or
// left out, and only the steps they cover are checked.
struct Case {
    std::string name;
    std::vector<Step> steps;
    std::optional<DictationShortcut> draft;
    bool canSave;
    bool recording;
    std::optional<std::string> error;
    // The button after each step, where the case cares.
    std::vector<std::string> titles = {};
    // Whether the recording goes on after each step, where the case cares.
    std::vector<bool> recordingAfter = {};
};

TEST(ShortcutRecorder, SampleSequencesGiveTheirShortcut) {
    // A chord is settled by its releases. In the first case the draft is complete when space goes
    // down, but recording runs on until the sixth step, when the flag word reaches 0. The last
    // case stops before that, so its draft is there while canSave is still false. A modifier
    // pressed after the key does not join the chord: space, then shift, stays plain space.
    const std::vector<Case> cases = {
        {"control and option held, space pressed and released, modifiers released",
         {flags(59, control), flags(58, control | option), down(49, control | option, " "),
          up(49, control | option), flags(59, option), flags(58, 0)},
         DictationShortcut(49, control | option, "Space"), true, false, std::nullopt, {},
         {true, true, true, true, true, false}},
        {"left command alone", {flags(55, 0x100000), flags(55, 0)}, DictationShortcut(55, 0, "Left Command"), true,
         false, std::nullopt},
        {"control then fn", {flags(59, control), flags(63, control | fn), flags(63, control), flags(59, 0)},
         DictationShortcut(63, control, "Fn / Globe"), true, false, std::nullopt},
        {"fn alone is the default", {flags(63, fn), flags(63, 0)}, std::nullopt, true, false, std::nullopt},
        {"left shift then A",
         {flags(56, shift), down(0, shift, "a"), up(0, shift), flags(56, 0)},
         DictationShortcut(0, shift, "A"), true, false, std::nullopt,
         {"Left Shift", "Shift+A", "Shift+A", "Shift+A"}},
        {"space held, then shift: space without shift",
         {down(49, 0, " "), flags(56, shift), up(49, shift), flags(56, 0)},
         DictationShortcut(49, 0, "Space"), true, false, std::nullopt},
        {"caps lock completes on its flags event", {flags(57, 0x10000)}, DictationShortcut(57, 0, "Caps Lock"), true,
         false, std::nullopt},
        {"autorepeats and our own events change nothing",
         {{{Kind::keyDown, 0, 0, 0, 0, true}, "a"}, {{Kind::keyDown, 1, 0, 0, SyntheticEvents::stamp}, "s"}},
         std::nullopt, false, true, std::nullopt},
        {"a key that makes no valid shortcut keeps recording",
         {down(200, 0, "x")}, std::nullopt, false, true, std::string(ShortcutRecorder::unrecordableKey)},
        {"escape is refused and ends the recording", {down(53, 0, "\x1b"), up(53)}, std::nullopt, false, false,
         std::string(ShortcutRecorder::escapeRefused)},
        {"escape in a chord is refused too: the draft so far goes",
         {flags(59, control), down(53, control, "\x1b")}, std::nullopt, false, false,
         std::string(ShortcutRecorder::escapeRefused), {"Left Control", "Fn / Globe"}, {true, false}},
        {"space needs the last modifier up",
         {flags(59, control), down(49, control, " "), up(49, control)},
         DictationShortcut(49, control, "Space"), false, true, std::nullopt},
    };
    for (const auto& testCase : cases) {
        ShortcutRecorder recorder;
        int changes = 0;
        recorder.onChange = [&] { ++changes; };
        recorder.beginRecording();
        // Beginning a recording may notify as well, so the count restarts here and covers the
        // samples alone.
        changes = 0;
        for (std::size_t i = 0; i < testCase.steps.size(); ++i) {
            recorder.handle(testCase.steps[i].sample, testCase.steps[i].characters);
            if (i < testCase.titles.size()) {
                EXPECT_EQ(buttonTitle(recorder), testCase.titles[i]) << testCase.name;
            }
            if (i < testCase.recordingAfter.size()) {
                EXPECT_EQ(recorder.isRecording, testCase.recordingAfter[i]) << testCase.name << ", step " << i;
            }
        }
        EXPECT_EQ(recorder.draft, testCase.draft) << testCase.name;
        EXPECT_EQ(recorder.canSave, testCase.canSave) << testCase.name;
        EXPECT_EQ(recorder.isRecording, testCase.recording) << testCase.name;
        EXPECT_EQ(recorder.error, testCase.error) << testCase.name;
        // The check is picked by the start of the case's name, so renaming that case would
        // silently drop it.
        if (testCase.name.starts_with("autorepeats")) {
            EXPECT_EQ(changes, 0) << "no onChange for ignored samples";
        }
    }
}

TEST(ShortcutRecorder, CancelRestoresAndUseDefaultDoesNot) {
    const DictationShortcut before(49, control, "Space");
    ShortcutRecorder recorder(before);
    // Set by hand so that there is a true value to lose at the start of recording and to get back
    // on cancel.
    recorder.canSave = true;
    recorder.beginRecording();
    EXPECT_FALSE(recorder.canSave);
    recorder.handle(down(0, 0, "a").sample, "a");
    // The draft must really have changed first, or the restore below would prove nothing. ASSERT
    // stops the test if it did not.
    ASSERT_EQ(recorder.draft, DictationShortcut(0, 0, "A"));
    recorder.cancelRecording();
    EXPECT_EQ(recorder.draft, before);
    EXPECT_TRUE(recorder.canSave);
    EXPECT_FALSE(recorder.isRecording);

    recorder.beginRecording();
    recorder.handle(down(0, 0, "a").sample, "a");
    // Escape throws away the A recorded just before and brings back the earlier draft. In the
    // table above the same key leaves nullopt only because those recorders started without a
    // draft.
    recorder.handle(down(53, 0, "\x1b").sample, "\x1b");
    EXPECT_EQ(recorder.draft, before) << "Escape ends the recording as Cancel does";
    EXPECT_TRUE(recorder.canSave);
    EXPECT_FALSE(recorder.isRecording);
    EXPECT_EQ(recorder.error, std::string(ShortcutRecorder::escapeRefused));
    recorder.beginRecording();
    EXPECT_EQ(recorder.error, std::nullopt) << "a new recording forgets the word";

    recorder.handle(down(0, 0, "a").sample, "a");
    // Unlike cancel, this ends the recording with an empty draft that may be saved, and the
    // shortcut from before is not brought back.
    recorder.useDefault();
    EXPECT_FALSE(recorder.isRecording);
    EXPECT_EQ(recorder.draft, std::nullopt);
    EXPECT_TRUE(recorder.canSave);
    recorder.cancelRecording();
    EXPECT_EQ(recorder.draft, std::nullopt) << "the recording had ended: nothing to restore";
}

TEST(ShortcutRecorder, KeyNames) {
    struct NameCase {
        std::uint16_t code;
        std::optional<std::string> characters;
        std::string name;
    };
    // Special keys are named by code whatever text comes with them: 122 with "x" is still F1.
    // Other keys take their text in upper case, beyond ASCII too, if it is printable and not too
    // long: eight characters pass, nine fall back to the key number. Missing or empty text,
    // control characters and the private-use code point U+F704 fall back as well.
    const std::vector<NameCase> cases = {
        {53, "\x1b", "Escape"},
        {63, std::nullopt, "Fn / Globe"},
        {80, std::nullopt, "F19"},
        {122, "x", "F1"},
        {0, "é", "É"},
        {20, "123456789", "Key 20"},
        {20, "12345678", "12345678"},
        {20, "", "Key 20"},
        {20, std::nullopt, "Key 20"},
        {20, "\xEF\x9C\x84", "Key 20"},  // U+F704
        {20, "\x07", "Key 20"},
    };
    for (const auto& [code, characters, name] : cases) {
        EXPECT_EQ(ShortcutRecorder::keyName(code, characters), name) << code << " " << characters.value_or("(none)");
    }
}

}  // namespace
}  // namespace quillbox
