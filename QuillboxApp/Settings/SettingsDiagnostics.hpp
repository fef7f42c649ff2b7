#pragma once

// The one observable record of the system's health. The application is its
// only writer; the menu's attention item, the Health page, the setup window
// and the advanced sheet read it. Main thread only.

#include <optional>
#include <string>

#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "QuillboxApp/Settings/GlobeKeyCheck.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/HotkeyInput.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

class SettingsDiagnostics {
public:
    SettingsDiagnostics() = default;
    SettingsDiagnostics(const SettingsDiagnostics&) = delete;
    SettingsDiagnostics& operator=(const SettingsDiagnostics&) = delete;

    // Each property's set() compares first: an equal value notifies nobody,
    // any other notifies the observers of that property alone. Reads inside
    // a tracked evaluation are recorded.

    // The speech-engine host's status text, as last copied.
    Observable<std::string> engineStatus{"Loading model…"};
    // The engine host is in its failed state.
    Observable<bool> engineFailed{false};
    Observable<MicrophoneAuthorization> microphoneStatus{MicrophoneAuthorization::notDetermined};
    // Access is granted but the sound server has no device to record from;
    // false while that is unknown.
    Observable<bool> inputDeviceMissing{false};
    Observable<bool> accessibilityGranted{false};
    // The desktop's sound settings and accessibility settings are installed,
    // so the page can open them; without one its row says what to install.
    Observable<bool> soundSettingsInstalled{true};
    Observable<bool> accessibilitySettingsInstalled{true};
    // off while no hotkey service exists.
    Observable<HotkeyHealth> hotkeyHealth{HotkeyHealth::off};
    // The last Globe-key finding; none while the Fn remap is on (and always
    // on Linux, which has no Globe-key setting to read).
    Observable<std::optional<GlobeKeyCheck>> globe;
    // The Fn remap is on.
    Observable<bool> remapChecked{false};
    // No keyboard lists the stand-in key that plays Fn (F13); false while
    // that is unknown.
    Observable<bool> dictationKeyMissing{false};
    // The saved dictation shortcut; none means the Fn / Globe key.
    Observable<std::optional<DictationShortcut>> shortcut;
    // The cleanup level needs a language model whose cleaner failed or is absent.
    Observable<bool> cleanupNeedsAttention{false};
    Observable<std::optional<std::string>> dictionaryError;
    Observable<std::optional<std::string>> phrasesError;
    Observable<std::optional<std::string>> historyError;

    // Copies a reading of the microphone into its two properties.
    void setMicrophone(const MicrophoneReading& reading);
    // Dictation can record (MicrophoneAccess::ready over the two).
    bool microphoneReady() const;

    // The first thing that needs attention, as one line ending in "…"; none
    // when all is well (the menu then hides its attention item).
    std::optional<std::string> summary() const;
    // Dictation waits for a key the keyboard does not have: the stand-in is
    // missing and no shortcut of the user's replaces it.
    bool needsDictationKey() const { return !shortcut.get() && dictationKeyMissing.get(); }
    // "Dictation input: active · Fn / Globe", with the hotkey's state and the
    // shortcut's display name in place of "Fn / Globe" when one is saved.
    std::string inputStatusText() const;
};

}  // namespace quillbox
