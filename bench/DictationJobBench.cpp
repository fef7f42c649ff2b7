// From the key's release to the text handed to the inserter and the row
// finished: the dictation controller's stop job over the real pipeline, a real
// SQLite history and WAV archive in a temporary folder, and the rule-based
// cleanup at level basic. Recognition and the paste are instant stand-ins, so
// the figures are everything but those two. Each iteration presses, opens the
// row, releases a 3-second take and waits for the job's end; the counters give
// the median milliseconds of each stage:
//   archive   release to the engine's call (capture stop, WAV, capture record, trim)
//   cleanup   the engine's answer to the inserter's call (transcription record, cleanup)
//   records   the inserter's answer to the job's end (insertion record, edits)
//   total     release to the job's end (target: under 150 ms)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "QuillboxApp/Dictation/TranscriptStoreWriter.hpp"
#include "QuillboxApp/Dictation/ControllerFakes.hpp"  // from tests/
#include "QuillboxApp/Dictation/JobFakes.hpp"
#include "support/TempDir.hpp"

namespace quillbox {

struct DictationControllerProbe {
    static DictationSession& liveSession(DictationController& controller) { return *controller.session_; }
    static bool hasLiveSession(const DictationController& controller) { return controller.session_.has_value(); }
};

namespace {

using Steady = std::chrono::steady_clock;

double millisecondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Answers at once and notes when it was asked.
struct TimedEngine final : DictationEngine {
    std::atomic<Steady::rep> askedAt{0};
    EngineState state() const override { return EngineState::ready("bench", 0); }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>) override { co_return; }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>, std::optional<Clock::Duration>) override {
        co_return;
    }
    Task<Transcription> transcribe(std::vector<float>) override {
        askedAt.store(Steady::now().time_since_epoch().count());
        Transcription transcription;
        transcription.text = "um so I think we should ship the build on Friday and tell the team";
        transcription.engineID = "bench";
        co_return transcription;
    }
    Task<std::optional<std::string>> preview(std::vector<float>) override { co_return std::nullopt; }
};

void BM_ReleaseToText(benchmark::State& state) {
    test::TempDir dir;
    ManualScheduler scheduler;
    ManualExecutor main;
    auto capture = std::make_shared<test::FakeCapture>();
    capture->keepsTake = true;
    capture->samplesPerTake = 48000;  // the first take of a count: 3 s
    auto engine = std::make_shared<TimedEngine>();
    auto clock = std::make_shared<test::FakeClock>(scheduler);
    auto inserter = std::make_shared<test::FakeInserter>();
    inserter->result.method = DeliveryResult::Method::paste;
    auto store = std::make_shared<TranscriptStore>(dir / "quillbox.sqlite");

    CleanupSettings settings;
    settings.level = CleanupLevel::basic;
    auto pipeline = test::pipelineOver(std::make_shared<TranscriptStoreWriter>(store),
                                       DictationArchiving::over(AudioArchive(dir.path())), engine, clock,
                                       [settings] { return settings; });
    DictationController::Ports ports;
    ports.capture = capture;
    ports.engine = engine;
    ports.pill = std::make_shared<test::FakePill>();
    ports.clock = clock;
    ports.cards = std::make_shared<test::FakeCards>();
    ports.inserter = inserter;
    ports.pipeline = pipeline;
    auto controller = DictationController::create(main, ports);

    std::vector<double> archive, cleanup, records, total;
    for (auto _ : state) {
        state.PauseTiming();
        capture->takes = 0;
        inserter->calls.clear();
        spawn(main, controller->start(clock->now()));
        while (!DictationControllerProbe::hasLiveSession(*controller)) {
            main.drain();
            std::this_thread::yield();
        }
        DictationSession& session = DictationControllerProbe::liveSession(*controller);
        if (!session.rowOpen) {
            // The row a start opens.
            DictationTarget target;
            target.appName = "Bench";
            session.rowOpen = blockingWait(pipeline->begin(session, target)).written;
        }
        clock->uptime += 3'000'000'000;
        state.ResumeTiming();

        const Steady::time_point released = Steady::now();
        controller->stop(clock->now());
        std::optional<Steady::time_point> delivered;
        while (controller->pendingJobs() > 0) {
            main.drain();
            if (!delivered && !test::deliveredTexts(*inserter).empty()) delivered = Steady::now();
            std::this_thread::yield();
        }
        const Steady::time_point done = Steady::now();
        const Steady::time_point asked{Steady::duration(engine->askedAt.load())};
        archive.push_back(millisecondsBetween(released, asked));
        cleanup.push_back(millisecondsBetween(asked, delivered.value_or(done)));
        records.push_back(millisecondsBetween(delivered.value_or(done), done));
        total.push_back(millisecondsBetween(released, done));
    }
    state.counters["archive_ms"] = median(archive);
    state.counters["cleanup_ms"] = median(cleanup);
    state.counters["records_ms"] = median(records);
    state.counters["total_ms"] = median(total);
}
BENCHMARK(BM_ReleaseToText)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillbox
