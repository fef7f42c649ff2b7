// The main job side by side with the recogniser it is built on: each
// iteration runs `quillbox --pipeline-selftest <sample> --cleanup-level basic`
// and `pocketsphinx_continuous -infile <sample>` as child processes, in
// turns, and times each from spawn to exit. The counters give the median
// wall time of each and their ratio (quillbox over pocketsphinx; the target
// is at most 1.0).

#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace {

const std::string sample = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";
const std::string pocketsphinx = "/usr/bin/pocketsphinx_continuous";

// Seconds from spawn to exit; negative when the program did not exit with 0.
double timedRun(const quillbox::test::ChildProcess::Options& options) {
    const auto start = std::chrono::steady_clock::now();
    quillbox::test::ChildProcess child(options);
    child.closeInput();
    const auto status = child.wait(std::chrono::seconds(120));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!status || !status->succeeded()) return -1;
    return elapsed.count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_MainJobAgainstPocketsphinx(benchmark::State& state) {
    if (!std::filesystem::exists(sample) || !std::filesystem::exists(pocketsphinx)) {
        state.SkipWithError("the LibriVox sample or pocketsphinx_continuous is missing (scripts/install-deps)");
        return;
    }
    quillbox::test::TempDir dir;
    for (const char* sub : {"tmp", "config", "data", "cache", "home"}) std::filesystem::create_directories(dir / sub);
    const quillbox::test::ChildProcess::Options quillboxRun{
        {QB_QUILLBOX, "--pipeline-selftest", sample, "--cleanup-level", "basic"},
        {{"TMPDIR", (dir / "tmp").string()},
         {"XDG_CONFIG_HOME", (dir / "config").string()},
         {"XDG_DATA_HOME", (dir / "data").string()},
         {"XDG_CACHE_HOME", (dir / "cache").string()},
         {"HOME", (dir / "home").string()}},
        "/dev/null"};
    const quillbox::test::ChildProcess::Options recogniserRun{
        {pocketsphinx, "-infile", sample}, {{"HOME", (dir / "home").string()}}, "/dev/null"};

    std::vector<double> quillboxSeconds;
    std::vector<double> recogniserSeconds;
    bool quillboxFirst = true;
    for (auto _ : state) {
        // In turns, so that neither always runs on a warmer cache.
        const double first = timedRun(quillboxFirst ? quillboxRun : recogniserRun);
        const double second = timedRun(quillboxFirst ? recogniserRun : quillboxRun);
        const double ours = quillboxFirst ? first : second;
        const double theirs = quillboxFirst ? second : first;
        if (ours < 0 || theirs < 0) {
            state.SkipWithError(ours < 0 ? "quillbox failed" : "pocketsphinx_continuous failed");
            return;
        }
        quillboxSeconds.push_back(ours);
        recogniserSeconds.push_back(theirs);
        quillboxFirst = !quillboxFirst;
    }
    const double ours = median(quillboxSeconds);
    const double theirs = median(recogniserSeconds);
    state.counters["quillbox_s"] = ours;
    state.counters["pocketsphinx_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK(BM_MainJobAgainstPocketsphinx)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
