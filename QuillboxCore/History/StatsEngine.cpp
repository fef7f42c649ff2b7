/*
 * Computes word totals, speeds, streaks and records in memory from a list of dictation samples.
 * The constructor drops samples without words or with an unreadable day, and the other methods
 * rely on that filter. Day-based figures start from dayTotals, whose ascending order the streak,
 * run and biggest-day helpers need; speed and time figures come from passes over the samples
 * themselves. StatsSnapshot::make fixes today once and passes that same string to each calculation
 * that depends on it.
 */
#include "QuillboxCore/History/StatsEngine.hpp"

#include <algorithm>
#include <unordered_map>

namespace quillbox {

namespace {

// Words per minute. The caller must know that durationMs is present and not zero; isRated checks
// both before it gets here.
double speed(const DictationSample& sample) {
    return static_cast<double>(sample.words) * 60000.0 / static_cast<double>(*sample.durationMs);
}

// The order of the tests matters: the duration is checked for presence before it is read, and for
// its minimum before speed divides by it. At 3000 ms, 20 words give 400 and still count, while 21
// words give 420 and do not.
bool isRated(const DictationSample& sample) {
    return sample.words >= StatsEngine::minWPMWords && sample.durationMs &&
           *sample.durationMs >= StatsEngine::minWPMDurationMs && speed(sample) <= StatsEngine::maxPlausibleWPM;
}

// Looser than isRated: 2 words in 1000 ms are too few to rate a speed but still count toward
// speaking time and minutes saved.
bool isTimed(const DictationSample& sample) { return sample.durationMs && *sample.durationMs > 0; }

}  // namespace

namespace StatsDays {

Streaks streaks(const std::vector<std::string>& days, std::string_view today) {
    auto t = dayNumber(today);
    std::optional<int64_t> previous;
    int64_t run = 0, longest = 0;
    for (const auto& day : days) {
        auto n = dayNumber(day);
        // An unreadable day is passed over without ending the run, and a second spelling of the
        // same date leaves the run as it was.
        if (!n || n == previous) continue;
        run = previous && *n == *previous + 1 ? run + 1 : 1;
        longest = std::max(longest, run);
        previous = n;
    }
    // Without a readable today both figures are 0, even if the days hold a long run.
    if (!previous || !t) return {};
    // After the loop, run belongs to the last day. With takes on March 1, 2 and 3, today March 4
    // gives a current streak of 3; today March 5 gives 0, while the longest stays 3.
    int64_t current = (*previous == *t || *previous == *t - 1) ? run : 0;
    return {current, longest};
}

std::optional<Run> longestRun(const std::vector<int64_t>& dayNumbers) {
    if (dayNumbers.empty()) return std::nullopt;
    Run best{1, dayNumbers.front()};
    int64_t run = 1;
    for (size_t i = 1; i < dayNumbers.size(); ++i) {
        // A repeated day (two spellings of one date) neither extends nor breaks the run.
        if (dayNumbers[i] == dayNumbers[i - 1]) continue;
        if (dayNumbers[i] == dayNumbers[i - 1] + 1) {
            run += 1;
            // Only a strictly longer run replaces the best, so the first of equal runs stays: 4,
            // 5, 9, 10 gives length 2 with last day 5.
            if (run > best.length) best = {run, dayNumbers[i]};
        } else {
            run = 1;
        }
    }
    return best;
}

std::optional<DailyWords> biggestDay(const std::vector<DayTotal>& table) {
    const DayTotal* best = nullptr;
    for (const auto& row : table) {
        // The strict comparison keeps the earliest of equal days, provided the table is in
        // ascending order.
        if (row.words > 0 && (!best || row.words > best->words)) best = &row;
    }
    if (!best) return std::nullopt;
    return DailyWords{best->day, best->words};
}

}  // namespace StatsDays

StatsEngine::StatsEngine(const std::vector<DictationSample>& all, double typingWPM) : typingWPM(typingWPM) {
    samples.reserve(all.size());
    // Remembers the verdict for each day text, so many takes on one day cost one parse. The keys
    // are views into the caller's list, which outlives this map.
    std::unordered_map<std::string_view, bool> parses;
    for (const auto& sample : all) {
        if (sample.words < 1) continue;
        auto [it, fresh] = parses.try_emplace(sample.day, false);
        if (fresh) it->second = StatsDays::dayNumber(sample.day).has_value();
        if (it->second) samples.push_back(sample);
    }
}

std::vector<DayTotal> StatsEngine::dayTotals() const {
    // Keyed by views into samples, which stay unchanged during the call. The map has no useful
    // order, so the table has to be sorted before it is returned.
    std::unordered_map<std::string_view, int64_t> words;
    for (const auto& sample : samples) words[sample.day] += sample.words;
    std::vector<DayTotal> table;
    table.reserve(words.size());
    for (const auto& [day, total] : words) {
        if (auto n = StatsDays::dayNumber(day)) table.push_back({std::string(day), *n, total});
    }
    // Two spellings of one date ("2025-1-5", "2025-01-05") stay apart, in text order.
    std::sort(table.begin(), table.end(), [](const DayTotal& a, const DayTotal& b) {
        return a.dayNumber != b.dayNumber ? a.dayNumber < b.dayNumber : a.day < b.day;
    });
    return table;
}

std::optional<LongestDictation> StatsEngine::longestDictation() const {
    const DictationSample* best = nullptr;
    for (const auto& sample : samples) {
        // If words and start time are both equal, the sample that comes first in the list stays.
        if (!best || sample.words > best->words ||
            (sample.words == best->words && sample.startedAt < best->startedAt)) {
            best = &sample;
        }
    }
    if (!best) return std::nullopt;
    return LongestDictation{best->words, best->durationMs, best->day};
}

StatsReport StatsEngine::report(std::string_view today) const {
    StatsReport report;
    auto table = dayTotals();
    auto t = StatsDays::dayNumber(today);
    std::vector<std::string> days;
    days.reserve(table.size());
    for (const auto& row : table) {
        // Today is matched by its text, the week by day number. With today at number 100, the week
        // takes 94 through 100 and leaves out later days.
        if (row.day == today) report.wordsToday = row.words;
        if (t && *t - 7 < row.dayNumber && row.dayNumber <= *t) report.wordsThisWeek += row.words;
        days.push_back(row.day);
    }

    // Two separate pairs of sums: rated takes feed the average speed, timed takes feed speaking
    // time and minutes saved.
    int64_t ratedWords = 0, ratedMs = 0, timedWords = 0, timedMs = 0;
    for (const auto& sample : samples) {
        report.wordsAllTime += sample.words;
        report.dictationCount += 1;
        if (isRated(sample)) {
            ratedWords += sample.words;
            ratedMs += *sample.durationMs;
            double rate = speed(sample);
            if (!report.bestWPM || rate > *report.bestWPM) report.bestWPM = rate;
        }
        if (isTimed(sample)) {
            timedWords += sample.words;
            timedMs += *sample.durationMs;
        }
    }
    if (ratedMs > 0) {
        // Long takes weigh more than short ones: 10 words in 3 s and 100 words in 60 s give 110 /
        // 1.05, about 105, not the mean of 200 and 100.
        report.averageWPM = static_cast<double>(ratedWords) / (static_cast<double>(ratedMs) / 60000.0);
    }

    auto streaks = StatsDays::streaks(days, today);
    report.currentStreakDays = streaks.current;
    report.longestStreakDays = streaks.longest;

    // A typing speed of zero or less falls back to the default, which also keeps the division
    // below valid. At 40 words per minute, 400 words spoken in 4 minutes save 10 - 4 = 6 minutes.
    double speedUsed = typingWPM > 0 ? typingWPM : defaultTypingWPM;
    report.speakingMinutes = static_cast<double>(timedMs) / 60000.0;
    double saved = static_cast<double>(timedWords) / speedUsed - report.speakingMinutes;
    report.minutesSaved = saved > 0 ? saved : 0.0;
    report.typingWPM = speedUsed;

    report.biggestDay = StatsDays::biggestDay(table);
    report.longestDictation = longestDictation();
    if (!table.empty()) report.firstDay = table.front().day;
    return report;
}

std::vector<DailyWords> StatsEngine::dailyWords(std::string_view from, std::string_view to) const {
    auto a = StatsDays::dayNumber(from), b = StatsDays::dayNumber(to);
    if (!a || !b || *b < *a) return {};
    std::unordered_map<int64_t, int64_t> byNumber;
    // Adding by number joins different spellings of one date, which dayTotals keeps as separate
    // rows.
    for (const auto& row : dayTotals()) byNumber[row.dayNumber] += row.words;
    std::vector<DailyWords> out;
    // Both ends are included, and the result holds an entry for every day between them, so its
    // size follows the range and not the number of takes.
    out.reserve(static_cast<size_t>(*b - *a + 1));
    for (int64_t n = *a; n <= *b; ++n) {
        auto it = byNumber.find(n);
        out.push_back({StatsDays::dayString(n), it == byNumber.end() ? 0 : it->second});
    }
    return out;
}

StatsEngine::Timeline StatsEngine::timeline(std::string_view today) const {
    Timeline out{std::vector<int64_t>(StatsTimeline::hoursPerDay, 0), {}};
    auto t = StatsDays::dayNumber(today);
    // With an unreadable today the hours are still returned, all zero, so callers can index them.
    if (!t) return out;
    std::unordered_map<std::string_view, int64_t> numbers;
    for (const auto& sample : samples) {
        auto [it, fresh] = numbers.try_emplace(sample.day, 0);
        if (fresh) it->second = *StatsDays::dayNumber(sample.day);  // counted samples parse
        int64_t d = it->second;
        if (*t - StatsTimeline::hourWindowDays < d && d <= *t) {
            // The hour comes from the offset stored with the take, not from the current zone. It
            // is used directly as an index and must therefore lie below hoursPerDay.
            out.hourlyWords[static_cast<size_t>(StatsTimeline::hour(sample.startedAt, sample.utcOffsetSeconds))] +=
                sample.words;
        }
        if (sample.day == today) {
            out.todayTakes.emplace_back(sample.startedAt,
                                        StatsTimeline::secondsIntoDay(sample.startedAt, sample.utcOffsetSeconds),
                                        sample.words, sample.durationMs, sample.appName);
        }
    }
    StatsTimeline::sortTodayTakes(out.todayTakes);
    return out;
}

ArcadeRecords StatsEngine::records() const {
    ArcadeRecords records;
    const DictationSample* fastest = nullptr;
    double fastestRate = 0;
    for (const auto& sample : samples) {
        if (!isRated(sample)) continue;
        double rate = speed(sample);
        // Equal speeds go to the take that started earlier, whatever the order of the list.
        if (!fastest || rate > fastestRate || (rate == fastestRate && sample.startedAt < fastest->startedAt)) {
            fastest = &sample;
            fastestRate = rate;
        }
    }
    if (fastest) records.wpm = Record<double>{fastestRate, fastest->day};

    auto table = dayTotals();
    if (auto best = StatsDays::biggestDay(table)) records.biggestDay = Record<int64_t>{best->words, best->day};
    std::vector<int64_t> numbers;
    numbers.reserve(table.size());
    for (const auto& row : table) numbers.push_back(row.dayNumber);
    if (auto run = StatsDays::longestRun(numbers)) {
        // The record is dated to the last day of the run, written in the padded form; the other
        // records keep the day text of their take or row.
        records.longestStreak = Record<int64_t>{run->length, StatsDays::dayString(run->lastDay)};
    }
    if (auto longest = longestDictation()) records.longestDictation = Record<LongestDictation>{*longest, longest->day};
    return records;
}

StatsSnapshot StatsSnapshot::make(const std::vector<DictationSample>& samples, Instant now, const TimeZone& timeZone,
                                  double typingWPM) {
    StatsEngine engine(samples, typingWPM);
    std::string today = StatsTimeline::localDay(now, timeZone);
    StatsSnapshot snapshot;
    snapshot.report = engine.report(today);
    auto t = StatsDays::dayNumber(today);
    if (snapshot.report.dictationCount > 0 && t) {
        // Goes back dailyWindowDays - 1 days because today is itself one of the 30.
        snapshot.daily = engine.dailyWords(StatsDays::dayString(*t - (dailyWindowDays - 1)), today);
    }
    auto timeline = engine.timeline(today);
    snapshot.hourlyWords = std::move(timeline.hourlyWords);
    snapshot.todayTakes = std::move(timeline.todayTakes);
    snapshot.records = engine.records();
    return snapshot;
}

}  // namespace quillbox
