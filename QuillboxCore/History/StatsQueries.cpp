/*
 * Gathers the statistics from the dictation table in two ways. sampleRows loads single takes as
 * samples, while statsAggregates lets the database add them up per day and
 * StatsAggregates::snapshot finishes the report from those sums. The SQL conditions are built from
 * the limits of StatsEngine, and the streak and biggest-day helpers are shared with it.
 * statsAggregates and snapshot each work out today for themselves, so both need the same instant
 * and zone for their parts to describe one day. summaryRows is independent of both and runs
 * smaller queries for a few figures.
 */
#include "QuillboxCore/History/StatsQueries.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "Support/Database/DatabaseConnection.hpp"

namespace quillbox {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// A take's speaking time: the voiced length when recorded, else the audio length.
const std::string kDuration = "COALESCE(voiced_ms, audio_ms)";
// Takes with words that were not dictated into a secure field; the condition
// of the partial index dictation_stats.
const std::string kBaseFilter = "FROM dictation WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0";

// A rated take, with the engine's limits.
std::string ratedPredicate() {
    // Written with one decimal, so the limit enters the SQL as the real number 400.0.
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.1f", StatsEngine::maxPlausibleWPM);
    // A take without any duration makes these comparisons NULL, so it is not rated. The factor
    // 60000.0 keeps the division real: 21 words in 3143 ms are about 400.9 and fail the limit,
    // where integer division would give 400 and pass.
    return "words_final >= " + std::to_string(StatsEngine::minWPMWords) + " AND " + kDuration +
           " >= " + std::to_string(StatsEngine::minWPMDurationMs) + "\nAND words_final * 60000.0 / " + kDuration +
           " <= " + limit;
}

const std::string& sampleQuery() {
    // Built on the first call and then reused. The filter is spelled out here and not taken from
    // kBaseFilter, so the two have to change together if samples and aggregates are to cover the
    // same takes.
    static const std::string sql =
        "SELECT local_day, started_at, utc_offset_s, app_name, words_final, " + kDuration +
        " AS duration_ms\nFROM dictation WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0 ORDER BY started_at";
    return sql;
}

// One statement for each query of statsAggregates. The first three have no parameters, hourly
// takes the first and last day of its window, and today takes one day.
struct AggregateQueries {
    std::string day, best, longest, hourly, today;
};

const AggregateQueries& aggregateQueries() {
    static const AggregateQueries queries = [] {
        std::string rated = ratedPredicate();
        AggregateQueries q;
        // A CASE without ELSE gives NULL, and SUM over nothing but NULL is NULL again. A day
        // without rated or timed takes therefore returns NULL in those columns, which the reader
        // turns into 0.
        q.day = "SELECT local_day, COUNT(*) AS n, SUM(words_final) AS words,\n    SUM(CASE WHEN " + rated +
                " THEN words_final END) AS rated_words,\n    SUM(CASE WHEN " + rated + " THEN " + kDuration +
                " END) AS rated_ms,\n    SUM(CASE WHEN " + kDuration +
                " > 0 THEN words_final END) AS timed_words,\n    SUM(CASE WHEN " + kDuration + " > 0 THEN " +
                kDuration + " END) AS timed_ms\n" + kBaseFilter + " GROUP BY local_day";
        // Equal rates go to the earlier take, the same rule as in StatsEngine::records.
        q.best = "SELECT local_day, words_final * 60000.0 / " + kDuration + " AS rate " + kBaseFilter + " AND " +
                 rated + "\nORDER BY rate DESC, started_at ASC LIMIT 1";
        q.longest = "SELECT local_day, words_final, " + kDuration + " AS duration_ms " + kBaseFilter +
                    "\nORDER BY words_final DESC, started_at ASC LIMIT 1";
        // The remainder of a negative number is negative, hence the second addition and remainder.
        // A start of 3600 with an offset of -7200 gives -3600, then 82800, which is hour 23. The
        // day limits compare as text, which matches date order for zero-padded days.
        q.hourly =
            "SELECT ((CAST(started_at AS INTEGER) + utc_offset_s) % 86400 + 86400) % 86400 / 3600 AS hour,\n"
            "    SUM(words_final) AS words\n" +
            kBaseFilter + " AND local_day >= ? AND local_day <= ? GROUP BY hour";
        // Wider than kBaseFilter: a take without words is also listed as long as it has an audio
        // path, and its word count then reads as 0.
        q.today = "SELECT started_at, utc_offset_s, app_name, COALESCE(words_final, 0) AS words, " + kDuration +
                  " AS duration_ms\nFROM dictation WHERE local_day = ? AND COALESCE(is_secure, 0) = 0\n"
                  "    AND (words_final > 0 OR audio_path IS NOT NULL)";
        return q;
    }();
    return queries;
}

// The day table G: days with words whose day string parses, by date.
struct DayEntry {
    // Points into the list given to dayTable, so an entry is valid only while that list exists and
    // does not change.
    const StatsAggregates::Day* day;
    int64_t number;
};

std::vector<DayEntry> dayTable(const std::vector<StatsAggregates::Day>& days) {
    std::vector<DayEntry> table;
    table.reserve(days.size());
    // Must be a reference, since the address of the element itself is stored in the table.
    for (const auto& day : days) {
        if (day.words <= 0) continue;
        if (auto n = StatsDays::dayNumber(day.day)) table.push_back({&day, *n});
    }
    // Two spellings of one date stay apart, in text order, as in the engine.
    std::sort(table.begin(), table.end(), [](const DayEntry& a, const DayEntry& b) {
        return a.number != b.number ? a.number < b.number : a.day->day < b.day->day;
    });
    return table;
}

}  // namespace

StatsSnapshot StatsAggregates::snapshot(Instant now, const TimeZone& timeZone, double typingWPM) const {
    // Days without words or with an unreadable day text drop out here, before any of the sums
    // below.
    auto table = dayTable(days);
    std::string today = StatsTimeline::localDay(now, timeZone);
    auto t = StatsDays::dayNumber(today);

    StatsSnapshot snapshot;
    StatsReport& report = snapshot.report;
    int64_t ratedWords = 0, ratedMs = 0, timedWords = 0, timedMs = 0;
    std::vector<std::string> dayStrings;
    std::vector<int64_t> dayNumbers;
    std::vector<DayTotal> totals;
    std::unordered_map<int64_t, int64_t> wordsByNumber;
    // One pass fills the totals and the lists for the helpers. Because the table is ascending,
    // dayStrings, dayNumbers and totals are too, as streaks, longestRun and biggestDay require.
    for (const auto& entry : table) {
        const Day& day = *entry.day;
        if (day.day == today) report.wordsToday = day.words;
        // Seven days with today included: for day number 100 these are 94 through 100.
        if (t && *t - 7 < entry.number && entry.number <= *t) report.wordsThisWeek += day.words;
        report.wordsAllTime += day.words;
        report.dictationCount += day.count;
        ratedWords += day.ratedWords;
        ratedMs += day.ratedMs;
        timedWords += day.timedWords;
        timedMs += day.timedMs;
        dayStrings.push_back(day.day);
        dayNumbers.push_back(entry.number);
        totals.push_back({day.day, entry.number, day.words});
        // Spellings of one date are added together here for the daily list, while totals keeps
        // them as separate rows.
        wordsByNumber[entry.number] += day.words;
    }
    // Guards the division: without a rated take the sum is 0 and the average stays empty.
    if (ratedMs >= 1) {
        report.averageWPM = static_cast<double>(ratedWords) / (static_cast<double>(ratedMs) / 60000.0);
    }
    if (bestWPM) report.bestWPM = bestWPM->rate;
    auto streaks = StatsDays::streaks(dayStrings, today);
    report.currentStreakDays = streaks.current;
    report.longestStreakDays = streaks.longest;
    report.biggestDay = StatsDays::biggestDay(totals);
    report.longestDictation = longest;
    if (!table.empty()) report.firstDay = table.front().day->day;

    // Zero or a negative speed selects the default. With 80 timed words spoken in 3 minutes at 40
    // words per minute, the difference is 2 - 3 = -1, and minutesSaved becomes 0.
    double speed = typingWPM > 0 ? typingWPM : StatsEngine::defaultTypingWPM;
    report.speakingMinutes = static_cast<double>(timedMs) / 60000.0;
    double saved = static_cast<double>(timedWords) / speed - report.speakingMinutes;
    report.minutesSaved = saved > 0 ? saved : 0.0;
    report.typingWPM = speed;

    ArcadeRecords& records = snapshot.records;
    if (bestWPM) records.wpm = Record<double>{bestWPM->rate, bestWPM->day};
    // Reuses the day already found for the report, so report and record cannot disagree.
    if (report.biggestDay) records.biggestDay = Record<int64_t>{report.biggestDay->words, report.biggestDay->day};
    if (auto run = StatsDays::longestRun(dayNumbers)) {
        records.longestStreak = Record<int64_t>{run->length, StatsDays::dayString(run->lastDay)};
    }
    if (longest) records.longestDictation = Record<LongestDictation>{*longest, longest->day};

    if (report.dictationCount > 0 && t) {
        // Runs from 29 days before today through today, which makes 30 entries; days missing from
        // the map get 0 words.
        for (int64_t n = *t - (StatsSnapshot::dailyWindowDays - 1); n <= *t; ++n) {
            auto it = wordsByNumber.find(n);
            snapshot.daily.push_back({StatsDays::dayString(n), it == wordsByNumber.end() ? 0 : it->second});
        }
    }
    snapshot.hourlyWords = hourlyWords;
    snapshot.todayTakes = todayTakes;
    // The query for today's takes sets no order, so they are sorted here. The sort works on the
    // snapshot's copy and leaves the aggregates unchanged.
    StatsTimeline::sortTodayTakes(snapshot.todayTakes);
    return snapshot;
}

namespace StatsQueries {

std::vector<DictationSample> sampleRows(DatabaseConnection& db) {
    std::vector<DictationSample> samples;
    // Rows arrive by start time, oldest first, and the query has already left out takes without
    // words and those from secure fields.
    db.forEachRow(sampleQuery(), {}, [&](const Row& row) {
        samples.push_back(DictationSample{
            row.get<std::string>("local_day"),
            instantFromSecondsSince1970(row.get<double>("started_at")),
            row.get<int64_t>("words_final"),
            row.get<std::optional<int64_t>>("duration_ms"),
            row.get<int64_t>("utc_offset_s"),
            row.get<std::optional<std::string>>("app_name"),
        });
    });
    return samples;
}

StatsAggregates statsAggregates(DatabaseConnection& db, Instant now, const TimeZone& timeZone) {
    const auto& queries = aggregateQueries();
    StatsAggregates out;
    db.forEachRow(queries.day, {}, [&](const Row& row) {
        // The rated and timed sums can be NULL for a day, so they are read as optional and become
        // 0.
        out.days.push_back(StatsAggregates::Day{
            row.get<std::string>("local_day"),
            row.get<int64_t>("n"),
            row.get<int64_t>("words"),
            row.get<std::optional<int64_t>>("rated_words").value_or(0),
            row.get<std::optional<int64_t>>("rated_ms").value_or(0),
            row.get<std::optional<int64_t>>("timed_words").value_or(0),
            row.get<std::optional<int64_t>>("timed_ms").value_or(0),
        });
    });
    // No row means that no take meets the limits, and bestWPM is then left unset.
    if (auto row = db.fetchOne(queries.best)) {
        out.bestWPM = StatsAggregates::Rate{row->get<double>("rate"), row->get<std::string>("local_day")};
    }
    if (auto row = db.fetchOne(queries.longest)) {
        out.longest = LongestDictation{row->get<int64_t>("words_final"), row->get<std::optional<int64_t>>("duration_ms"),
                                       row->get<std::string>("local_day")};
    }

    std::string today = StatsTimeline::localDay(now, timeZone);
    auto t = StatsDays::dayNumber(today);
    // The queries below need a readable today; without one, the figures gathered so far are
    // returned and the hours and today's takes keep their initial state.
    if (!t) return out;
    // Both limits are included, so the window starts hourWindowDays - 1 days before today.
    db.forEachRow(queries.hourly, {StatsDays::dayString(*t - (StatsTimeline::hourWindowDays - 1)), today},
                  [&](const Row& row) {
                      auto hour = row.get<int64_t>("hour");
                      // Keeps the index inside the list. Hours without takes produce no row and
                      // keep their initial value.
                      if (hour >= 0 && hour < StatsTimeline::hoursPerDay) {
                          out.hourlyWords[static_cast<size_t>(hour)] = row.get<int64_t>("words");
                      }
                  });
    db.forEachRow(queries.today, {today}, [&](const Row& row) {
        double startedAt = row.get<double>("started_at");
        int64_t offset = row.get<int64_t>("utc_offset_s");
        Instant instant = instantFromSecondsSince1970(startedAt);
        // Rounds down before adding the offset, so a start of -0.5 counts as second -1 and not 0.
        // The remainder takes the sign of its left operand: 3600 with an offset of -7200 gives
        // -3600, which the next line turns into 82800, or 23:00.
        int64_t seconds = (static_cast<int64_t>(std::floor(startedAt)) + offset) % kSecondsPerDay;
        if (seconds < 0) seconds += kSecondsPerDay;
        out.todayTakes.emplace_back(instant, seconds, row.get<int64_t>("words"),
                                    row.get<std::optional<int64_t>>("duration_ms"),
                                    row.get<std::optional<std::string>>("app_name"));
    });
    return out;
}

StatsSummary summaryRows(DatabaseConnection& db, const std::string& today) {
    StatsSummary summary;
    // SUM over no rows is NULL, which COALESCE turns into 0 for a day without takes.
    summary.wordsToday =
        db.fetchValue<int64_t>("SELECT COALESCE(SUM(words_final), 0) FROM dictation WHERE local_day = ?", {today})
            .value_or(0);

    // The limit applies after the filter, so these are the latest 100 takes that qualify, not
    // those among the last 100 rows. A row without audio_ms fails the comparison and is left out.
    static const std::string recent =
        "SELECT words_final, COALESCE(voiced_ms, audio_ms) AS duration_ms FROM dictation\nWHERE words_final > 0 AND "
        "audio_ms < " +
        std::to_string(400000) + "\nORDER BY started_at DESC LIMIT " + std::to_string(100);
    int64_t words = 0, ms = 0;
    db.forEachRow(recent, {}, [&](const Row& row) {
        words += row.get<int64_t>("words_final");
        ms += row.get<std::optional<int64_t>>("duration_ms").value_or(0);
    });
    // Total words over total time, so long takes weigh more; with no measured time the speed stays
    // unset.
    if (ms >= 1) summary.recentWPM = static_cast<double>(words) / (static_cast<double>(ms) / 60000.0);

    // The days with words, oldest first: one seek per day of the index of
    // days with words (from each day to the next one) rather than a pass
    // over every row, which a history of years made the slowest part of the
    // menu's opening.
    static const char* const daysWithWords =
        "WITH RECURSIVE days(local_day) AS (\n"
        "    SELECT (SELECT local_day FROM dictation WHERE words_final > 0 ORDER BY local_day LIMIT 1)\n"
        "    UNION ALL\n"
        "    SELECT (SELECT d.local_day FROM dictation d WHERE d.words_final > 0 AND d.local_day > days.local_day\n"
        "            ORDER BY d.local_day LIMIT 1)\n"
        "    FROM days WHERE days.local_day IS NOT NULL)\n"
        "SELECT local_day FROM days WHERE local_day IS NOT NULL";
    // Each step of the recursion looks up the smallest day text above the previous one, so a day
    // appears once however many takes it has. Takes on 2025-05-01, again on 2025-05-01 and on
    // 2025-05-03 give two days and then NULL, which stops the recursion and is filtered out.
    std::vector<std::string> days;
    db.forEachRow(daysWithWords, {}, [&](const Row& row) { days.push_back(row.get<std::string>("local_day")); });
    // streaks does not sort, so it depends on the days arriving in the ascending order in which
    // the query above finds them.
    auto streaks = StatsDays::streaks(days, today);
    summary.currentStreakDays = streaks.current;
    summary.longestStreakDays = streaks.longest;
    return summary;
}

}  // namespace StatsQueries

}  // namespace quillbox
