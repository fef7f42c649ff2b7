#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/StatsEngine.hpp"
#include "QuillboxCore/History/StatsTimeline.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

class DatabaseConnection;

// The menu's summary line.
struct StatsSummary {
    int64_t wordsToday = 0;
    double recentWPM = 0;
    int64_t currentStreakDays = 0;
    int64_t longestStreakDays = 0;

    StatsSummary() = default;
    StatsSummary(int64_t wordsToday, double recentWPM, int64_t currentStreakDays, int64_t longestStreakDays)
        : wordsToday(wordsToday),
          recentWPM(recentWPM),
          currentStreakDays(currentStreakDays),
          longestStreakDays(longestStreakDays) {}

    bool operator==(const StatsSummary&) const = default;
};

// What the statistics page's aggregate queries read from table `dictation`,
// before the builder turns it into a snapshot. Internal to the store.
struct StatsAggregates {
    struct Day {
        std::string day;
        int64_t count = 0;
        int64_t words = 0;
        int64_t ratedWords = 0;
        int64_t ratedMs = 0;
        int64_t timedWords = 0;
        int64_t timedMs = 0;

        bool operator==(const Day&) const = default;
    };
    struct Rate {
        double rate = 0;
        std::string day;

        bool operator==(const Rate&) const = default;
    };

    // One entry per local day with counted takes, in query order.
    std::vector<Day> days;
    // The fastest rated take.
    std::optional<Rate> bestWPM;
    // The take with the most words.
    std::optional<LongestDictation> longest;
    // Words per local hour over the 30 days that end today.
    std::vector<int64_t> hourlyWords = std::vector<int64_t>(StatsTimeline::hoursPerDay, 0);
    // Today's takes, unsorted; they include takes that kept audio but have no words.
    std::vector<TodayTake> todayTakes;

    // The builder: the snapshot of these aggregates, by the rules of the
    // in-memory engine. Pure.
    StatsSnapshot snapshot(Instant now, const TimeZone& timeZone, double typingWPM) const;
};

// The statistics queries, each run on an open connection inside the caller's
// read transaction. They throw the database's error.
namespace StatsQueries {

// Every counted take of the statistics page, oldest first.
std::vector<DictationSample> sampleRows(DatabaseConnection& db);
// The five aggregate queries of the statistics page.
StatsAggregates statsAggregates(DatabaseConnection& db, Instant now, const TimeZone& timeZone);
// The menu's three summary queries for the day string `today`.
StatsSummary summaryRows(DatabaseConnection& db, const std::string& today);

}  // namespace StatsQueries

}  // namespace quillbox
