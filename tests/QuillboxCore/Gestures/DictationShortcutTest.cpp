/*
 * Covers a dictation shortcut from its definition to its use: which key and modifier combinations
 * are valid, how they are shown, encoded and stored, and how a stream of key samples turns into a
 * held state. The matcher keeps state between samples, so the order of the steps in each sequence
 * matters and a step cannot be judged alone. The storage tests go through preferences held in
 * memory. There a missing shortcut and the plain Fn shortcut are treated alike: neither leaves a
 * stored value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GestureTestSupport.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

using test::flagsChanged;
using test::keyDown;
using test::keyUp;

using EventFlags::command;
using EventFlags::control;
using EventFlags::option;
using EventFlags::shift;
constexpr std::uint64_t fn = EventFlags::function;

// Takes a string and not a char, so that a character of several bytes is repeated whole.
std::string repeated(const std::string& character, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += character;
    return text;
}

TEST(DictationShortcut, Validity) {
    struct Case {
        const char* name;
        DictationShortcut shortcut;
        bool valid;
    };
    // A valid shortcut has a key code up to 127, no flags beyond the five modifiers, and a name of
    // 1 to 40 characters without control or invisible format characters. A modifier key may not
    // list its own flag, since holding the key already implies it; Caps Lock has no such flag, so
    // command is allowed with it. Name length counts what a reader sees: 40 flag emoji pass
    // although they are 80 scalars.
    const Case cases[] = {
        {"option + D", {2, option, "D"}, true},
        {"key code 127", {127, 0, "X"}, true},
        {"key code 128", {128, 0, "X"}, false},
        {"the caps lock flag", {2, 0x10000, "D"}, false},
        {"the numeric-pad flag", {2, 0x200000, "D"}, false},
        {"all five flags", {2, shift | control | option | command | fn, "D"}, true},
        {"left command with command", {55, command, "Left Command"}, false},
        {"right command with command", {54, command, "Right Command"}, false},
        {"right shift with shift", {60, shift, "Right Shift"}, false},
        {"left option with option", {58, option, "Option"}, false},
        {"right control with control", {62, control, "Control"}, false},
        {"fn with fn", {63, fn, "Fn"}, false},
        {"right option with command", {61, command, "Right Option"}, true},
        {"caps lock with command", {57, command, "Caps Lock"}, true},
        {"a name of 40 characters", {2, 0, repeated("é", 40)}, true},
        {"a name of 41 characters", {2, 0, repeated("x", 41)}, false},
        {"40 flags of two scalars each", {2, 0, repeated("🇩🇪", 40)}, true},
        {"an empty name", {2, 0, ""}, false},
        {"a tab", {2, 0, "D\tE"}, false},
        {"a zero-width joiner", {2, 0, "D\u200DE"}, false},
        {"a delete character", {2, 0, "D\x7F"}, false},
        {"ill-formed UTF-8", {2, 0, "D\xFF"}, false},
        {"a space", {49, 0, "Space"}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shortcut.isValid(), c.valid) << c.name;
    }
}

TEST(DictationShortcut, DisplayName) {
    // Modifiers appear in a fixed order, Ctrl, Alt, Shift, Super, F13, whatever the order in which
    // the flags were combined.
    EXPECT_EQ(DictationShortcut(96, 0, "F5").displayName(), "F5");
    EXPECT_EQ(DictationShortcut(2, control | command, "D").displayName(), "Ctrl+Super+D");
    EXPECT_EQ(DictationShortcut(49, fn | option, "Space").displayName(), "Alt+F13+Space");
    EXPECT_EQ(DictationShortcut(40, shift | control | option | command | fn, "K").displayName(),
              "Ctrl+Alt+Shift+Super+F13+K");
    // Stored names of the other platform's keys show as the keys they are here.
    for (const auto& [stored, shown] : std::vector<std::pair<std::string, std::string>>{
             {"Left Command", "Left Super"}, {"Right Option", "Right Alt"}, {"Fn / Globe", "Ctrl+F13"},
             {"Delete", "Backspace"}, {"Forward Delete", "Delete"}}) {
        // Key code 63 is used for each name, which shows that the translation goes by the stored
        // name and not by the code. It is applied once: "Forward Delete" becomes "Delete" and is
        // not then turned into "Backspace".
        const std::uint64_t modifiers = stored == "Fn / Globe" ? control : 0;
        EXPECT_EQ(DictationShortcut(63, modifiers, stored).displayName(), shown) << stored;
    }
}

TEST(DictationShortcut, ModifierFlags) {
    // The left and right keys of a pair share one flag, so a flag alone cannot tell which of them
    // is down. Caps Lock and ordinary keys give 0.
    const std::pair<std::uint16_t, std::uint64_t> table[] = {
        {54, command}, {55, command}, {56, shift}, {60, shift}, {57, 0},   {58, option},
        {61, option},  {59, control}, {62, control}, {63, fn},  {0, 0},    {53, 0},
    };
    for (auto [code, flag] : table) EXPECT_EQ(DictationShortcut::modifierFlag(code), flag) << code;
    // A modifier key adds its own flag to the listed modifiers, because pressing right option also
    // sets the option bit.
    EXPECT_EQ(DictationShortcut::requiredFlags(61, command), command | option);
    EXPECT_EQ(DictationShortcut::requiredFlags(2, option), option);
    EXPECT_EQ(DictationShortcut::requiredFlags(57, 0), 0u);
}

TEST(DictationShortcut, JsonCoding) {
    DictationShortcut shortcut(2, option, "D");
    // 524288 is 0x80000, the option flag. Keys are written in a fixed order but may be read in
    // another one.
    EXPECT_EQ(dumpJson(Json(shortcut)), R"({"keyCode":2,"modifiers":524288,"keyName":"D"})");

    auto decoded = parseJson(R"({"keyName":"⌥ D","modifiers":524288,"keyCode":2})").get<DictationShortcut>();
    EXPECT_EQ(decoded, DictationShortcut(2, option, "⌥ D"));
    EXPECT_EQ(Json(decoded).get<DictationShortcut>(), decoded);

    // Numbers must be whole and fit their field: 65536 is one more than a 16-bit key code can
    // hold, and 1e30 exceeds 64 bits. All three keys are required and no type is converted, so "2"
    // is not taken as 2.
    const char* refused[] = {
        R"({"keyCode":2,"modifiers":524288})",
        R"({"keyCode":2,"keyName":"D"})",
        R"({"modifiers":0,"keyName":"D"})",
        R"({"keyCode":65536,"modifiers":0,"keyName":"D"})",
        R"({"keyCode":-1,"modifiers":0,"keyName":"D"})",
        R"({"keyCode":2.5,"modifiers":0,"keyName":"D"})",
        R"({"keyCode":2,"modifiers":-524288,"keyName":"D"})",
        R"({"keyCode":2,"modifiers":1e30,"keyName":"D"})",
        R"({"keyCode":"2","modifiers":0,"keyName":"D"})",
        R"({"keyCode":2,"modifiers":0,"keyName":null})",
        R"([2,0,"D"])",
    };
    for (const char* text : refused) {
        EXPECT_THROW(parseJson(text).get<DictationShortcut>(), JsonError) << text;
    }
}

// A sequence of samples with the `held` value expected after each.
struct MatcherStep {
    TapSample sample;
    bool held;
};

// Feeds one matcher step by step and checks both the returned value and the stored one, which must
// agree. A failed step does not stop the run, so later failures may only be consequences of the
// first.
void run(ShortcutMatcher& matcher, const DictationShortcut& shortcut, const std::vector<MatcherStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(matcher.handle(steps[i].sample, shortcut), steps[i].held) << "step " << i;
        EXPECT_EQ(matcher.held, steps[i].held) << "step " << i;
    }
}

// A shortcut that is a single modifier key must start from a clean state. With command already
// down, right option is blocked, and it stays blocked after command goes up, until no key is left.
// Once held, pressing D does not end it.
TEST(ShortcutMatcher, ModifierKeyShortcutIsBlockedByAForeignModifier) {
    DictationShortcut rightOption(61, 0, "Right Option");
    ShortcutMatcher matcher;
    run(matcher, rightOption,
        {{flagsChanged(55, command), false},
         {flagsChanged(61, command | option), false},  // blocked
         {flagsChanged(55, option), false},            // still blocked: a key is down
         {flagsChanged(61, 0), false},                 // everything up: unblocked
         {flagsChanged(61, option), true},
         {keyDown(2, option), true},
         {keyUp(2, option), true},
         {flagsChanged(61, 0), false}});
    EXPECT_FALSE(matcher.blocked);
}

// Both option keys set the same flag, so the matcher has to go by key code: left option with
// command reports the right flags and still does not match. Letting go of command ends the hold
// even though right option is still down.
TEST(ShortcutMatcher, ModifierKeyShortcutWithModifiers) {
    // Command + right option: the right option key must be the one held.
    DictationShortcut chord(61, command, "Right Option");
    ShortcutMatcher matcher;
    run(matcher, chord,
        {{flagsChanged(55, command), false},
         {flagsChanged(58, command | option), false},  // left option: wrong key
         {flagsChanged(58, command), false},
         {flagsChanged(61, command | option), true},
         {flagsChanged(55, option), false}});
}

// The hold starts when D goes down with exactly option set; an added shift prevents it.
// Auto-repeat and other keys leave a running hold alone. It ends when either D or option goes up,
// and a later repeat of D without option does not start it again.
TEST(ShortcutMatcher, KeyWithModifier) {
    DictationShortcut optionD(2, option, "D");
    ShortcutMatcher matcher;
    run(matcher, optionD,
        {{flagsChanged(58, option), false},
         {keyDown(2, option), true},
         {keyDown(2, option, true), true},  // auto-repeat
         {keyDown(1, option), true},
         {keyUp(2, option), false},
         {keyDown(2, option | shift), false},
         {keyUp(2, option | shift), false},
         {keyDown(2, option), true},
         {flagsChanged(58, 0), false},  // option let go while D is down
         {keyDown(2, 0, true), false}});
}

// The state of Fn is remembered from its own key 63 events. Once that key is reported up, the hold
// ends although D is still down.
TEST(ShortcutMatcher, FnCountsOnlyWhileKeySixtyThreeIsDown) {
    DictationShortcut fnD(2, fn, "D");
    ShortcutMatcher matcher;
    run(matcher, fnD,
        {{keyDown(2, fn), false},  // the event's own Fn bit is not enough
         {keyUp(2, fn), false},
         {flagsChanged(63, fn), false},
         {keyDown(2, fn), true},
         {flagsChanged(63, 0), false}});
}

// Each event of key 57 flips the held state, whatever the lock flag says: the last step carries
// flag 0 and still turns it on. Other modifiers held at that moment suppress the flip.
TEST(ShortcutMatcher, CapsLockToggles) {
    DictationShortcut capsLock(57, 0, "Caps Lock");
    ShortcutMatcher matcher;
    run(matcher, capsLock,
        {{flagsChanged(57, 0x10000), true},
         {keyDown(2), true},
         {flagsChanged(57, 0), false},
         {flagsChanged(56, shift), false},
         {flagsChanged(57, shift | 0x10000), false},  // with shift held: no toggle
         {flagsChanged(56, 0x10000), false},
         {flagsChanged(57, 0), true}});
}

// Samples carrying the synthetic stamp are answered with the current state and otherwise ignored.
// A stamped release therefore cannot end a real hold.
TEST(ShortcutMatcher, StampedSamplesChangeNothing) {
    DictationShortcut rightOption(61, 0, "Right Option");
    ShortcutMatcher matcher;
    auto stamped = flagsChanged(61, option, SyntheticEvents::stamp);
    EXPECT_FALSE(matcher.handle(stamped, rightOption));
    EXPECT_EQ(matcher, ShortcutMatcher{});

    matcher.handle(flagsChanged(61, option), rightOption);
    // Stops here on failure, because the stamped release below proves nothing unless a hold is
    // running.
    ASSERT_TRUE(matcher.held);
    auto before = matcher;
    EXPECT_TRUE(matcher.handle(flagsChanged(61, 0, SyntheticEvents::stamp), rightOption));
    EXPECT_EQ(matcher, before);
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

const std::string key = "dictationShortcut";

// Saving returns false only for a shortcut that is refused, and then the earlier value is kept.
// Removing counts as success, even when nothing is stored.
TEST(DictationShortcutStore, SaveAndLoad) {
    InMemoryPreferences preferences;
    EXPECT_EQ(DictationShortcut::load(preferences), std::nullopt);

    DictationShortcut optionD(2, 0x80000, "D");
    EXPECT_TRUE(DictationShortcut::save(optionD, preferences));
    EXPECT_EQ(preferences.data(key), (PreferenceData{R"({"keyCode":2,"modifiers":524288,"keyName":"D"})"}));
    EXPECT_EQ(DictationShortcut::load(preferences), optionD);

    // Refused: the stored value stays.
    EXPECT_FALSE(DictationShortcut::save(DictationShortcut(128, 0, "X"), preferences));
    EXPECT_FALSE(DictationShortcut::save(DictationShortcut(2, 0, ""), preferences));
    EXPECT_EQ(DictationShortcut::load(preferences), optionD);

    // The Fn shortcut and none both remove it.
    EXPECT_TRUE(DictationShortcut::save(DictationShortcut(63, 0, "Fn"), preferences));
    EXPECT_EQ(preferences.object(key), std::nullopt);
    EXPECT_TRUE(DictationShortcut::save(optionD, preferences));
    EXPECT_TRUE(DictationShortcut::save(std::nullopt, preferences));
    EXPECT_EQ(preferences.object(key), std::nullopt);
    EXPECT_TRUE(DictationShortcut::save(std::nullopt, preferences));
}

TEST(DictationShortcutStore, LoadRefusesWhatIsNotAUsableShortcut) {
    struct Case {
        const char* name;
        PreferenceValue stored;
    };
    // Whatever cannot be used loads as nullopt and raises no error. Valid JSON stored as a string
    // is refused as well, since only the data type is read. Key 55 with 1048576 decodes but is
    // invalid, because that number is the key's own command flag.
    const Case cases[] = {
        {"the Fn shortcut written by other means", PreferenceData{R"({"keyCode":63,"modifiers":0,"keyName":"Fn"})"}},
        {"an invalid shortcut", PreferenceData{R"({"keyCode":55,"modifiers":1048576,"keyName":"Cmd"})"}},
        {"a missing key", PreferenceData{R"({"keyCode":2,"modifiers":0})"}},
        {"a key code out of range", PreferenceData{R"({"keyCode":70000,"modifiers":0,"keyName":"D"})"}},
        {"malformed JSON", PreferenceData{R"({"keyCode":2,)"}},
        {"JSON that is not an object", PreferenceData{"[]"}},
        {"a string instead of data", std::string(R"({"keyCode":2,"modifiers":0,"keyName":"D"})")},
        {"a number", 2},
    };
    for (const auto& c : cases) {
        // A fresh store for each case keeps one stored value from affecting the next.
        InMemoryPreferences preferences;
        preferences.set(key, c.stored);
        EXPECT_EQ(DictationShortcut::load(preferences), std::nullopt) << c.name;
    }

    // Written by another encoder, in another key order and with an extra key.
    InMemoryPreferences preferences;
    // 1048576 equals the 0x100000 expected below. The unknown key "extra" is skipped, not refused.
    preferences.set(key, PreferenceData{R"({"keyName":"F5","extra":true,"modifiers":1048576,"keyCode":96})"});
    EXPECT_EQ(DictationShortcut::load(preferences), DictationShortcut(96, 0x100000, "F5"));
}

}  // namespace
}  // namespace quillbox
