#pragma once

// The user-facing texts of the first-run setup window. Linux grants no access
// per application: the texts say what the user sets up instead, a sound server
// with an unmuted input and the desktop's assistive technologies.

#include <string_view>

namespace quillbox::SetupTexts {

inline constexpr std::string_view windowTitle = "Set Up Quillbox";

// The card's titles, by step.
inline constexpr std::string_view microphoneTitle = "Let\u2019s hear you.";
inline constexpr std::string_view accessibilityTitle = "Put your words to work.";
inline constexpr std::string_view speechTitle = "Keep recognition on this computer.";
inline constexpr std::string_view shortcutTitle = "Check your shortcut.";
inline constexpr std::string_view readyTitle = "You\u2019re ready to talk.";

// The microphone step.
inline constexpr std::string_view microphoneNotAllowed =
    "Microphone access is not allowed. Make sure your sound server (PulseAudio or PipeWire) runs and lets Quillbox "
    "record, choose and unmute an input in your sound settings, then return here.";
inline constexpr std::string_view microphoneNoSoundServer =
    "No sound server answers. Start PulseAudio, or PipeWire with pipewire-pulse, then return here.";
inline constexpr std::string_view microphoneNoInput =
    "Your sound server has no input device to record from. Connect a microphone, or turn on an input in your sound "
    "settings, then return here.";
inline constexpr std::string_view microphonePreparing = "Preparing your microphone…";
inline constexpr std::string_view microphoneAllowed = "Access allowed. Prepare your microphone to continue.";
inline constexpr std::string_view microphoneNotDetermined =
    "Allow microphone access so Quillbox can hear you while you dictate. Audio stays on this computer.";
inline constexpr std::string_view microphoneUnknown =
    "Check that your sound server runs and your input is unmuted in your sound settings.";
inline constexpr std::string_view microphoneSettingsButton = "Microphone Settings…";
inline constexpr std::string_view prepareMicrophoneButton = "Prepare microphone";
inline constexpr std::string_view allowMicrophoneButton = "Allow microphone…";

// The accessibility step.
inline constexpr std::string_view accessibilityMessage =
    "Accessibility lets your shortcut work and puts text into your chosen app. Turn on assistive technologies in "
    "your desktop\u2019s accessibility settings, with the at-spi2-core accessibility bus installed, then return "
    "here.";
inline constexpr std::string_view accessibilityButton = "Open Desktop Settings…";

// The speech step: the engine's status line comes first.
inline constexpr std::string_view speechSuffix = "\nInstalled with Quillbox. Recognition runs on this computer.";
inline constexpr std::string_view retryModelButton = "Retry model";
inline constexpr std::string_view preparingSpeechModel = "Preparing speech model";

// The shortcut step: a first line by the input's state, then the suffix.
inline constexpr std::string_view secureInputLine = "Leave the password or other secure field to use dictation.";
inline constexpr std::string_view globeConflictLine =
    "F13 also starts a desktop action. Choose F13 remapping or another shortcut in Input settings.";
inline constexpr std::string_view shortcutSuffix = "\nCheck your shortcut in Input settings to continue.";
inline constexpr std::string_view inputSettingsButton = "Input settings…";
// No keyboard has the stand-in key: the step asks for a key and records it.
inline constexpr std::string_view dictationKeyMissingLine =
    "This keyboard has no F13, the key Quillbox listens for. Press Choose a key, then the key or chord you want to "
    "hold while you talk.";
inline constexpr std::string_view chooseKeyButton = "Choose a key…";

// The ready step.
inline constexpr std::string_view readyNote =
    "Change your shortcut or recording behavior in Settings. Fast and Thorough are not available on Linux; takes use "
    "Basic.";

// The step caption: "Step 2 of 4", with the suffix on the accessibility step.
inline constexpr std::string_view stepPrefix = "Step ";
inline constexpr std::string_view stepOfFour = " of 4";
inline constexpr std::string_view checkingSuffix = " \u00b7 Checking every second";

// The footer.
inline constexpr std::string_view doneButton = "Done";
inline constexpr std::string_view laterButton = "Set up later";
inline constexpr std::string_view progressSeparator = " \u00b7 ";
inline constexpr std::string_view progressNames[] = {"MICROPHONE", "ACCESSIBILITY", "SPEECH", "SHORTCUT"};
inline constexpr std::string_view progressSpokenNames[] = {"Microphone", "Accessibility", "Speech", "Shortcut"};
inline constexpr std::string_view setupComplete = "Setup complete";
inline constexpr std::string_view spokenOfFour = " of 4, ";

// The identifiers that UI automation finds.
namespace Identifiers {
inline constexpr std::string_view card = "setup-card";
inline constexpr std::string_view microphone = "setup-microphone";
inline constexpr std::string_view accessibility = "setup-accessibility";
inline constexpr std::string_view retryModel = "setup-retry-model";
inline constexpr std::string_view inputSettings = "setup-input-settings";
inline constexpr std::string_view chooseKey = "setup-choose-key";
inline constexpr std::string_view done = "setup-done";
inline constexpr std::string_view progress = "setup-progress";
}  // namespace Identifiers

}  // namespace quillbox::SetupTexts
