/*
 * Turns one snapshot of the setup state into the screen the widgets draw. SetupInputs::of reads
 * the model and its sources up front, and screen() then derives the text, control, Return key and
 * progress line from that copy without touching the model again. message() and control() each
 * switch on the step that the readiness reports and test the same conditions, so a change to a
 * condition in one usually belongs in the other too. The remaining functions need the step alone.
 */
#include "QuillboxApp/Setup/SetupViewModel.hpp"

#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"
#include "QuillboxApp/Setup/SetupTexts.hpp"

namespace quillbox {

namespace {

namespace T = SetupTexts;
namespace Id = SetupTexts::Identifiers;

// Makes a std::string from a text constant: the results are stored in the screen and joined with
// +, which needs a string on its left.
std::string owned(std::string_view view) { return std::string(view); }

// Zero-based index of a numbered step, so step 2 gives 1. Callers rule out the ready step before
// using the result as an index into the four progress names.
int position(SetupStep step) { return static_cast<int>(step) - 1; }

// For an authorized microphone the order of the checks is the order of importance: a missing
// device hides a running preparation, and a running preparation hides the failure of the last one.
// The plain "allowed" text is left for when none of these holds.
std::string microphoneStateMessage(const SetupInputs& inputs) {
    switch (inputs.readiness.microphone) {
    case MicrophoneAuthorization::restricted: return owned(T::microphoneNoSoundServer);
    case MicrophoneAuthorization::denied: return owned(T::microphoneNotAllowed);
    case MicrophoneAuthorization::authorized:
        if (inputs.readiness.inputDeviceMissing) return owned(T::microphoneNoInput);
        if (inputs.preparing) return owned(T::microphonePreparing);
        if (inputs.preparationError) return *inputs.preparationError;
        return owned(T::microphoneAllowed);
    case MicrophoneAuthorization::notDetermined: return owned(T::microphoneNotDetermined);
    }
    // Reached only by a value that none of the cases names.
    return owned(T::microphoneUnknown);
}

// The step's button would open sound settings that are not installed: the
// step shows no button and says what to install, as the Health page does.
bool soundSettingsMissing(const SetupReadiness& readiness) {
    return readiness.microphoneNeedsSoundSettings() && !readiness.soundSettingsInstalled;
}

// The installation hint is added after the state text instead of replacing it, so the user still
// reads why the microphone is not usable. control() tests the same condition to leave out the
// button.
std::string microphoneMessage(const SetupInputs& inputs) {
    std::string message = microphoneStateMessage(inputs);
    if (soundSettingsMissing(inputs.readiness)) message += " " + owned(SettingsSheetTexts::installSoundSettings);
    return message;
}

// The need for sound settings is tested first and wins over the authorization. Otherwise an
// authorized microphone offers preparation, and the other states offer the request for access.
std::string_view microphoneButton(const SetupReadiness& readiness) {
    if (readiness.microphoneNeedsSoundSettings()) return T::microphoneSettingsButton;
    return readiness.microphone == MicrophoneAuthorization::authorized ? T::prepareMicrophoneButton
                                                                       : T::allowMicrophoneButton;
}

// A known obstacle replaces the general status line, and secure input goes before the globe key
// conflict when both hold. message() adds the suffix to whichever line comes back.
std::string shortcutFirstLine(const SetupInputs& inputs) {
    if (inputs.readiness.input == HotkeyHealth::secureInputOn) return owned(T::secureInputLine);
    if (inputs.readiness.globeConflict) return owned(T::globeConflictLine);
    return inputs.inputStatus;
}

}  // namespace

SetupControl SetupControl::button(std::string_view title, std::string_view identifier, SetupCommand command) {
    return {Kind::button, std::string(title), std::string(identifier), command, {}};
}

// The command is only a filler here: screen() reads it for a control of kind button and for no
// other.
SetupControl SetupControl::spinner(std::string_view label) {
    return {Kind::spinner, {}, {}, SetupCommand::done, std::string(label)};
}

// The reads do not depend on the step. One added further down, in message() or control(), would
// bypass this snapshot and whatever tracks it.
SetupInputs SetupInputs::of(const SetupModel& model) {
    SetupInputs inputs;
    inputs.readiness = model.readiness();
    inputs.preparing = model.microphone().isPreparing.get();
    inputs.preparationError = model.microphone().error.get();
    inputs.engineStatus = model.engine().statusText();
    inputs.inputStatus = model.diagnostics().inputStatusText();
    inputs.instructions = model.instructions.get();
    return inputs;
}

namespace SetupViewModel {

std::string title(SetupStep step) {
    switch (step) {
    case SetupStep::microphone: return owned(T::microphoneTitle);
    case SetupStep::accessibility: return owned(T::accessibilityTitle);
    case SetupStep::speech: return owned(T::speechTitle);
    case SetupStep::shortcut: return owned(T::shortcutTitle);
    case SetupStep::ready: return owned(T::readyTitle);
    }
    return {};
}

std::string message(const SetupInputs& inputs) {
    switch (inputs.readiness.step()) {
    case SetupStep::microphone: return microphoneMessage(inputs);
    case SetupStep::accessibility: return owned(T::accessibilityMessage);
    // The engine's own status line opens the message, so the text follows the engine while the
    // step stays the same.
    case SetupStep::speech: return inputs.engineStatus + owned(T::speechSuffix);
    case SetupStep::shortcut:
        // The key is missing while the listener runs: the step only asks for one.
        if (inputs.readiness.dictationKeyMissing && inputs.readiness.input == HotkeyHealth::listening)
            return owned(T::dictationKeyMissingLine);
        // Also covers a missing key while the listener is not running: the listener's problem is
        // then reported first.
        return shortcutFirstLine(inputs) + owned(T::shortcutSuffix);
    case SetupStep::ready: return inputs.instructions;
    }
    return {};
}

// Chooses the control that goes with message(). An empty result has kind none, which also leaves
// the screen without a Return key.
SetupControl control(const SetupInputs& inputs) {
    switch (inputs.readiness.step()) {
    case SetupStep::microphone:
        // A running preparation is tested first, so the spinner shows even if the sound settings
        // are missing.
        if (inputs.preparing) return SetupControl::spinner();
        if (soundSettingsMissing(inputs.readiness)) return {};
        return SetupControl::button(microphoneButton(inputs.readiness), Id::microphone, SetupCommand::microphone);
    case SetupStep::accessibility:
        return SetupControl::button(T::accessibilityButton, Id::accessibility, SetupCommand::accessibility);
    case SetupStep::speech:
        // Any speech state other than failed counts as work in progress and shows the spinner;
        // only a failure offers the retry.
        if (inputs.readiness.speech.isFailed())
            return SetupControl::button(T::retryModelButton, Id::retryModel, SetupCommand::retrySpeech);
        return SetupControl::spinner(T::preparingSpeechModel);
    case SetupStep::shortcut:
        // The same test as in message(): the line asking for a key and the button for choosing one
        // have to appear together.
        if (inputs.readiness.dictationKeyMissing && inputs.readiness.input == HotkeyHealth::listening)
            return SetupControl::button(T::chooseKeyButton, Id::chooseKey, SetupCommand::chooseShortcut);
        return SetupControl::button(T::inputSettingsButton, Id::inputSettings, SetupCommand::inputSettings);
    case SetupStep::ready: return {};
    }
    return {};
}

// The step's enum value is the printed number, so accessibility, with the value 2, reads "Step 2
// of 4" before its suffix. Renumbering the enum would change this text and the indexes from
// position().
std::optional<std::string> stepCaption(SetupStep step) {
    if (step == SetupStep::ready) return std::nullopt;
    std::string caption = owned(T::stepPrefix) + std::to_string(static_cast<int>(step)) + owned(T::stepOfFour);
    if (step == SetupStep::accessibility) caption += T::checkingSuffix;
    return caption;
}

// Gives seven runs: the names at the even indexes 0 to 6 and the separators between them. On the
// accessibility step position() is 1, so run 2 is the one in ink.
std::vector<SetupRun> progressLine(SetupStep step) {
    std::vector<SetupRun> runs;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) runs.push_back({owned(T::progressSeparator), SetupInk::rule});
        // On the ready step no name is current, so all four keep the plain setup text colour.
        const bool current = step != SetupStep::ready && k == position(step);
        runs.push_back({owned(T::progressNames[k]), current ? SetupInk::ink : SetupInk::setupText});
    }
    return runs;
}

// The ready step returns early because it has no entry among the spoken names that position()
// could index.
std::string progressLabel(SetupStep step) {
    if (step == SetupStep::ready) return owned(T::setupComplete);
    return owned(T::stepPrefix) + std::to_string(static_cast<int>(step)) + owned(T::spokenOfFour) +
           owned(T::progressSpokenNames[position(step)]);
}

SetupScreen screen(const SetupInputs& inputs) {
    SetupScreen shown;
    shown.step = inputs.readiness.step();
    const bool ready = shown.step == SetupStep::ready;
    shown.dots = dots(shown.step);
    shown.title = title(shown.step);
    shown.message = message(inputs);
    shown.control = control(inputs);
    shown.caption = stepCaption(shown.step);
    if (ready) shown.note = owned(T::readyNote);
    // The one flag picks both the title and the primary look, so the two cannot disagree.
    shown.leave = {owned(ready ? T::doneButton : T::laterButton), ready};
    if (ready) {
        shown.returnKey = SetupCommand::done;
    } else if (shown.control.kind == SetupControl::Kind::button) {
        // A step with a spinner or with no control at all leaves returnKey empty, so Return has no
        // command there.
        shown.returnKey = shown.control.command;
    }
    shown.progress = progressLine(shown.step);
    shown.progressLabel = progressLabel(shown.step);
    return shown;
}

}  // namespace SetupViewModel

}  // namespace quillbox
