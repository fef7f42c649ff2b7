/*
 * Checks the transcription job from decoding to the finished transcript: limits, segment cutting,
 * refusal while busy, cancellation and errors. Each run is spawned on the thread pool and leaves
 * its result in a mutex-guarded outcome, while the test thread spins until a condition holds.
 * Delays in the fake decoder and fake runtime are timers on one manual scheduler, so a run stays
 * suspended at a known point until the test advances time or cancels. The engine is prepared in
 * the fixture, which costs one warm-up recognition; that is why counts start at 1 and a file's
 * first segment has index 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "Platform/AudioFile/Fake/FakeAudioFileDecoder.hpp"
#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Spins without a time limit, so a condition that never comes true hangs the test instead of
// failing it.
template <class Condition>
void waitUntil(Condition condition) {
    while (!condition()) std::this_thread::yield();
}

// How a run ended, filled in by a task of its own.
struct Outcome {
    std::mutex mutex;
    bool done = false;
    std::optional<AudioFileTranscript> transcript;
    std::exception_ptr error;

    // Once this returns true the task has written its last field and released the lock, so the
    // test may read the transcript directly without locking.
    bool finished() {
        std::lock_guard lock(mutex);
        return done;
    }
    // Rethrowing is the way to look inside an exception_ptr. A run without an error gives an empty
    // text, which makes this usable as the message of a failed expectation.
    std::string errorText() {
        std::lock_guard lock(mutex);
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return "";
    }
    // Matches E and types derived from it. A different error and no error at all both give false,
    // so a false result alone does not mean that the run succeeded.
    template <class E>
    bool failedWith() {
        std::lock_guard lock(mutex);
        try {
            if (error) std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Turns either ending of the job into data, so no exception leaves the spawned task. The job and
// the outcome are references and must live until the outcome is finished; the file and the step
// are values, kept in the coroutine's own frame.
Task<void> runInto(AudioFileTranscription& job, std::filesystem::path file, AudioFileTranscription::Step didDecode,
                   Outcome& outcome) {
    // The result is gathered in locals and the mutex taken only after the co_await, so the lock is
    // not held across a suspension, where finished() would block on it.
    std::optional<AudioFileTranscript> transcript;
    std::exception_ptr error;
    try {
        transcript.emplace(co_await job.run(std::move(file), std::move(didDecode)));
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard lock(outcome.mutex);
    outcome.transcript = std::move(transcript);
    outcome.error = std::move(error);
    // Set under the same lock as the result, so a reader that sees done also sees the transcript
    // or the error.
    outcome.done = true;
}

// Sample count and duration are independent, so a test can pair 16,000 samples with 600 s and try
// one limit without touching the other.
DecodedAudioFile decoded(std::size_t samples, double seconds, float value = 0.25f) {
    return DecodedAudioFile{std::vector<float>(samples, value), seconds};
}

// The job over the scripted decoder and a prepared Parakeet engine on the
// scripted speech runtime; both wait on one manual scheduler.
class AudioFileTranscriptionTest : public ::testing::Test {
protected:
    AudioFileTranscriptionTest()
        : decoder(std::make_shared<FakeAudioFileDecoder>(scheduler)),
          runtime(scheduler),
          engine(std::make_shared<ParakeetEngine>(ParakeetModelVersion::v3, RecognitionLanguage::english, runtime,
                                                  scheduler, [](VocabularyBoostStatus) {})) {
        blockingWait(engine->prepare());
        // Configured after prepare(), so the warm-up is already over and this text answers
        // recognitions that have no scripted entry of their own.
        runtime.configure([](auto& script) { script.defaultRecognition.result.text = "hello from a file"; });
        job = std::make_unique<AudioFileTranscription>(decoder, engine, [this]() -> Task<void> {
            record("before transcribing");
            co_return;
        });
    }

    // The recognition count goes into the text, so comparing the recorded strings checks both the
    // order of the callbacks and that the engine had not yet started on the file.
    void record(std::string step) {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step) + " after " + std::to_string(runtime.calls().recognitions()) +
                        " recognitions");
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return steps;
    }
    AudioFileTranscription::Step didDecode() {
        return [this]() -> Task<void> {
            record("decoded");
            co_return;
        };
    }
    // Runs one file to its end.
    void runToEnd(Outcome& outcome, std::filesystem::path file = "/audio/take.wav") {
        (void)spawn(ThreadPool::shared(), runInto(*job, std::move(file), didDecode(), outcome));
        // The spawned task holds a reference to the caller's outcome, so returning before it has
        // finished would leave that reference dangling.
        waitUntil([&] { return outcome.finished(); });
    }

    // Declared first because the decoder, the runtime and the engine are built on it; members are
    // destroyed in reverse order, so it also goes last.
    ManualScheduler scheduler;
    std::shared_ptr<FakeAudioFileDecoder> decoder;
    FakeSpeechRuntime runtime;
    std::shared_ptr<ParakeetEngine> engine;
    std::unique_ptr<AudioFileTranscription> job;
    std::mutex mutex;
    std::vector<std::string> steps;
};

TEST_F(AudioFileTranscriptionTest, DecodesWithTheStandardLimitsAndTranscribesEverySample) {
    decoder->configure([](auto& script) { script.result = decoded(32'000, 2.0); });
    Outcome outcome;
    runToEnd(outcome);
    ASSERT_TRUE(outcome.transcript) << outcome.errorText();
    EXPECT_EQ(outcome.transcript->transcription.text, "hello from a file");
    EXPECT_EQ(outcome.transcript->transcription.engineID, "parakeet-tdt-v3");
    EXPECT_EQ(outcome.transcript->durationSeconds, 2.0);

    // Read twice: checked, then transcribed.
    const auto calls = decoder->calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.file, "/audio/take.wav");
        EXPECT_EQ(call.limits, AudioFileLimits::standard());
    }
    // The callbacks run in order, both before the engine (which had made its
    // one warm-up recognition while preparing).
    EXPECT_THAT(recorded(), ::testing::ElementsAre("decoded after 1 recognitions",
                                                   "before transcribing after 1 recognitions"));
    const auto runtimeCalls = runtime.calls();
    // The warm-up and one segment: 2 s of audio is too short to be cut.
    ASSERT_EQ(runtimeCalls.recognitions(), 2);
    EXPECT_EQ(runtimeCalls.recognizedSamples[1], std::vector<float>(32'000, 0.25f));
}

TEST_F(AudioFileTranscriptionTest, DecodedFilesOutsideTheLimitsAreRefusedBeforeTheEngine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    std::vector<float> nanInside(16'000, 0.1f);
    nanInside[8'123] = nan;
    std::vector<float> infinityAtTheEnd(16'000, 0.1f);
    infinityAtTheEnd.back() = -infinity;
    struct Row {
        const char* name;
        DecodedAudioFile file;
        std::optional<AudioFileError::Kind> error;
    };
    // Limits are tried in pairs, the last accepted value and the first refused one. For samples
    // that is 9,601,024, which is 600 s at 16 kHz plus 1,024, against 9,601,025. The sample rows
    // keep the duration at 600.0, which is itself accepted, so only the count can cause the
    // refusal.
    const std::vector<Row> rows = {
        {"600.0 seconds", decoded(16'000, 600.0), std::nullopt},
        {"600.001 seconds", decoded(16'000, 600.001), AudioFileError::Kind::tooLong},
        {"9,601,024 samples", decoded(9'601'024, 600.0), std::nullopt},
        {"9,601,025 samples", decoded(9'601'025, 600.0), AudioFileError::Kind::tooLong},
        {"zero seconds", decoded(16'000, 0.0), AudioFileError::Kind::invalidAudio},
        {"negative seconds", decoded(16'000, -1.0), AudioFileError::Kind::invalidAudio},
        {"NaN seconds", decoded(16'000, std::nan("")), AudioFileError::Kind::invalidAudio},
        {"infinite seconds", decoded(16'000, std::numeric_limits<double>::infinity()),
         AudioFileError::Kind::invalidAudio},
        {"no samples", decoded(0, 1.0), AudioFileError::Kind::empty},
        {"a NaN sample", {nanInside, 1.0}, AudioFileError::Kind::invalidAudio},
        {"an infinite sample", {infinityAtTheEnd, 1.0}, AudioFileError::Kind::invalidAudio},
        {"NaN everywhere", decoded(16'000, 1.0, nan), AudioFileError::Kind::invalidAudio},
    };
    for (const Row& row : rows) {
        decoder->configure([&](auto& script) { script.result = row.file; });
        // Taken anew for each row, since the accepted rows raise the count.
        const int recognitionsBefore = runtime.recognitions();
        Outcome outcome;
        runToEnd(outcome);
        if (!row.error) {
            EXPECT_TRUE(outcome.transcript) << row.name << ": " << outcome.errorText();
            EXPECT_GT(runtime.recognitions(), recognitionsBefore) << row.name;
            continue;
        }
        EXPECT_EQ(outcome.errorText(), AudioFileError::description(*row.error)) << row.name;
        EXPECT_EQ(runtime.recognitions(), recognitionsBefore) << row.name;
    }
    // Refused files never reach the callbacks.
    EXPECT_EQ(recorded().size(), 4u);
}

// A long file reaches the engine in segments of at most 20 s, each cut in a
// pause after at least 10 s; the segments' transcripts make one, the words
// timed from the file's start.
TEST_F(AudioFileTranscriptionTest, ALongFileIsTranscribedInSegmentsCutInItsPauses) {
    constexpr std::size_t second = 16'000;
    std::vector<float> file(47 * second, 0.25f);
    // Pauses of 0.3 s at 5 s (too early to cut), 14 s and 31 s.
    for (const double pause : {5.0, 14.0, 31.0}) {
        // Each pause is centred on its time: the one at 14 s runs from about 13.85 s, near sample
        // 221,600, for 4,800 samples to 14.15 s. The bounds on the cuts below are these edges.
        const auto from = static_cast<std::size_t>((pause - 0.15) * second);
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(from),
                  file.begin() + static_cast<std::ptrdiff_t>(from + second * 3 / 10), 0.0f);
    }
    decoder->configure([&](auto& script) { script.result = DecodedAudioFile{file, 47.0}; });
    // One scripted answer per segment, taken in order. Token times count from the start of their
    // own segment, and the empty middle answer stands for a segment without speech.
    runtime.configure([](auto& script) {
        script.recognitions.push_back({{"one", 0.8f, 0, 0, std::vector<TokenTiming>{{"\u2581one", 0, 2.0, 2.5, 0.8f}}}, {}, {}});
        script.recognitions.push_back({{"", 0.0f, 0, 0, std::vector<TokenTiming>{}}, {}, {}});
        script.recognitions.push_back({{"two", 0.5f, 0, 0, std::vector<TokenTiming>{{"\u2581two", 0, 1.0, 1.5, 0.5f}}}, {}, {}});
    });
    Outcome outcome;
    runToEnd(outcome);
    ASSERT_TRUE(outcome.transcript) << outcome.errorText();

    const auto recognized = runtime.calls().recognizedSamples;
    ASSERT_EQ(recognized.size(), 4u);  // the warm-up, then three segments
    std::vector<float> joined;
    for (std::size_t at = 1; at < recognized.size(); ++at) {
        EXPECT_LE(recognized[at].size(), AudioFileTranscription::longestSegmentSamples);
        joined.insert(joined.end(), recognized[at].begin(), recognized[at].end());
    }
    // Equality with the whole file shows that no sample is lost, repeated or reordered at a cut,
    // and that the pauses themselves are kept.
    EXPECT_EQ(joined, file);
    // The first cut falls near 14 s. The second segment may then end between about 24 s and 34 s,
    // which takes in the pause at 31 s, and the remaining 16 s fit in one segment.
    const double firstEnd = static_cast<double>(recognized[1].size()) / second;
    const double secondEnd = firstEnd + static_cast<double>(recognized[2].size()) / second;
    EXPECT_GT(firstEnd, 13.85);
    EXPECT_LT(firstEnd, 14.15);
    EXPECT_GT(secondEnd, 30.85);
    EXPECT_LT(secondEnd, 31.15);

    const Transcription& transcription = outcome.transcript->transcription;
    EXPECT_EQ(transcription.text, "one two");
    ASSERT_EQ(transcription.words.size(), 2u);
    EXPECT_DOUBLE_EQ(transcription.words[0].start, 2.0);
    // The third segment's word starts 1.0 s into it, so with a cut at 31 s it is placed at 32 s in
    // the file. The silent second segment still counts towards this offset.
    EXPECT_DOUBLE_EQ(transcription.words[1].start, secondEnd + 1.0);
    EXPECT_DOUBLE_EQ(transcription.words[1].end, secondEnd + 1.5);
    // The mean of the segments that heard words, by their length.
    const double thirdSeconds = 47.0 - secondEnd;
    ASSERT_TRUE(transcription.confidence);
    // With cuts at exactly 14 s and 31 s this is (0.8 × 14 + 0.5 × 16) / 30 = 0.64. The silent 17
    // s are left out of both sums; counted in, they would pull the mean down.
    EXPECT_NEAR(*transcription.confidence, (0.8 * firstEnd + 0.5 * thirdSeconds) / (firstEnd + thirdSeconds), 1e-5);
    EXPECT_EQ(outcome.transcript->durationSeconds, 47.0);
}

TEST_F(AudioFileTranscriptionTest, ASecondFileWhileTheFirstDecodesIsRefusedAndTheFirstGoesOn) {
    decoder->configure([](auto& script) {
        script.result = decoded(16'000, 1.0);
        script.delay = 5s;
    });
    Outcome first;
    (void)spawn(ThreadPool::shared(), runInto(*job, "/audio/first.wav", didDecode(), first));
    // The pending timer is the decoder's delay, which proves that the first run is inside its
    // decode before the second file is offered.
    waitUntil([&] { return scheduler.pendingTimers() == 1; });

    Outcome second;
    runToEnd(second, "/audio/second.wav");
    EXPECT_EQ(second.errorText(), "Finish or cancel the current task first.");
    EXPECT_TRUE(second.failedWith<AudioFileError>());
    EXPECT_EQ(decoder->calls().size(), 1u);  // the second file was never opened

    scheduler.advance(5s);  // checked
    // The second read sets a timer of its own. Advancing before it exists would move the clock
    // past nothing and leave the run waiting for good.
    waitUntil([&] { return scheduler.pendingTimers() == 1; });
    scheduler.advance(5s);  // read again to be transcribed
    waitUntil([&] { return first.finished(); });
    ASSERT_TRUE(first.transcript) << first.errorText();
    EXPECT_EQ(first.transcript->transcription.text, "hello from a file");

    // Idle again: the next file is accepted.
    decoder->configure([](auto& script) { script.delay = {}; });
    Outcome third;
    runToEnd(third);
    EXPECT_TRUE(third.transcript) << third.errorText();
}

TEST_F(AudioFileTranscriptionTest, CancellingDuringDecodingSkipsEveryLaterStep) {
    decoder->configure([](auto& script) {
        script.result = decoded(16'000, 1.0);
        script.delay = 5s;
    });
    blockingWait(job->cancel());  // idle: nothing happens

    Outcome outcome;
    (void)spawn(ThreadPool::shared(), runInto(*job, "/audio/take.wav", didDecode(), outcome));
    waitUntil([&] { return scheduler.pendingTimers() == 1; });
    blockingWait(job->cancel());
    // The clock is not advanced, so the run can end here only because the cancellation cuts the
    // decoder's delay short.
    waitUntil([&] { return outcome.finished(); });
    EXPECT_TRUE(outcome.failedWith<CancellationError>()) << outcome.errorText();
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(runtime.calls().recognitions(), 1);  // the engine's own warm-up only

    decoder->configure([](auto& script) { script.delay = {}; });
    Outcome next;
    runToEnd(next);
    EXPECT_TRUE(next.transcript) << next.errorText();
}

TEST_F(AudioFileTranscriptionTest, StoppingTheWaitingCallerCancelsTheJobDuringTranscription) {
    decoder->configure([](auto& script) { script.result = decoded(16'000, 1.0); });
    runtime.configure([](auto& script) {
        // The 4 s delay holds the file's recognition open, so the stop arrives while the engine is
        // at work.
        script.recognitions.push_back({{"words", 0.9f, 1, 0, {}}, {}, 4s});
    });
    Outcome outcome;
    TaskHandle caller = spawn(ThreadPool::shared(), runInto(*job, "/audio/take.wav", didDecode(), outcome));
    // Both conditions matter: the count shows that the file's recognition has begun, the timer
    // that it is now suspended in its delay.
    waitUntil([&] { return runtime.calls().recognitions() == 2 && scheduler.pendingTimers() == 1; });
    // The stop goes to the task awaiting run(), not to the job's own cancel(), and has to reach
    // the recognition through the awaited call.
    caller.requestStop();
    waitUntil([&] { return outcome.finished(); });
    EXPECT_TRUE(outcome.failedWith<CancellationError>()) << outcome.errorText();
    EXPECT_EQ(recorded().size(), 2u);  // both callbacks ran before the engine
}

TEST_F(AudioFileTranscriptionTest, DecoderAndEngineErrorsPassThroughUnchanged) {
    decoder->configure([](auto& script) { script.error = AudioFileError::unsupportedFormat(); });
    Outcome refused;
    runToEnd(refused);
    EXPECT_EQ(refused.errorText(), "Choose a WAV, AIFF, M4A, FLAC, MP3, Ogg or Opus audio file.");

    decoder->configure([](auto& script) {
        // The scripted error stays in force until it is reset, so without this the next run would
        // be refused again.
        script.error.reset();
        script.result = decoded(16'000, 1.0);
    });
    runtime.configure([](auto& script) { script.recognitions.push_back({{}, "recogniser crashed", {}}); });
    Outcome failed;
    runToEnd(failed);
    EXPECT_TRUE(failed.failedWith<SpeechRuntimeError>());
    EXPECT_EQ(failed.errorText(), "recogniser crashed");

    // A failed job leaves the actor ready for the next file.
    Outcome next;
    // The scripted failure was used up by the run before, so this one gets the default
    // recognition.
    runToEnd(next);
    EXPECT_TRUE(next.transcript) << next.errorText();
}

}  // namespace
}  // namespace quillbox
