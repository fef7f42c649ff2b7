/*
 * Checks the dictation statistics from the stored rows up to the finished snapshot. The fixture
 * writes takes into a database in a temporary directory and reads them back at a fixed noon in
 * UTC, either as per-day sums through StatsQueries or through the store. Two readers with
 * different rules are set against each other: the page snapshot leaves secure takes out, while the
 * menu summary counts them. Two tests also read SQLite's query plans, so an index that stops being
 * used fails here even though the numbers stay right.
 */
#include <gtest/gtest.h>

#include "QuillboxCore/History/StatsQueries.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "support/TempDir.hpp"
#include "StatsHistory.hpp"

namespace quillbox {
namespace {

using test::StatsTake;

// 2025-03-10 12:00 UTC.
const Instant kNoon = instantFromSecondsSince1970(1'741'608'000);
// A step of exactly 24 hours keeps the time at 12:00 because the days are counted in UTC; in a
// zone with clock changes it could shift the hour.
constexpr auto kDay = std::chrono::hours(24);

class StatsQueriesTest : public ::testing::Test {
protected:
    StatsQueriesTest() : store(dir / "quillbox.sqlite") {}

    std::string add(StatsTake take) { return test::writeTake(store, take); }
    StatsSnapshot snapshot(double wpm = 40) { return store.statsSnapshot(kNoon, TimeZone::utc(), wpm); }
    StatsAggregates aggregates() {
        return store.pool().read(
            [](DatabaseConnection& db) { return StatsQueries::statsAggregates(db, kNoon, TimeZone::utc()); });
    }

    // Members are built in declaration order and destroyed in reverse, so the directory has to
    // stay above the store whose file lies in it.
    test::TempDir dir;
    TranscriptStore store;
};

TEST_F(StatsQueriesTest, EmptyHistory) {
    StatsSnapshot empty = snapshot();
    StatsSnapshot expected;
    expected.report.typingWPM = 40;
    EXPECT_EQ(empty, expected);
    EXPECT_FALSE(empty.hasHistory());
    // The hours are 24 zeros and not an empty vector, so a reader can index by hour without a size
    // check.
    EXPECT_EQ(empty.hourlyWords, std::vector<int64_t>(24, 0));
    EXPECT_EQ(store.stats(kNoon, TimeZone::utc()), StatsSummary(0, 0.0, 0, 0));
    EXPECT_TRUE(store.statsSamples().empty());
    EXPECT_EQ(store.statsEngine(40).report("2025-03-10"), expected.report);
}

TEST_F(StatsQueriesTest, RatedTakesAreSummedPerDay) {
    add({kNoon, 5, 3000});
    // This would be 80 wpm, but a take needs at least 5 words to be rated. It still adds to the
    // words and the time.
    add({kNoon + std::chrono::minutes(1), 4, 3000});
    add({kNoon + std::chrono::minutes(2), 21, 3000});  // 420 wpm: timed, not rated
    auto read = aggregates();
    ASSERT_EQ(read.days.size(), 1u);
    // The day holds 3 takes and 30 words; 5 words over 3000 ms are the rated part, 30 words over
    // 9000 ms the timed part. Two separate sums let the speaking time include takes that must not
    // affect the speed.
    EXPECT_EQ(read.days[0], (StatsAggregates::Day{"2025-03-10", 3, 30, 5, 3000, 30, 9000}));
    StatsReport report = snapshot().report;
    // Both speeds come from the one rated take, 5 words in 0.05 minutes. Dividing the full sums
    // would give 30 / 0.15 = 200.
    EXPECT_EQ(report.averageWPM, 100.0);
    EXPECT_EQ(report.bestWPM, 100.0);
    EXPECT_EQ(report.wordsAllTime, 30);
    EXPECT_EQ(report.dictationCount, 3);
    EXPECT_DOUBLE_EQ(report.speakingMinutes, 9000 / 60000.0);
}

TEST_F(StatsQueriesTest, TheMenuStreaksCountTheDaysWithWordsOnly) {
    // Words on days -6, -4, -3 (secure), -2 and today; only a take without
    // words on day -5; nothing on day -1.
    for (int day : {6, 4, 2, 0}) add({kNoon - day * kDay, 3, 2000});
    // Joins day -4 to day -2; without it the longest run would be a single day.
    StatsTake secure{kNoon - 3 * kDay, 4, 2000};
    secure.secure = true;
    add(secure);
    // If this take counted, days -6 to -2 would form a run of 5 instead of 3.
    add({kNoon - 5 * kDay, 0, 2000});
    add({kNoon - 2 * kDay + std::chrono::hours(1), 2, 2000});  // a second take on one day
    StatsSummary summary = store.stats(kNoon, TimeZone::utc());
    EXPECT_EQ(summary.currentStreakDays, 1);
    EXPECT_EQ(summary.longestStreakDays, 3);
    EXPECT_EQ(summary.wordsToday, 3);
}

TEST_F(StatsQueriesTest, SecureTakesCountOnlyInTheMenuSummary) {
    StatsTake secure{kNoon, 50, 30000};
    secure.secure = true;
    add(secure);
    StatsTake unknown{kNoon - kDay, 10, 6000};
    unknown.secure = std::nullopt;  // NULL counts as not secure
    add(unknown);

    StatsSnapshot page = snapshot();
    EXPECT_EQ(page.report.wordsAllTime, 10);
    EXPECT_EQ(page.report.wordsToday, 0);
    // The page sees no words today, so the run that ended yesterday is still current. The menu
    // counts the secure take as today's and reaches 2 below.
    EXPECT_EQ(page.report.currentStreakDays, 1);
    EXPECT_TRUE(page.todayTakes.empty());
    EXPECT_EQ(store.statsSamples().size(), 1u);

    StatsSummary summary = store.stats(kNoon, TimeZone::utc());
    EXPECT_EQ(summary.wordsToday, 50);
    // The speed is total words over total time: 50 + 10 words in 30000 + 6000 ms, or 60 / 0.6
    // minutes = 100 wpm.
    EXPECT_DOUBLE_EQ(summary.recentWPM, 60 / (36000 / 60000.0));
    EXPECT_EQ(summary.currentStreakDays, 2);
    EXPECT_EQ(summary.longestStreakDays, 2);
}

TEST_F(StatsQueriesTest, TodaysTakeWithAudioButNoWords) {
    add({kNoon - std::chrono::hours(1), 12, 5000});
    StatsTake silent{kNoon, 0, 4000};
    // The audio file is what gets a take without words into today's list; the dropped take below
    // has none.
    silent.audioPath = "audio/silent.wav";
    silent.inserted = false;
    add(silent);
    StatsTake dropped{kNoon + std::chrono::minutes(5), 0, 4000};  // no audio, no words: not listed
    dropped.inserted = false;
    add(dropped);

    StatsSnapshot page = snapshot();
    ASSERT_EQ(page.todayTakes.size(), 2u);
    EXPECT_EQ(page.todayTakes[0].words, 12);
    EXPECT_EQ(page.todayTakes[1], (TodayTake(kNoon, 12 * 3600, 0, 4000, std::nullopt)));
    EXPECT_FALSE(page.todayTakes[1].hasTranscript());
    EXPECT_EQ(page.report.dictationCount, 1);
    EXPECT_EQ(page.report.wordsToday, 12);
    EXPECT_DOUBLE_EQ(page.report.speakingMinutes, 5000 / 60000.0);
}

// The menu's streaks count the days with words: a day of takes without
// words breaks them, a secure take counts, and a day whose first takes have
// no words still counts by its later one. The days are found through the
// index of days with words, never by reading every row.
TEST_F(StatsQueriesTest, MenuStreaksCountTheDaysWithWords) {
    StatsTake secure{kNoon - kDay * 6, 7, 3000};
    secure.secure = true;
    add(secure);                                      // day -6
    add({kNoon - kDay * 5, 3, 3000});                 // day -5
    add({kNoon - kDay * 4, 0, 3000});                 // day -4: no words, breaks the run
    add({kNoon - kDay * 2, 0, 3000});                 // day -2: silent first ...
    add({kNoon - kDay * 2 + std::chrono::hours(1), 4, 3000});  // ... then words
    add({kNoon - kDay, 2, 3000});                     // day -1
    add({kNoon, 0, 3000});                            // today: no words yet
    StatsSummary summary = store.stats(kNoon, TimeZone::utc());
    // The silent day so far does not break the run of days -2 and -1. Days -6 and -5 form another
    // run of 2, so the longest is 2 as well.
    EXPECT_EQ(summary.currentStreakDays, 2);
    EXPECT_EQ(summary.longestStreakDays, 2);
    add({kNoon - kDay * 3, 1, 3000});                 // day -3 joins the run
    summary = store.stats(kNoon, TimeZone::utc());
    EXPECT_EQ(summary.currentStreakDays, 3);
    EXPECT_EQ(summary.longestStreakDays, 3);
    add({kNoon + std::chrono::minutes(1), 5, 3000});  // today counts once it has words
    summary = store.stats(kNoon, TimeZone::utc());
    EXPECT_EQ(summary.currentStreakDays, 4);
    EXPECT_EQ(summary.longestStreakDays, 4);

    // EXPLAIN QUERY PLAN describes the query without running it. The strict comparison with LIMIT
    // 1 asks for the next day with words after a given one, however many takes share a day.
    const std::string plan = store.pool().read([](DatabaseConnection& db) {
        std::string detail;
        db.forEachRow("EXPLAIN QUERY PLAN SELECT local_day FROM dictation WHERE words_final > 0 AND local_day > ? "
                      "ORDER BY local_day LIMIT 1",
                      {std::string("2025-03-01")},
                      [&](const Row& row) { detail += row.get<std::string>("detail") + "\n"; });
        return detail;
    });
    // SEARCH means a seek into the index, where SCAN would mean walking through it. Matching the
    // local_day constraint too makes an index used without a seek fail.
    EXPECT_NE(plan.find("SEARCH dictation USING INDEX dictation_word_days (local_day>?)"), std::string::npos) << plan;
}

TEST_F(StatsQueriesTest, RecentSpeedOfTheMenu) {
    StatsTake voiced{kNoon, 20, 9000};
    voiced.voicedMs = 2000;  // counts 2000 ms, not 9000
    add(voiced);
    add({kNoon + std::chrono::seconds(10), 500, 400000});  // 400 s or more: left out
    StatsTake noAudio{kNoon + std::chrono::seconds(20), 300, std::nullopt};
    add(noAudio);
    // One take is left: 20 words in 2000 ms is 600 wpm. Its full audio length would give about
    // 133.
    EXPECT_DOUBLE_EQ(store.stats(kNoon, TimeZone::utc()).recentWPM, 20 / (2000 / 60000.0));
    EXPECT_EQ(store.stats(kNoon, TimeZone::utc()).wordsToday, 820);
}

TEST_F(StatsQueriesTest, RecentSpeedUsesTheNewestHundredTakes) {
    // Included, this take would raise the result from 100 to 2000 words / 11 minutes, about 182
    // wpm.
    add({kNoon - kDay, 1000, 60000});  // the oldest, pushed out by the hundred below
    for (int i = 0; i < 100; ++i) add({kNoon + std::chrono::seconds(i), 10, 6000});
    EXPECT_DOUBLE_EQ(store.stats(kNoon, TimeZone::utc()).recentWPM, 100.0);
}

TEST_F(StatsQueriesTest, OldTakesLeaveTheHoursButKeepTheDailySeries) {
    add({kNoon - kDay * 31, 40, 6000});
    StatsSnapshot page = snapshot();
    EXPECT_EQ(page.hourlyWords, std::vector<int64_t>(24, 0));
    // Days without takes are filled in with 0: 20 days of February from the 9th, then 10 of March.
    ASSERT_EQ(page.daily.size(), 30u);
    EXPECT_EQ(page.daily.front(), (DailyWords{"2025-02-09", 0}));
    EXPECT_EQ(page.daily.back(), (DailyWords{"2025-03-10", 0}));
    add({kNoon - kDay * 29, 7, 6000});  // inside the window of the hours
    std::vector<int64_t> hours(24, 0);
    hours[12] = 7;
    EXPECT_EQ(snapshot().hourlyWords, hours);
}

TEST_F(StatsQueriesTest, TypingSpeedNotPositiveIsForty) {
    add({kNoon, 80, 60000});
    // Typing 80 words at 40 wpm takes 2 minutes; less the 1 minute spoken, that saves 1.0.
    // Dividing by 0 or -5 would give an infinite or negative time.
    for (double wpm : {0.0, -5.0, 40.0}) {
        StatsReport report = snapshot(wpm).report;
        EXPECT_DOUBLE_EQ(report.minutesSaved, 1.0) << wpm;
        EXPECT_EQ(report.typingWPM, 40.0);
    }
}

TEST_F(StatsQueriesTest, TiesGoToTheEarlierTake) {
    add({kNoon - kDay, 10, 6000});            // 100 wpm, the day before
    add({kNoon, 10, 6000});                   // 100 wpm, today
    add({kNoon - kDay * 3, 300, 240000});     // longest, earlier
    // Without a duration this take has no speed, yet it ties for the longest, which goes by words
    // and not by time.
    add({kNoon - kDay * 2, 300, std::nullopt});  // as many words, later
    StatsSnapshot page = snapshot();
    EXPECT_EQ(page.records.wpm, (Record<double>{100.0, "2025-03-09"}));
    EXPECT_EQ(page.report.longestDictation, (LongestDictation{300, 240000, "2025-03-07"}));
    EXPECT_EQ(page.records.longestDictation,
              (Record<LongestDictation>{LongestDictation{300, 240000, "2025-03-07"}, "2025-03-07"}));
    EXPECT_EQ(page.records.biggestDay, (Record<int64_t>{300, "2025-03-07"}));
    // A streak is dated by its last day: 03-07 to 03-10 is 4 days.
    EXPECT_EQ(page.records.longestStreak, (Record<int64_t>{4, "2025-03-10"}));
}

TEST_F(StatsQueriesTest, DaysThatDoNotParseAreLeftOut) {
    std::string id = add({kNoon - kDay, 30, 6000});
    store.updateDictation(id, {{"local_day", DatabaseValue("2025-13-01")}});
    add({kNoon, 5, 3000});
    StatsSnapshot page = snapshot();
    EXPECT_EQ(page.report.dictationCount, 1);
    EXPECT_EQ(page.report.wordsAllTime, 5);
    EXPECT_EQ(page.report.firstDay, "2025-03-10");
    // The fastest and the longest take are read without the day table.
    EXPECT_EQ(page.records.wpm, (Record<double>{300.0, "2025-13-01"}));
    EXPECT_EQ(page.report.longestDictation, (LongestDictation{30, 6000, "2025-13-01"}));
}

TEST_F(StatsQueriesTest, SamplesAndEngine) {
    StatsTake first{kNoon - kDay, 7, std::nullopt};
    first.app = "Mail";
    // The offset is +5:30, or 19800 seconds, so 12:00 UTC is 17:30 there and the local day is
    // still 2025-03-09.
    first.zone = TimeZone("Asia/Kolkata");
    add(first);
    StatsTake second{kNoon, 12, 5000};
    second.voicedMs = 4000;
    add(second);
    auto samples = store.statsSamples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], (DictationSample{"2025-03-09", kNoon - kDay, 7, std::nullopt, 19800, "Mail"}));
    EXPECT_EQ(samples[1], (DictationSample{"2025-03-10", kNoon, 12, 4000, 0, std::nullopt}));
    StatsEngine engine = store.statsEngine(55);
    EXPECT_EQ(engine.samples, samples);
    EXPECT_EQ(engine.typingWPM, 55);
}

TEST_F(StatsQueriesTest, PageQueriesUseTheStatisticsIndex) {
    // COALESCE keeps rows whose is_secure is NULL; a plain is_secure = 0 would drop them, because
    // NULL = 0 is not true in SQL.
    const std::string filter = "FROM dictation WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0";
    const std::string queries[] = {
        "SELECT local_day, COUNT(*) AS n, SUM(words_final) AS words " + filter + " GROUP BY local_day",
        "SELECT local_day, words_final * 60000.0 / COALESCE(voiced_ms, audio_ms) AS rate " + filter +
            " AND words_final >= 5 ORDER BY rate DESC, started_at ASC LIMIT 1",
        "SELECT local_day, words_final, COALESCE(voiced_ms, audio_ms) AS duration_ms " + filter +
            " ORDER BY words_final DESC, started_at ASC LIMIT 1",
    };
    for (const auto& sql : queries) {
        std::string plan;
        store.pool().read([&](DatabaseConnection& db) {
            db.forEachRow("EXPLAIN QUERY PLAN " + sql, {}, [&](const Row& row) { plan += row.get<std::string>("detail"); });
        });
        EXPECT_NE(plan.find("dictation_stats"), std::string::npos) << sql << "\n" << plan;
    }
}

}  // namespace
}  // namespace quillbox
