/*
 * Supplies the sheet's wording and identifiers as inline constexpr views over string literals, so
 * sources that include it share one definition and the text lasts as long as the program. Several
 * constants are fragments to be joined with other text, and their edge spaces, colons and full
 * stops are part of the joined result. SettingsSheet, DictationRowsScreen and MacScreen choose
 * among the frame, General and Desktop texts according to the page, the recording mode, the login
 * state and the updater.
 */
#pragma once

// The user-facing texts and identifiers of the settings sheet: its frame,
// the General and Desktop sections and the Health page, and the live-words
// row.

#include <string_view>

namespace quillbox::SettingsSheetTexts {

// --- The sheet's frame -------------------------------------------------------
inline constexpr std::string_view sidebarHeader = "Settings";
inline constexpr std::string_view advancedOptions = "Advanced options";
inline constexpr std::string_view advancedOptionsIdentifier = "settings-advanced-options";
// The trailing space is the only gap before the number, since versionLine() appends
// AppInfo::version() directly: a version of 1.2 reads "QUILLBOX 1.2".
inline constexpr std::string_view versionPrefix = "QUILLBOX ";
inline constexpr std::string_view closeLabel = "Close settings";
// Begins like the page identifiers, so it stays distinct from them only while no page has the raw
// value "close".
inline constexpr std::string_view closeIdentifier = "settings-modal-close";
// SettingsSheet::identifier() puts the page's raw value right after the hyphen, so "mac" gives
// "settings-modal-mac". A change here renames the identifiers of all sidebar entries at once.
inline constexpr std::string_view pageIdentifierPrefix = "settings-modal-";
// SettingsSheet::summary() pairs the four summaries with their pages. A new page needs a text here
// and a case there, or its summary comes out empty.
inline constexpr std::string_view generalSummary = "Set your shortcut, pick a microphone, and carry on.";
inline constexpr std::string_view macSummary = "How Quillbox starts and stays up to date.";
inline constexpr std::string_view healthSummary = "Model progress, permissions and input. Repairs in one place.";
inline constexpr std::string_view advancedSummary = "The set-once options. Off the main path on purpose.";
inline constexpr std::string_view healthEyebrow = "HEALTH";
// Belongs to Body::healthUnavailable, which SheetScreen::of() picks when the actions carry no
// diagnostics.
inline constexpr std::string_view healthUnavailable = "Diagnostic status is unavailable.";

// --- General -----------------------------------------------------------------
inline constexpr std::string_view dictationEyebrow = "DICTATION";
inline constexpr std::string_view whileRecordingEyebrow = "WHILE RECORDING";
inline constexpr std::string_view shortcutTitle = "Shortcut";
// DictationRowsScreen::of() shows this in toggle mode and shortcutHoldDetail otherwise, so the
// gesture described must match the mode.
inline constexpr std::string_view shortcutToggleDetail = "Press it once to start, again to stop.";
inline constexpr std::string_view shortcutHoldDetail = "Hold it, speak, let go.";
inline constexpr std::string_view changeShortcut = "Change\u2026";
inline constexpr std::string_view changeShortcutLabel = "Change dictation shortcut";
inline constexpr std::string_view shortcutIdentifier = "settings-shortcut";
inline constexpr std::string_view recordingTitle = "Recording behavior";
inline constexpr std::string_view recordingDetail =
    "Hold to talk, or press once to start and again to stop. Changing this cancels an active recording.";
inline constexpr std::string_view recordingIdentifier = "settings-recording-mode";
// Only a label: recordingChoices() pairs it with the value "hold", and toggleChoice with "toggle".
// The wording can change without affecting which mode is set.
inline constexpr std::string_view holdChoice = "Hold to talk";
inline constexpr std::string_view toggleChoice = "Press to toggle";
inline constexpr std::string_view soundsTitle = "Recording sounds";
inline constexpr std::string_view soundsDetail = "A small cue when you start and finish.";
inline constexpr std::string_view soundsIdentifier = "settings-sounds";
inline constexpr std::string_view livePreviewTitle = "Live preview";
inline constexpr std::string_view livePreviewDetail = "Shows the words in the pill while you talk. They may change.";
inline constexpr std::string_view livePreviewIdentifier = "settings-live-preview";
inline constexpr std::string_view quietTitle = "Quiet other audio";
inline constexpr std::string_view quietDetail = "Mute the current output while recording, on supported devices.";
inline constexpr std::string_view quietIdentifier = "settings-quiet-audio";

// --- Desktop (the page stored as "mac") ---------------------------------------
inline constexpr std::string_view desktopPageTitle = "Desktop";
inline constexpr std::string_view startupEyebrow = "STARTUP";
inline constexpr std::string_view loginTitle = "Launch at login";
// Replaces loginDetail while the login state is mixed, the same state that sets opensLoginItems.
inline constexpr std::string_view loginWaiting = "Waiting for your desktop\u2019s session settings to allow it.";
inline constexpr std::string_view loginDetail = "Keep Quillbox ready in your panel\u2019s tray.";
inline constexpr std::string_view openLoginItems = "Open Autostart Settings\u2026";
inline constexpr std::string_view loginIdentifier = "settings-launch-at-login";
inline constexpr std::string_view updatesEyebrow = "UPDATES";
inline constexpr std::string_view autoUpdatesTitle = "Check for updates automatically";
inline constexpr std::string_view autoUpdatesDetail = "Quillbox looks in the background and tells you when one is ready.";
inline constexpr std::string_view autoUpdatesIdentifier = "settings-auto-updates";
inline constexpr std::string_view updatesTitle = "Updates";
// Shares one button with checkForUpdates: MacScreen::of() uses this title when the updater has an
// update and the other when it has none.
inline constexpr std::string_view reviewUpdate = "Review Update\u2026";
inline constexpr std::string_view checkForUpdates = "Check for Updates\u2026";
inline constexpr std::string_view checkUpdatesIdentifier = "settings-check-updates";
// Becomes MacScreen's updatesNote only for an updater without a driver, when there are no update
// controls to show beside it.
inline constexpr std::string_view updatesWithPackage =
    "Updates come with the Quillbox package, through your system\u2019s software updates.";

// --- Health ------------------------------------------------------------------
inline constexpr std::string_view setUpEyebrow = "SET UP";
inline constexpr std::string_view modelsEyebrow = "LOCAL MODELS";
inline constexpr std::string_view permissionsEyebrow = "PERMISSIONS";
inline constexpr std::string_view inputEyebrow = "DICTATION INPUT";
inline constexpr std::string_view librariesEyebrow = "LOCAL LIBRARIES";
inline constexpr std::string_view statusEyebrow = "STATUS";

inline constexpr std::string_view setUpTitle = "Set Up Quillbox";
inline constexpr std::string_view setUpDetail = "Walk through the microphone, Accessibility and shortcut steps again.";
inline constexpr std::string_view setUpButton = "Set Up Quillbox\u2026";
inline constexpr std::string_view setUpIdentifier = "settings-setup";

inline constexpr std::string_view speechTitle = "Speech recognition";
inline constexpr std::string_view retryModel = "Retry model";
inline constexpr std::string_view cleanupTitle = "Cleanup";
// Made to stand between a name and a number, with percentEnd closing the sentence: "Model", 42 and
// the two fragments read "Model downloading: 42%." Without the edge spaces the words would run
// together.
inline constexpr std::string_view downloadingMiddle = " downloading: ";
inline constexpr std::string_view percentEnd = "%.";
// The leading space and the full stop turn a name placed before it into a whole sentence, such as
// "Model is ready." absentEnd, loadingEnd and unloadedEnd are built the same way, except that
// loadingEnd closes with an ellipsis.
inline constexpr std::string_view readyEnd = " is ready.";
// Has no leading space, unlike the fragments around it, because the colon sits directly against
// the text before it.
inline constexpr std::string_view failedMiddle = ": ";
inline constexpr std::string_view absentEnd = " is not downloaded.";
inline constexpr std::string_view loadingEnd = " is loading\u2026";
inline constexpr std::string_view unloadedEnd = " is downloaded and loads when needed.";
// The leading space lets this follow a finished sentence on the same line, as in "Model is not
// downloaded. Dictations use Basic until…". basicInstead has the same shape but says nothing of a
// later change.
inline constexpr std::string_view basicUntilReady = " Dictations use Basic until the selected cleanup model is ready.";
inline constexpr std::string_view basicInstead = " Dictations use Basic.";
// Needs a name in front to complete its first sentence; the second stands by itself.
inline constexpr std::string_view noModelNeeded = " needs no model. Fast and Thorough are not available on Linux.";
inline constexpr std::string_view cancelDownload = "Cancel download";
inline constexpr std::string_view download = "Download\u2026";

inline constexpr std::string_view microphoneTitle = "Microphone";
// The status itself is MicrophoneAccess::statusText's.
inline constexpr std::string_view microphoneNoInput = "Microphone: no input device on the sound server";
inline constexpr std::string_view microphoneSettings = "Microphone Settings\u2026";
inline constexpr std::string_view accessibilityTitle = "Accessibility";
// Both status texts repeat the row's title so that they read on their own. Rewording
// accessibilityTitle means changing this pair too.
inline constexpr std::string_view accessibilityAllowed = "Accessibility: allowed";
inline constexpr std::string_view accessibilityNeeded = "Accessibility: needed";
inline constexpr std::string_view accessibilitySettings = "Accessibility Settings\u2026";
// Follow the status in a row's detail when no settings program is installed.
inline constexpr std::string_view installSoundSettings =
    "No sound settings are installed: install pavucontrol (PulseAudio Volume Control) to choose and unmute the "
    "microphone.";
// The pieces are joined at compile time with nothing between them, so each piece that breaks off
// in mid-sentence must keep its closing space.
inline constexpr std::string_view installAccessibilitySettings =
    "No accessibility settings are installed: install your desktop\u2019s settings (xfce4-settings on Xfce, "
    "gnome-control-center on GNOME) to turn on assistive technologies.";

inline constexpr std::string_view listenerTitle = "Shortcut listener";
inline constexpr std::string_view changeShortcutButton = "Change shortcut\u2026";
inline constexpr std::string_view howItWorksTitle = "How dictation works";
inline constexpr std::string_view secureInputNote =
    "Leave the password or other secure field to use dictation. Quillbox won\u2019t listen past a password prompt "
    "that holds the keyboard.";
inline constexpr std::string_view dictationKeyTitle = "Dictation key";
// F13 is written out here and in the key texts below instead of being taken from
// SettingsTexts::defaultKeyName, so another default key means editing each of them.
inline constexpr std::string_view dictationKeyMissing =
    "No keyboard here has F13, the key Quillbox listens for. Choose a key this keyboard has.";
inline constexpr std::string_view chooseKeyButton = "Choose a key\u2026";
inline constexpr std::string_view globeTitle = "F13 key";
// Opens with a space so that it can follow another sentence. It quotes the wording of
// advancedOptions by hand, so renaming that option means editing this text as well.
inline constexpr std::string_view globeRemapHint = " Remap F13, under Advanced options, keeps other applications from seeing it.";
// This desktop tells no one what else F13 does, only that something might:
// one text for every action the key could have.
inline constexpr std::string_view globeDesktopAction = "F13 also runs a desktop action";
inline constexpr std::string_view keyboardSettings = "Keyboard Settings\u2026";

inline constexpr std::string_view spellingsTitle = "Saved spellings";
inline constexpr std::string_view editDictionary = "Edit dictionary\u2026";
inline constexpr std::string_view phrasesTitle = "Phrase replacements";
inline constexpr std::string_view editPhrasesFile = "Edit phrases file\u2026";
// Ends in a space so that the text joined to it needs none of its own.
inline constexpr std::string_view recentTakesPrefix = "Recent takes: ";

// The title and the button read the same but are separate constants, so either can be reworded
// alone.
inline constexpr std::string_view refreshTitle = "Refresh status";
inline constexpr std::string_view refreshButton = "Refresh status";

}  // namespace quillbox::SettingsSheetTexts
