/*
 * Exercises ParakeetEngine against a scripted FakeSpeechRuntime: preparation, final transcription,
 * previews, queueing and vocabulary boosting. A test puts answers, delays or errors into the
 * script through configure(), runs the engine with blockingWait() or a ManualExecutor, then
 * compares the results with what calls() recorded. Engine and fake share one manual clock, so a
 * scripted delay ends when a test calls advance(), and measured seconds come out exact. Preparing
 * runs a warm-up recognition, which uses up the first scripted answer and counts in
 * recognitions(), so tests that queue answers or count calls have to allow for it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Spawn.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Shorthand for a scripted token: the second field stays 0, and the confidence is 0.9 unless a
// test depends on it.
TokenTiming token(std::string text, double start, double end, float confidence = 0.9f) {
    return TokenTiming{std::move(text), 0, start, end, confidence};
}

// Waits (without a time limit) until work already under way makes the
// condition true.
template <class Condition>
void waitUntil(Condition condition) {
    while (!condition()) std::this_thread::yield();
}

class ParakeetEngineTest : public ::testing::Test {
protected:
    ParakeetEngineTest() : runtime(scheduler) {}

    // The engine keeps a callback into this fixture, so it has to be destroyed before the fixture
    // is; the tests hold it in a local variable, which ensures that.
    std::unique_ptr<ParakeetEngine> makeEngine(ParakeetModelVersion version = ParakeetModelVersion::v3,
                                               std::optional<RecognitionLanguage> language = RecognitionLanguage::english) {
        return std::make_unique<ParakeetEngine>(version, language, runtime, scheduler,
                                                [this](VocabularyBoostStatus status) {
                                                    // Statuses can arrive while the test thread is
                                                    // reading them, so the callback and reported() take
                                                    // the same lock.
                                                    std::lock_guard lock(mutex);
                                                    statuses.push_back(status);
                                                });
    }
    // The script in force at this call also serves the warm-up, so queued answers must be
    // configured before it and start with one for the warm-up.
    std::unique_ptr<ParakeetEngine> preparedEngine() {
        auto engine = makeEngine();
        blockingWait(engine->prepare());
        return engine;
    }
    // A constant level other than zero, which counts as speech here, while the tests for silence
    // pass zeros. At 16,000 samples a second, speech(32'000) is two seconds.
    static std::vector<float> speech(std::size_t count) { return std::vector<float>(count, 0.25f); }
    // Returns a copy, so that a test can compare it without holding the lock.
    std::vector<VocabularyBoostStatus> reported() {
        std::lock_guard lock(mutex);
        return statuses;
    }

    // Declared before the runtime because members are built in declaration order and the
    // constructor hands the scheduler to the runtime.
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime;
    std::mutex mutex;
    std::vector<VocabularyBoostStatus> statuses;
};

TEST_F(ParakeetEngineTest, IdentityFollowsTheVersion) {
    auto v3 = makeEngine();
    EXPECT_EQ(v3->id(), "parakeet-tdt-v3");
    EXPECT_EQ(v3->displayName(), "Parakeet TDT 0.6B v3 (multilingual)");
    EXPECT_EQ(v3->modelDirectory(), runtime.defaultModelDirectory(ParakeetModelVersion::v3));
    EXPECT_EQ(v3->modelRevision().size(), 42u);
    auto v2 = makeEngine(ParakeetModelVersion::v2);
    EXPECT_EQ(v2->id(), "parakeet-tdt-v2");
    EXPECT_EQ(v2->displayName(), "Parakeet TDT 0.6B v2 (English)");
    EXPECT_EQ(v2->modelRevision().size(), 42u);
    EXPECT_NE(v2->modelRevision(), v3->modelRevision());
    // The package's chatter is cut at the warning level.
    EXPECT_EQ(runtime.logLevel(), SpeechLogLevel::warning);
}

TEST_F(ParakeetEngineTest, PreparationWithModelsPresentAndASecondPreparation) {
    auto engine = makeEngine();
    std::mutex eventsMutex;
    std::vector<EnginePreparation> events;
    blockingWait(engine->prepare([&](EnginePreparation event) -> Task<void> {
        std::lock_guard lock(eventsMutex);
        events.push_back(event);
        co_return;
    }));
    {
        std::lock_guard lock(eventsMutex);
        // With the models present no downloading event is reported, although the runtime's
        // download call is still made once, as the count below shows.
        EXPECT_THAT(events, ::testing::ElementsAre(EnginePreparation::loadingModel()));
    }
    auto calls = runtime.calls();
    EXPECT_EQ(calls.downloads, 1);
    EXPECT_EQ(calls.loads, 1);
    EXPECT_EQ(calls.detectorsMade, 1);
    ASSERT_EQ(calls.recognitions(), 1);  // the warm-up: one second of silence
    EXPECT_EQ(calls.recognizedSamples[0], std::vector<float>(16'000, 0.0f));

    // The second preparation returns zero timings, and the counters checked below have not moved
    // since the first.
    EXPECT_EQ(blockingWait(engine->prepareMeasured()), (PrepareTimings{0, 0, false}));
    calls = runtime.calls();
    EXPECT_EQ(calls.downloads, 1);
    EXPECT_EQ(calls.modelsExist, 1);
    EXPECT_EQ(calls.recognizersMade, 1);
}

TEST_F(ParakeetEngineTest, PreparationWithModelsAbsentReportsAndMeasuresTheDownload) {
    // Three scripted progress reports, one for each phase, together with a download that takes
    // three seconds on the manual clock.
    runtime.configure([](auto& script) {
        script.modelsPresent = false;
        script.downloadDelay = 3s;
        script.downloadProgress = {{DownloadProgress::Phase::listing, 0, 0, 0, {}},
                                   {DownloadProgress::Phase::downloading, 0.5, 1, 2, {}},
                                   {DownloadProgress::Phase::compiling, 1, 2, 2, "Encoder"}};
    });
    auto engine = makeEngine();
    std::mutex eventsMutex;
    std::vector<EnginePreparation> events;
    ManualExecutor executor;
    std::optional<PrepareTimings> timings;
    // What the coroutine uses comes in as parameters, which are kept in the coroutine frame.
    // Captures would stay in the lambda object, which would then have to outlive the task.
    auto prepare = [](ParakeetEngine& e, std::optional<PrepareTimings>& out) -> Task<void> {
        out = co_await e.prepareMeasured();
    };
    (void)spawn(executor, prepare(*engine, timings));
    executor.drain();
    // The measured preparation takes no reporter.
    waitUntil([&] { return scheduler.pendingTimers() == 1; });
    // The one pending timer is the scripted download delay. Advancing before it was set would not
    // end it, which is why the wait above comes first; the three seconds then show up exactly in
    // downloadSeconds.
    scheduler.advance(3s);
    // The engine's work goes on outside this executor and its result is picked up by a task queued
    // here, so draining is repeated until a step has written the timings.
    waitUntil([&] { return executor.drain() > 0 && timings.has_value(); });
    EXPECT_TRUE(timings->downloaded);
    EXPECT_DOUBLE_EQ(timings->downloadSeconds, 3.0);

    // Through prepare(report:) on a new engine: downloading(0) first, then the
    // mapped progress (delivered from tasks of their own) and loadingModel.
    runtime.configure([](auto& script) {
        script.modelsPresent = false;
        // Without the delay blockingWait() can finish, since nobody advances the clock while it
        // blocks. The progress reports scripted above remain in force.
        script.downloadDelay = {};
    });
    auto reporting = makeEngine();
    blockingWait(reporting->prepare([&](EnginePreparation event) -> Task<void> {
        std::lock_guard lock(eventsMutex);
        events.push_back(event);
        co_return;
    }));
    // prepare() can return before the tasks that deliver progress have run, so the events are
    // counted rather than read at once.
    waitUntil([&] {
        std::lock_guard lock(eventsMutex);
        return events.size() == 5;
    });
    std::lock_guard lock(eventsMutex);
    EXPECT_EQ(events.front(), EnginePreparation::downloading(0));
    // The engine's own downloading(0) is followed by the listing phase mapped to a second
    // downloading(0), then 0.5 as it is, compiling without its detail, and loadingModel. Beyond
    // the first event the order is not fixed, hence the unordered match.
    EXPECT_THAT(events, ::testing::UnorderedElementsAre(
                            EnginePreparation::downloading(0), EnginePreparation::downloading(0),
                            EnginePreparation::downloading(0.5), EnginePreparation::compiling(),
                            EnginePreparation::loadingModel()));
}

TEST_F(ParakeetEngineTest, FailedPreparationLeavesTheEngineUnprepared) {
    runtime.configure([](auto& script) { script.loadError = "unreadable model"; });
    auto engine = makeEngine();
    EXPECT_THROW(blockingWait(engine->prepare()), SpeechRuntimeError);
    try {
        blockingWait(engine->transcribe(speech(100)));
        // Reached if transcribe() returns instead of throwing.
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "Engine 'parakeet-tdt-v3' used before prepare()");
    }
    // 32,000 samples is the shortest preview the engine accepts, so the refusal comes from the
    // missing preparation and not from the length.
    EXPECT_THROW(blockingWait(engine->preview(speech(32'000))), EngineError);
    EXPECT_THROW(blockingWait(engine->warmUpLiveTakes()), EngineError);
    // With the error cleared the same engine can be prepared after all: a failed attempt does not
    // spoil it for later ones. The two decoders are what warmUpLiveTakes() reports further down.
    runtime.configure([](auto& script) {
        script.loadError.reset();
        script.takeDecoders = 2;
    });
    blockingWait(engine->prepare());
    EXPECT_NO_THROW(blockingWait(engine->transcribe(speech(100))));
    // Once prepared, the warm-up of its takes reaches the recogniser.
    EXPECT_EQ(blockingWait(engine->warmUpLiveTakes()), 2);
    EXPECT_EQ(runtime.calls().takeWarmUps, 1);
}

TEST_F(ParakeetEngineTest, SilentTakeIsEmptyWithoutRecognition) {
    auto engine = preparedEngine();
    // The samples are exactly zero. The engine still fills in its id and model revision, but
    // leaves the confidence unset because no recognition produced one.
    const auto result = blockingWait(engine->transcribe(std::vector<float>(16'000, 0.0f)));
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(result.confidence, std::nullopt);
    EXPECT_EQ(result.engineID, "parakeet-tdt-v3");
    EXPECT_EQ(result.modelRevision, engine->modelRevision());
    EXPECT_EQ(result.boostTermsApplied, std::nullopt);
    EXPECT_EQ(runtime.calls().recognitions(), 1);  // the warm-up only
}

TEST_F(ParakeetEngineTest, TokensBecomeWordsAndTheTextIsTrimmed) {
    runtime.configure([](auto& script) {
        RecognitionResult result;
        result.text = " Hello, world. \n";
        result.confidence = 0.8f;
        // U+2581 marks a token that starts a word. "Hel", "lo" and "," join into "Hello," from 0.0
        // to 0.45 with the lowest of the three confidences, 0.7. The full stop has a marker of its
        // own and still attaches to "world", which therefore ends at 0.95.
        result.tokenTimings = std::vector<TokenTiming>{token("\u2581Hel", 0.0, 0.2, 0.9f), token("lo", 0.2, 0.4, 0.7f),
                                                       token(",", 0.4, 0.45, 0.95f), token("\u2581world", 0.5, 0.9),
                                                       token("\u2581.", 0.9, 0.95)};
        // Queued answers are used in order. Without this empty one the warm-up would take the
        // result meant for the transcription.
        script.recognitions.push_back({{}, {}, {}});  // the warm-up
        script.recognitions.push_back({result, {}, {}});
    });
    auto engine = preparedEngine();
    const auto result = blockingWait(engine->transcribe(speech(16'000)));
    EXPECT_EQ(result.text, "Hello, world.");
    EXPECT_THAT(result.words, ::testing::ElementsAre(WordTiming{"Hello,", 0.0, 0.45, 0.7f},
                                                     WordTiming{"world.", 0.5, 0.95, 0.9f}));
    EXPECT_EQ(result.confidence, 0.8f);
    EXPECT_EQ(result.boostTermsApplied, std::nullopt);  // boosting off
    EXPECT_EQ(runtime.calls().recognizedLanguages.back(), RecognitionLanguage::english);
}

TEST_F(ParakeetEngineTest, OnlyV3PassesTheLanguage) {
    // The language is passed to the engine explicitly, yet each recognition gets none, the warm-up
    // included.
    auto v2 = makeEngine(ParakeetModelVersion::v2, RecognitionLanguage::english);
    blockingWait(v2->prepare());
    blockingWait(v2->transcribe(speech(100)));
    for (const auto& language : runtime.calls().recognizedLanguages) EXPECT_EQ(language, std::nullopt);
}

TEST_F(ParakeetEngineTest, PreviewNeedsTwoSecondsAndRecognisesTheLastEight) {
    auto engine = preparedEngine();
    // One sample short of two seconds gives no preview, and the speech detector is not asked
    // either.
    EXPECT_EQ(blockingWait(engine->preview(speech(31'999))), std::nullopt);
    EXPECT_TRUE(runtime.calls().detectedSampleCounts.empty());

    // The default answer serves recognitions for which nothing is queued, so it covers both
    // previews that follow.
    runtime.configure([](auto& script) { script.defaultRecognition.result.text = "  partial words "; });
    EXPECT_EQ(blockingWait(engine->preview(speech(32'000))), "partial words");
    EXPECT_EQ(runtime.calls().detectedSampleCounts.back(), 32'000u);

    // Twenty seconds of sound with a distinct last sample, which tells the end of the recording
    // from its start: the recogniser must get 128,000 samples, eight seconds, ending in 0.5.
    std::vector<float> twenty(320'000, 0.1f);
    twenty.back() = 0.5f;
    EXPECT_EQ(blockingWait(engine->preview(twenty)), "partial words");
    const auto calls = runtime.calls();
    ASSERT_EQ(calls.recognizedSamples.back().size(), 128'000u);
    EXPECT_EQ(calls.recognizedSamples.back().back(), 0.5f);
    EXPECT_EQ(calls.recognizersMade, 2);  // the preview recogniser, made once
    EXPECT_EQ(calls.loads, 1);            // sharing the loaded models

    // Two and a half seconds is long enough for a preview, so silence gives an empty text, meaning
    // nothing was said, and not nullopt, which means no preview was made.
    EXPECT_EQ(blockingWait(engine->preview(std::vector<float>(40'000, 0.0f))), "");
    EXPECT_EQ(runtime.calls().recognitions(), calls.recognitions());
}

TEST_F(ParakeetEngineTest, APreviewDuringATakeDecodedWhileRecordedShowsItsWordsWithoutADecode) {
    auto engine = preparedEngine();
    // Taken after the warm-up, so that the comparisons below cover the previews alone.
    const auto before = runtime.calls();
    runtime.configure([](auto& script) { script.liveWords = " the words so far "; });
    EXPECT_EQ(blockingWait(engine->preview(speech(40'000))), "the words so far");
    runtime.configure([](auto& script) { script.liveWords = ""; });  // nothing searched yet
    // An empty live text still counts as an answer. The engine must not take it for missing and
    // fall back to a decode, which the unchanged counters below confirm.
    EXPECT_EQ(blockingWait(engine->preview(speech(40'000))), "");
    const auto after = runtime.calls();
    EXPECT_EQ(after.recognitions(), before.recognitions());
    EXPECT_EQ(after.detectedSampleCounts, before.detectedSampleCounts);
    EXPECT_EQ(after.recognizersMade, before.recognizersMade);
    // Still two seconds at least.
    EXPECT_EQ(blockingWait(engine->preview(speech(31'999))), std::nullopt);
}

TEST_F(ParakeetEngineTest, FinalsQueueInOrderTheirWaitCountsAndPreviewsAreSkipped) {
    runtime.configure([](auto& script) {
        script.recognitions.push_back({{}, {}, {}});  // the warm-up
        RecognitionResult first;
        first.text = "first";
        RecognitionResult second;
        second.text = "second";
        // The third field is how long the recognition takes on the manual clock, two seconds here
        // and one for the next.
        script.recognitions.push_back({first, {}, 2s});
        script.recognitions.push_back({second, {}, 1s});
    });
    auto engine = preparedEngine();
    ManualExecutor executor;
    std::vector<std::string> finished;
    std::optional<Transcription> firstResult, secondResult;
    auto run = [](ParakeetEngine& e, std::vector<float> samples, std::optional<Transcription>& out,
                  std::vector<std::string>& order) -> Task<void> {
        out = co_await e.transcribe(std::move(samples));
        order.push_back(out->text);
    };
    (void)spawn(executor, run(*engine, speech(100), firstResult, finished));
    executor.drain();
    waitUntil([&] { return scheduler.pendingTimers() == 1; });  // the first holds the gate
    (void)spawn(executor, run(*engine, speech(200), secondResult, finished));
    executor.drain();
    // The engine's calls run one at a time in order: once this one has run,
    // the second transcription has noted its start and waits at the gate.
    EXPECT_EQ(blockingWait(engine->prepareMeasured()), (PrepareTimings{0, 0, false}));
    // 40,000 samples would be enough for a preview, so nullopt here means that the gate was taken.
    EXPECT_EQ(blockingWait(engine->preview(speech(40'000))), std::nullopt);

    scheduler.advance(2s);
    // The first timer ended with the advance, so a pending one now belongs to the second
    // recognition. Advancing before it is set would leave that recognition waiting.
    waitUntil([&] { return scheduler.pendingTimers() == 1; });  // the second recognises now
    scheduler.advance(1s);
    // Both run() tasks resume on the manual executor, so the list grows while it is being drained
    // here.
    waitUntil([&] {
        executor.drain();
        return finished.size() == 2;
    });
    EXPECT_THAT(finished, ::testing::ElementsAre("first", "second"));
    // Both takes start at time 0. The first recognises from 0 to 2 s; the second waits those two
    // seconds and recognises for one more, and its processing time of 3 s includes the wait.
    EXPECT_DOUBLE_EQ(firstResult->processingSeconds, 2.0);
    EXPECT_DOUBLE_EQ(secondResult->processingSeconds, 3.0);
    EXPECT_EQ(runtime.calls().recognitions(), 3);  // the preview never ran
}

TEST_F(ParakeetEngineTest, BoostedTranscriptCarriesItsTermsAndRetimedWords) {
    RecognitionResult recognised;
    recognised.text = "I use cube control";
    recognised.confidence = 0.6f;
    // What the recogniser heard: the spoken term comes out as the two words "cube control", which
    // the bias below lists as an alias of "kubectl".
    recognised.tokenTimings = std::vector<TokenTiming>{token("\u2581I", 0, 0.2), token("\u2581use", 0.2, 0.4),
                                                       token("\u2581cube", 0.4, 0.7), token("\u2581control", 0.7, 1.0)};
    runtime.configure([&](auto& script) {
        script.recognitions.push_back({{}, {}, {}});
        script.recognitions.push_back({recognised, {}, {}});
        // The rescoring replaces the alias by the term and names the replaced words, from which
        // the new word gets its times.
        RescoreOutput output{"I use kubectl", true, {{"cube control", std::string("kubectl"), true}}};
        script.defaultRescore.output = output;
    });
    auto engine = preparedEngine();
    VocabularyBias bias(std::vector<VocabularyBias::Term>{{"kubectl", {"cube control"}}});
    blockingWait(engine->setVocabularyBias(bias));
    // Waits until the boost is ready, so that the transcription below is certain to use it.
    EXPECT_TRUE(blockingWait(engine->awaitVocabularyBoost()));
    const auto result = blockingWait(engine->transcribe(speech(16'000)));
    EXPECT_EQ(result.text, "I use kubectl");
    // The term is reported in its own spelling, not as the alias that was heard.
    EXPECT_EQ(result.boostTermsApplied, std::vector<std::string>{"kubectl"});
    ASSERT_EQ(result.words.size(), 3u);
    // Four recognised words become three. "kubectl" spans both words it replaces: it starts with
    // "cube" at 0.4 and ends with "control" at 1.0.
    EXPECT_EQ(result.words[2].word, "kubectl");
    EXPECT_DOUBLE_EQ(result.words[2].start, 0.4);
    EXPECT_DOUBLE_EQ(result.words[2].end, 1.0);
    const auto statuses = reported();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), VocabularyBoostStatus::ready());
    EXPECT_EQ(runtime.calls().sessionVocabularies.at(0).terms.at(0).aliases,
              std::optional<std::vector<std::string>>(std::vector<std::string>{"cube control"}));
}

TEST_F(ParakeetEngineTest, BoostingThatFailsLeavesThePlainTranscript) {
    runtime.configure([](auto& script) {
        // This fails the loading of the keyword spotter and not that of the speech models, so
        // preparing the engine below still succeeds.
        script.ctcLoadError = "no keyword spotter here";
        script.defaultRecognition.result.text = "plain words";
        script.defaultRecognition.result.tokenTimings = std::vector<TokenTiming>{token("\u2581plain", 0, 0.5),
                                                                                 token("\u2581words", 0.5, 1)};
    });
    auto engine = preparedEngine();
    blockingWait(engine->setVocabularyBias(VocabularyBias(std::vector<std::string>{"Kubernetes"})));
    // The failure comes back as false and not as an exception; its reason travels through the
    // status callback, checked at the end.
    EXPECT_FALSE(blockingWait(engine->awaitVocabularyBoost()));
    const auto result = blockingWait(engine->transcribe(speech(16'000)));
    EXPECT_EQ(result.text, "plain words");
    // Unset, just as with boosting off, so a caller cannot mistake the plain transcript for a
    // boosted one.
    EXPECT_EQ(result.boostTermsApplied, std::nullopt);
    EXPECT_EQ(reported().back(), VocabularyBoostStatus::failed("no keyword spotter here"));
}

}  // namespace
}  // namespace quillbox
