// The status menu's opening over a history of 100,000 takes: every section
// prepared and refreshed (today's summary from SQL, the 20 newest takes read
// for the five previews) and the menu laid out again. Target under 10 ms.
// Measured on a loaded 8-core build machine: today's summary 3.0 ms (39 ms
// while the days of the streaks were read by a pass over every row), the 20
// newest takes 0.1 ms, the whole opening 3.1 ms (36 ms before).
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "QuillboxCore/History/StatsQueries.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/MenuBar/DailyMenu.hpp"
#include "QuillboxApp/MenuBar/HistoryMenuSection.hpp"
#include "QuillboxApp/MenuBar/MenuSections.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

constexpr int kTakes = 100'000;
// 2025-03-10 20:00 UTC.
const Instant kNow = instantFromSecondsSince1970(1'741'636'800);

// About three years of takes up to now, each with a short final text.
struct History {
    test::TempDir dir;
    std::shared_ptr<TranscriptStore> store;

    History() {
        store = std::make_shared<TranscriptStore>(dir / "quillbox.sqlite");
        const TimeZone& zone = TimeZone::current();
        std::mt19937_64 random(7);
        std::uniform_int_distribution<int64_t> words(0, 80), ms(1000, 40000), gap(1, 1900);
        std::bernoulli_distribution secure(0.03);
        store->pool().write([&](DatabaseConnection& db) {
            double t = secondsSince1970(kNow) - kTakes * 950.0;
            for (int i = 0; i < kTakes; ++i) {
                t += static_cast<double>(gap(random));
                const Instant startedAt = instantFromSecondsSince1970(t);
                const int64_t count = words(random);
                db.execute(
                    "INSERT INTO dictation (id, started_at, utc_offset_s, local_day, mode, trigger, status, "
                    "audio_ms, words_final, final_text, app_name, is_secure) VALUES (?, ?, ?, ?, 'hold', 'fn', "
                    "'inserted', ?, ?, ?, 'Mail', ?)",
                    {"take-" + std::to_string(i), t, zone.offsetSeconds(startedAt),
                     StatsTimeline::localDay(startedAt, zone), ms(random), count,
                     "Take " + std::to_string(i) + " with a few words of its own, ready to be pasted again.",
                     secure(random)});
            }
        });
    }
};

History& history() {
    static History shared;
    return shared;
}

// The opening's two reads of the store on their own.
// The history is made before the first timed loop.
void BM_TodaysSummary(benchmark::State& state) {
    TranscriptStore& store = *history().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.stats(kNow, TimeZone::current()));
}
BENCHMARK(BM_TodaysSummary)->Unit(benchmark::kMillisecond);

void BM_RecentTwenty(benchmark::State& state) {
    TranscriptStore& store = *history().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.recent(20));
}
BENCHMARK(BM_RecentTwenty)->Unit(benchmark::kMillisecond);

void BM_MenuOpening(benchmark::State& state) {
    History& history = quillbox::history();
    DailyMenu daily;
    auto defaults = std::make_shared<InMemoryPreferences>();
    daily.add(std::make_shared<SettingsMenuSection>(nullptr, nullptr), true, false);
    daily.add(std::make_shared<ActionsMenuSection>(defaults, [] {}, [] {}), true, false);
    daily.add(std::make_shared<HistoryMenuSection>(
                  history.store, [] { return kNow; }, [](std::optional<std::string>) {}, [](const std::string&) {}),
              false, false);
    daily.add(std::make_shared<HelpMenuSection>([] {}), true, true);
    for (auto _ : state) {
        daily.menuNeedsUpdate();
        benchmark::DoNotOptimize(daily.menu->items.size());
    }
}
BENCHMARK(BM_MenuOpening)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillbox
