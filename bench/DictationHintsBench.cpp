// The dictation's side work while the user talks: the whole editor-hint
// gathering for a terminal whose shell sits in a repository of 5,000 tracked
// files (target: inside the 0.15 s deadline; the counter "margin_ms" is what
// is left of it), and one live-preview pass that has nothing to transcribe
// (target: under 1 ms).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/Dictation/EditorHintsGatherer.hpp"
#include "QuillboxApp/Dictation/LivePreviewSession.hpp"
#include "support/GitRepository.hpp"
#include "support/TempDir.hpp"
#include "support/TerminalProgram.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

// cold: the repository's index changes before each gathering, so git lists it
// again; warm: the listing of the unchanged index is reused.
void BM_TerminalGathering(benchmark::State& state) {
    const bool cold = state.range(0) == 1;
    test::TempDir folder;
    const fs::path repository = fs::canonical(folder.path()) / "benchRepository";
    std::vector<std::string> files;
    for (int i = 0; i < 5000; ++i) files.push_back("src/module" + std::to_string(i / 100) + "/Widget" + std::to_string(i) + ".cpp");
    test::makeRepository(repository, files);
    test::TerminalProgram shell(repository / "src", {"/bin/sh", "-i"});

    SystemScheduler scheduler;
    EditorHintsGatherer gatherer({nullptr, nullptr, std::make_shared<ProcfsProcessTable>(), &scheduler,
                                  &ThreadPool::shared(), folder.path(), [] { return true; }, [] { return true; }});
    FocusSnapshot focus;
    focus.pid = ::getpid();
    focus.bundleID = "com.apple.Terminal";
    focus.windowTitle = "sh";
    const fs::path index = repository / ".git" / "index";
    double slowest = 0;
    std::size_t terms = 0;
    int round = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            fs::last_write_time(index, fs::file_time_type::clock::now() + std::chrono::seconds(++round));
            state.ResumeTiming();
        }
        const auto began = std::chrono::steady_clock::now();
        const auto hints = gatherer.start(focus);
        terms = blockingWait(hints->terms()).size();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
    state.counters["terms"] = static_cast<double>(terms);
    state.counters["margin_ms"] = 150.0 - slowest;
}
BENCHMARK(BM_TerminalGathering)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

Task<PreviewAudio> ready(const PreviewAudio* audio) { co_return *audio; }
Task<std::optional<std::string>> unused() { co_return std::nullopt; }

// A pass whose source reports no new audio: the pause ends, the newest 8 s
// are read, nothing is transcribed.
void BM_PreviewPassWithoutRecognition(benchmark::State& state) {
    ManualScheduler scheduler;
    ManualExecutor main;
    auto session = LivePreviewSession::create(main, scheduler);
    const PreviewAudio audio{std::vector<float>(LivePreviewSession::maxSamples, 0.1f), 0};
    session->start([&audio](std::size_t) { return ready(&audio); }, [](std::vector<float>) { return unused(); },
                   [](const std::string&) {});
    main.drain();
    for (auto _ : state) {
        scheduler.advance(LivePreviewSession::defaultPause);
        main.drain();
    }
    session->stop();
    main.drain();
}
BENCHMARK(BM_PreviewPassWithoutRecognition)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
}  // namespace quillbox
