#pragma once

// The logic side of the first-run setup: where the user stands on the four
// things a first dictation needs (microphone access with a prepared input,
// Accessibility, a loaded speech model, a shortcut the listener hears), the
// step shown, its dots, and the how-to text of the ready step. Everything
// but that text is read live from objects the application keeps current.
// Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/AudioCapture/MicrophonePreparation.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "Support/Observable/Observable.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

// The step number the setup's caption shows is the raw value.
enum class SetupStep { microphone = 1, accessibility = 2, speech = 3, shortcut = 4, ready = 5 };

enum class SetupDot { done, active, pending };

// None outside 1...5.
std::optional<SetupStep> setupStepFromRawValue(int rawValue);
// The four dots shown for a step: done before its position, active at it,
// pending after it (all done on the ready step).
std::array<SetupDot, 4> dots(SetupStep step);

struct SetupReadiness {
    MicrophoneAuthorization microphone = MicrophoneAuthorization::notDetermined;
    // Access is granted but the sound server has no input device.
    bool inputDeviceMissing = false;
    // The desktop's sound settings are installed, so the step can open them.
    bool soundSettingsInstalled = true;
    bool accessibility = false;
    HotkeyHealth input = HotkeyHealth::off;
    EngineState speech;
    bool captureReady = false;
    // The Globe key fires a system action besides dictation: only with the
    // default key, the remap off and a finding that has a conflict.
    bool globeConflict = false;
    // No keyboard has the stand-in key and no shortcut replaces it.
    bool dictationKeyMissing = false;

    // The first unmet condition, in the order of the steps; nothing is
    // remembered between evaluations.
    SetupStep step() const;
    // What keeps the microphone from recording is mended in the sound
    // settings: access refused, no sound server, or no input device.
    bool microphoneNeedsSoundSettings() const;

    bool operator==(const SetupReadiness&) const = default;
};

class SetupModel {
public:
    // The first three are the application's and must outlive the model.
    // Builds the instructions before returning.
    SetupModel(SettingsDiagnostics& diagnostics, EngineHost& engine, MicrophonePreparation& microphone,
               std::shared_ptr<Preferences> defaults);
    SetupModel(const SetupModel&) = delete;
    SetupModel& operator=(const SetupModel&) = delete;

    // Built afresh on every read; every field is read through observation,
    // so a tracked evaluation that reads it is called back when any source
    // changes.
    SetupReadiness readiness() const;

    // The application's objects the readiness is read from.
    SettingsDiagnostics& diagnostics() const { return diagnostics_; }
    EngineHost& engine() const { return engine_; }
    MicrophonePreparation& microphone() const { return microphone_; }

    // The text of the ready step; set() stays silent for the text it holds.
    Observable<std::string> instructions;
    // Rebuilds the instructions from the stored shortcut and recording mode.
    void refreshInstructions();

    // The second paragraph of a how-to text, or the fallback sentence when it
    // has a single paragraph.
    static std::string instructionsFrom(const std::string& usageText);

private:
    SettingsDiagnostics& diagnostics_;
    EngineHost& engine_;
    MicrophonePreparation& microphone_;
    std::shared_ptr<Preferences> defaults_;
};

}  // namespace quillbox
