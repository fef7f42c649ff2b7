/*
 * Takes the engine host through its load cycle of preparation, warm-up, ready or failed, and a new
 * start, and checks the status text along the way. Most tests run real engines over fake speech
 * runtimes. Engines work on other threads while the host's changes arrive through the main queue,
 * so a test has to keep draining that queue for a load to finish. Scripted delays wait on a manual
 * scheduler, which holds a load at a chosen point until the test advances the clock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "QuillboxCore/Speech/WhisperEngine.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"
#include "Support/Observable/Observable.hpp"
#include "support/InstantEngine.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// The host on a hand-drained main queue, making real engines over the
// scripted speech runtimes; the runtimes' delays run on a manual scheduler
// whose clock is also the host's.
class EngineHostTest : public ::testing::Test {
protected:
    EngineHostTest() : runtime(scheduler) {
        // Both factories count what they make, which lets a test tell a new engine from one that
        // was kept.
        factories.parakeet = [this](ParakeetModelVersion version, std::optional<RecognitionLanguage> language) {
            ++made;
            return std::make_shared<ParakeetEngine>(version, language, runtime, scheduler,
                                                    [](VocabularyBoostStatus) {});
        };
        factories.whisper = [this](const std::string& id, const std::string& name, const std::string& variant) {
            ++made;
            return std::make_shared<WhisperEngine>(id, name, variant, whisper);
        };
    }

    std::shared_ptr<EngineHost> makeHost(std::string id = EngineHost::defaultEngineID) {
        // The host gets the manual scheduler's clock, so logged and reported durations are exact:
        // 0.00s when a test never advances it, 2.00s after an advance of two seconds.
        return EngineHost::create(
            std::move(id), [this](const std::string& engineID) { return EngineCatalog::make(engineID, true, factories); },
            main, scheduler.clock());
    }

    // Drains the main queue until the condition holds (engines work on other
    // threads meanwhile).
    template <class Condition>
    void runUntil(Condition condition) {
        // There is no time limit here: a condition that never comes true hangs the test. It is
        // checked before draining, so jobs may still be queued on return.
        while (!condition()) {
            main.drain();
            std::this_thread::yield();
        }
    }
    void finishLoad(EngineHost& host) {
        // Call this after start(). Before it isLoading() is false, although state() already reads
        // as loading, and the wait would end at once.
        runUntil([&] { return !host.isLoading(); });
    }

    ManualExecutor main;
    // Declared before the runtime, whose constructor takes it.
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime;
    FakeWhisperRuntime whisper;
    EngineCatalog::Factories factories;
    std::atomic<int> made{0};
};

TEST_F(EngineHostTest, LoadsPreparesWarmsUpAndPublishesTheEngine) {
    LogCapture logs;
    auto host = makeHost();
    int changes = 0;
    Observation observation = host->observe(main, [&] { ++changes; });

    // The state and the task are separate things: a new host shows the loading state and its text
    // while isLoading(), which tells whether a load is running, is still false.
    EXPECT_TRUE(host->state().isLoading());
    EXPECT_EQ(host->statusText(), "Loading model…");
    EXPECT_EQ(host->engine(), nullptr);
    EXPECT_FALSE(host->isLoading());
    EXPECT_EQ(made, 0);  // nothing starts before start()

    host->start();
    EXPECT_TRUE(host->isLoading());
    EXPECT_EQ(host->statusText(), "Loading model…");
    finishLoad(*host);
    // The load can end with change notices still queued, so one more drain lets the observer count
    // them.
    main.drain();

    ASSERT_TRUE(host->state().isReady());
    const auto& ready = std::get<EngineState::Ready>(host->state().value);
    EXPECT_EQ(ready.engineID, "parakeet-tdt-v3");
    EXPECT_EQ(host->statusText(), "Parakeet TDT 0.6B v3 ready");
    ASSERT_NE(host->engine(), nullptr);
    EXPECT_EQ(host->engine()->id(), "parakeet-tdt-v3");
    EXPECT_GT(changes, 0);
    // The engine's own preparation recognises once; the host's warm-up is one
    // second of silence handed to transcribe (which the voice check stops
    // before the recogniser).
    const auto calls = runtime.calls();
    EXPECT_EQ(calls.loads, 1);
    // The single voice check belongs to the host's warm-up: 16,000 samples are one second at 16
    // kHz.
    ASSERT_EQ(calls.detectedSampleCounts.size(), 1u);
    EXPECT_EQ(calls.detectedSampleCounts[0], 16'000u);
    // The English hint reaches the engine.
    EXPECT_THAT(calls.recognizedLanguages, ::testing::Each(RecognitionLanguage::english));

    EXPECT_TRUE(logs.contains("engine", "engine parakeet-tdt-v3 loading"));
    EXPECT_TRUE(logs.contains("engine", "engine parakeet-tdt-v3 prepared in 0.00s"));
    EXPECT_TRUE(logs.contains("engine", "engine parakeet-tdt-v3 ready, load 0.00s"));

    // Ready is final: start() makes nothing and starts no task.
    const auto engine = host->engine();
    // A further start() must keep the published engine, so the count of engines made stays 1 and
    // the pointer is the same afterwards.
    host->start();
    EXPECT_FALSE(host->isLoading());
    main.drain();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(host->engine(), engine);
}

TEST_F(EngineHostTest, LoadSecondsCountThePreparationWithoutTheWarmUp) {
    runtime.configure([](auto& script) {
        script.loadDelay = 2s;
        // Silence would normally be stopped by the voice check. Reporting a voice lets the host's
        // warm-up reach the recogniser, where its scripted delay can hold it.
        script.hearsVoice = [](const std::vector<float>&) { return true; };
        // Recognitions are used up in order, so the engine's own entry must come first. Without it
        // the five seconds would fall into the preparation.
        script.recognitions.push_back({{}, {}, {}});  // the engine's own warm-up
        script.recognitions.push_back({{}, {}, 5s});  // the host's warm-up
        script.takeDecoders = 2;  // then the decoders of a take are made
    });
    LogCapture logs;
    auto host = makeHost();
    host->start();
    // One pending timer means that the engine has reached its load delay. Advancing the clock
    // earlier would miss that timer, and the load would then wait for good.
    runUntil([&] { return scheduler.pendingTimers() == 1; });
    EXPECT_EQ(host->statusText(), "Loading model…");
    EXPECT_FALSE(host->warmingUp());
    scheduler.advance(2s);

    // Both parts are needed: the flag shows that the warm-up has begun, and the timer shows that
    // its recognition is already waiting for the clock.
    runUntil([&] { return host->warmingUp() && scheduler.pendingTimers() == 1; });
    EXPECT_EQ(host->statusText(), "Warming up speech model…");
    EXPECT_TRUE(host->state().isLoading());
    EXPECT_EQ(host->engine(), nullptr);  // published only once warm
    // start() while a load runs changes nothing.
    host->start();
    EXPECT_EQ(made, 1);
    scheduler.advance(5s);

    finishLoad(*host);
    // Seven seconds pass in all, two for preparation and five for the warm-up. The ready state
    // reports just the first two.
    EXPECT_EQ(host->state(), EngineState::ready("parakeet-tdt-v3", 2.0));
    EXPECT_TRUE(logs.contains("engine", "engine parakeet-tdt-v3 prepared in 2.00s"));
    EXPECT_TRUE(logs.contains(
        "engine", "engine parakeet-tdt-v3 warm-up in 5.00s: one second of silence recognised, 2 decoders ready for a take"));
    EXPECT_TRUE(logs.contains("engine", "engine parakeet-tdt-v3 ready, load 2.00s"));
    const auto calls = runtime.calls();
    EXPECT_EQ(calls.takeWarmUps, 1);
    // Stops the test if there are fewer than two recognitions, as the next check reads the second.
    // That one is the host's second of silence.
    ASSERT_EQ(calls.recognitions(), 2);
    EXPECT_EQ(calls.recognizedSamples[1], std::vector<float>(16'000, 0.0f));
}

TEST_F(EngineHostTest, FailedLoadsReportTheirMessageAndStartAgainWithANewEngine) {
    // The scripted error stays in force until it is reset, which the next configure call does
    // before the second load.
    runtime.configure([](auto& script) { script.loadError = "unreadable model"; });
    LogCapture logs;
    auto host = makeHost();
    host->start();
    finishLoad(*host);
    EXPECT_EQ(host->state(), EngineState::failed("unreadable model"));
    EXPECT_EQ(host->statusText(), "Engine failed: unreadable model");
    EXPECT_EQ(host->engine(), nullptr);
    EXPECT_TRUE(logs.contains("engine", "engine parakeet-tdt-v3 failed: unreadable model"));

    // A failing warm-up fails the load too.
    runtime.configure([](auto& script) {
        script.loadError.reset();
        script.hearsVoice = [](const std::vector<float>&) { return true; };
        // The first recognition lets the engine's own preparation succeed, so the crash in the
        // second falls into the host's warm-up.
        script.recognitions.push_back({{}, {}, {}});
        script.recognitions.push_back({{}, "recogniser crashed", {}});
    });
    host->start();
    EXPECT_TRUE(host->state().isLoading());  // at once
    EXPECT_EQ(host->statusText(), "Loading model…");
    finishLoad(*host);
    EXPECT_EQ(host->state(), EngineState::failed("recogniser crashed"));
    EXPECT_EQ(host->engine(), nullptr);  // a cold engine is not kept
    // The warm-up flag stays set after the failure, but the status text goes by the failed state
    // first. The next start() has to clear the flag, or its text would speak of warming up.
    EXPECT_TRUE(host->warmingUp());
    EXPECT_EQ(host->statusText(), "Engine failed: recogniser crashed");

    host->start();
    EXPECT_EQ(host->statusText(), "Loading model…");  // not the warm-up that failed
    // Nor is an engine whose take decoders cannot be made.
    runtime.configure([](auto& script) { script.takeWarmUpError = "out of memory"; });
    finishLoad(*host);
    EXPECT_EQ(host->state(), EngineState::failed("out of memory"));
    EXPECT_EQ(host->engine(), nullptr);

    runtime.configure([](auto& script) { script.takeWarmUpError.reset(); });
    host->start();
    finishLoad(*host);
    EXPECT_TRUE(host->state().isReady());
    EXPECT_NE(host->engine(), nullptr);
    // The four loads are the unreadable model, the crashed warm-up, the missing decoders and the
    // one that succeeds. A failed engine is not used again.
    EXPECT_EQ(made, 4);  // one engine per load
}

TEST_F(EngineHostTest, DownloadProgressShowsWholePercentages) {
    struct Row {
        double fraction;
        const char* text;
    };
    // Fractions are rounded to the nearest percent with halves going up, so 0.456 gives 46 and
    // 0.125, which is 12.5 percent, gives 13. Values outside 0 to 1 are clamped: 1.7 shows 100 and
    // -0.2 shows 0.
    const Row rows[] = {
        {0.456, "Downloading speech model: 46%"}, {0.125, "Downloading speech model: 13%"},
        {1.7, "Downloading speech model: 100%"},  {-0.2, "Downloading speech model: 0%"},
        {0.0, "Downloading speech model: 0%"},
    };
    for (const Row& row : rows) {
        runtime.configure([&](auto& script) {
            script.modelsPresent = false;
            script.downloadDelay = 3s;
            script.downloadProgress = {{DownloadProgress::Phase::downloading, row.fraction, 1, 2, {}}};
        });
        // Each row needs a new host, because a host that is ready does not load again.
        auto host = makeHost();
        host->start();
        // Every event has arrived once the download waits and the main queue
        // is empty.
        runUntil([&] { return scheduler.pendingTimers() == 1 && host->statusText() == row.text; });
        // Until this advance the download delay keeps the load in its download step, which is what
        // gives the text above time to be seen.
        scheduler.advance(3s);
        finishLoad(*host);
        EXPECT_TRUE(host->state().isReady()) << row.fraction;
        // Events that come after the load ended are dropped.
        EXPECT_EQ(host->statusText(), "Parakeet TDT 0.6B v3 ready");
    }
}

TEST_F(EngineHostTest, CompilingHasItsOwnStatus) {
    runtime.configure([](auto& script) {
        script.modelsPresent = false;
        script.downloadDelay = 1s;
        script.downloadProgress = {{DownloadProgress::Phase::compiling, 1, 2, 2, "Encoder"}};
    });
    auto host = makeHost();
    host->start();
    // The timer alone is not enough, since the progress event reaches the host through the main
    // queue and may come later than the timer.
    runUntil([&] {
        return scheduler.pendingTimers() == 1 && host->statusText() == "Preparing downloaded speech model…";
    });
    scheduler.advance(1s);
    finishLoad(*host);
    EXPECT_TRUE(host->state().isReady());
    // The preparation step can still be read once the load is over, while the status text by then
    // goes by the ready state.
    EXPECT_TRUE(std::holds_alternative<EnginePreparation::LoadingModel>(host->preparation().value));
}

TEST_F(EngineHostTest, EngineWithoutProgressReportsAndTheCatalogNames) {
    auto host = makeHost("whisper-small-en");
    host->start();
    finishLoad(*host);
    ASSERT_TRUE(host->state().isReady()) << host->statusText();
    EXPECT_EQ(host->statusText(), "Whisper small.en ready");
    // Just the host's second of silence is transcribed: unlike the Parakeet engine, this one
    // recognises nothing during its own preparation.
    EXPECT_EQ(whisper.calls().transcribedSampleCounts, std::vector<std::size_t>{16'000});

    // An engine the catalog does not list is named by its id.
    auto custom = EngineHost::create(
        "house-engine",
        [this](const std::string&) { return EngineCatalog::make("parakeet-tdt-v2", true, factories); }, main,
        scheduler.clock());
    custom->start();
    finishLoad(*custom);
    EXPECT_EQ(custom->statusText(), "house-engine ready");
    EXPECT_EQ(EngineState::ready("house-engine", 1).statusText(), "house-engine ready");
    EXPECT_EQ(EngineState::loading().statusText(), "Loading model…");
}

TEST_F(EngineHostTest, TheReadyTextNamesTheRecogniserThatRuns) {
    // An engine under a catalog id whose speech services run another recogniser.
    const auto standIn = [](const std::string&) {
        // The id belongs to the catalog, yet the name the engine gives itself wins over the
        // catalog's name. The part in brackets is left out of the ready text.
        return std::make_shared<test::InstantEngine>("parakeet-tdt-v3",
                                                     "pocketsphinx US English (in place of Parakeet TDT 0.6B v3)");
    };
    auto host = EngineHost::create("parakeet-tdt-v3", standIn, main, scheduler.clock());
    host->start();
    finishLoad(*host);
    ASSERT_TRUE(host->state().isReady());
    EXPECT_EQ(host->statusText(), "pocketsphinx US English ready");
}

TEST_F(EngineHostTest, AnEvaluationThatReadTheStateIsCalledBackWhenItChanges) {
    LogCapture logs;
    auto host = makeHost();
    int stateChanges = 0;
    // The first function is run to note what it reads, and the second is called through the main
    // queue after a change. The state is loading both before and after start(), and the warm-up
    // does not alter it, so becoming ready is the one change to count.
    auto tracking = withObservationTracking([&] { (void)host->state(); }, [&] { ++stateChanges; }, main);
    host->start();
    finishLoad(*host);
    main.drain();
    ASSERT_TRUE(host->state().isReady());
    EXPECT_EQ(stateChanges, 1);
}

TEST_F(EngineHostTest, TheApplicationsFactoryRefusesIdsOutsideTheCatalog) {
    // Creating a host with an unknown id succeeds. The refusal comes as a failed load after
    // start(), and its message lists the valid ids, so this text has to follow any change to the
    // catalog.
    auto host = EngineHost::create("parakeet-tdt-v9", EngineHost::catalogFactory(factories), main, scheduler.clock());
    host->start();
    finishLoad(*host);
    EXPECT_EQ(host->statusText(),
              "Engine failed: Unknown engine 'parakeet-tdt-v9'. Valid ids: parakeet-tdt-v3, parakeet-tdt-v2, "
              "whisper-large-v3-turbo, whisper-small-en");
}

}  // namespace
}  // namespace quillbox
