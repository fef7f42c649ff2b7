// The statistics page's snapshot over a history of 100,000 takes: from SQL
// aggregates (what the page uses; target under 50 ms) and, for comparison, in
// memory from the samples.
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "QuillboxCore/History/StatsQueries.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

constexpr int kTakes = 100'000;
const TimeZone& zone() {
    static const TimeZone la("America/Los_Angeles");
    return la;
}
// 2025-03-10 20:00 UTC.
const Instant kNow = instantFromSecondsSince1970(1'741'636'800);

// A history of about three years, written in one transaction.
struct History {
    // Must stay declared before store: members are destroyed in reverse order, so the store goes
    // before the directory that holds its file.
    test::TempDir dir;
    std::unique_ptr<TranscriptStore> store;

    History() {
        store = std::make_unique<TranscriptStore>(dir / "quillbox.sqlite");
        // The fixed seed gives the same history on each run, so timings can be compared.
        std::mt19937_64 random(42);
        std::uniform_int_distribution<int64_t> words(0, 80), ms(1000, 40000), gap(1, 1900);
        // About 3% of takes are secure. About 70% get a voiced time of three quarters of the audio
        // (10,000 ms gives 7,500); the others get an empty value.
        std::bernoulli_distribution secure(0.03), voiced(0.7);
        store->pool().write([&](DatabaseConnection& db) {
            // Gaps average 950.5 s, so starting 100,000 times 950 s back, about 1,100 days, brings
            // the last take near kNow.
            double t = secondsSince1970(kNow) - kTakes * 950.0;
            for (int i = 0; i < kTakes; ++i) {
                t += static_cast<double>(gap(random));
                Instant startedAt = instantFromSecondsSince1970(t);
                int64_t audio = ms(random);
                // The values bind by position and must keep the column order; mode, trigger,
                // status and app_name are literals in the SQL and take no placeholder.
                db.execute(
                    "INSERT INTO dictation (id, started_at, utc_offset_s, local_day, mode, trigger, status, "
                    "audio_ms, voiced_ms, words_final, app_name, is_secure) VALUES (?, ?, ?, ?, 'hold', 'fn', "
                    "'inserted', ?, ?, ?, 'Mail', ?)",
                    {"take-" + std::to_string(i), t, zone().offsetSeconds(startedAt),
                     StatsTimeline::localDay(startedAt, zone()), audio,
                     voiced(random) ? DatabaseValue(audio * 3 / 4) : DatabaseValue(), words(random), secure(random)});
            }
        });
    }
};

// Filled on the first call, which each benchmark makes before its timed loop, so the inserts are
// not measured. Later benchmarks share the same store and should only read it.
History& history() {
    static History shared;
    return shared;
}

void BM_StatsSnapshotFromSql(benchmark::State& state) {
    auto& store = *history().store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.statsSnapshot(kNow, zone(), 40));
    }
}
BENCHMARK(BM_StatsSnapshotFromSql)->Unit(benchmark::kMillisecond);

void BM_StatsSnapshotInMemory(benchmark::State& state) {
    // Loaded once outside the loop, so only the computation over the samples is timed.
    auto samples = history().store->statsSamples();
    for (auto _ : state) {
        benchmark::DoNotOptimize(StatsSnapshot::make(samples, kNow, zone(), 40));
    }
}
BENCHMARK(BM_StatsSnapshotInMemory)->Unit(benchmark::kMillisecond);

// Reads the samples again in every iteration, so the result is the full cost of the in-memory way,
// comparable with the SQL snapshot.
void BM_StatsSamplesAndEngine(benchmark::State& state) {
    auto& store = *history().store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StatsSnapshot::make(store.statsSamples(), kNow, zone(), 40));
    }
}
BENCHMARK(BM_StatsSamplesAndEngine)->Unit(benchmark::kMillisecond);

void BM_MenuSummary(benchmark::State& state) {
    auto& store = *history().store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.stats(kNow, zone()));
    }
}
BENCHMARK(BM_MenuSummary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillbox
