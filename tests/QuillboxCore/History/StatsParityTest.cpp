// For generated histories in several time zones, the statistics page's
// snapshot from SQL aggregates equals the in-memory engine's snapshot built
// from the same rows.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "QuillboxCore/History/StatsQueries.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "StatsHistory.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::StatsTake;

struct Generated {
    std::vector<StatsTake> takes;
    std::vector<DictationSample> samples;  // what the engine should see, oldest first
};

// About 60 days of history around `now`, a few days past it too, most takes
// in the home zone and some recorded while travelling.
Generated generate(std::mt19937_64& random, Instant now, const TimeZone& home, int count) {
    static const TimeZone travel[] = {TimeZone("Pacific/Kiritimati"), TimeZone("America/St_Johns"),
                                      TimeZone::fixedOffset(-11 * 3600)};
    static const char* apps[] = {"Mail", "Notes", "Zed", "\u00C9diteur"};
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    auto between = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(random); };

    Generated out;
    // Spread the takes over the days; some days stay empty, which breaks runs.
    double start = secondsSince1970(now) - 60 * 86400.0;
    double step = 64 * 86400.0 / count;
    double t = start;
    for (int i = 0; i < count; ++i) {
        t += std::uniform_real_distribution<double>(0.001, 2 * step)(random);
        if (chance(0.05)) t += 3 * 86400.0;  // a gap of days
        StatsTake take;
        take.startedAt = instantFromSecondsSince1970(t);
        take.zone = chance(0.85) ? home : travel[between(0, 2)];
        take.words = chance(0.1) ? 0 : between(1, chance(0.05) ? 2000 : 60);
        if (chance(0.85)) take.audioMs = chance(0.03) ? between(400000, 500000) : between(0, 60000);
        if (chance(0.5)) take.voicedMs = between(0, 60000);
        take.secure = chance(0.1) ? std::optional<bool>(true) : chance(0.2) ? std::nullopt : std::optional<bool>(false);
        if (chance(0.8)) take.app = apps[between(0, 3)];
        if (chance(0.3)) take.audioPath = "audio/take.wav";
        take.inserted = take.words > 0 || chance(0.5);
        out.takes.push_back(take);

        if (take.words > 0 && take.inserted && take.secure != true) {
            std::optional<int64_t> duration = take.voicedMs ? take.voicedMs : take.audioMs;
            out.samples.push_back(DictationSample{StatsTimeline::localDay(take.startedAt, take.zone), take.startedAt,
                                                  take.words, duration, take.zone.offsetSeconds(take.startedAt),
                                                  take.app});
        }
    }
    return out;
}

// Today's takes without words come only from the SQL path (they kept audio).
StatsSnapshot withoutSilentTakes(StatsSnapshot snapshot) {
    std::erase_if(snapshot.todayTakes, [](const TodayTake& take) { return take.words == 0; });
    return snapshot;
}

TEST(StatsParity, SqlSnapshotEqualsEngineSnapshot) {
    const char* zones[] = {"America/Los_Angeles", "Asia/Kolkata", "Pacific/Chatham", "UTC", "Australia/Lord_Howe"};
    for (const char* zoneName : zones) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(::testing::Message() << "zone " << zoneName << ", seed " << seed);
            std::mt19937_64 random(seed * 7919 + std::hash<std::string>{}(zoneName) % 1000);
            TimeZone zone(zoneName);
            // "Now" moves around the year so that daylight saving changes fall inside the window.
            Instant now = instantFromSecondsSince1970(1'704'067'200.0 + static_cast<double>(random() % (366 * 86400)) +
                                                      std::uniform_real_distribution<double>(0, 1)(random));
            Generated history = generate(random, now, zone, 150 + static_cast<int>(random() % 250));

            test::TempDir dir;
            TranscriptStore store(dir / "quillbox.sqlite");
            auto order = history.takes;
            std::shuffle(order.begin(), order.end(), random);  // the store sorts, not the insertion order
            for (const auto& take : order) test::writeTake(store, take);

            ASSERT_EQ(store.statsSamples(), history.samples);
            for (double wpm : {40.0, 0.0, 73.5}) {
                // Look from several moments: now, its local midnight edge, and days later.
                for (Instant at : {now, now + std::chrono::hours(30), now + std::chrono::hours(24 * 40)}) {
                    StatsSnapshot sql = store.statsSnapshot(at, zone, wpm);
                    StatsSnapshot memory = StatsSnapshot::make(store.statsSamples(), at, zone, wpm);
                    ASSERT_EQ(withoutSilentTakes(sql), memory)
                        << "at " << secondsSince1970(at) << ", typing speed " << wpm;
                    ASSERT_EQ(StatsSnapshot::make(history.samples, at, zone, wpm), memory);
                }
            }
            StatsSnapshot sample = store.statsSnapshot(now, zone, 40);
            EXPECT_TRUE(sample.hasHistory());
            EXPECT_FALSE(sample.daily.empty());
        }
    }
}

}  // namespace
}  // namespace quillbox
