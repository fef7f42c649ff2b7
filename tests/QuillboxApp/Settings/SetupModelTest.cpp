/*
 * Checks how the setup model reduces the diagnostics, the microphone preparation and the engine's
 * state to a single setup step, and how the how-to text is put together. The step tests build a
 * `FirstRun`, bring its conditions to met with `allMet()`, then break some of them and read
 * `readiness()` again. The engine works through a queue the tests drain by hand, so they decide
 * when its state moves on. The text tests compare whole sentences, so a change of wording in the
 * app has to be made here as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/HowToText.hpp"
#include "QuillboxApp/Settings/SetupModel.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/InstantEngine.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

// `failed` means the engine's factory throws; `loading` means the engine is never started, so it
// stays in its first state.
enum class Speech { ready, failed, loading };

// The setup model over a real engine host on a hand-drained main queue.
struct FirstRun {
    LogCapture log;  // keeps the engine's lines out of the output
    ManualExecutor main;
    SettingsDiagnostics diagnostics;
    MicrophonePreparation preparation;
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    // Read by the factory when it makes a transcriber, so it has to be set before `start()`.
    // Clearing it and loading again turns a failure into a success.
    bool engineFails = false;
    std::shared_ptr<EngineHost> engine = EngineHost::create(
        EngineHost::defaultEngineID,
        [this](const std::string&) -> std::shared_ptr<Transcriber> {
            // This text ends up as the message of the failed state, which the readiness passes on.
            if (engineFails) throw std::runtime_error("model files missing");
            return std::make_shared<test::InstantEngine>(EngineHost::defaultEngineID, "Instant");
        },
        main);
    // Declared after the objects it is handed by reference, so it is built after them and
    // destroyed before them.
    SetupModel model{diagnostics, *engine, preparation, defaults};

    void loadEngine(bool fails) {
        // The flag comes before `start()`, and the drain comes last so that the outcome has
        // reached the engine's state when this returns. Calling it a second time reloads the
        // engine.
        engineFails = fails;
        engine->start();
        main.drain();
    }
    // Every condition of the ready step holds but the speech model's, which
    // is `speech`.
    void allMet(Speech speech = Speech::ready) {
        diagnostics.microphoneStatus.set(MicrophoneAuthorization::authorized);
        diagnostics.accessibilityGranted.set(true);
        diagnostics.hotkeyHealth.set(HotkeyHealth::listening);
        preparation.isPrepared.set(true);
        // For `loading` nothing is started, because an engine that has not been started already
        // reports that it is loading.
        if (speech != Speech::loading) loadEngine(speech == Speech::failed);
    }
};

// Blocks the shortcut step only for the default key without the remap: with a custom shortcut or
// the remap on, the same value leaves the setup ready.
const GlobeKeyCheck globeStartsDictation{GlobeKeyCheck::Action::startDictation, true};
// Stands for any custom shortcut and is shown to the user as "Ctrl+D", the modifier before the
// key's label.
const DictationShortcut controlD(2, EventFlags::control, "D");

TEST(SetupModel, TheStepIsTheFirstUnmetCondition) {
    struct Case {
        const char* name;
        std::function<void(FirstRun&)> arrange;
        SetupStep step;
        Speech speech = Speech::ready;
    };
    // The order is microphone, accessibility, speech, shortcut. Cases with two faults pin it down:
    // with the microphone undetermined and accessibility missing the step is the microphone, and
    // with the model failed and the input off it is speech.
    const std::vector<Case> cases = {
        {"all met", [](FirstRun&) {}, SetupStep::ready},
        {"microphone authorized, input not prepared", [](FirstRun& s) { s.preparation.isPrepared.set(false); },
         SetupStep::microphone},
        {"microphone denied, later steps met",
         [](FirstRun& s) { s.diagnostics.microphoneStatus.set(MicrophoneAuthorization::denied); },
         SetupStep::microphone},
        {"microphone authorized and prepared, no input device",
         [](FirstRun& s) { s.diagnostics.inputDeviceMissing.set(true); }, SetupStep::microphone},
        {"microphone not determined, accessibility missing too",
         [](FirstRun& s) {
             s.diagnostics.microphoneStatus.set(MicrophoneAuthorization::notDetermined);
             s.diagnostics.accessibilityGranted.set(false);
         },
         SetupStep::microphone},
        {"accessibility missing", [](FirstRun& s) { s.diagnostics.accessibilityGranted.set(false); },
         SetupStep::accessibility},
        {"speech model loading", [](FirstRun&) {}, SetupStep::speech, Speech::loading},
        {"speech model failed, listener healthy", [](FirstRun&) {}, SetupStep::speech, Speech::failed},
        {"speech model failed, input off too",
         [](FirstRun& s) { s.diagnostics.hotkeyHealth.set(HotkeyHealth::off); }, SetupStep::speech, Speech::failed},
        {"input off", [](FirstRun& s) { s.diagnostics.hotkeyHealth.set(HotkeyHealth::off); }, SetupStep::shortcut},
        {"input recovering", [](FirstRun& s) { s.diagnostics.hotkeyHealth.set(HotkeyHealth::recovering); },
         SetupStep::shortcut},
        {"secure input on", [](FirstRun& s) { s.diagnostics.hotkeyHealth.set(HotkeyHealth::secureInputOn); },
         SetupStep::shortcut},
        {"globe conflict with the default key", [](FirstRun& s) { s.diagnostics.globe.set(globeStartsDictation); },
         SetupStep::shortcut},
        {"globe conflict with a custom shortcut",
         [](FirstRun& s) {
             s.diagnostics.globe.set(globeStartsDictation);
             // The globe key matters only to the default key, so a custom shortcut makes the
             // conflict irrelevant.
             s.diagnostics.shortcut.set(controlD);
         },
         SetupStep::ready},
        {"globe conflict with the remap on",
         [](FirstRun& s) {
             s.diagnostics.globe.set(globeStartsDictation);
             s.diagnostics.remapChecked.set(true);
         },
         SetupStep::ready},
        {"globe not checked yet", [](FirstRun& s) { s.diagnostics.globe.set(std::nullopt); }, SetupStep::ready},
        {"no F13 on the keyboard", [](FirstRun& s) { s.diagnostics.dictationKeyMissing.set(true); },
         SetupStep::shortcut},
        {"no F13, the remap on", [](FirstRun& s) {
             // The remap settles a globe conflict, as shown above, but not a missing F13, so the
             // step stays at the shortcut.
             s.diagnostics.dictationKeyMissing.set(true);
             s.diagnostics.remapChecked.set(true);
         },
         SetupStep::shortcut},
        {"no F13 with a custom shortcut",
         [](FirstRun& s) {
             s.diagnostics.dictationKeyMissing.set(true);
             // With a shortcut of the user's own, the missing F13 is no obstacle.
             s.diagnostics.shortcut.set(controlD);
         },
         SetupStep::ready},
        {"globe without an fn key",
         [](FirstRun& s) { s.diagnostics.globe.set(GlobeKeyCheck{GlobeKeyCheck::Action::showEmoji, false}); },
         SetupStep::ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no value set by one case reaches the next.
        FirstRun s;
        // Has to run before `arrange`, since it sets many of the same fields: the other way round
        // it would put a withdrawn accessibility grant back to true.
        s.allMet(c.speech);
        c.arrange(s);
        EXPECT_EQ(s.model.readiness().step(), c.step);
    }
}

TEST(SetupModel, TheReadinessCopiesTheEngineStateWithItsMessage) {
    FirstRun s;
    // Nothing has been started or granted yet: the speech model counts as loading, but the step is
    // the microphone, which comes earlier.
    EXPECT_TRUE(s.model.readiness().speech.isLoading());
    EXPECT_EQ(s.model.readiness().step(), SetupStep::microphone);
    s.loadEngine(true);
    EXPECT_EQ(s.model.readiness().speech, EngineState::failed("model files missing"));
}

TEST(SetupModel, AnEvaluationReadingTheReadinessIsCalledBackWhenASourceChanges) {
    struct Case {
        const char* name;
        Speech speech;
        std::function<void(FirstRun&)> change;
    };
    // Every change has to move the step, or the last check fails. The cases that start out ready
    // fall back to an earlier step, and the reload goes from speech up to ready.
    const std::vector<Case> cases = {
        {"accessibility withdrawn", Speech::ready, [](FirstRun& s) { s.diagnostics.accessibilityGranted.set(false); }},
        {"microphone denied", Speech::ready,
         [](FirstRun& s) { s.diagnostics.microphoneStatus.set(MicrophoneAuthorization::denied); }},
        {"input device gone", Speech::ready, [](FirstRun& s) { s.diagnostics.inputDeviceMissing.set(true); }},
        {"listener stopped", Speech::ready, [](FirstRun& s) { s.diagnostics.hotkeyHealth.set(HotkeyHealth::off); }},
        {"globe found", Speech::ready, [](FirstRun& s) { s.diagnostics.globe.set(globeStartsDictation); }},
        {"preparation invalidated", Speech::ready, [](FirstRun& s) { s.preparation.invalidate(); }},
        {"engine loaded after a failure", Speech::failed, [](FirstRun& s) { s.loadEngine(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstRun s;
        // Done before the tracking begins, so that setting up the conditions is not counted as a
        // change.
        s.allMet(c.speech);
        std::optional<SetupStep> shown;
        int callbacks = 0;
        // The first function evaluates the step and the sources it reads are noted; the second is
        // called through `s.main` when one of them changes. A source that `readiness()` does not
        // read in a tracked way would leave `callbacks` at 0.
        auto tracking = withObservationTracking([&] { shown = s.model.readiness().step(); }, [&] { ++callbacks; },
                                                s.main);
        c.change(s);
        // The callback waits on this queue, so the count means something only after the drain.
        s.main.drain();
        // Exactly one call per tracking, also for the engine reload, during which the state may
        // change more than once.
        EXPECT_EQ(callbacks, 1);
        EXPECT_NE(s.model.readiness().step(), shown) << "the step follows the live state";
    }
}

TEST(SetupModel, DotsAndStepNumbers) {
    using enum SetupDot;
    // The dots before the current step are done, its own is active and the later ones are pending.
    // `ready` has no dot of its own, so there all four are done.
    const std::vector<std::pair<SetupStep, std::array<SetupDot, 4>>> cases = {
        {SetupStep::microphone, {active, pending, pending, pending}},
        {SetupStep::accessibility, {done, active, pending, pending}},
        {SetupStep::speech, {done, done, active, pending}},
        {SetupStep::shortcut, {done, done, done, active}},
        {SetupStep::ready, {done, done, done, done}},
    };
    for (const auto& [step, shown] : cases) {
        EXPECT_EQ(dots(step), shown) << static_cast<int>(step);
        // Each step must survive the way to its number and back.
        EXPECT_EQ(setupStepFromRawValue(static_cast<int>(step)), step);
    }
    // Numbers that belong to no step give nullopt, not an invalid enum value.
    EXPECT_EQ(setupStepFromRawValue(0), std::nullopt);
    EXPECT_EQ(setupStepFromRawValue(6), std::nullopt);
}

TEST(SetupModel, TheInstructionsAreTheHowToTextsSecondParagraph) {
    // Only a blank line separates paragraphs, so "First.\nStill first." is a single one and gets
    // the fallback sentence, just like the empty text. A third paragraph is ignored.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"One paragraph only.", "Click a text field in another app, then use your dictation shortcut."},
        {"", "Click a text field in another app, then use your dictation shortcut."},
        {"First.\nStill first.", "Click a text field in another app, then use your dictation shortcut."},
        {"First.\n\nSecond.", "Second."},
        {"First.\n\nSecond.\n\nThird.", "Second."},
    };
    for (const auto& [usage, instructions] : cases) EXPECT_EQ(SetupModel::instructionsFrom(usage), instructions);

    FirstRun s;
    // With nothing saved, the text is for F13 in hold mode.
    EXPECT_EQ(s.model.instructions.get(), "Click a text field, hold F13 and speak, then release to paste.");
    // Goes into the same preferences object the model was given, so `refreshInstructions()` can
    // build the text from the new shortcut.
    DictationShortcut::save(controlD, *s.defaults);
    s.defaults->set(prefs::keys::recordingMode, "Toggle");
    s.model.refreshInstructions();
    EXPECT_EQ(s.model.instructions.get(), "Click a text field, hold Ctrl+D and speak, then release to paste.")
        << "only \"toggle\" exactly is the toggle mode";

    // A queue of its own, so that draining it runs only this watcher's notifications.
    ManualExecutor queue;
    int notified = 0;
    auto watch = s.model.instructions.onChange(queue, [&] { ++notified; });
    s.defaults->set(prefs::keys::recordingMode, "toggle");
    s.model.refreshInstructions();
    // The second refresh produces the same text, so it must not add a notification.
    s.model.refreshInstructions();
    queue.drain();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(s.model.instructions.get(),
              "Click a text field, press Ctrl+D to start, speak, then press it again to stop and paste.");
}

TEST(HowToText, TheHowToTextNamesTheKeyAndFitsTheMode) {
    // `intro` and `closing` are the same for every shortcut and mode; only the two paragraphs
    // between them vary.
    const std::string intro =
        "Choose and unmute your microphone in your sound settings (Sound in GNOME Settings, or Input Devices in "
        "PulseAudio Volume Control). Turn on assistive technologies in your desktop\u2019s accessibility settings "
        "(Accessibility in GNOME Settings, or \u201cEnable assistive technologies\u201d in Xfce\u2019s Accessibility "
        "settings).";
    const std::string closing =
        "Speech is transcribed on this computer by the speech model installed with Quillbox. Text history stays on this "
        "computer. Audio cleanup at launch removes recordings older than 90 days, then the oldest until the archive "
        "fits within 2 GB.";
    struct Case {
        const char* name;
        // Nullopt is the default key, which the text calls F13.
        std::optional<DictationShortcut> shortcut;
        RecordingMode mode;
        std::string talk;
        std::string handsFree;
    };
    // Three shortcuts bend the usual wording. Caps Lock gets the press-twice sentence even in hold
    // mode, because it works as a toggle. A shortcut on Space loses the "+Space" way to go
    // hands-free, since that key is already part of it. A shortcut on Esc cannot offer Esc for
    // cancelling, so the text points to the menu command instead.
    const std::vector<Case> cases = {
        {"Fn, hold", std::nullopt, RecordingMode::hold,
         "Click a text field, hold F13 and speak, then release to paste.",
         "For hands-free dictation, double-tap F13 or press F13+Space. Tap F13 to stop. Press Esc to cancel; Undo stays "
         "available for 5 seconds."},
        {"Fn, toggle", std::nullopt, RecordingMode::toggle,
         "Click a text field, press F13 to start, speak, then press it again to stop and paste.",
         "Recording stays on after you release the shortcut. Press Esc to cancel; Undo stays available for 5 "
         "seconds."},
        {"a shortcut, hold", controlD, RecordingMode::hold,
         "Click a text field, hold Ctrl+D and speak, then release to paste.",
         "For hands-free dictation, double-tap Ctrl+D or press Ctrl+D+Space. Tap Ctrl+D to stop. Press Esc to cancel; Undo "
         "stays available for 5 seconds."},
        {"Caps Lock, hold", DictationShortcut(57, 0, "Caps Lock"), RecordingMode::hold,
         "Click a text field, press Caps Lock to start, speak, then press it again to stop and paste.",
         "Caps Lock uses a toggle, not a hold. Its system Caps Lock state may also change. Press Esc to cancel; "
         "Undo stays available for 5 seconds."},
        {"Space", DictationShortcut(49, EventFlags::option, "Space"), RecordingMode::hold,
         "Click a text field, hold Alt+Space and speak, then release to paste.",
         "For hands-free dictation, double-tap Alt+Space. Tap Alt+Space to stop. Press Esc to cancel; Undo stays "
         "available for 5 seconds."},
        {"Esc, toggle", DictationShortcut(53, EventFlags::shift, "Esc"), RecordingMode::toggle,
         "Click a text field, press Shift+Esc to start, speak, then press it again to stop and paste.",
         "Recording stays on after you release the shortcut. Use Cancel Dictation in the menu to cancel hands-free "
         "recording; Undo stays available for 5 seconds."},
    };
    for (const auto& c : cases) {
        // `talk` has to stay the second paragraph, since `SetupModel::instructionsFrom()` picks
        // the setup window's instructions by that position.
        EXPECT_EQ(HowToText::usageText(c.shortcut, c.mode),
                  intro + "\n\n" + c.talk + "\n\n" + c.handsFree + "\n\n" + closing)
            << c.name;
    }
}

}  // namespace
}  // namespace quillbox
