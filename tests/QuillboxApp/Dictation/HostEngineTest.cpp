/*
 * Checks that HostEngine passes transcription, vocabulary bias and live preview on to the engine
 * its EngineHost holds, and how it answers while there is none. The engines come from the catalog
 * but run on scripted runtimes, so a test sets the recognised text and counts the calls that got
 * through. Tasks run on the thread pool while the test thread drains the main queue; without that
 * draining, work posted to the queue would not run. A host has to be loaded before use, except
 * where the missing engine is the point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "QuillboxCore/Speech/WhisperEngine.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/Dictation/HostEngine.hpp"
#include "support/DriveOnPool.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// The real engine host on a hand-drained main queue, its engines real
// Parakeet and Whisper engines over the scripted speech runtimes.
class HostEngineTest : public ::testing::Test {
protected:
    // The runtime is built from the scheduler, so the scheduler must be declared before it. The
    // factories capture the fixture, so a host must not make engines after the fixture is gone.
    HostEngineTest() : runtime(scheduler) {
        factories.parakeet = [this](ParakeetModelVersion version, std::optional<RecognitionLanguage> language) {
            return std::make_shared<ParakeetEngine>(version, language, runtime, scheduler,
                                                    [](VocabularyBoostStatus) {});
        };
        factories.whisper = [this](const std::string& id, const std::string& name, const std::string& variant) {
            return std::make_shared<WhisperEngine>(id, name, variant, whisper);
        };
        runtime.configure([](auto& script) {
            // One non-zero sample is enough to count as voice, so tone() is heard although its
            // first sample is sin(0) = 0.
            script.hearsVoice = [](const std::vector<float>& samples) {
                return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0; });
            };
            script.defaultRecognition = {{"hello from the runtime", 0.9F, 1.0, 0.1, std::nullopt}, {}, {}};
        });
    }

    std::shared_ptr<EngineHost> makeHost(std::string id) {
        return EngineHost::create(
            std::move(id), [this](const std::string& engineID) { return EngineCatalog::make(engineID, true, factories); },
            main, scheduler.clock());
    }
    // Polls because loading may need other threads: each round runs what has reached the main
    // queue, then yields. Loading can end with work still queued, which the last drain runs.
    void load(EngineHost& host) {
        host.start();
        while (host.isLoading()) {
            main.drain();
            std::this_thread::yield();
        }
        main.drain();
    }
    // Runs the task off the main queue while draining the main queue here.
    template <class T>
    T drive(Task<T> task) {
        return test::driveOnPool(main, std::move(task));
    }
    // Gives drive() a value to return, as the bias calls yield none. The engine is held by
    // reference and must live until the task ends.
    Task<bool> biasThenTrue(HostEngine& engine, std::optional<VocabularyBias> bias) {
        co_await engine.setVocabularyBias(std::move(bias), VocabularyBias::editorSettle);
        co_await engine.setVocabularyBias(std::nullopt);
        co_return true;
    }

    // At 16,000 samples a second, a step of 0.0864 radians makes a tone of about 220 Hz (0.0864 *
    // 16000 / 2π).
    static std::vector<float> tone(double seconds) {
        std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3F * std::sin(0.0864F * i);
        return samples;
    }

    ManualExecutor main;
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime;
    FakeWhisperRuntime whisper;
    EngineCatalog::Factories factories;
};

TEST_F(HostEngineTest, BeforeTheHostHasAnEngineTranscriptionFailsForTheDefaultEngine) {
    // A host configured with another engine, not loaded yet.
    HostEngine engine(makeHost("whisper-small-en"), main);
    EXPECT_TRUE(engine.state().isLoading());
    try {
        drive(engine.transcribe(tone(1)));
        FAIL() << "transcribe without an engine succeeded";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), EngineError::Kind::notPrepared);
        // The error names the default engine, not the one this host was configured with.
        EXPECT_EQ(error.id(), "parakeet-tdt-v3");
    }
    // A bias or a preview without an engine is skipped.
    EXPECT_FALSE(drive(engine.preview(tone(3))));
    EXPECT_TRUE(drive(biasThenTrue(engine, VocabularyBias(std::vector<std::string>{"Quillbox"}))));
    EXPECT_TRUE(runtime.calls().sessionVocabularies.empty());
}

TEST_F(HostEngineTest, ForwardsToTheEngineTheHostHoldsNow) {
    auto host = makeHost(EngineHost::defaultEngineID);
    HostEngine engine(host, main);
    load(*host);
    ASSERT_TRUE(engine.state().isReady()) << engine.state().statusText();
    // Taken after loading, so recognitions made during the load do not enter the comparison.
    const int recognitionsBefore = runtime.calls().recognitions();

    Transcription transcription = drive(engine.transcribe(tone(1.5)));
    EXPECT_EQ(transcription.text, "hello from the runtime");
    EXPECT_EQ(transcription.engineID, "parakeet-tdt-v3");
    EXPECT_EQ(runtime.calls().recognitions(), recognitionsBefore + 1);
    // 1.5 s * 16000 = 24000: the take arrives at its full length.
    EXPECT_EQ(runtime.calls().recognizedSamples.back().size(), 24000U);

    // The Parakeet engine takes the bias: it builds its boosting session.
    EXPECT_TRUE(drive(biasThenTrue(engine, VocabularyBias(std::vector<std::string>{"Quillbox"}))));
    EXPECT_FALSE(runtime.calls().sessionVocabularies.empty());

    // The Parakeet engine offers a live preview.
    std::optional<std::string> preview = drive(engine.preview(tone(3)));
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview, "hello from the runtime");
}

TEST_F(HostEngineTest, AnEngineWithoutLivePreviewGivesNone) {
    auto host = makeHost("whisper-small-en");
    HostEngine engine(host, main);
    load(*host);
    // A missing engine gives no preview either, so readiness is asserted first to make the empty
    // answer the engine's own.
    ASSERT_TRUE(engine.state().isReady()) << engine.state().statusText();
    EXPECT_FALSE(drive(engine.preview(tone(3))));
}

}  // namespace
}  // namespace quillbox
