// The Home log's join of the newest text takes with the recordings whose
// audio survived: 50 text takes (20 of them with audio) and 100 recordings,
// merged into the 50 newest (target under 1 ms).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuillboxApp/HomeLog/HomeLogModel.hpp"

namespace quillbox {
namespace {

void homeLogMerge(benchmark::State& state) {
    constexpr double base = 1'700'000'000;
    std::vector<HomeTake> text;
    for (int i = 0; i < 50; ++i) {
        text.push_back(HomeTake{"take-" + std::to_string(i), instantFromSecondsSince1970(base + 3 * i),
                                std::string(120, 'w'), "Editor", std::nullopt});
    }
    std::vector<RecoverableDictation> recordings;
    for (int i = 0; i < 100; ++i) {
        const std::string id = i < 20 ? "take-" + std::to_string(i * 2) : "audio-" + std::to_string(i);
        recordings.push_back(RecoverableDictation{id, instantFromSecondsSince1970(base + 2 * i),
                                                  "/home/user/.local/share/Quillbox/audio/" + id + ".wav", 4.5,
                                                  false, i < 20});
    }
    for (auto _ : state) {
        auto merged = HomeLogModel::merge(text, recordings);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(homeLogMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillbox
