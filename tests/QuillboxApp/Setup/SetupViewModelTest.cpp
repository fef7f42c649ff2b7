/*
 * Checks what SetupViewModel makes of a model's state: the setup step to show, with its message,
 * control, caption and keyboard behaviour. Two helpers carry the tables of cases: each row
 * arranges a new world of settable sources, and expectScreens derives a screen from it and
 * compares the fields. Rows for a later step first satisfy the earlier ones, through calls such as
 * permissionsMet, loadEngine or allMet, because an unmet earlier step would be shown instead. The
 * ready step and the per-step texts have tests of their own, and the last test changes a source
 * under observation tracking to see that the change is reported.
 */
#include "QuillboxApp/Setup/SetupViewModel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "SetupWorld.hpp"

namespace quillbox {
namespace {

using Kind = SetupControl::Kind;

// The order of the members matters: world is built with a reference to main, so main has to be
// declared first, and it is then destroyed last. The lambda holds this object's address, so the
// object must stay where it was built.
struct ViewModelWorld {
    ManualExecutor main;
    test::SetupWorld world{main, [this] { main.drain(); }};
    // Reads the model again on each call, so a test can change a source and call this once more to
    // see the effect.
    SetupScreen screen() { return SetupViewModel::screen(SetupInputs::of(*world.model)); }
};

// One row of a table. The rows are filled by position, so a new field or another order here means
// changing each table. The arrange function sees a world nobody has touched yet.
struct ScreenCase {
    const char* name;
    std::function<void(test::SetupWorld&)> arrange;
    SetupStep step;
    std::string message;
    SetupControl control;
    std::optional<std::string> caption;
};

// Expected for the denied status. It is shared by two tests, the second of which appends an
// install hint that brings its own leading space, so this text ends without one.
const std::string notAllowed =
    "Microphone access is not allowed. Make sure your sound server (PulseAudio or PipeWire) runs and lets Quillbox "
    "record, choose and unmute an input in your sound settings, then return here.";
// Expected for the restricted status, which on this platform is shown as a sound server that does
// not answer.
const std::string noSoundServer =
    "No sound server answers. Start PulseAudio, or PipeWire with pipewire-pulse, then return here.";
// Expected when the status is authorized but the input device is missing.
const std::string noInput =
    "Your sound server has no input device to record from. Connect a microphone, or turn on an input in your sound "
    "settings, then return here.";

// Besides the row's own values this requires what the unfinished steps have in common: no note,
// and a "Set up later" button. A row for the ready step would therefore fail here.
void expectScreens(const std::vector<ScreenCase>& cases) {
    for (const auto& c : cases) {
        // The EXPECT checks carry on after a mismatch, so one run can report several rows; the
        // trace says which row each failure belongs to.
        SCOPED_TRACE(c.name);
        // A new world for each row keeps one row's settings from reaching the next.
        ViewModelWorld w;
        c.arrange(w.world);
        const SetupScreen shown = w.screen();
        EXPECT_EQ(shown.step, c.step);
        EXPECT_EQ(shown.message, c.message);
        EXPECT_EQ(shown.control, c.control);
        EXPECT_EQ(shown.caption, c.caption);
        EXPECT_EQ(shown.note, std::nullopt);
        EXPECT_EQ(shown.leave, (SetupLeave{"Set up later", false}));
        // Compares with the dots function itself, so this ties the screen to the step but does not
        // spell out the pattern; the ready test does that for its step.
        EXPECT_EQ(shown.dots, dots(c.step));
        // Return presses the step's button; nothing while a spinner turns.
        EXPECT_EQ(shown.returnKey, c.control.kind == Kind::button ? std::optional(c.control.command) : std::nullopt);
    }
}

// Preparation comes into play once access is authorized: with nothing more set the step offers
// "Prepare microphone", while preparing it shows a spinner, and after an error it shows the
// error's text.
TEST(SetupViewModel, MicrophoneStepByItsState) {
    // The buttons of this table share one identifier and one command; just the title tells the
    // states apart.
    const auto button = [](const char* title) {
        return SetupControl::button(title, "setup-microphone", SetupCommand::microphone);
    };
    // The value is captured by copy because the returned function runs later, inside
    // expectScreens, when the parameter is gone.
    const auto status = [](MicrophoneAuthorization value) {
        return [value](test::SetupWorld& w) { w.diagnostics.microphoneStatus.set(value); };
    };
    // The cast to 9 gives a status that is none of the named ones used here, to check that an
    // unexpected value still yields a message and a button.
    expectScreens({
        {"not determined", status(MicrophoneAuthorization::notDetermined), SetupStep::microphone,
         "Allow microphone access so Quillbox can hear you while you dictate. Audio stays on this computer.",
         button("Allow microphone…"), "Step 1 of 4"},
        {"denied", status(MicrophoneAuthorization::denied), SetupStep::microphone, notAllowed,
         button("Microphone Settings…"), "Step 1 of 4"},
        {"restricted", status(MicrophoneAuthorization::restricted), SetupStep::microphone, noSoundServer,
         button("Microphone Settings…"), "Step 1 of 4"},
        {"authorized, not prepared yet", status(MicrophoneAuthorization::authorized), SetupStep::microphone,
         "Access allowed. Prepare your microphone to continue.", button("Prepare microphone"), "Step 1 of 4"},
        {"authorized, preparing",
         [](test::SetupWorld& w) {
             w.diagnostics.microphoneStatus.set(MicrophoneAuthorization::authorized);
             // Without this line the row would equal the one above it and show the button instead
             // of the spinner.
             w.preparation.isPreparing.set(true);
         },
         SetupStep::microphone, "Preparing your microphone…", SetupControl::spinner(), "Step 1 of 4"},
        {"authorized, the preparation failed",
         [](test::SetupWorld& w) {
             w.diagnostics.microphoneStatus.set(MicrophoneAuthorization::authorized);
             // The error's text replaces the usual message, and the button stays the same, so the
             // preparation can be started again.
             w.preparation.error.set(MicrophonePreparation::unfinishedText);
         },
         SetupStep::microphone, MicrophonePreparation::unfinishedText, button("Prepare microphone"), "Step 1 of 4"},
        {"an unknown status",
         [](test::SetupWorld& w) { w.diagnostics.microphoneStatus.set(static_cast<MicrophoneAuthorization>(9)); },
         SetupStep::microphone, "Check that your sound server runs and your input is unmuted in your sound settings.", button("Microphone Settings…"),
         "Step 1 of 4"},
        // A prepared input that went away: the step waits for a device.
        {"authorized and prepared, no input device",
         [](test::SetupWorld& w) {
             // Takes the world past the microphone step first. Losing the device afterwards must
             // bring step 1 back, even though access and preparation were already in order.
             w.permissionsMet();
             w.loadEngine(false);
             w.diagnostics.inputDeviceMissing.set(true);
         },
         SetupStep::microphone, noInput, button("Microphone Settings…"), "Step 1 of 4"},
    });
}

// Where the step's button would open sound settings that are not
// installed, there is no button and the message says what to install; the
// buttons that open nothing stay.
TEST(SetupViewModel, WithoutSoundSettingsTheMicrophoneStepSaysWhatToInstall) {
    // Starts with a space because it is appended directly to a complete sentence.
    const std::string install =
        " No sound settings are installed: install pavucontrol (PulseAudio Volume Control) to choose and unmute the "
        "microphone.";
    // Wraps another arrangement, which must not be empty: calling an empty std::function throws.
    const auto without = [](std::function<void(test::SetupWorld&)> more) {
        return [more](test::SetupWorld& w) {
            w.diagnostics.soundSettingsInstalled.set(false);
            more(w);
        };
    };
    const auto status = [](MicrophoneAuthorization value) {
        return [value](test::SetupWorld& w) { w.diagnostics.microphoneStatus.set(value); };
    };
    // Where a row gives {} for the control, no button is expected, and expectScreens then also
    // requires that Return does nothing.
    expectScreens({
        {"denied", without(status(MicrophoneAuthorization::denied)), SetupStep::microphone, notAllowed + install, {},
         "Step 1 of 4"},
        {"no sound server", without(status(MicrophoneAuthorization::restricted)), SetupStep::microphone,
         noSoundServer + install, {}, "Step 1 of 4"},
        {"no input device",
         without([](test::SetupWorld& w) {
             w.diagnostics.microphoneStatus.set(MicrophoneAuthorization::authorized);
             // This alone separates the row from the next one, so a missing device outranks the
             // prompt to prepare the microphone.
             w.diagnostics.inputDeviceMissing.set(true);
         }),
         SetupStep::microphone, noInput + install, {}, "Step 1 of 4"},
        {"authorized, not prepared yet", without(status(MicrophoneAuthorization::authorized)), SetupStep::microphone,
         "Access allowed. Prepare your microphone to continue.",
         SetupControl::button("Prepare microphone", "setup-microphone", SetupCommand::microphone), "Step 1 of 4"},
    });
}

// Goes through steps 2 to 4. Each row meets the steps before its own and leaves one condition
// open, or several where the row is about which of them comes first.
TEST(SetupViewModel, AccessibilitySpeechAndShortcutSteps) {
    const std::string speechSuffix = "\nInstalled with Quillbox. Recognition runs on this computer.";
    // The row for a missing F13 while listening goes without this suffix, since its button leads
    // straight to choosing a key.
    const std::string shortcutSuffix = "\nCheck your shortcut in Input settings to continue.";
    const auto inputSettings =
        SetupControl::button("Input settings…", "setup-input-settings", SetupCommand::inputSettings);
    // The health is set after allMet so that it has the last word. The further arrangement is
    // optional, hence the test before the call.
    const auto withInput = [](HotkeyHealth health, std::function<void(test::SetupWorld&)> more = {}) {
        return [health, more](test::SetupWorld& w) {
            w.allMet();
            w.diagnostics.hotkeyHealth.set(health);
            if (more) more(w);
        };
    };
    // The shortcut rows fix an order of precedence: a health other than listening is reported
    // first. With the input off, a missing F13 goes unmentioned; once listening, the same missing
    // key decides both message and button.
    expectScreens({
        {"accessibility missing",
         [](test::SetupWorld& w) {
             w.permissionsMet();
             // Withdraws one permission after granting them, so the microphone step stays complete
             // and step 2 is the first one open.
             w.diagnostics.accessibilityGranted.set(false);
         },
         SetupStep::accessibility,
         "Accessibility lets your shortcut work and puts text into your chosen app. Turn on assistive technologies "
         "in your desktop’s accessibility settings, with the at-spi2-core accessibility bus installed, then return "
         "here.",
         SetupControl::button("Open Desktop Settings…", "setup-accessibility", SetupCommand::accessibility),
         "Step 2 of 4 · Checking every second"},
        {"speech model loading", [](test::SetupWorld& w) { w.permissionsMet(); }, SetupStep::speech,
         "Loading model…" + speechSuffix, SetupControl::spinner("Preparing speech model"), "Step 3 of 4"},
        {"speech model failed",
         [](test::SetupWorld& w) {
             w.permissionsMet();
             // True makes the engine's load fail, where the row above, with no load at all, stays
             // at "Loading model…".
             w.loadEngine(true);
         },
         SetupStep::speech, "Engine failed: model files missing" + speechSuffix,
         SetupControl::button("Retry model", "setup-retry-model", SetupCommand::retrySpeech), "Step 3 of 4"},
        {"input off", withInput(HotkeyHealth::off), SetupStep::shortcut,
         "Dictation input: off · F13" + shortcutSuffix, inputSettings, "Step 4 of 4"},
        {"input recovering with a shortcut",
         withInput(HotkeyHealth::recovering,
                   [](test::SetupWorld& w) { w.diagnostics.shortcut.set(DictationShortcut(2, EventFlags::control, "D")); }),
         SetupStep::shortcut, "Dictation input: recovering · Ctrl+D" + shortcutSuffix, inputSettings, "Step 4 of 4"},
        {"secure input on, a Globe conflict too",
         withInput(HotkeyHealth::secureInputOn,
                   [](test::SetupWorld& w) {
                       // Set although the expected message does not mention it: secure input has
                       // to win over the conflict.
                       w.diagnostics.globe.set(GlobeKeyCheck{GlobeKeyCheck::Action::startDictation, true});
                   }),
         SetupStep::shortcut, "Leave the password or other secure field to use dictation." + shortcutSuffix,
         inputSettings, "Step 4 of 4"},
        {"a Globe conflict while listening",
         withInput(HotkeyHealth::listening,
                   [](test::SetupWorld& w) {
                       // The same conflict as in the row above, now with a listening input, so it
                       // surfaces in the message.
                       w.diagnostics.globe.set(GlobeKeyCheck{GlobeKeyCheck::Action::startDictation, true});
                   }),
         SetupStep::shortcut,
         "F13 also starts a desktop action. Choose F13 remapping or another shortcut in Input settings." + shortcutSuffix,
         inputSettings, "Step 4 of 4"},
        {"no F13 on the keyboard while listening",
         withInput(HotkeyHealth::listening, [](test::SetupWorld& w) { w.diagnostics.dictationKeyMissing.set(true); }),
         SetupStep::shortcut,
         "This keyboard has no F13, the key Quillbox listens for. Press Choose a key, then the key or chord you want "
         "to hold while you talk.",
         SetupControl::button("Choose a key…", "setup-choose-key", SetupCommand::chooseShortcut), "Step 4 of 4"},
        {"no F13 and the input off: the listener first",
         withInput(HotkeyHealth::off, [](test::SetupWorld& w) { w.diagnostics.dictationKeyMissing.set(true); }),
         SetupStep::shortcut, "Dictation input: off · F13" + shortcutSuffix, inputSettings, "Step 4 of 4"},
    });
}

// Checked field by field because the note, the leave button and the Return key differ here from
// what expectScreens requires.
TEST(SetupViewModel, TheReadyStep) {
    ViewModelWorld w;
    w.world.allMet();
    const SetupScreen shown = w.screen();
    EXPECT_EQ(shown.step, SetupStep::ready);
    EXPECT_EQ(shown.title, "You’re ready to talk.");
    EXPECT_EQ(shown.message, "Click a text field, hold F13 and speak, then release to paste.");
    EXPECT_EQ(shown.control.kind, Kind::none);
    EXPECT_EQ(shown.caption, std::nullopt);
    EXPECT_EQ(shown.note, "Change your shortcut or recording behavior in Settings. Fast and Thorough are not "
                          "available on Linux; takes use Basic.");
    EXPECT_EQ(shown.leave, (SetupLeave{"Done", true}));
    // There is no button in this step, so Return takes the command that finishes setup.
    EXPECT_EQ(shown.returnKey, SetupCommand::done);
    EXPECT_EQ(shown.dots, (std::array{SetupDot::done, SetupDot::done, SetupDot::done, SetupDot::done}));
    // Ink marks the current step in the progress line, and a finished setup has none. A failure
    // prints the text of the offending run.
    for (const auto& run : shown.progress) EXPECT_NE(run.ink, SetupInk::ink) << run.text;
    EXPECT_EQ(shown.progressLabel, "Setup complete");
}

// Calls the view model's functions directly with a step, so no world is needed.
TEST(SetupViewModel, TitlesCaptionsAndTheProgressLine) {
    struct Case {
        SetupStep step;
        const char* title;
        std::optional<std::string> caption;
        // The text of the runs drawn in ink, joined; empty for the ready step.
        const char* highlighted;
        const char* label;
    };
    const std::vector<Case> cases = {
        {SetupStep::microphone, "Let’s hear you.", "Step 1 of 4", "MICROPHONE", "Step 1 of 4, Microphone"},
        {SetupStep::accessibility, "Put your words to work.", "Step 2 of 4 · Checking every second",
         "ACCESSIBILITY", "Step 2 of 4, Accessibility"},
        {SetupStep::speech, "Keep recognition on this computer.", "Step 3 of 4", "SPEECH", "Step 3 of 4, Speech"},
        {SetupStep::shortcut, "Check your shortcut.", "Step 4 of 4", "SHORTCUT", "Step 4 of 4, Shortcut"},
        {SetupStep::ready, "You’re ready to talk.", std::nullopt, "", "Setup complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SetupViewModel::title(c.step), c.title);
        EXPECT_EQ(SetupViewModel::stepCaption(c.step), c.caption);
        EXPECT_EQ(SetupViewModel::progressLabel(c.step), c.label);
        const auto runs = SetupViewModel::progressLine(c.step);
        std::string joined;
        std::string highlighted;
        for (const auto& run : runs) {
            joined += run.text;
            // Joining the ink runs also catches a second highlight: for the speech step, an inked
            // shortcut as well would give "SPEECHSHORTCUT" and fail.
            if (run.ink == SetupInk::ink) highlighted += run.text;
            // Comparing the two conditions checks both directions: a separator in another colour
            // fails, and so does a word in the rule colour.
            EXPECT_EQ(run.ink == SetupInk::rule, run.text == " · ") << "separators, and only they, in the rule colour";
        }
        EXPECT_EQ(joined, "MICROPHONE · ACCESSIBILITY · SPEECH · SHORTCUT");
        EXPECT_EQ(highlighted, c.highlighted);
    }
}

TEST(SetupViewModel, TheInputsFollowTheLiveSources) {
    ViewModelWorld w;
    std::optional<SetupStep> shown;
    int callbacks = 0;
    // The whole screen is computed inside the tracked function, so the sources it reads on the way
    // are the ones being watched.
    auto tracking = withObservationTracking([&] { shown = SetupViewModel::screen(SetupInputs::of(*w.world.model)).step; },
                                            [&] { ++callbacks; }, w.main);
    w.world.preparation.isPreparing.set(true);
    // The change callback is given this executor, so it is drained before the count is read.
    w.main.drain();
    EXPECT_EQ(callbacks, 1) << "the preparation's progress is read through observation";
    // The count shows that a change was reported; a newly derived screen shows that the new value
    // arrived too.
    EXPECT_EQ(w.screen().control, SetupControl::spinner());
}

}  // namespace
}  // namespace quillbox
