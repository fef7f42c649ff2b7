/*
 * Transcribes each prepared take three times over and reports audio length, real-time factor and
 * word error rate beside the time per pass.
 */
#include <benchmark/benchmark.h>

#include "LibriVoxEngine.hpp"

namespace quillbox {
namespace {

void BM_ParakeetTranscribeLibriVox(benchmark::State& state) {
    bench::LibriVoxEngine prepared;
    auto& engine = prepared.engine;
    const auto& takes = prepared.takes;
    double audioSeconds = 0;
    // Assumes 16,000 samples per second, so 80,000 samples count as 5 s.
    for (const auto& take : takes) audioSeconds += static_cast<double>(take.samples.size()) / 16000.0;

    double processing = 0;
    std::size_t errors = 0;
    std::size_t referenceWords = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        for (const auto& take : takes) {
            const auto result = blockingWait(engine.transcribe(take.samples));
            processing += result.processingSeconds;
            errors += test::wordErrors(take.reference, test::spokenWords(result.text));
            referenceWords += take.reference.size();
        }
        ++runs;
    }
    state.counters["audio_s"] = audioSeconds;
    // processing sums all passes but audioSeconds covers one, hence the factor runs: 9 s of
    // processing for 60 s of audio over 3 passes gives 0.05.
    state.counters["rtf"] = processing / (audioSeconds * static_cast<double>(runs));
    state.counters["wer"] = static_cast<double>(errors) / static_cast<double>(referenceWords);
}
BENCHMARK(BM_ParakeetTranscribeLibriVox)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quillbox
