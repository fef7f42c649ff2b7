/*
 * Checks the conversion between seconds since 1970 and instants, and the time zones built on those
 * instants. Most cases are fixed moments with known local times, chosen around daylight saving
 * changes, negative times and limits; random doubles check that stored seconds survive the round
 * trip.
 */
#include <random>

#include <gtest/gtest.h>

#include "Support/Time/Time.hpp"

namespace quillbox {
namespace {

Instant at(double seconds) { return instantFromSecondsSince1970(seconds); }

TEST(SecondsSince1970, ConvertsBothWays) {
    EXPECT_EQ(secondsSince1970(Instant{}), 0.0);
    EXPECT_EQ(at(1.5).time_since_epoch(), std::chrono::milliseconds(1500));
    EXPECT_EQ(at(-1.25).time_since_epoch(), std::chrono::milliseconds(-1250));
    EXPECT_EQ(secondsSince1970(Instant(std::chrono::milliseconds(-1250))), -1.25);
}

TEST(SecondsSince1970, StoredValuesComeBackUnchanged) {
    // A REAL read from the history and written again must not drift. (Within
    // 2^23 s of 1970 a double is finer than a nanosecond, so exactness starts there.)
    std::mt19937_64 random(7);
    // From 2^23 s on, neighbouring doubles lie about 1.9 ns apart, so rounding to a nanosecond
    // still leads back to the same double. The upper bound is about the year 2191.
    std::uniform_real_distribution<double> recent(0x1p23, 7.0e9), early(-7.0e9, -0x1p23);
    for (int i = 0; i < 100000; ++i) {
        double a = recent(random), b = early(random);
        // Hexfloat prints the exact value, where decimal output could show two different doubles
        // alike.
        ASSERT_EQ(secondsSince1970(at(a)), a) << std::hexfloat << a;
        ASSERT_EQ(secondsSince1970(at(b)), b) << std::hexfloat << b;
    }
}

TEST(SecondsSince1970, RefusesWhatNoInstantHolds) {
    // NaN compares false with every number, so a plain "too small or too large" test would let it
    // through. 1e19 is beyond 2^63 even in whole seconds.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e19, -1e19}) {
        EXPECT_THROW(at(bad), TimeError) << bad;
    }
}

TEST(TimeZone, UnknownIdentifierThrowsInsteadOfFallingBackToGMT) {
    EXPECT_THROW(TimeZone("Mars/Olympus_Mons"), TimeError);
    EXPECT_THROW(TimeZone(""), TimeError);
    try {
        TimeZone("Nowhere/Town");
    } catch (const TimeError& error) {
        EXPECT_STREQ(error.what(), "Unknown time zone \"Nowhere/Town\".");
    }
}

TEST(TimeZone, OffsetsIncludeDaylightSavingTime) {
    struct Case {
        const char* zone;
        double seconds;
        int offset;
    };
    // The southern zones have their summer in January. Lord Howe moves by half an hour, so code
    // that adds a full hour would give 41400 instead of 39600.
    const Case cases[] = {
        {"UTC", 1'700'000'000, 0},
        {"America/Los_Angeles", 1'704'067'200 /* 2024-01-01 */, -8 * 3600},
        {"America/Los_Angeles", 1'719'792'000 /* 2024-07-01 */, -7 * 3600},
        {"Asia/Kolkata", 1'719'792'000, 5 * 3600 + 1800},
        {"Pacific/Chatham", 1'719'792'000 /* winter */, 12 * 3600 + 2700},
        {"Pacific/Chatham", 1'704'067'200 /* summer */, 13 * 3600 + 2700},
        {"Australia/Lord_Howe", 1'719'792'000 /* winter */, 10 * 3600 + 1800},
        {"Australia/Lord_Howe", 1'704'067'200 /* summer: half an hour */, 11 * 3600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeZone(c.zone).offsetSeconds(at(c.seconds)), c.offset) << c.zone << " " << c.seconds;
    }
}

TEST(TimeZone, CivilTimeOnBothSidesOfAChange) {
    TimeZone la("America/Los_Angeles");
    // 2024-03-10 09:59:59 UTC is 01:59:59 PST; one second later it is 03:00:00 PDT.
    EXPECT_EQ(la.civil(at(1'710'064'799)), (CivilTime{2024, 3, 10, 1, 59, 59}));
    // The hour from 2:00 to 3:00 does not exist on this day.
    EXPECT_EQ(la.civil(at(1'710'064'800)), (CivilTime{2024, 3, 10, 3, 0, 0}));
    // Fractions of a second are dropped, not rounded.
    EXPECT_EQ(TimeZone::utc().civil(at(35'999.9)), (CivilTime{1970, 1, 1, 9, 59, 59}));
    // Fractions go down to the earlier second, also before 1970: -0.5 becomes -1. Cutting toward
    // zero would give midnight of 1970-01-01.
    EXPECT_EQ(TimeZone::utc().civil(at(-0.5)), (CivilTime{1969, 12, 31, 23, 59, 59}));
}

TEST(TimeZone, FixedOffsets) {
    struct Case {
        int seconds;
        const char* identifier;
    };
    // Seconds appear in the identifier only when they aren't zero, as in the last case.
    const Case cases[] = {{0, "GMT"}, {19800, "GMT+05:30"}, {-3600, "GMT-01:00"}, {3601, "GMT+01:00:01"}};
    for (const auto& c : cases) {
        TimeZone zone = TimeZone::fixedOffset(c.seconds);
        EXPECT_EQ(zone.identifier(), c.identifier);
        // A January and a July moment give the same offset, since a fixed zone has no daylight
        // saving time.
        EXPECT_EQ(zone.offsetSeconds(at(1'719'792'000)), c.seconds);
        EXPECT_EQ(zone.offsetSeconds(at(1'704'067'200)), c.seconds);
    }
    // 1800 - 3600 is -1800, half an hour before midnight, so the date falls back into the previous
    // year.
    EXPECT_EQ(TimeZone::fixedOffset(-3600).civil(at(1800)), (CivilTime{1969, 12, 31, 23, 30, 0}));
    // One second beyond 18 hours is refused in either direction.
    EXPECT_THROW(TimeZone::fixedOffset(18 * 3600 + 1), TimeError);
    EXPECT_THROW(TimeZone::fixedOffset(-18 * 3600 - 1), TimeError);
}

TEST(TimeZone, IdentifiersAndEquality) {
    EXPECT_EQ(TimeZone::utc().identifier(), "UTC");
    EXPECT_EQ(TimeZone("Asia/Kolkata").identifier(), "Asia/Kolkata");
    EXPECT_EQ(TimeZone("Asia/Kolkata"), TimeZone("Asia/Kolkata"));
    EXPECT_FALSE(TimeZone("Asia/Kolkata") == TimeZone::utc());
    // The zone depends on the machine, so only the presence of a name can be checked.
    EXPECT_FALSE(TimeZone::current().identifier().empty());
}

}  // namespace
}  // namespace quillbox
