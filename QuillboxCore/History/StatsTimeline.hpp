#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/LocalDays.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

// One of today's takes, as the statistics page places it on the day line.
struct TodayTake {
    Instant startedAt;
    // Seconds from local midnight to the start (0...86399), by the take's own
    // UTC offset.
    int64_t secondsIntoDay = 0;
    // Words of the final text; 0 when the take produced none.
    int64_t words = 0;
    std::optional<int64_t> durationMs;
    std::optional<std::string> appName;

    TodayTake() = default;
    TodayTake(Instant startedAt, int64_t secondsIntoDay, int64_t words, std::optional<int64_t> durationMs,
              std::optional<std::string> appName)
        : startedAt(startedAt),
          secondsIntoDay(secondsIntoDay),
          words(words),
          durationMs(durationMs),
          appName(std::move(appName)) {}

    bool hasTranscript() const { return words > 0; }

    // The order in which today's takes are listed: by secondsIntoDay, then
    // startedAt, words, durationMs (absent as -1) and appName (absent as the
    // empty text, compared by the Unicode scalars of the NFC forms).
    static bool listedBefore(const TodayTake& a, const TodayTake& b);

    bool operator==(const TodayTake&) const = default;
};

// A summary of today's takes: how many, how many words, how long the user
// spoke and how many minutes of typing that saved.
struct TodaySummary {
    int64_t takes = 0;
    int64_t words = 0;
    int64_t speakingMs = 0;
    // Never negative.
    double minutesAvoided = 0;

    TodaySummary() = default;
    // A typing speed that is not positive counts as 40 words per minute. Takes
    // without a (positive) duration count in takes and words, but neither as
    // saved typing nor as speaking time in minutesAvoided.
    TodaySummary(const std::vector<TodayTake>& takes, double typingWPM);

    bool operator==(const TodaySummary&) const = default;
};

namespace StatsTimeline {

inline constexpr int hoursPerDay = 24;
// The hour-of-day chart counts the takes of the last 30 local days, today included.
inline constexpr int hourWindowDays = 30;

// The local hour (0...23) at which a take began, by the UTC offset recorded
// with it, whatever the viewer's zone.
int hour(Instant startedAt, int64_t utcOffsetSeconds);
// Seconds into the local day (0...86399) by the recorded offset; fractions of
// a second are dropped (rounded towards minus infinity).
int64_t secondsIntoDay(Instant startedAt, int64_t utcOffsetSeconds);
// Seconds into the day (0...86399) of the instant in the zone.
int64_t secondsIntoDay(Instant instant, const TimeZone& timeZone);

// The index of the busiest hour: the first strictly largest positive count,
// or none when no count is positive.
std::optional<int> peakHour(const std::vector<int64_t>& wordsPerHour);

// Which days of the daily chart belong to the current streak: the last
// currentStreak days ending today, or ending yesterday while today has no
// words yet.
std::vector<bool> streakLit(const std::vector<DailyWords>& daily, int64_t currentStreak);

// Sorts today's takes into TodayTake::listedBefore order.
void sortTodayTakes(std::vector<TodayTake>& takes);

}  // namespace StatsTimeline

}  // namespace quillbox
