#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuillboxCore/History/LocalDays.hpp"
#include "QuillboxCore/History/StatsTimeline.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

// One dictation with words, as the statistics see it.
struct DictationSample {
    // Local day of the take, recorded when it began.
    std::string day;
    Instant startedAt;
    int64_t words = 0;
    // Speaking time: the voiced duration, else the length of the audio.
    std::optional<int64_t> durationMs;
    // The take's offset from UTC, recorded when it began.
    int64_t utcOffsetSeconds = 0;
    std::optional<std::string> appName;

    bool operator==(const DictationSample&) const = default;
};

struct LongestDictation {
    int64_t words = 0;
    std::optional<int64_t> durationMs;
    std::string day;

    bool operator==(const LongestDictation&) const = default;
};

struct StatsReport {
    int64_t wordsToday = 0;
    // Today and the six days before it.
    int64_t wordsThisWeek = 0;
    int64_t wordsAllTime = 0;
    int64_t dictationCount = 0;
    // One speed over all rated takes together.
    std::optional<double> averageWPM;
    std::optional<double> bestWPM;
    // The run of days with takes that ends today or yesterday, else 0.
    int64_t currentStreakDays = 0;
    int64_t longestStreakDays = 0;
    std::optional<DailyWords> biggestDay;
    std::optional<LongestDictation> longestDictation;
    // Typing the timed takes' words beyond the time spent speaking them; never negative.
    double minutesSaved = 0;
    // The typing speed minutesSaved was measured against.
    double typingWPM = 0;
    double speakingMinutes = 0;
    std::optional<std::string> firstDay;

    bool operator==(const StatsReport&) const = default;
};

// A personal best and the local day on which it was reached.
template <typename Value>
struct Record {
    Value value{};
    std::string setOn;

    bool operator==(const Record&) const = default;
};

struct ArcadeRecords {
    std::optional<Record<double>> wpm;
    std::optional<Record<int64_t>> biggestDay;
    std::optional<Record<int64_t>> longestStreak;
    std::optional<Record<LongestDictation>> longestDictation;

    bool operator==(const ArcadeRecords&) const = default;
};

// Everything the statistics page shows.
struct StatsSnapshot {
    static constexpr int dailyWindowDays = 30;

    StatsReport report;
    ArcadeRecords records;
    // Words per day for the 30 days that end today, oldest first; empty without history.
    std::vector<DailyWords> daily;
    // Words per local hour of the day over the last 30 days (index 0 is midnight to 1 a.m.).
    std::vector<int64_t> hourlyWords = std::vector<int64_t>(StatsTimeline::hoursPerDay, 0);
    std::vector<TodayTake> todayTakes;

    bool hasHistory() const { return report.dictationCount > 0; }

    // The snapshot computed in memory from samples. The zone decides only
    // which day is today; a take's day and hour are those recorded with it.
    static StatsSnapshot make(const std::vector<DictationSample>& samples, Instant now, const TimeZone& timeZone,
                              double typingWPM);

    bool operator==(const StatsSnapshot&) const = default;
};

// One row of the day table.
struct DayTotal {
    std::string day;
    int64_t dayNumber = 0;
    int64_t words = 0;

    bool operator==(const DayTotal&) const = default;
};

// The statistics computed from a list of samples, in memory.
class StatsEngine {
public:
    static constexpr double defaultTypingWPM = 40.0;
    static constexpr int64_t minWPMWords = 5;
    static constexpr int64_t minWPMDurationMs = 3000;
    static constexpr double maxPlausibleWPM = 400.0;

    struct Timeline {
        std::vector<int64_t> hourlyWords;
        std::vector<TodayTake> todayTakes;
    };

    // Keeps the counted samples (at least one word and a day that parses) in
    // the given order.
    StatsEngine(const std::vector<DictationSample>& samples, double typingWPM);

    StatsReport report(std::string_view today) const;
    // One entry per day from `from` through `to`, oldest first; days without
    // takes have 0 words. Empty when either does not parse or `to` is earlier.
    std::vector<DailyWords> dailyWords(std::string_view from, std::string_view to) const;
    ArcadeRecords records() const;

    // Words per distinct day text, ascending by day number.
    std::vector<DayTotal> dayTotals() const;
    // The take with the most words; between equal words the earlier one.
    std::optional<LongestDictation> longestDictation() const;
    // Words per local hour over the 30 days that end today, and today's takes in list order.
    Timeline timeline(std::string_view today) const;

    std::vector<DictationSample> samples;
    double typingWPM;
};

namespace StatsDays {

struct Streaks {
    int64_t current = 0;
    int64_t longest = 0;

    bool operator==(const Streaks&) const = default;
};

struct Run {
    int64_t length = 0;
    int64_t lastDay = 0;

    bool operator==(const Run&) const = default;
};

// Current and longest runs of consecutive days. The days come in ascending
// order (they are not sorted here); those that do not parse are skipped and
// equal neighbours count once. The current run is the one ending at the last
// day when that is today or yesterday, else 0.
Streaks streaks(const std::vector<std::string>& days, std::string_view today);

// The first longest run of consecutive numbers in an ascending list, with its
// last day; none for an empty list.
std::optional<Run> longestRun(const std::vector<int64_t>& dayNumbers);

// The day with the most words, the earliest of equals; none when no day has words.
std::optional<DailyWords> biggestDay(const std::vector<DayTotal>& table);

}  // namespace StatsDays

}  // namespace quillbox
