#pragma once

// The user-facing texts and identifiers of the settings window: its title,
// the sidebar, the page headers and the notices of the page hosts.

#include <string_view>

namespace quillbox::SettingsWindowTexts {

inline constexpr std::string_view windowTitle = "Quillbox Settings";

// --- The sidebar -------------------------------------------------------------
inline constexpr std::string_view brandName = "quillbox";
inline constexpr std::string_view settingsRow = "Settings";
inline constexpr std::string_view settingsSymbol = "gearshape";
inline constexpr std::string_view settingsRowIdentifier = "settings-open";
// Followed by the page's raw value: "settings-page-dictionary".
inline constexpr std::string_view pageRowIdentifierPrefix = "settings-page-";

// --- The page headers ----------------------------------------------------------
inline constexpr std::string_view homeTitle = "Your recent takes.";
inline constexpr std::string_view homeSummary = "Everything you dictated lately, newest first. Copy it or recover it.";
inline constexpr std::string_view statsTitle = "Your numbers.";
inline constexpr std::string_view statsSummary =
    "Words, speed, streaks and time saved, worked out on this computer from your log.";
inline constexpr std::string_view transformsTitle = "Say this, get that.";
inline constexpr std::string_view transformsSummary =
    "A short phrase you say, and the exact text Quillbox types instead. Plus what it can do to text you\u2019ve "
    "selected.";
inline constexpr std::string_view styleTitle = "Your words. Your way.";
inline constexpr std::string_view styleSummary =
    "A tone for each kind of writing, and the apps that count as each kind.";
inline constexpr std::string_view appearanceTitle = "Clean by default. Personal by choice.";
inline constexpr std::string_view appearanceSummary =
    "The same Quillbox underneath. A different little machine when you want one.";

inline constexpr std::string_view transcribeButton = "Transcribe a file\u2026";
inline constexpr std::string_view transcribeIdentifier = "home-transcribe";

// --- The page hosts ------------------------------------------------------------
inline constexpr std::string_view spellingsTitle = "Your names, spelled right.";
inline constexpr std::string_view spellingsSummary =
    "Teach Quillbox the words it keeps mishearing. Save a spelling once and it sticks.";
inline constexpr std::string_view spellingsEyebrow = "Saved spellings";
inline constexpr std::string_view spellingsUnavailable = "Saved spellings are unavailable.";
inline constexpr std::string_view phrasesUnavailable = "Phrases are unavailable.";

// After the page's name when the application gave the page no model.
inline constexpr std::string_view unavailableSuffix = " is unavailable.";

}  // namespace quillbox::SettingsWindowTexts
