/*
 * Checks how the diagnostics record turns its observable fields into one summary line and one
 * input status line. The summary reports only the first rule that applies, so its cases start from
 * a record with trouble throughout and mend it from the top until the rule under test comes first.
 * The remaining tests cover change notifications, which wait on a manual executor and are seen
 * only after it is drained.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {
namespace {

using Action = GlobeKeyCheck::Action;

// With the flag true this value triggers the globe warning. The same action with the flag false
// does not, as the case without an fn key shows.
const GlobeKeyCheck startsDictation{Action::startDictation, true};

// Every rule of the summary fires.
void troubleEverywhere(SettingsDiagnostics& d) {
    // inputDeviceMissing and dictationKeyMissing are left as built. A missing F13 outranks the
    // globe warning, so setting it here would hide that rule from the cases that test it; the
    // cases that need either field set it themselves.
    d.microphoneStatus.set(MicrophoneAuthorization::denied);
    d.accessibilityGranted.set(false);
    d.engineFailed.set(true);
    d.hotkeyHealth.set(HotkeyHealth::off);
    d.globe.set(startsDictation);
    d.cleanupNeedsAttention.set(true);
    d.dictionaryError.set("dictionary.json is not valid JSON");
    d.phrasesError.set("phrases.json is not valid JSON");
    d.historyError.set("database is locked");
}

// Mends the first `count` rules of the summary, in their order (the three
// hotkey rules are one).
void mendFirst(SettingsDiagnostics& d, int count) {
    // The list order must match the order in which the summary tries its rules. A count of 4 mends
    // microphone, accessibility, engine and hotkey, which leaves the globe rule as the first
    // trouble. A new rule needs its entry at the matching position, and the counts in the cases
    // below it then move up by one.
    const std::vector<std::function<void()>> mends = {
        [&] { d.microphoneStatus.set(MicrophoneAuthorization::authorized); },
        [&] { d.accessibilityGranted.set(true); },
        [&] { d.engineFailed.set(false); },
        [&] { d.hotkeyHealth.set(HotkeyHealth::listening); },
        [&] { d.globe.set(std::nullopt); },
        [&] { d.cleanupNeedsAttention.set(false); },
        [&] { d.dictionaryError.set(std::nullopt); },
        [&] { d.phrasesError.set(std::nullopt); },
        [&] { d.historyError.set(std::nullopt); },
    };
    // The index is unchecked, so count must stay between 0 and 9, the length of the list.
    for (int i = 0; i < count; ++i) mends[static_cast<std::size_t>(i)]();
}

TEST(SettingsDiagnostics, AFreshRecordAsksForTheMicrophoneAndShowsInputOff) {
    SettingsDiagnostics d;
    // A record that nobody has written to counts as lacking microphone permission, so the first
    // rule already applies before any check has run.
    EXPECT_EQ(d.summary(), "Microphone access needed…");
    EXPECT_EQ(d.inputStatusText(), "Dictation input: off · F13");
    EXPECT_EQ(d.engineStatus.get(), "Loading model…");
}

TEST(SettingsDiagnostics, TheFirstRuleThatAppliesNamesTheSummary) {
    struct Case {
        const char* name;
        std::function<void(SettingsDiagnostics&)> arrange;
        std::optional<std::string> summary;
    };
    // Builds the arrange step of a case: break everything, mend the first count rules, then apply
    // the extra change. The extra runs last so that neither earlier step can overwrite it. Both
    // arguments are captured by value because the returned function is run later, from the case
    // table.
    const auto mended = [](int count, std::function<void(SettingsDiagnostics&)> then = {}) {
        return [count, then](SettingsDiagnostics& d) {
            troubleEverywhere(d);
            mendFirst(d, count);
            if (then) then(d);
        };
    };
    // Four mends put the globe rule first in line. When a case silences that rule, the summary
    // falls through to the next trouble, so "Cleanup model needs attention…" is how these cases
    // show that no globe warning was given.
    const auto withGlobe = [&](std::function<void(SettingsDiagnostics&)> then) { return mended(4, then); };
    const std::vector<Case> cases = {
        {"microphone denied", mended(0), "Microphone access needed…"},
        {"microphone restricted",
         mended(0, [](auto& d) { d.microphoneStatus.set(MicrophoneAuthorization::restricted); }),
         "Microphone access needed…"},
        {"microphone allowed, no input device", mended(1, [](auto& d) { d.inputDeviceMissing.set(true); }),
         "Microphone needed…"},
        {"no input device, microphone refused too", mended(0, [](auto& d) { d.inputDeviceMissing.set(true); }),
         "Microphone access needed…"},
        {"accessibility", mended(1), "Accessibility access needed…"},
        {"engine failed", mended(2), "Speech model needs attention…"},
        {"input off", mended(3), "Dictation input is off…"},
        {"input recovering", mended(3, [](auto& d) { d.hotkeyHealth.set(HotkeyHealth::recovering); }),
         "Dictation input is recovering…"},
        {"secure input", mended(3, [](auto& d) { d.hotkeyHealth.set(HotkeyHealth::secureInputOn); }),
         "Dictation is paused while a password prompt holds the keyboard…"},
        {"globe starts dictation", mended(4), "F13 also starts a desktop action…"},
        {"globe shows emoji", withGlobe([](auto& d) { d.globe.set(GlobeKeyCheck{Action::showEmoji, true}); }),
         "F13 also starts a desktop action…"},
        {"globe without an fn key",
         withGlobe([](auto& d) { d.globe.set(GlobeKeyCheck{Action::startDictation, false}); }),
         "Cleanup model needs attention…"},
        {"globe does nothing", withGlobe([](auto& d) { d.globe.set(GlobeKeyCheck{Action::doNothing, true}); }),
         "Cleanup model needs attention…"},
        {"globe never checked", withGlobe([](auto& d) { d.globe.set(std::nullopt); }),
         "Cleanup model needs attention…"},
        {"globe with a custom shortcut",
         withGlobe([](auto& d) { d.shortcut.set(DictationShortcut(49, EventFlags::control, "Space")); }),
         "Cleanup model needs attention…"},
        {"globe with the remap on", withGlobe([](auto& d) { d.remapChecked.set(true); }),
         "Cleanup model needs attention…"},
        {"no F13 on the keyboard", withGlobe([](auto& d) { d.dictationKeyMissing.set(true); }),
         "Dictation key F13 is not on this keyboard…"},
        {"no F13 but the input is off", mended(3, [](auto& d) { d.dictationKeyMissing.set(true); }),
         "Dictation input is off…"},
        {"no F13 with a custom shortcut",
         withGlobe([](auto& d) {
             // Both F13 rules depend on the default key. Once Ctrl+Space is the shortcut, neither
             // the missing key nor the globe action matters, and the cleanup rule is reached.
             d.dictationKeyMissing.set(true);
             d.shortcut.set(DictationShortcut(49, EventFlags::control, "Space"));
         }),
         "Cleanup model needs attention…"},
        {"cleanup", mended(5), "Cleanup model needs attention…"},
        {"spellings", mended(6), "Saved spellings need attention…"},
        {"phrases", mended(7), "Phrase replacements need attention…"},
        {"history", mended(8), "Recent takes unavailable…"},
        {"all well", mended(9), std::nullopt},
    };
    // Every case gets a fresh record, so fields set by one arrange step cannot leak into the next.
    for (const auto& c : cases) {
        SettingsDiagnostics d;
        c.arrange(d);
        EXPECT_EQ(d.summary(), c.summary) << c.name;
    }
}

TEST(SettingsDiagnostics, EqualWritesNotifyNobodyAndAChangedGlobeFlagDoes) {
    ManualExecutor queue;
    SettingsDiagnostics d;
    // These writes come before the observers are attached, so they are not counted and only the
    // later writes are measured.
    d.shortcut.set(DictationShortcut(49, EventFlags::control, "Space"));
    d.globe.set(startsDictation);
    int engineStatusChanges = 0, shortcutChanges = 0, globeChanges = 0;
    auto watchEngine = d.engineStatus.onChange(queue, [&] { ++engineStatusChanges; });
    auto watchShortcut = d.shortcut.onChange(queue, [&] { ++shortcutChanges; });
    auto watchGlobe = d.globe.onChange(queue, [&] { ++globeChanges; });

    // This text is what a fresh record already holds, so the write is equal even though the test
    // never set the field before.
    d.engineStatus.set("Loading model…");
    d.shortcut.set(DictationShortcut(49, EventFlags::control, "Space"));
    d.globe.set(startsDictation);
    // Notifications are queued, so the counters prove nothing until the queue has been drained.
    queue.drain();
    EXPECT_EQ(engineStatusChanges + shortcutChanges + globeChanges, 0);

    // Only one part of each value differs from what is stored: the flag of the globe check, and
    // the key name of the shortcut, whose key code and modifiers stay the same. Each must still
    // count as a change.
    d.globe.set(GlobeKeyCheck{Action::startDictation, false});
    d.shortcut.set(DictationShortcut(49, EventFlags::control, "Space bar"));
    queue.drain();
    EXPECT_EQ(globeChanges, 1);
    EXPECT_EQ(shortcutChanges, 1) << "the key name is part of a shortcut's equality";
    EXPECT_EQ(engineStatusChanges, 0);
}

TEST(SettingsDiagnostics, TheInputLineNamesTheHealthAndTheKey) {
    struct Case {
        HotkeyHealth health;
        std::optional<DictationShortcut> shortcut;
        std::string line;
    };
    // Modifiers are shown by their desktop names, so control and option with D reads Ctrl+Alt+D.
    // Without a shortcut of its own the line names F13.
    const DictationShortcut controlOptionD(2, EventFlags::control | EventFlags::option, "D");
    const std::vector<Case> cases = {
        {HotkeyHealth::listening, std::nullopt, "Dictation input: active · F13"},
        {HotkeyHealth::recovering, std::nullopt, "Dictation input: recovering · F13"},
        {HotkeyHealth::secureInputOn, std::nullopt, "Dictation input: secure input on · F13"},
        {HotkeyHealth::listening, controlOptionD, "Dictation input: active · Ctrl+Alt+D"},
        {HotkeyHealth::off, controlOptionD, "Dictation input: off · Ctrl+Alt+D"},
    };
    for (const auto& c : cases) {
        SettingsDiagnostics d;
        d.hotkeyHealth.set(c.health);
        d.shortcut.set(c.shortcut);
        EXPECT_EQ(d.inputStatusText(), c.line);
    }
}

TEST(SettingsDiagnostics, ASummaryReadUnderTrackingIsCalledBackWhenItsFieldsChange) {
    ManualExecutor queue;
    SettingsDiagnostics d;
    int callbacks = 0;
    // The first function reads the summary and so registers the fields it looked at; the second is
    // queued when one of them changes. On a fresh record the microphone rule decides the summary,
    // so the microphone status is certain to be among the fields read.
    auto tracking = withObservationTracking([&] { (void)d.summary(); }, [&] { ++callbacks; }, queue);
    d.microphoneStatus.set(MicrophoneAuthorization::authorized);
    queue.drain();
    EXPECT_EQ(callbacks, 1);
}

}  // namespace
}  // namespace quillbox
