// What the delegate does when a setting that a running component depends on
// changes: the recording mode restarts the hotkey listener (putting the Fn
// key back when that fails), the Fn remap switches the listener's source, and
// quieting other audio switched off ends the muting at once.

#include "Support/Async/Spawn.hpp"
#include "Support/Error.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"

namespace quillbox {

namespace {

Task<void> prepareChosenMicrophone(AppDelegate* delegate) {
    const bool prepared = co_await delegate->prepareMicrophone();
    (void)prepared;  // logged by the preparation
}

RecordingMode storedRecordingMode(const Preferences& defaults) {
    return prefs::recordingMode(defaults) == "toggle" ? RecordingMode::toggle : RecordingMode::hold;
}

}  // namespace

std::optional<std::string> AppDelegate::applyRecordingMode(RecordingMode mode) {
    if (!hotkeyService) return std::nullopt;  // input starts with the stored mode
    const Preferences& defaults = *environment_.services.defaults;
    const auto shortcut = DictationShortcut::load(defaults);
    try {
        const HotkeySource source = shortcut ? HotkeySource::shortcut(*shortcut) : remapCoordinator->start();
        hotkeyService->switchRecordingMode(mode, source);
        hotkeyService->start();
        inputStarted = true;
        return std::nullopt;
    } catch (...) {
        hotkeyLogger()->error("hotkey not restarted: {}", errorDescription(std::current_exception()));
    }
    hotkeyService->stop();
    inputStarted = false;
    try {
        hotkeyService->switchRecordingMode(storedRecordingMode(defaults));
    } catch (...) {
        // Stopped either way; the next input start tries again.
    }
    remapCoordinator->restore();
    return "The input listener could not start. Check Accessibility access, then try again. Your previous "
           "recording behavior is still saved.";
}

void AppDelegate::toggleFnRemap() {
    const Preferences& defaults = *environment_.services.defaults;
    if (!remapCoordinator || DictationShortcut::load(defaults)) return;
    const bool on = remapCoordinator->started() ? remapCoordinator->isActive()
                                                : FnRemapCoordinator::isEnabled(defaults);
    const HotkeySource source = remapCoordinator->setEnabled(!on);
    if (hotkeyService) {
        try {
            hotkeyService->switchSource(source);
        } catch (...) {
            hotkeyLogger()->error("hotkey source switch failed: {}", errorDescription(std::current_exception()));
        }
    }
    hotkeyLogger()->info("fn remap {}", remapCoordinator->isActive() ? "on" : "off");
}

void AppDelegate::cleanupChanged() {
    cleanerHost->fast().reconcile();
    cleanerHost->thorough().reconcile();
    if (diagnostics) refreshCleanupDiagnostics();
}

void AppDelegate::microphoneChoiceChanged() {
    if (!micCapture) return;
    micCapture->preparation.invalidate();
    if (dictation && dictation->phase() == DictationController::Phase::idle && !isTerminating) {
        spawn(environment_.services.main, prepareChosenMicrophone(this));
    }
}

void AppDelegate::quietOtherAudioChanged(bool on) {
    if (!on && audioQuiet) audioQuiet->end();
}

}  // namespace quillbox
