#pragma once

// The user-facing texts of the statistics model and its formats, as the
// design words them (fixed English: the months, the clock and the units).

#include <array>
#include <string_view>

namespace quillbox::StatsTexts {

inline constexpr std::string_view unavailable = "Stats are unavailable.";

inline constexpr std::array<std::string_view, 12> monthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view am = "AM";
inline constexpr std::string_view pm = "PM";
inline constexpr std::string_view seconds = " s";
inline constexpr std::string_view minutes = " min";
inline constexpr std::string_view hours = " h ";

inline constexpr std::string_view nothingSaved = "Nothing saved yet.";
inline constexpr std::string_view minuteSingular = "minute";
inline constexpr std::string_view minutePlural = "minutes";
inline constexpr std::string_view hourSingular = "hour";
inline constexpr std::string_view hourPlural = "hours";
inline constexpr std::string_view didNotType = " you didn't have to type.";

}  // namespace quillbox::StatsTexts
