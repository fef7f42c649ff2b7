#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "LibriVoxEngine.hpp"

namespace quillbox {
namespace {

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each LibriVox recording as a take: its audio handed to the engine in 10 ms
// buffers at the pace of the microphone (as the dictation's live feed does),
// then the whole take transcribed as at the key's release. The figure is the
// time from the last buffer to the transcript; with `live` false nothing is
// handed over before the release (recognition starts only then).
void releaseToText(benchmark::State& state, bool live) {
    bench::LibriVoxEngine prepared;
    auto& engine = prepared.engine;
    const auto& takes = prepared.takes;
    constexpr std::size_t buffer = 160;

    std::vector<double> sevenSecond;
    std::vector<double> all;
    std::size_t errors = 0;
    std::size_t referenceWords = 0;
    for (auto _ : state) {
        for (const auto& take : takes) {
            if (live) blockingWait(engine.beginLiveTake());
            auto next = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < take.samples.size(); at += buffer) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                const auto end = take.samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + buffer, take.samples.size()));
                if (live) blockingWait(engine.addLiveAudio(std::vector<float>(take.samples.begin() + static_cast<std::ptrdiff_t>(at), end)));
            }
            const auto released = std::chrono::steady_clock::now();
            const auto result = blockingWait(engine.transcribe(take.samples));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
            all.push_back(seconds);
            if (take.samples.size() >= 6 * 16000) sevenSecond.push_back(seconds);
            errors += test::wordErrors(take.reference, test::spokenWords(result.text));
            referenceWords += take.reference.size();
        }
    }
    state.counters["median_6to7s_s"] = medianOf(sevenSecond);
    state.counters["median_all_s"] = medianOf(all);
    state.counters["max_s"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    state.counters["wer"] = static_cast<double>(errors) / static_cast<double>(std::max<std::size_t>(referenceWords, 1));
}

void BM_ReleaseToTextLive(benchmark::State& state) { releaseToText(state, true); }
void BM_ReleaseToTextAtRelease(benchmark::State& state) { releaseToText(state, false); }

BENCHMARK(BM_ReleaseToTextLive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReleaseToTextAtRelease)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quillbox
