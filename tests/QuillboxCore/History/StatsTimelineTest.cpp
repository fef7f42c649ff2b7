/*
 * Pins down how a take is placed in its day: the local hour and second, the busiest hour, the lit
 * days of a streak, the order of today's takes and the sums over them. The functions work on plain
 * values, so no store is involved and many cases sit in tables. The cases cluster around rounding,
 * missing durations, negative values and ties, where a simpler formula would give another answer.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "QuillboxCore/History/StatsTimeline.hpp"

namespace quillbox {
namespace {

Instant instantAt(double seconds) { return instantFromSecondsSince1970(seconds); }

TEST(StatsTimelineHour, UsesTheRecordedOffsetAndRoundsDown) {
    struct Case {
        double startedAt;
        int64_t offset;
        int hour;
        int64_t seconds;
    };
    const Case cases[] = {
        {1800, -3600, 23, 84600},            // 1970-01-01 00:30 UTC, one hour west
        {1800, 3600, 1, 5400},               // one hour east
        {35999.9, 0, 9, 35999},              // 09:59:59.9 is still hour 9, second 35999
        {-0.5, 0, 23, 86399},                // before 1970: rounded towards minus infinity
        {1'741'563'000, 3600, 0, 1800},      // 2025-03-09 23:30 UTC at +1:00
        {1'741'563'000, 12 * 3600 + 2700, 12, 44100},  // +12:45: 12:15 the next day
        {1'741'563'000, -86400 - 60, 23, 84540},       // offsets beyond a day still land in 0...86399
    };
    // Both results equal the local second, startedAt plus offset rounded down, wrapped into one
    // day of 86400. In the first case 1800 - 3600 = -1800 wraps to 84600, which is 23:30. The %
    // operator of C++ keeps the minus sign, so negative values need wrapping upwards.
    for (const auto& c : cases) {
        EXPECT_EQ(StatsTimeline::hour(instantAt(c.startedAt), c.offset), c.hour) << c.startedAt << " " << c.offset;
        EXPECT_EQ(StatsTimeline::secondsIntoDay(instantAt(c.startedAt), c.offset), c.seconds) << c.startedAt;
    }
}

TEST(StatsTimelineSecondsIntoDay, FollowsTheZoneAcrossDaylightSavingTime) {
    TimeZone la("America/Los_Angeles");
    // 2024-03-10 09:59:59 UTC is 01:59:59 PST; a second later it is 03:00:00 PDT.
    EXPECT_EQ(StatsTimeline::secondsIntoDay(instantAt(1'710'064'799.75), la), 7199);
    // The offset belongs to the instant, not to the day: it moves from -8 to -7 hours here, so the
    // seconds 7200 to 10799 do not occur on this day.
    EXPECT_EQ(StatsTimeline::secondsIntoDay(instantAt(1'710'064'800), la), 3 * 3600);
    EXPECT_EQ(StatsTimeline::secondsIntoDay(instantAt(1800), TimeZone::fixedOffset(-3600)), 84600);
}

TEST(StatsTimelinePeakHour, FirstStrictlyLargestPositive) {
    std::vector<int64_t> hours(24, 0);
    EXPECT_EQ(StatsTimeline::peakHour({}), std::nullopt);
    EXPECT_EQ(StatsTimeline::peakHour(hours), std::nullopt);
    hours[0] = 3;
    EXPECT_EQ(StatsTimeline::peakHour(hours), 0);
    // Hours 9 and 14 tie at 40. The earlier one wins, because a later hour has to be strictly
    // larger to replace it.
    hours[9] = 40;
    hours[14] = 40;
    hours[20] = 39;
    EXPECT_EQ(StatsTimeline::peakHour(hours), 9);
    EXPECT_EQ(StatsTimeline::peakHour({-5, -1}), std::nullopt);
}

TEST(StatsTimelineStreakLit, Table) {
    auto days = [](std::vector<int64_t> words) {
        std::vector<DailyWords> out;
        for (size_t i = 0; i < words.size(); ++i) out.push_back({"day" + std::to_string(i), words[i]});
        return out;
    };
    struct Case {
        // The last entry is today. A streak is laid backwards from today if today has words,
        // otherwise from the day before.
        std::vector<int64_t> words;
        int64_t streak;
        std::vector<bool> lit;
    };
    const Case cases[] = {
        {{}, 3, {}},
        {{5, 5, 5, 0}, 2, {false, true, true, false}},  // today empty: the run ends yesterday
        {{5, 5, 5, 5}, 2, {false, false, true, true}},
        {{5, 5, 5, 0}, 0, {false, false, false, false}},
        {{5, 5, 5, 0}, -1, {false, false, false, false}},
        {{0}, 1, {false}},
        {{4}, 1, {true}},
        {{1, 2, 0}, 9, {true, true, false}},            // longer than the chart: everything up to the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatsTimeline::streakLit(days(c.words), c.streak), c.lit) << c.words.size() << " " << c.streak;
    }
}

TEST(TodayTakeOrder, ComparesFieldsInSequence) {
    Instant base = instantAt(1'741'563'000);
    std::vector<TodayTake> takes;
    // Sets the second of the day independently of the start, so a case can vary one sort key while
    // the others stay equal.
    auto add = [&](Instant startedAt, int64_t seconds, int64_t words, std::optional<int64_t> ms, const char* app) {
        TodayTake take;
        take.startedAt = startedAt;
        take.secondsIntoDay = seconds;
        take.words = words;
        take.durationMs = ms;
        if (app) take.appName = app;
        takes.push_back(take);
    };
    // Added ahead of its earlier twin, so a sort that merely kept equal takes in place would leave
    // the two the wrong way round.
    add(base + std::chrono::seconds(5), 100, 1, 10, "Mail");
    add(base + std::chrono::seconds(1), 100, 1, 10, "Mail");  // same second of the day, earlier instant
    add(base, 50, 9, std::nullopt, nullptr);
    add(base, 60, 3, 10, "Zed");
    add(base, 60, 3, 10, nullptr);                       // no application comes first
    add(base, 60, 3, std::nullopt, "Zed");               // absent duration counts as -1
    add(base, 60, 2, 99, "Zed");
    // The literals are split because a hex escape swallows following hex digits, and \x81b would
    // be one escape. By raw bytes this name would come before the next one, 0x65 against 0xC3;
    // with both forms of the letter equal, b sorts after a.
    add(base, 60, 3, 10, "e\xCC\x81" "b");              // "é" decomposed ...
    add(base, 60, 3, 10, "\xC3\xA9" "a");               // ... sorts with the composed form
    StatsTimeline::sortTodayTakes(takes);
    std::vector<std::pair<int64_t, std::string>> order;
    for (const auto& take : takes) {
        order.emplace_back(take.secondsIntoDay, std::to_string(take.words) + "/" +
                                                    (take.durationMs ? std::to_string(*take.durationMs) : "-") + "/" +
                                                    take.appName.value_or("-"));
    }
    const std::vector<std::pair<int64_t, std::string>> expected = {
        {50, "9/-/-"},     {60, "2/99/Zed"}, {60, "3/-/Zed"},
        {60, "3/10/-"},    {60, "3/10/Zed"}, {60, "3/10/\xC3\xA9" "a"},
        {60, "3/10/e\xCC\x81" "b"}, {100, "1/10/Mail"}, {100, "1/10/Mail"},
    };
    EXPECT_EQ(order, expected);
    EXPECT_EQ(takes[7].startedAt, base + std::chrono::seconds(1));
    EXPECT_TRUE(takes[0].hasTranscript());
    takes[0].words = 0;
    EXPECT_FALSE(takes[0].hasTranscript());
}

TEST(TodaySummaryTest, Table) {
    Instant base = instantAt(1'741'563'000);
    auto take = [&](int64_t words, std::optional<int64_t> ms) { return TodayTake(base, 0, words, ms, std::nullopt); };
    struct Case {
        std::vector<TodayTake> takes;
        double wpm;
        int64_t count, words, ms;
        double avoided;
    };
    // Time avoided is the typing time of the timed words less the speaking time, and at least 0.
    // With three takes at 60 wpm, the 40 untimed words count as words but not as typing: 120 / 60
    // = 2 minutes less 1.5 spoken gives 0.5.
    const Case cases[] = {
        {{}, 40, 0, 0, 0, 0.0},
        {{take(120, 60000)}, 40, 1, 120, 60000, 2.0},  // 3 - 1
        {{take(10, 60000)}, 40, 1, 10, 60000, 0.0},    // not -0.75
        {{take(80, std::nullopt)}, 40, 1, 80, 0, 0.0},
        {{take(120, 60000)}, 0, 1, 120, 60000, 2.0},   // not positive: 40
        {{take(120, 60000)}, -3, 1, 120, 60000, 2.0},
        {{take(120, 60000), take(40, std::nullopt), take(0, 30000)}, 60, 3, 160, 90000, 0.5},
        {{take(50, 0), take(50, -500)}, 40, 2, 100, -500, 0.0},  // untimed: neither words nor time saved
    };
    for (const auto& c : cases) {
        TodaySummary summary(c.takes, c.wpm);
        EXPECT_EQ(summary.takes, c.count);
        EXPECT_EQ(summary.words, c.words);
        EXPECT_EQ(summary.speakingMs, c.ms);
        EXPECT_DOUBLE_EQ(summary.minutesAvoided, c.avoided) << c.takes.size() << " " << c.wpm;
        // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign needs a check of its own.
        EXPECT_FALSE(std::signbit(summary.minutesAvoided));
    }
}

}  // namespace
}  // namespace quillbox
