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

// The hero card.
inline constexpr std::string_view wordsAllTime = "Words, all time";
inline constexpr std::string_view today = "Today";
inline constexpr std::string_view thisWeek = "This week";
inline constexpr std::string_view takes = "Takes";
inline constexpr std::string_view since = "Since ";
inline constexpr std::string_view talkingSuffix = " TALKING";
inline constexpr std::string_view measuredAgainst = "Time saved is measured against typing at ";
inline constexpr std::string_view wordsPerMinute = " words per minute.";
inline constexpr std::string_view wordsSuffix = " words";

// Today's tape.
inline constexpr std::string_view tapeTitle = "Today's tape";
inline constexpr std::string_view tallerMoreWords = "TALLER = MORE WORDS";
inline constexpr std::string_view tapeHelp =
    "Every take as a needle at its time of day. Takes closer together than the needles can show are merged, "
    "and their words added.";
inline constexpr std::string_view noon = "NOON";
inline constexpr std::string_view now = "NOW";
inline constexpr std::string_view separator = " \u00B7 ";
inline constexpr std::string_view take = "take";
inline constexpr std::string_view takesPlural = "takes";
inline constexpr std::string_view words = "words";
inline constexpr std::string_view to = " to ";
inline constexpr std::string_view audioOnly = " audio only";
inline constexpr std::string_view noTakesToday = "No takes yet today";
inline constexpr std::string_view todayBetween = " today between ";
inline constexpr std::string_view and_ = " and ";
inline constexpr std::string_view biggestAt = "; the biggest at ";
inline constexpr std::string_view in = " in ";
inline constexpr std::string_view withAudioNoTranscript = " with audio saved and no transcript";
inline constexpr std::string_view talkingUnit = "talking";
inline constexpr std::string_view typingAvoided = "of typing avoided";
inline constexpr std::string_view zeroSeconds = "0 s";
inline constexpr std::string_view figureSeparator = "|";
inline constexpr std::string_view legend = "AUDIO SAVED, NO TRANSCRIPT";

}  // namespace quillbox::StatsTexts
