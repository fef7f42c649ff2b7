/*
 * Writes microphone readings into the health record and derives its answers: whether dictation can
 * record, the one line that needs attention, and the input status text. Nothing derived is stored;
 * each call reads the properties afresh, so a tracked evaluation depends on those read along the
 * path taken.
 */
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"

#include "QuillboxApp/Settings/SettingsTexts.hpp"
#include "QuillboxApp/Settings/TextReplace.hpp"

namespace quillbox {

void SettingsDiagnostics::setMicrophone(const MicrophoneReading& reading) {
    microphoneStatus.set(reading.status);
    inputDeviceMissing.set(reading.inputDeviceMissing);
}

bool SettingsDiagnostics::microphoneReady() const {
    return MicrophoneAccess::ready(microphoneStatus.get(), inputDeviceMissing.get());
}

std::optional<std::string> SettingsDiagnostics::summary() const {
    using namespace SettingsTexts;
    // The order of the checks is their priority, and the first that fails hides the rest: without
    // microphone access, a failed engine isn't mentioned until access is granted.
    if (microphoneStatus.get() != MicrophoneAuthorization::authorized) return std::string(microphoneNeeded);
    if (inputDeviceMissing.get()) return std::string(microphoneMissing);
    if (!accessibilityGranted.get()) return std::string(accessibilityNeeded);
    if (engineFailed.get()) return std::string(speechModelTrouble);
    switch (hotkeyHealth.get()) {
        case HotkeyHealth::off: return std::string(inputOff);
        case HotkeyHealth::recovering: return std::string(inputRecovering);
        case HotkeyHealth::secureInputOn: return std::string(inputSecure);
        case HotkeyHealth::listening: break;
    }
    if (needsDictationKey()) return std::string(keyNotOnKeyboard);
    // A Globe-key conflict matters only while that key itself starts dictation, so a saved
    // shortcut or the remap skips the check.
    if (!shortcut.get() && !remapChecked.get()) {
        const auto check = globe.get();
        if (check && check->hasConflict()) return std::string(globeConflict);
    }
    if (cleanupNeedsAttention.get()) return std::string(cleanupTrouble);
    if (dictionaryError.get()) return std::string(spellingsTrouble);
    if (phrasesError.get()) return std::string(phrasesTrouble);
    if (historyError.get()) return std::string(historyTrouble);
    return std::nullopt;
}

std::string SettingsDiagnostics::inputStatusText() const {
    std::string line(statusText(hotkeyHealth.get()));
    // Rewrites the shared hotkey text in place, turning "Hotkey: listening" into "Dictation input:
    // active"; wording without these words passes through unchanged.
    replaceEvery(line, "Hotkey:", "Dictation input:");
    replaceEvery(line, "listening", "active");
    const auto saved = shortcut.get();
    line += SettingsTexts::inputSeparator;
    line += saved ? saved->displayName() : std::string(SettingsTexts::defaultKeyName);
    return line;
}

}  // namespace quillbox
