#pragma once

// The user-facing texts of the settings models, as the design words them.

#include <string_view>

namespace quillbox::SettingsTexts {

// The health summary, one per rule, in the order the rules are tried.
inline constexpr std::string_view microphoneNeeded = "Microphone access needed…";
inline constexpr std::string_view accessibilityNeeded = "Accessibility access needed…";
inline constexpr std::string_view speechModelTrouble = "Speech model needs attention…";
inline constexpr std::string_view inputOff = "Dictation input is off…";
inline constexpr std::string_view inputRecovering = "Dictation input is recovering…";
inline constexpr std::string_view inputSecure = "Dictation is paused by Secure Input…";
inline constexpr std::string_view globeConflict = "Globe key conflicts with dictation…";
inline constexpr std::string_view cleanupTrouble = "Cleanup model needs attention…";
inline constexpr std::string_view spellingsTrouble = "Saved spellings need attention…";
inline constexpr std::string_view phrasesTrouble = "Phrase replacements need attention…";
inline constexpr std::string_view historyTrouble = "Recent takes unavailable…";

// The dictation input line.
inline constexpr std::string_view defaultKeyName = "Fn / Globe";
inline constexpr std::string_view inputSeparator = " · ";

}  // namespace quillbox::SettingsTexts
