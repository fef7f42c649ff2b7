/*
 * Holds the page's fixed wording as constexpr string views over literals, so they live for the
 * whole program and a caller copies one only when it needs a std::string or QString.
 */
#pragma once

// The user-facing texts of the Home log model and its page.

#include <string_view>

namespace quillbox::HomeLogTexts {

inline constexpr std::string_view unavailable = "Recent takes are unavailable.";

inline constexpr std::string_view recentTakes = "Recent takes";
// HomePageContent::of() shows this only with no takes and no error.
inline constexpr std::string_view noTakes = "No takes yet. Hold your shortcut and talk, and they land here.";
inline constexpr std::string_view today = "Today";
inline constexpr std::string_view yesterday = "Yesterday";
inline constexpr std::string_view noTranscript = "No transcript. The audio is saved.";
inline constexpr std::string_view copy = "Copy";
inline constexpr std::string_view copied = "Copied";
inline constexpr std::string_view copyLabel = "Copy this take";
inline constexpr std::string_view recover = "Recover";
inline constexpr std::string_view recoverLabel = "Recover this take from its saved audio";

}  // namespace quillbox::HomeLogTexts
