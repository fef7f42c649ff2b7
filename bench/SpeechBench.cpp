#include <benchmark/benchmark.h>

#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Paths/Paths.hpp"
#include "support/LibriVox.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

void BM_ParakeetTranscribeLibriVox(benchmark::State& state) {
    test::TempDir cache;
    Paths::setOverride(Paths::Base::cache, cache.path());
    LinuxSpeechRuntime runtime;
    SystemScheduler scheduler;
    ParakeetEngine engine(ParakeetModelVersion::v3, RecognitionLanguage::english, runtime, scheduler,
                          [](VocabularyBoostStatus) {});
    blockingWait(engine.prepare());
    const auto takes = test::libriVoxRecordings();
    double audioSeconds = 0;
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
    state.counters["rtf"] = processing / (audioSeconds * static_cast<double>(runs));
    state.counters["wer"] = static_cast<double>(errors) / static_cast<double>(referenceWords);
    Paths::clearOverrides();
}
BENCHMARK(BM_ParakeetTranscribeLibriVox)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quillbox
