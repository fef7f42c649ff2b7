#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "QuillboxCore/Support/Async/BlockingWait.hpp"
#include "QuillboxCore/Support/Paths/Paths.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

const fs::path librivox = "/usr/share/pocketsphinx/test/data/librivox";

struct Recording {
    std::vector<float> samples;
    std::vector<std::string> reference;
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::string kept;
        for (char c : word)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') kept += static_cast<char>(std::tolower(c));
        if (!kept.empty()) result.push_back(kept);
    }
    return result;
}

// "<s> words </s> (file-id)" per line.
std::vector<Recording> recordings() {
    std::vector<Recording> result;
    std::ifstream in(librivox / "transcription");
    for (std::string line; std::getline(in, line);) {
        const auto open = line.rfind('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string id = line.substr(open + 1, close - open - 1);
        std::string text = line.substr(0, open);
        for (const char* mark : {"<s>", "</s>"})
            if (auto at = text.find(mark); at != std::string::npos) text.erase(at, std::string(mark).size());
        result.push_back({AudioArchive::read(librivox / (id + ".wav")), words(text)});
    }
    return result;
}

std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

void BM_ParakeetTranscribeLibriVox(benchmark::State& state) {
    test::TempDir cache;
    Paths::setOverride(Paths::Base::cache, cache.path());
    LinuxSpeechRuntime runtime;
    SystemScheduler scheduler;
    ParakeetEngine engine(ParakeetModelVersion::v3, RecognitionLanguage::english, runtime, scheduler,
                          [](VocabularyBoostStatus) {});
    blockingWait(engine.prepare());
    const auto takes = recordings();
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
            errors += editDistance(take.reference, words(result.text));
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
