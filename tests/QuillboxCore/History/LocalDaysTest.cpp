/*
 * Pins the conversions between instants, day strings and day numbers counted from 1970-01-01. An
 * instant and a zone give a local day string through localDay, dayNumber parses such a string into
 * a count, and dayString writes a count back. Two tables fix the edge cases of parsing and
 * writing, and the last test chains the three functions over random instants and checks the count
 * against plain arithmetic.
 */
#include <random>

#include <gtest/gtest.h>

#include "QuillboxCore/History/LocalDays.hpp"

namespace quillbox {
namespace {

Instant at(double seconds) { return instantFromSecondsSince1970(seconds); }

TEST(LocalDay, FollowsTheZone) {
    // 2025-03-09 23:30 UTC.
    Instant lateEvening = at(1'741'563'000);
    EXPECT_EQ(StatsTimeline::localDay(lateEvening, TimeZone::fixedOffset(5 * 3600)), "2025-03-10");
    EXPECT_EQ(StatsTimeline::localDay(lateEvening, TimeZone::utc()), "2025-03-09");
    EXPECT_EQ(StatsTimeline::localDay(lateEvening, TimeZone("America/Los_Angeles")), "2025-03-09");
    EXPECT_EQ(StatsTimeline::localDay(lateEvening, TimeZone("Pacific/Chatham")), "2025-03-10");
    // One second before the epoch belongs to the previous day, so the division into days has to
    // round down, not towards zero.
    EXPECT_EQ(StatsTimeline::localDay(at(-1), TimeZone::utc()), "1969-12-31");
}

TEST(DayNumber, Table) {
    struct Case {
        const char* text;
        std::optional<int64_t> number;
    };
    // Exactly three non-empty pieces of digits are needed. The day is checked against 1 to 31
    // whatever the month, and surplus days spill over: February 2025 has 28 days, so the 30th
    // becomes March 2.
    const Case cases[] = {
        {"1970-01-01", 0},
        {"1970-01-02", 1},
        {"1969-12-31", -1},
        {"2000-03-01", 11017},
        {"2000-02-29", 11016},
        {"2025-01-05", 20093},
        {"2025-1-5", 20093},
        {"2025--01-05", 20093},     // empty pieces are skipped
        {"-2025-01-05-", 20093},
        {"2025-02-30", 20149},      // = 2025-03-02
        {"2025-03-02", 20149},
        {"2025-04-31", 20209},      // = 2025-05-01
        {"2025-05-01", 20209},
        {"0000-03-01", -719468},
        {"2025-13-01", std::nullopt},
        {"2025-00-10", std::nullopt},
        {"2025-01-32", std::nullopt},
        {"2025-01-00", std::nullopt},
        {"2025-01", std::nullopt},
        {"2025-01-05-1", std::nullopt},
        {"2025-01-05-01", std::nullopt},
        {"", std::nullopt},
        {"---", std::nullopt},
        {"2025-Jan-05", std::nullopt},
        {"2025-01-05x", std::nullopt},
        {"2025-+1-05", std::nullopt},
        {"2025-01- 5", std::nullopt},
        {"99999999999999999999-01-01", std::nullopt},  // no overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatsDays::dayNumber(c.text), c.number) << c.text;
    }
}

TEST(DayString, Table) {
    struct Case {
        int64_t number;
        const char* text;
    };
    // The Gregorian rules run backwards without a gap: 1582-10-15 and 1582-10-10 are 5 days apart,
    // as -141427 and -141432 are.
    const Case cases[] = {
        {0, "1970-01-01"},   {11016, "2000-02-29"}, {11017, "2000-03-01"}, {-1, "1969-12-31"},
        {20149, "2025-03-02"}, {-719468, "0000-03-01"}, {2932896, "9999-12-31"}, {-141427, "1582-10-15"}, {-141432, "1582-10-10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatsDays::dayString(c.number), c.text) << c.number;
    }
}

TEST(DayString, RoundTripsWithDayNumbersAndLocalDays) {
    // Only number to text to number can round-trip for every input, since several spellings share
    // a number. The upper bound lies past 9999-12-31 (2932896), so five-digit years are covered
    // too.
    for (int64_t n = -719'528 /* 0000-01-01 */; n <= 3'000'000; n += 7) {
        ASSERT_EQ(StatsDays::dayNumber(StatsDays::dayString(n)), n) << n;
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> seconds(-5.0e9, 7.0e9);
    const TimeZone zones[] = {TimeZone::utc(), TimeZone("Pacific/Chatham"), TimeZone("America/Los_Angeles"),
                              TimeZone("Australia/Lord_Howe"), TimeZone("Pacific/Kiritimati")};
    for (int i = 0; i < 20000; ++i) {
        double s = seconds(random);
        const TimeZone& zone = zones[i % std::size(zones)];
        std::string day = StatsTimeline::localDay(at(s), zone);
        auto number = StatsDays::dayNumber(day);
        ASSERT_TRUE(number) << day;
        ASSERT_EQ(StatsDays::dayString(*number), day) << s << " " << zone.identifier();
        // The day holds the local instant: offset plus seconds, floored to days.
        int64_t local = static_cast<int64_t>(std::floor(s)) + zone.offsetSeconds(at(s));
        // Integer division truncates towards zero, so negative values are rounded by hand: -1 and
        // -86400 both give -1, and -86401 gives -2.
        ASSERT_EQ(*number, local >= 0 ? local / 86400 : -((-local + 86399) / 86400)) << s << " " << zone.identifier();
    }
}

}  // namespace
}  // namespace quillbox
