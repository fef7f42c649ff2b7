/*
 * Turns takes and per-day or per-hour word counts into the figures and order of a day's timeline.
 * A take's place in its day comes either from its recorded UTC offset, on which the hour is built
 * too, or from a time zone's civil clock. The summary is one pass over the takes in any order,
 * while the streak marks need daily entries oldest first, ending with today.
 */
#include "QuillboxCore/History/StatsTimeline.hpp"

#include <algorithm>
#include <tuple>

#include "Support/Text/Normalization.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

constexpr int64_t kDaySeconds = 86400;

int64_t floorSeconds(Instant instant) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch());
    return seconds.count();
}

// Text order by Unicode scalars of the NFC forms; UTF-8 bytes sort in scalar order.
int compareText(const std::string& a, const std::string& b) {
    // NFC leaves ASCII unchanged, so this shortcut gives the same order without normalizing.
    if (text::isAscii(a) && text::isAscii(b)) return a.compare(b);
    return text::nfc(a).compare(text::nfc(b));
}

}  // namespace

bool TodayTake::listedBefore(const TodayTake& a, const TodayTake& b) {
    auto key = [](const TodayTake& take) {
        return std::make_tuple(take.secondsIntoDay, take.startedAt, take.words, take.durationMs.value_or(-1));
    };
    auto ka = key(a), kb = key(b);
    if (ka != kb) return ka < kb;
    static const std::string empty;
    return compareText(a.appName ? *a.appName : empty, b.appName ? *b.appName : empty) < 0;
}

TodaySummary::TodaySummary(const std::vector<TodayTake>& list, double typingWPM) {
    int64_t timedWords = 0, timedMs = 0;
    for (const auto& take : list) {
        takes += 1;
        words += take.words;
        speakingMs += take.durationMs.value_or(0);
        // Words without a measured time stay out of both sums; otherwise they would count as
        // typing saved at no cost.
        if (take.durationMs && *take.durationMs > 0) {
            timedWords += take.words;
            timedMs += *take.durationMs;
        }
    }
    double wpm = typingWPM > 0 ? typingWPM : 40.0;
    // At 40 words per minute, 120 words spoken in 60000 ms give 3 - 1 = 2 minutes.
    double avoided = static_cast<double>(timedWords) / wpm - static_cast<double>(timedMs) / 60000.0;
    minutesAvoided = avoided > 0 ? avoided : 0.0;  // also turns NaN and -0 into 0
}

namespace StatsTimeline {

int64_t secondsIntoDay(Instant startedAt, int64_t utcOffsetSeconds) {
    // The remainder can be negative: -3600 becomes 82800, which is 23:00 the day before.
    int64_t r = (floorSeconds(startedAt) + utcOffsetSeconds) % kDaySeconds;
    return r < 0 ? r + kDaySeconds : r;
}

int hour(Instant startedAt, int64_t utcOffsetSeconds) {
    return static_cast<int>(secondsIntoDay(startedAt, utcOffsetSeconds) / 3600);
}

int64_t secondsIntoDay(Instant instant, const TimeZone& timeZone) {
    // This is the clock reading, so after a clock change it differs from the seconds elapsed since
    // midnight.
    CivilTime civil = timeZone.civil(instant);
    return int64_t{civil.hour} * 3600 + civil.minute * 60 + civil.second;
}

std::optional<int> peakHour(const std::vector<int64_t>& wordsPerHour) {
    std::optional<int> best;
    for (size_t i = 0; i < wordsPerHour.size(); ++i) {
        if (wordsPerHour[i] > 0 && (!best || wordsPerHour[i] > wordsPerHour[*best])) best = static_cast<int>(i);
    }
    return best;
}

std::vector<bool> streakLit(const std::vector<DailyWords>& daily, int64_t currentStreak) {
    auto n = static_cast<int64_t>(daily.size());
    std::vector<bool> lit(daily.size(), false);
    if (n == 0 || currentStreak <= 0) return lit;
    // With five days, none of today's words yet and a streak of 2, end is 3 and days 2 and 3 light
    // up.
    int64_t end = daily.back().words >= 1 ? n - 1 : n - 2;
    for (int64_t i = 0; i <= end; ++i) {
        if (i > end - currentStreak) lit[static_cast<size_t>(i)] = true;
    }
    return lit;
}

void sortTodayTakes(std::vector<TodayTake>& takes) {
    std::sort(takes.begin(), takes.end(), TodayTake::listedBefore);
}

}  // namespace StatsTimeline

}  // namespace quillbox
