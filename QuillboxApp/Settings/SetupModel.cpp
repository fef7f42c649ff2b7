/*
 * Turns the state of the microphone, permissions, engine and hotkey into the setup step to show.
 * readiness() takes a snapshot, step() finds its first unmet condition, and dots() draws that step
 * as four marks. The instructions work differently: they are stored text, built in the constructor
 * from the preferences, so a later change of shortcut or recording mode needs another
 * refreshInstructions().
 */
#include "QuillboxApp/Settings/SetupModel.hpp"

#include "QuillboxApp/Settings/HowToText.hpp"
#include "QuillboxApp/Settings/SettingsTexts.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

std::optional<SetupStep> setupStepFromRawValue(int rawValue) {
    if (rawValue < 1 || rawValue > 5) return std::nullopt;
    // The cast holds because the enumerators run from 1 to 5 without a gap; a new step has to move
    // the bound above.
    return static_cast<SetupStep>(rawValue);
}

std::array<SetupDot, 4> dots(SetupStep step) {
    // For speech (3) the position is 2, giving done, done, active, pending; for ready (5) it is 4,
    // which no k reaches, so every dot is done.
    const int position = static_cast<int>(step) - 1;
    std::array<SetupDot, 4> shown{};
    for (int k = 0; k < 4; ++k)
        shown[static_cast<std::size_t>(k)] =
            k < position ? SetupDot::done : (k == position ? SetupDot::active : SetupDot::pending);
    return shown;
}

SetupStep SetupReadiness::step() const {
    if (!MicrophoneAccess::ready(microphone, inputDeviceMissing) || !captureReady) return SetupStep::microphone;
    if (!accessibility) return SetupStep::accessibility;
    if (!speech.isReady()) return SetupStep::speech;
    if (input != HotkeyHealth::listening || globeConflict || dictationKeyMissing) return SetupStep::shortcut;
    return SetupStep::ready;
}

bool SetupReadiness::microphoneNeedsSoundSettings() const {
    switch (microphone) {
    case MicrophoneAuthorization::authorized: return inputDeviceMissing;
    case MicrophoneAuthorization::notDetermined: return false;
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied: break;
    }
    return true;
}

SetupModel::SetupModel(SettingsDiagnostics& diagnostics, EngineHost& engine, MicrophonePreparation& microphone,
                       std::shared_ptr<Preferences> defaults)
    : diagnostics_(diagnostics), engine_(engine), microphone_(microphone), defaults_(std::move(defaults)) {
    // Dereferences defaults_, so the preferences passed in must not be null.
    refreshInstructions();
}

SetupReadiness SetupModel::readiness() const {
    SetupReadiness readiness;
    readiness.microphone = diagnostics_.microphoneStatus.get();
    readiness.inputDeviceMissing = diagnostics_.inputDeviceMissing.get();
    readiness.soundSettingsInstalled = diagnostics_.soundSettingsInstalled.get();
    readiness.accessibility = diagnostics_.accessibilityGranted.get();
    readiness.input = diagnostics_.hotkeyHealth.get();
    readiness.speech = engine_.state();
    readiness.captureReady = microphone_.isPrepared.get();
    readiness.dictationKeyMissing = diagnostics_.needsDictationKey();
    // A chosen shortcut or an active remap rules out the conflict, so the finding is not read then
    // and globeConflict keeps its default of false.
    if (!diagnostics_.shortcut.get() && !diagnostics_.remapChecked.get()) {
        const auto globe = diagnostics_.globe.get();
        readiness.globeConflict = globe && globe->hasConflict();
    }
    return readiness;
}

std::string SetupModel::instructionsFrom(const std::string& usageText) {
    const auto first = usageText.find(SettingsTexts::paragraphBreak);
    if (first == std::string::npos) return std::string(SettingsTexts::setupFallbackInstructions);
    // With | as the break, "A|B|C" gives first = 1, start = 2, end = 3 and so "B"; "A|B" has no
    // second break and gives the rest. A text ending at its first break gives an empty string, not
    // the fallback.
    const auto start = first + SettingsTexts::paragraphBreak.size();
    const auto end = usageText.find(SettingsTexts::paragraphBreak, start);
    return usageText.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void SetupModel::refreshInstructions() {
    const auto shortcut = DictationShortcut::load(*defaults_);
    // A missing or unknown stored value counts as hold.
    const auto mode = defaults_->string(prefs::keys::recordingMode) == "toggle" ? RecordingMode::toggle
                                                                                   : RecordingMode::hold;
    instructions.set(instructionsFrom(HowToText::usageText(shortcut, mode)));
}

}  // namespace quillbox
