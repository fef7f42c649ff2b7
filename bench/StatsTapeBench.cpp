// Today's tape over a busy day: 500 takes between 8:00 and 18:00 in the
// order the history lists them, merged into needles on a 600-point tape, and
// the whole display list of the tape with one needle hovered (target under
// 1 ms each, as both run at every layout).
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuillboxApp/Stats/StatsTape.hpp"

namespace quillbox {
namespace {

std::vector<TodayTake> busyDay() {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::int64_t> seconds(8 * 3600, 18 * 3600);
    std::uniform_int_distribution<std::int64_t> words(0, 400);
    std::vector<TodayTake> takes;
    for (int i = 0; i < 500; ++i) {
        const std::int64_t count = words(random);
        takes.emplace_back(Instant{}, seconds(random), count < 20 ? 0 : count, count * 400,
                           i % 3 == 0 ? std::optional<std::string>("Mail") : std::nullopt);
    }
    return takes;
}

void tapeSlots(benchmark::State& state) {
    const auto takes = busyDay();
    const TapeWindow window = StatsTapeCard::hourWindow(takes, 18 * 3600 + 60);
    for (auto _ : state) {
        auto needles = StatsTapeCard::slots(takes, window.startHour, window.endHour, 600, StatsTapeCard::mergeDistance);
        benchmark::DoNotOptimize(needles);
    }
}
BENCHMARK(tapeSlots)->Unit(benchmark::kMicrosecond);

void tapeDisplayList(benchmark::State& state) {
    const StatsTapeCard card(busyDay(), 18 * 3600 + 60, 40);
    for (auto _ : state) {
        auto drawing = card.tape(600, 10);
        benchmark::DoNotOptimize(drawing);
    }
}
BENCHMARK(tapeDisplayList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillbox
