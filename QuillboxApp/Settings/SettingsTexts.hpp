#pragma once

// The user-facing texts of the settings models.

#include <string_view>

namespace quillbox::SettingsTexts {

// The health summary, one per rule, in the order the rules are tried.
inline constexpr std::string_view microphoneNeeded = "Microphone access needed…";
// Access is there, but the sound server has no input device.
inline constexpr std::string_view microphoneMissing = "Microphone needed…";
inline constexpr std::string_view accessibilityNeeded = "Accessibility access needed…";
inline constexpr std::string_view speechModelTrouble = "Speech model needs attention…";
inline constexpr std::string_view inputOff = "Dictation input is off…";
inline constexpr std::string_view inputRecovering = "Dictation input is recovering…";
inline constexpr std::string_view inputSecure = "Dictation is paused while a password prompt holds the keyboard…";
inline constexpr std::string_view keyNotOnKeyboard = "Dictation key F13 is not on this keyboard…";
inline constexpr std::string_view globeConflict = "F13 also starts a desktop action…";
inline constexpr std::string_view cleanupTrouble = "Cleanup model needs attention…";
inline constexpr std::string_view spellingsTrouble = "Saved spellings need attention…";
inline constexpr std::string_view phrasesTrouble = "Phrase replacements need attention…";
inline constexpr std::string_view historyTrouble = "Recent takes unavailable…";

// The dictation input line.
// The key that stands in for Fn: the one X11 passes on to applications.
inline constexpr std::string_view defaultKeyName = "F13";
inline constexpr std::string_view inputSeparator = " · ";

// The microphone row's status line.
inline constexpr std::string_view nextUses = "Next dictation uses ";
inline constexpr std::string_view firstInList = ", the first available input in your list.";
inline constexpr std::string_view noListedFallsBack =
    "No listed input is available. Next dictation follows System Default.";
inline constexpr std::string_view noListedReconnect =
    "No listed input is available. Reconnect one or change your list.";
inline constexpr std::string_view deviceUnavailable = " is unavailable. Reconnect it or choose another input.";
inline constexpr std::string_view noMicrophone = "No microphone found. Connect one, then refresh inputs.";
inline constexpr std::string_view usesThisMicrophone =
    "Next dictation uses this microphone. Your system input is unchanged.";
inline constexpr std::string_view followsDefault = "Next dictation follows System Default";

// The how-to text of the help menu, for the default key and the hold mode;
// every "F13" in it names the key in use.
inline constexpr std::string_view paragraphBreak = "\n\n";
inline constexpr std::string_view howTo =
    "Choose and unmute your microphone in your sound settings (Sound in GNOME Settings, or Input Devices in "
    "PulseAudio Volume Control). Turn on assistive technologies in your desktop\u2019s accessibility settings "
    "(Accessibility in GNOME Settings, or \u201cEnable assistive technologies\u201d in Xfce\u2019s Accessibility "
    "settings).\n\n"
    "Click a text field, hold F13 and speak, then release to paste.\n\n"
    "For hands-free dictation, double-tap F13 or press F13+Space. Tap F13 to stop. Press Esc to cancel; Undo stays "
    "available for 5 seconds.\n\n"
    "Speech is transcribed on this computer by the speech model installed with Quillbox. Text history stays on this "
    "computer. Audio cleanup at launch removes recordings older than 90 days, then the oldest until the archive "
    "fits within 2 GB.";
inline constexpr std::string_view handsFreePrefix = "For hands-free";
inline constexpr std::string_view capsLockToggle =
    "Caps Lock uses a toggle, not a hold. Its system Caps Lock state may also change.";
inline constexpr std::string_view toggleStaysOn = "Recording stays on after you release the shortcut.";
inline constexpr std::string_view cancelAndUndo = " Press Esc to cancel; Undo stays available for 5 seconds.";
inline constexpr std::string_view escapeCancels = "Use Cancel Dictation in the menu to cancel hands-free recording";

// The ready step of the first-run setup when the how-to text has a single paragraph.
inline constexpr std::string_view setupFallbackInstructions =
    "Click a text field in another app, then use your dictation shortcut.";

// The recording-behaviour row of the General sheet.
inline constexpr std::string_view escapeShortcutHint = "Use Cancel Dictation in the menu to cancel.";
inline constexpr std::string_view escapeHint = "Escape cancels. You can also stop or cancel from the pill or menu.";
inline constexpr std::string_view capsLockBehaviour =
    "Press your shortcut once to start and again to finish. Caps Lock always uses a toggle; its system state may "
    "also change. ";
inline constexpr std::string_view toggleBehaviour =
    "Press your shortcut once to start. Release it while you speak, then press it again to finish. ";
inline constexpr std::string_view holdBehaviour =
    "Hold your shortcut while you speak, then release to finish. Use How to Use Quillbox in the menu for the "
    "gestures available with your chosen key.";
// The name of the dictation key without a custom shortcut.
inline constexpr std::string_view fnKeyName = defaultKeyName;

// The live-words switch of the WHILE RECORDING section.
inline constexpr std::string_view liveWordsTitle = "Show live words";
inline constexpr std::string_view liveWordsDetail =
    "While you record, the pill shows the latest words it heard, updated every 2 seconds.";

// The question before an unsaved draft is thrown away.
inline constexpr std::string_view discardSpelling = "Discard this unsaved spelling?";
inline constexpr std::string_view discardPhrase = "Discard this unsaved phrase?";
inline constexpr std::string_view discardWhenLeaving = "Save it before leaving this page, or discard the draft.";
inline constexpr std::string_view discardWhenClosing = "Save it before closing, or discard the draft.";
inline constexpr std::string_view discardWhenQuitting = "Save it before quitting, or discard the draft.";
inline constexpr std::string_view keepEditing = "Keep Editing";
inline constexpr std::string_view discard = "Discard";

}  // namespace quillbox::SettingsTexts

namespace quillbox::SettingsTexts {

// The style edits.
inline constexpr std::string_view noBundleID = "That file is not a readable desktop entry of an application.";
inline constexpr std::string_view chooseApplicationTitle = "Choose an application";
inline constexpr std::string_view addToPrefix = "Add to ";

}  // namespace quillbox::SettingsTexts
