/*
 * Checks the statistics computed in memory from a list of dictation samples. A StatsEngine is
 * built from samples and a typing speed, then asked for a report, records, a timeline or a daily
 * series; StatsSnapshot::make bundles these for one moment, taking "today" from the given zone.
 * The day string recorded in a sample decides which day its words belong to, while its start
 * instant and offset give the hour and settle ties. The expected values are worked out by hand,
 * mostly at the boundaries of each rule.
 */
#include <gtest/gtest.h>

#include "QuillboxCore/History/StatsEngine.hpp"

namespace quillbox {
namespace {

// Noon UTC of a day string's date, so that the recorded offset 0 keeps the day.
Instant noonOf(const std::string& day) {
    // The day has to be one that dayNumber accepts, because the result is dereferenced without a
    // test; sample() checks this before calling.
    auto n = StatsDays::dayNumber(day);
    return Instant{} + std::chrono::hours(24) * *n + std::chrono::hours(12);
}

DictationSample sample(std::string day, int64_t words, std::optional<int64_t> ms = std::nullopt,
                       std::chrono::seconds later = {}) {
    // An unparsable day falls back to the epoch, so that tests can pass garbage days. The start is
    // computed before the day is moved into the sample on the next line.
    Instant started = StatsDays::dayNumber(day) ? noonOf(day) + later : Instant{} + later;
    return DictationSample{std::move(day), started, words, ms, 0, std::nullopt};
}

StatsEngine engine(std::vector<DictationSample> samples, double wpm = 40) { return StatsEngine(samples, wpm); }

TEST(StatsDaysStreaks, Table) {
    struct Case {
        std::vector<std::string> days;
        const char* today;
        StatsDays::Streaks streaks;
    };
    // Streaks are {current, longest}. A run is current if it ends today or yesterday: the 8th and
    // 9th seen from the 10th give 2, the 7th and 8th give 0 but remain the longest. If today can't
    // be parsed, both are 0.
    const Case cases[] = {
        {{}, "2025-03-10", {0, 0}},
        {{"2025-03-08", "2025-03-09"}, "2025-03-10", {2, 2}},
        {{"2025-03-08", "2025-03-09", "2025-03-10"}, "2025-03-10", {3, 3}},
        {{"2025-03-07", "2025-03-08"}, "2025-03-10", {0, 2}},
        {{"2025-03-11"}, "2025-03-10", {0, 1}},  // after today
        {{"2025-03-09"}, "not a day", {0, 0}},
        {{"2025-02-27", "2025-02-28", "2025-03-01", "2025-03-02"}, "2025-03-02", {4, 4}},  // month end
        {{"2024-02-28", "2024-02-29", "2024-03-01"}, "2024-03-02", {3, 3}},                // leap day
        {{"2024-12-31", "2025-01-01"}, "2025-01-01", {2, 2}},                              // year end
        {{"2025-03-01", "2025-3-1", "2025-03-02"}, "2025-03-02", {2, 2}},  // one date spelled twice counts once
        {{"2025-03-01", "bad", "2025-03-02"}, "2025-03-02", {2, 2}},      // unparsable days are skipped
        {{"2025-03-01", "2025-03-02", "2025-03-05", "2025-03-06", "2025-03-07"}, "2025-03-08", {3, 3}},
        {{"2025-03-01", "2025-03-02", "2025-03-03", "2025-03-07"}, "2025-03-07", {1, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatsDays::streaks(c.days, c.today), c.streaks) << c.days.size() << " " << c.today;
    }
}

TEST(StatsDaysLongestRun, FirstLongestWins) {
    using Run = StatsDays::Run;
    // A Run is its length and its last day number, and the input here is in ascending order. No
    // days give no run, not a run of length 0.
    EXPECT_EQ(StatsDays::longestRun({}), std::nullopt);
    EXPECT_EQ(StatsDays::longestRun({5}), (Run{1, 5}));
    // Three runs of length 1 tie and the first stays, so a later run has to be strictly longer to
    // replace it: 10 to 12 does not displace 1 to 3, but 10 to 13 does.
    EXPECT_EQ(StatsDays::longestRun({1, 3, 5}), (Run{1, 1}));
    EXPECT_EQ(StatsDays::longestRun({1, 2, 3, 10, 11, 12}), (Run{3, 3}));
    EXPECT_EQ(StatsDays::longestRun({1, 2, 3, 10, 11, 12, 13}), (Run{4, 13}));
    EXPECT_EQ(StatsDays::longestRun({-2, -1, 0, 1}), (Run{4, 1}));
    // The same date in two spellings gives equal neighbours; the run goes on.
    EXPECT_EQ(StatsDays::longestRun({1, 2, 2, 3}), (Run{3, 3}));
}

TEST(StatsDaysBiggestDay, EarliestOfEquals) {
    EXPECT_EQ(StatsDays::biggestDay({}), std::nullopt);
    // A day with a total of 0 words is not a biggest day, so the result is empty just as for no
    // days.
    EXPECT_EQ(StatsDays::biggestDay({{"2025-01-01", 20089, 0}}), std::nullopt);
    EXPECT_EQ(StatsDays::biggestDay({{"2025-01-01", 20089, 500}, {"2025-01-02", 20090, 500}, {"2025-01-03", 20091, 499}}),
              (DailyWords{"2025-01-01", 500}));
    EXPECT_EQ(StatsDays::biggestDay({{"2025-01-01", 20089, 5}, {"2025-01-02", 20090, 6}}), (DailyWords{"2025-01-02", 6}));
}

TEST(StatsEngineTest, NoSamples) {
    auto e = engine({});
    StatsReport report = e.report("2025-03-10");
    StatsReport expected;
    // The typing speed is the one field that differs from a default report when there are no
    // samples.
    expected.typingWPM = 40;
    EXPECT_EQ(report, expected);
    EXPECT_EQ(e.records(), ArcadeRecords{});

    StatsSnapshot snapshot = StatsSnapshot::make({}, noonOf("2025-03-10"), TimeZone::utc(), 40);
    EXPECT_FALSE(snapshot.hasHistory());
    EXPECT_EQ(snapshot.report, expected);
    // Without history the daily series is empty and not a row of zero days, whereas the hourly
    // series keeps its 24 zeros.
    EXPECT_TRUE(snapshot.daily.empty());
    EXPECT_TRUE(snapshot.todayTakes.empty());
    EXPECT_EQ(snapshot.hourlyWords, std::vector<int64_t>(24, 0));
    EXPECT_EQ(snapshot.records, ArcadeRecords{});
}

TEST(StatsEngineTest, UncountedSamplesChangeNothing) {
    auto base = engine({sample("2025-03-10", 12, 6000)});
    // The engine drops samples with zero or negative words and those whose day can't be parsed,
    // month 13 included. They are gone from its sample list, so they can't reach the counts, the
    // streaks or the speaking time either.
    auto more = engine({sample("2025-03-10", 12, 6000), sample("2025-03-10", 0, 4000), sample("2025-13-01", 50, 6000),
                        sample("garbage", 7), sample("2025-03-09", -4, 6000)});
    EXPECT_EQ(more.samples.size(), 1u);
    EXPECT_EQ(more.report("2025-03-10"), base.report("2025-03-10"));
    EXPECT_EQ(more.records(), base.records());
    EXPECT_EQ(more.report("2025-03-10").dictationCount, 1);
}

TEST(StatsEngineTest, RatedTakes) {
    struct Case {
        int64_t words;
        std::optional<int64_t> ms;
        bool rated;
    };
    // A speed is words * 60000 / ms. It is rated from 5 words and 3000 ms up to and including 400
    // wpm: 20 * 60000 / 3000 = 400 passes, 21 words in the same time give 420 and do not.
    const Case cases[] = {
        {5, 3000, true},           // 100 wpm
        {4, 3000, false},          // too few words
        {5, 2999, false},          // too short
        {5, std::nullopt, false},  // no duration
        {20, 3000, true},          // exactly 400
        {21, 3000, false},         // 420: implausible, left out of the speeds only
    };
    for (const auto& c : cases) {
        StatsReport report = engine({sample("2025-03-10", c.words, c.ms)}).report("2025-03-10");
        EXPECT_EQ(report.bestWPM.has_value(), c.rated) << c.words << " " << c.ms.value_or(-1);
        EXPECT_EQ(report.averageWPM.has_value(), c.rated);
        EXPECT_EQ(report.wordsAllTime, c.words);
        EXPECT_EQ(report.dictationCount, 1);
        // Speaking time is added for unrated takes as well; a take without a duration adds 0.
        EXPECT_DOUBLE_EQ(report.speakingMinutes, c.ms.value_or(0) / 60000.0);
    }
    // The 4-word take adds to the words and the count but not to the speed, which stays 5 words in
    // 0.05 minutes = 100.
    StatsReport report = engine({sample("2025-03-10", 5, 3000), sample("2025-03-10", 4, 3000)}).report("2025-03-10");
    EXPECT_EQ(report.averageWPM, 100.0);
    EXPECT_EQ(report.wordsAllTime, 9);
    EXPECT_EQ(report.dictationCount, 2);
}

TEST(StatsEngineTest, AverageIsOneSpeedOverAllRatedTakes) {
    StatsReport report =
        engine({sample("2025-03-10", 10, 6000), sample("2025-03-10", 30, 12000), sample("2025-03-10", 21, 3000)})
            .report("2025-03-10");
    // Words and time are summed before dividing: 10 + 30 words over 6 + 12 seconds, which is 0.3
    // minutes, give about 133.3. The mean of the two speeds, 100 and 150, would be 125. The third
    // take runs at 420 wpm and is left out.
    EXPECT_DOUBLE_EQ(*report.averageWPM, 40.0 / 0.3);
    EXPECT_EQ(report.bestWPM, 150.0);
}

TEST(StatsEngineTest, WeekIsTodayAndTheSixDaysBefore) {
    std::vector<DictationSample> samples;
    int64_t words = 1;
    // Each day gets a different power of ten, so the digits of a sum show which days were counted.
    for (const char* day : {"2025-03-03", "2025-03-04", "2025-03-07", "2025-03-10", "2025-03-11"}) {
        samples.push_back(sample(day, words));
        words *= 10;
    }
    StatsReport report = engine(samples).report("2025-03-10");
    // The window runs from 03-04 to 03-10. 03-03 is one day too old and 03-11 lies after today,
    // yet both count in the all-time total below.
    EXPECT_EQ(report.wordsThisWeek, 10 + 100 + 1000);
    EXPECT_EQ(report.wordsToday, 1000);
    EXPECT_EQ(report.wordsAllTime, 11111);
    EXPECT_EQ(report.firstDay, "2025-03-03");
    EXPECT_EQ(engine(samples).report("bad").wordsThisWeek, 0);
}

TEST(StatsEngineTest, MinutesSaved) {
    struct Case {
        std::vector<DictationSample> samples;
        double wpm;
        double saved, speaking, wpmUsed;
    };
    // Minutes saved are the typing time less the speaking time: 80 words at 40 wpm take 2 minutes,
    // less 1 spoken, leaves 1. The second row would be 0.5 - 1 and is held at 0. A typing speed of
    // 0 or below is replaced by 40, and the report shows the speed actually used.
    const Case cases[] = {
        {{sample("2025-03-10", 50, 30000), sample("2025-03-10", 30, 30000)}, 40, 1.0, 1.0, 40},
        {{sample("2025-03-10", 20, 60000)}, 40, 0.0, 1.0, 40},
        {{sample("2025-03-10", 80, 60000)}, 0, 1.0, 1.0, 40},
        {{sample("2025-03-10", 80, 60000)}, -1, 1.0, 1.0, 40},
        {{sample("2025-03-10", 80, 60000), sample("2025-03-10", 500)}, 80, 0.0, 1.0, 80},  // untimed adds nothing
    };
    for (const auto& c : cases) {
        StatsReport report = engine(c.samples, c.wpm).report("2025-03-10");
        EXPECT_DOUBLE_EQ(report.minutesSaved, c.saved);
        EXPECT_DOUBLE_EQ(report.speakingMinutes, c.speaking);
        EXPECT_EQ(report.typingWPM, c.wpmUsed);
    }
}

TEST(StatsEngineTest, StreaksAcrossDaylightSavingChange) {
    // Days recorded in Los Angeles around the spring change (2025-03-09) stay consecutive.
    TimeZone la("America/Los_Angeles");
    std::vector<DictationSample> samples;
    // Each instant is 23:00 in Los Angeles, on 03-07 to 03-10. The second and third are only 23
    // hours apart because the clocks go forward between them, so counting elapsed 24-hour periods
    // would not give consecutive days.
    for (double t : {1'741'417'200.0 /* 03-08 07:00 UTC */, 1'741'503'600.0, 1'741'586'400.0, 1'741'672'800.0}) {
        Instant instant = instantFromSecondsSince1970(t);
        samples.push_back({StatsTimeline::localDay(instant, la), instant, 10, 4000, la.offsetSeconds(instant), "Mail"});
    }
    StatsReport report = engine(samples).report("2025-03-11");
    EXPECT_EQ(samples.front().day, "2025-03-07");
    EXPECT_EQ(samples.back().day, "2025-03-10");
    // The run ends on 03-10, the day before the report's today, and so is still current.
    EXPECT_EQ(report.currentStreakDays, 4);
    EXPECT_EQ(report.longestStreakDays, 4);
}

TEST(StatsEngineTest, Records) {
    std::vector<DictationSample> samples;
    for (const char* day : {"2025-03-01", "2025-03-02", "2025-03-03", "2025-05-10", "2025-05-11", "2025-05-12"}) {
        samples.push_back(sample(day, 10));
    }
    auto records = engine(samples).records();
    // Both runs have three days and the earlier one holds the record, dated by its last day. The
    // run of four added below is longer and takes it over.
    EXPECT_EQ(records.longestStreak, (Record<int64_t>{3, "2025-03-03"}));
    EXPECT_EQ(records.wpm, std::nullopt);
    for (const char* day : {"2025-06-01", "2025-06-02", "2025-06-03", "2025-06-04"}) samples.push_back(sample(day, 10));
    EXPECT_EQ(engine(samples).records().longestStreak, (Record<int64_t>{4, "2025-06-04"}));

    // No two consecutive days: 1, on the first day.
    EXPECT_EQ(engine({sample("2025-03-09", 3), sample("2025-03-01", 3)}).records().longestStreak,
              (Record<int64_t>{1, "2025-03-01"}));

    // Equal days and equal speeds: the earlier one keeps the record.
    auto ties = engine({sample("2025-04-02", 500, 60000), sample("2025-04-01", 500, 60000, std::chrono::seconds(5))});
    EXPECT_EQ(ties.records().biggestDay, (Record<int64_t>{500, "2025-04-01"}));
    EXPECT_EQ(ties.report("2025-04-02").biggestDay, (DailyWords{"2025-04-01", 500}));
    // Two takes reach 10 words in 6 seconds = 100 wpm and the earlier day wins; 9 words give 90.
    auto speeds = engine({sample("2025-04-02", 10, 6000), sample("2025-04-01", 10, 6000), sample("2025-04-03", 9, 6000)});
    EXPECT_EQ(speeds.records().wpm, (Record<double>{100.0, "2025-04-01"}));
}

TEST(StatsEngineTest, LongestDictationIsMostWords) {
    // Length is measured in words: 300 words in one minute beat 200 words in two. A take without a
    // duration can hold the record too, as the tie below shows.
    auto e = engine({sample("2025-04-01", 200, 120000), sample("2025-04-02", 300, 60000), sample("2025-04-03", 5)});
    EXPECT_EQ(e.longestDictation(), (LongestDictation{300, 60000, "2025-04-02"}));
    EXPECT_EQ(e.records().longestDictation,
              (Record<LongestDictation>{LongestDictation{300, 60000, "2025-04-02"}, "2025-04-02"}));
    // Equal words: the earlier start wins, whatever the order of the list.
    auto ties = engine({sample("2025-04-05", 300, 1000), sample("2025-04-04", 300, std::nullopt)});
    EXPECT_EQ(ties.longestDictation(), (LongestDictation{300, std::nullopt, "2025-04-04"}));
}

TEST(StatsEngineTest, DailyWords) {
    auto e = engine({sample("2024-02-29", 7), sample("2024-02-29", 3), sample("2024-03-05", 1)});
    // Both ends of the range are included and days without takes appear with 0, so a chart gets
    // one entry per date. A reversed or unparsable range gives an empty list.
    EXPECT_EQ(e.dailyWords("2024-02-28", "2024-03-01"),
              (std::vector<DailyWords>{{"2024-02-28", 0}, {"2024-02-29", 10}, {"2024-03-01", 0}}));
    EXPECT_TRUE(e.dailyWords("2024-03-02", "2024-03-01").empty());
    EXPECT_TRUE(e.dailyWords("2024-03-02", "nope").empty());
    EXPECT_EQ(e.dailyWords("2024-03-05", "2024-03-05"), (std::vector<DailyWords>{{"2024-03-05", 1}}));
}

TEST(StatsEngineTest, DayTableMergesNothingButSortsByDate) {
    auto e = engine({sample("2025-1-5", 2), sample("2025-01-04", 1), sample("2025-01-05", 3), sample("2025-1-5", 4)});
    // Totals are kept per spelling: "2025-1-5" collects 2 + 4 = 6 and "2025-01-05" keeps its 3.
    // Rows are ordered by day number, and the two spellings of 20093 come out in text order.
    EXPECT_EQ(e.dayTotals(), (std::vector<DayTotal>{
                                 {"2025-01-04", 20092, 1}, {"2025-01-05", 20093, 3}, {"2025-1-5", 20093, 6}}));
    // Both spellings of the day are one day in the daily series.
    EXPECT_EQ(e.dailyWords("2025-01-05", "2025-01-05"), (std::vector<DailyWords>{{"2025-01-05", 9}}));
}

TEST(StatsEngineTest, TimelineUsesTheRecordedDayAndOffset) {
    // 2025-03-09 22:30 UTC recorded at +1:00 is 23:30 local.
    Instant late = instantFromSecondsSince1970(1'741'559'400);
    std::vector<DictationSample> samples = {
        {"2025-03-09", late, 11, 5000, 3600, "Notes"},
        {"2025-02-08", noonOf("2025-02-08"), 100, 5000, 0, std::nullopt},  // 29 days before today: inside
        {"2025-02-07", noonOf("2025-02-07"), 1000, 5000, 0, std::nullopt},  // 30 days before: outside
        {"2025-03-10", noonOf("2025-03-10"), 10000, 5000, 0, std::nullopt},  // after today: outside
    };
    auto e = engine(samples);
    auto timeline = e.timeline("2025-03-09");
    // The late take falls in hour 23 through its recorded offset, and the noon take of 02-08 in
    // hour 12. The 1000 and 10000 words of the two days outside the window would show up in hour
    // 12 if they were let in.
    std::vector<int64_t> hours(24, 0);
    hours[23] = 11;
    hours[12] = 100;
    EXPECT_EQ(timeline.hourlyWords, hours);
    ASSERT_EQ(timeline.todayTakes.size(), 1u);
    // The second value is the local time of day in seconds: 23:30 is 84600.
    EXPECT_EQ(timeline.todayTakes[0], (TodayTake(late, 23 * 3600 + 1800, 11, 5000, "Notes")));
    EXPECT_EQ(e.timeline("bad").hourlyWords, std::vector<int64_t>(24, 0));
    EXPECT_TRUE(e.timeline("bad").todayTakes.empty());

    // Whatever the viewer's zone: only "today" moves with it.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/Los_Angeles"}) {
        // In Kolkata this instant is already 04:00 on 03-10, so the 30-day window shifts by a day,
        // letting in 03-10 and dropping 02-08. The late take stays in hour 23 even so.
        auto snapshot = StatsSnapshot::make(samples, late, TimeZone(zone), 40);
        std::string today = StatsTimeline::localDay(late, TimeZone(zone));
        EXPECT_EQ(snapshot.hourlyWords, e.timeline(today).hourlyWords) << zone;
    }
}

TEST(StatsSnapshotTest, DailyWindowEndsToday) {
    // Only takes 31 days ago: no hours, but a daily series of 30 zero days.
    auto snapshot = StatsSnapshot::make({sample("2025-02-07", 40, 6000)}, noonOf("2025-03-10"), TimeZone::utc(), 40);
    EXPECT_TRUE(snapshot.hasHistory());
    // One old take is enough history for a full series, which holds today and the 29 days before
    // it: 02-09 to 03-10.
    ASSERT_EQ(snapshot.daily.size(), 30u);
    EXPECT_EQ(snapshot.daily.front(), (DailyWords{"2025-02-09", 0}));
    EXPECT_EQ(snapshot.daily.back(), (DailyWords{"2025-03-10", 0}));
    EXPECT_EQ(snapshot.hourlyWords, std::vector<int64_t>(24, 0));
    EXPECT_EQ(snapshot.report.currentStreakDays, 0);
    // The longest streak looks at the whole history, not just the 30-day window.
    EXPECT_EQ(snapshot.report.longestStreakDays, 1);

    // "Today" is decided in the given zone: 2025-03-09 23:30 UTC is already 03-10 in Kolkata.
    Instant lateEvening = instantFromSecondsSince1970(1'741'563'000);
    auto kolkata = StatsSnapshot::make({sample("2025-03-10", 8)}, lateEvening, TimeZone("Asia/Kolkata"), 40);
    EXPECT_EQ(kolkata.report.wordsToday, 8);
    EXPECT_EQ(kolkata.daily.back(), (DailyWords{"2025-03-10", 8}));
    // The same sample and instant as for Kolkata, but in UTC it is still 03-09, so the take of
    // 03-10 lies in the future and counts neither for today nor in the series.
    auto utc = StatsSnapshot::make({sample("2025-03-10", 8)}, lateEvening, TimeZone::utc(), 40);
    EXPECT_EQ(utc.report.wordsToday, 0);
    EXPECT_EQ(utc.daily.back(), (DailyWords{"2025-03-09", 0}));
    EXPECT_EQ(utc.report.currentStreakDays, 0);  // a day after today is not current
}

}  // namespace
}  // namespace quillbox
