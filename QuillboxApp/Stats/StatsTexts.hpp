/*
 * Holds the wording of the statistics as compile-time constants, with no logic of its own. Some
 * are whole labels or sentences, some are fragments whose leading or trailing spaces do the
 * joining when a value is put beside them, and some are fmt patterns whose arguments go in by
 * position. A changed space or placeholder therefore affects the code that puts the text together,
 * not the wording alone.
 */
#pragma once

// The user-facing texts of the statistics model and its formats, as the
// design words them (fixed English: the months, the clock and the units).

#include <array>
#include <string_view>

namespace quillbox::StatsTexts {

inline constexpr std::string_view unavailable = "Stats are unavailable.";

// Counted from zero: January is 0 and December 11, so a month numbered 1 to 12 needs 1 taken off
// first.
inline constexpr std::array<std::string_view, 12> monthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view am = "AM";
inline constexpr std::string_view pm = "PM";
inline constexpr std::string_view seconds = " s";
inline constexpr std::string_view minutes = " min";
// Has a space on both sides, unlike the other two units, so that minutes can follow: "2", this,
// "5" and the minutes suffix join as "2 h 5 min".
inline constexpr std::string_view hours = " h ";

inline constexpr std::string_view nothingSaved = "Nothing saved yet.";
// These four words bring no spaces of their own, unlike the short units above.
inline constexpr std::string_view minuteSingular = "minute";
inline constexpr std::string_view minutePlural = "minutes";
inline constexpr std::string_view hourSingular = "hour";
inline constexpr std::string_view hourPlural = "hours";
// Closes a sentence begun by other text, hence the leading space and the full stop.
inline constexpr std::string_view didNotType = " you didn't have to type.";

// The hero card.
inline constexpr std::string_view wordsAllTime = "Words, all time";
inline constexpr std::string_view today = "Today";
inline constexpr std::string_view thisWeek = "This week";
inline constexpr std::string_view takes = "Takes";
inline constexpr std::string_view since = "Since ";
inline constexpr std::string_view talkingSuffix = " TALKING";
// With the next but one... the number stands between this and wordsPerMinute: 40 gives "typing at
// 40 words per minute."
inline constexpr std::string_view measuredAgainst = "Time saved is measured against typing at ";
inline constexpr std::string_view wordsPerMinute = " words per minute.";
inline constexpr std::string_view wordsSuffix = " words";

// Today's tape.
inline constexpr std::string_view tapeTitle = "Today's tape";
// Written in capitals here, since the card's header sets upperCase for the title but not for this
// text.
inline constexpr std::string_view tallerMoreWords = "TALLER = MORE WORDS";
inline constexpr std::string_view tapeHelp =
    "Every take as a needle at its time of day. Takes closer together than the needles can show are merged, "
    "and their words added.";
inline constexpr std::string_view noon = "NOON";
inline constexpr std::string_view now = "NOW";
// A middle dot between two spaces, as in "3 takes · 1,204 words". In UTF-8 the dot takes two
// bytes, so size() is then 4 for three characters.
inline constexpr std::string_view separator = " \u00B7 ";
inline constexpr std::string_view take = "take";
inline constexpr std::string_view takesPlural = "takes";
inline constexpr std::string_view words = "words";
inline constexpr std::string_view to = " to ";
inline constexpr std::string_view audioOnly = " audio only";
inline constexpr std::string_view noTakesToday = "No takes yet today";
inline constexpr std::string_view todayBetween = " today between ";
// The underscore is needed: "and" is an operator in C++ and cannot be a name.
inline constexpr std::string_view and_ = " and ";
inline constexpr std::string_view biggestAt = "; the biggest at ";
inline constexpr std::string_view in = " in ";
inline constexpr std::string_view withAudioNoTranscript = " with audio saved and no transcript";
inline constexpr std::string_view talkingUnit = "talking";
inline constexpr std::string_view typingAvoided = "of typing avoided";
inline constexpr std::string_view zeroSeconds = "0 s";
inline constexpr std::string_view figureSeparator = "|";
// TapeLegend measures this text for its width, so a longer wording leaves the figures less room on
// a shared row.
inline constexpr std::string_view legend = "AUDIO SAVED, NO TRANSCRIPT";

// The speed, streak, day and high-score cards. Texts with a number are
// formatted with fmt ("{}" in the number's place).
inline constexpr std::string_view speedTitle = "Speaking speed";
// The words come first and the seconds second: fmt fills bare braces from left to right.
inline constexpr std::string_view speedHelp =
    "Words over speaking time, from takes of at least {} words and {} seconds.";
inline constexpr std::string_view none = "None";
inline constexpr std::string_view noneLower = "none";
inline constexpr std::string_view wpm = "WPM";
inline constexpr std::string_view scaleStart = "0";
// The end of the scale is fixed text here, while meterText takes its end as an argument, so a
// change of scale must reach both.
inline constexpr std::string_view scaleEnd = "250";
inline constexpr std::string_view legendAverage = "average";
inline constexpr std::string_view legendPeak = "peak";
inline constexpr std::string_view legendTypist = "a typist";
inline constexpr std::string_view typistMultiple = "{}\u00D7 a typist.";
// Takes four numbers in this order: the end of the scale, the average, the best and the typist's
// speed. Swapped arguments would still format, only with the wrong meaning.
inline constexpr std::string_view meterText =
    "A meter from 0 to {} words per minute: lit to the average of {}, a dark segment at the best of {}, an "
    "outlined segment at a typist's {}";

inline constexpr std::string_view streakTitle = "Streak \u00B7 last {} days";
inline constexpr std::string_view streakHelp = "A day counts with one take, and today carries until midnight.";
inline constexpr std::string_view daySingularUnit = "DAY";
inline constexpr std::string_view dayPluralUnit = "DAYS";
inline constexpr std::string_view longestPrefix = "LONGEST ";
inline constexpr std::string_view todayLabel = "TODAY";
inline constexpr std::string_view daysText = "{} dots, one per day; the last {} are lit";
// Begins with a semicolon so that it can follow daysText, which has no full stop: "...the last 3
// are lit; today is an outline until you dictate".
inline constexpr std::string_view todayOutline = "; today is an outline until you dictate";

inline constexpr std::string_view dayTitle = "Your day \u00B7 last {} days";
inline constexpr std::string_view noPattern = "No pattern yet.";
inline constexpr std::string_view talker = "A {} talker.";
// A percent sign has no special meaning to fmt and is not doubled: 40 gives "40% of your words."
inline constexpr std::string_view shareOfWords = "{}% of your words.";
inline constexpr std::string_view chartNoTakes = "Words by hour of day over the last {} days, no takes";
// The days come first, then the peak; chartNoTakes, for a chart without one, takes the days alone.
inline constexpr std::string_view chartPeak = "Words by hour of day over the last {} days, peaking at {}";
inline constexpr std::string_view hourLabelStart = "12 AM";
inline constexpr std::string_view hourLabelEnd = "11 PM";

inline constexpr std::string_view highScoresTitle = "High scores";
inline constexpr std::string_view fastestSpeaking = "Fastest speaking";
inline constexpr std::string_view biggestDay = "Biggest day";
inline constexpr std::string_view longestStreak = "Longest streak";
inline constexpr std::string_view longestTake = "Longest take";
inline constexpr std::string_view wpmValue = "{} WPM";
// One word needs its own text, as wordsValue would give "1 WORDS"; oneDay and manyDays are split
// the same way.
inline constexpr std::string_view oneWordValue = "1 WORD";
inline constexpr std::string_view wordsValue = "{} WORDS";
inline constexpr std::string_view oneDay = "1 day";
inline constexpr std::string_view manyDays = "{} days";
inline constexpr std::string_view noneYet = "None yet";
inline constexpr std::string_view noneYetLower = "none yet";
// The label, then its value: "Longest streak: 5 days". rowDetail brings its own comma and space,
// so it can be added straight after.
inline constexpr std::string_view rowText = "{}: {}";
inline constexpr std::string_view rowDetail = ", {}";

// The statistics page.
inline constexpr std::string_view statsEyebrow = "STATS";
inline constexpr std::string_view noStatsYet = "No stats yet. Dictate something and your numbers show up here.";
inline constexpr std::string_view footnote = "Worked out on this computer. Nothing is sent anywhere.";
inline constexpr std::string_view footnoteHelp =
    "Everything here is worked out on this computer from your own log. Nothing is shared or sent anywhere, and takes "
    "from password fields are never counted.";

}  // namespace quillbox::StatsTexts
