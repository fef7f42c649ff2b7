/*
 * Runs ParakeetEngine on the real LinuxSpeechRuntime, with recorded speech in place of scripted
 * answers. Apart from the test of names, each test prepares an engine, transcribes samples and
 * checks what must hold for real recognition: ordered word times, a bounded error rate, empty text
 * for silence, a plain transcript when boosting is unavailable. The names test compares the
 * catalog's entries with the engines made from them. The recordings have to be installed on the
 * machine, while the model folder is filled anew under a temporary cache directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/Speech/EngineCatalog.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "QuillboxCore/Speech/WhisperEngine.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Paths/Paths.hpp"
#include "support/LibriVox.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

// Fixed location of the installed recordings; the tests that read speech from here fail if it is
// missing.
const fs::path librivox = "/usr/share/pocketsphinx/test/data/librivox";

// The Parakeet engine on the Linux speech layer: pocketsphinx behind our
// voice-activity detector, with real recordings.
class ParakeetLinuxTest : public ::testing::Test {
protected:
    // Sends the cache, and with it the model folder, to a temporary place, so a test neither uses
    // nor changes the user's own. The override is global and would reach later tests if TearDown
    // did not clear it.
    void SetUp() override { Paths::setOverride(Paths::Base::cache, temp.path() / "cache"); }
    void TearDown() override { Paths::clearOverrides(); }

    std::unique_ptr<ParakeetEngine> makeEngine() {
        return std::make_unique<ParakeetEngine>(ParakeetModelVersion::v3, RecognitionLanguage::english, runtime,
                                                scheduler, [this](VocabularyBoostStatus status) {
                                                    std::lock_guard lock(mutex);
                                                    statuses.push_back(status);
                                                });
    }

    // Declared first and therefore destroyed last, so the folder outlives the runtime that works
    // with the model files in it.
    test::TempDir temp;
    LinuxSpeechRuntime runtime;
    SystemScheduler scheduler;
    std::mutex mutex;
    std::vector<VocabularyBoostStatus> statuses;
};

TEST_F(ParakeetLinuxTest, TranscribesRealSpeechWithOrderedWordTimes) {
    auto engine = makeEngine();
    const auto timings = blockingWait(engine->prepareMeasured());
    EXPECT_TRUE(timings.downloaded);  // the model folder was filled from the installed model
    EXPECT_TRUE(runtime.modelsExist(engine->modelDirectory(), ParakeetModelVersion::v3, EncoderPrecision::int8));

    for (const char* name : {"sense_and_sensibility_01_austen_64kb-0880.wav",
                             "sense_and_sensibility_01_austen_64kb-0930.wav"}) {
        const auto samples = AudioArchive::read(librivox / name);
        // The samples are taken at 16,000 a second; the length bounds the word times below.
        const double seconds = static_cast<double>(samples.size()) / 16000.0;
        const auto result = blockingWait(engine->transcribe(samples));
        EXPECT_FALSE(result.text.empty()) << name;
        EXPECT_TRUE(result.confidence.has_value());
        EXPECT_EQ(result.engineID, "parakeet-tdt-v3");
        // The history records the recogniser that produced the text.
        EXPECT_EQ(result.modelRevision, "pocketsphinx/en-us");
        EXPECT_EQ(result.boostTermsApplied, std::nullopt);
        ASSERT_FALSE(result.words.empty()) << name;
        std::string joined;
        double previousEnd = 0;
        for (const auto& word : result.words) {
            // A word may start exactly where the one before it ended, but must not overlap it, and
            // the next check rules out words without a length.
            EXPECT_GE(word.start, previousEnd) << word.word;
            EXPECT_GT(word.end, word.start) << word.word;
            // The 11 ms of slack let the last word end slightly after the last sample.
            EXPECT_LE(word.end, seconds + 0.011) << word.word;
            previousEnd = word.end;
            joined += (joined.empty() ? "" : " ") + word.word;
        }
        // The words joined by single spaces must give exactly the text, so neither can hold a word
        // that the other lacks.
        EXPECT_EQ(joined, result.text);
    }
    // Preparing again is free.
    EXPECT_EQ(blockingWait(engine->prepareMeasured()), (PrepareTimings{0, 0, false}));
}

TEST_F(ParakeetLinuxTest, WordErrorRateOnTheLibriVoxRecordingsStaysUnderItsCeiling) {
    // The recogniser is deterministic: 20 of the 71 reference words (28.2 %)
    // were wrong when this ceiling was set, 19 (26.8 %) since the takes are
    // normalised by their running mean; 21 still pass, 22 do not.
    constexpr double ceiling = 0.30;
    const auto recordings = test::libriVoxRecordings();
    // Stops the test at once, because a rate over fewer recordings could not be compared with the
    // ceiling.
    ASSERT_EQ(recordings.size(), 5u) << "pocketsphinx-testdata is not installed";
    auto engine = makeEngine();
    blockingWait(engine->prepare());
    std::size_t errors = 0;
    std::size_t words = 0;
    for (const auto& recording : recordings) {
        const auto result = blockingWait(engine->transcribe(recording.samples));
        // Counts the differences between the reference and the recognised words. The check below
        // wants fewer than half of a recording's words wrong, so one bad recording cannot hide
        // behind four good ones.
        const std::size_t wrong = test::wordErrors(recording.reference, test::spokenWords(result.text));
        // No recording may go (nearly) unrecognised either.
        EXPECT_LT(wrong * 2, recording.reference.size()) << recording.id << ": " << result.text;
        errors += wrong;
        words += recording.reference.size();
    }
    // Pins the reference texts: the ceiling was worked out for 71 words, and another total would
    // change how many errors it lets through.
    EXPECT_EQ(words, 71u);
    // One rate over the words of all recordings, not the mean of five rates, so longer recordings
    // weigh more.
    const double rate = static_cast<double>(errors) / static_cast<double>(words);
    EXPECT_LE(rate, ceiling) << errors << " of " << words << " words wrong";
}

TEST_F(ParakeetLinuxTest, NamesTheRecogniserThatRunsUnderEachId) {
    EXPECT_EQ(makeEngine()->displayName(), "pocketsphinx US English (in place of Parakeet TDT 0.6B v3)");
    // Used by reference in the factories below, so it has to outlive them and the engines they
    // make.
    LinuxWhisperRuntime whisper;
    const std::vector<EngineCatalog::Entry> expected = {
        {"parakeet-tdt-v3", "pocketsphinx US English (in place of Parakeet TDT 0.6B v3)"},
        {"parakeet-tdt-v2", "pocketsphinx US English (in place of Parakeet TDT 0.6B v2)"},
        {"whisper-large-v3-turbo", "Whisper large-v3 turbo (unavailable on Linux)"},
        {"whisper-small-en", "Whisper small.en (unavailable on Linux)"},
    };
    // Vectors are compared in order, so the sequence of the catalog's entries is checked along
    // with their names.
    EXPECT_EQ(EngineCatalog::entries(runtime, whisper), expected);
    // The engines the catalog makes over these services carry the same names.
    const EngineCatalog::Factories factories{
        [this](ParakeetModelVersion version, std::optional<RecognitionLanguage> language) {
            return std::make_shared<ParakeetEngine>(version, language, runtime, scheduler, [](VocabularyBoostStatus) {});
        },
        [&whisper](const std::string& id, const std::string& name, const std::string& variant) {
            return std::make_shared<WhisperEngine>(id, name, variant, whisper);
        },
    };
    // The catalog's entry and the engine's own displayName() are reached in different ways, and
    // this loop keeps them from drifting apart.
    for (const EngineCatalog::Entry& entry : expected)
        EXPECT_EQ(EngineCatalog::make(entry.id, true, factories)->displayName(), entry.displayName);
}

TEST_F(ParakeetLinuxTest, OneSecondOfSilenceIsEmptyWithoutRecognition) {
    auto engine = makeEngine();
    blockingWait(engine->prepare());
    // Zeros throughout, so there is no speech to find. The unset confidence checked below is how
    // the test can tell that the recogniser was left out.
    const auto result = blockingWait(engine->transcribe(std::vector<float>(16'000, 0.0f)));
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(result.confidence, std::nullopt);  // set only when the recogniser ran
}

TEST_F(ParakeetLinuxTest, BoostingIsNotReadyOnLinuxAndThePlainTranscriptIsUsed) {
    auto engine = makeEngine();
    blockingWait(engine->prepare());
    blockingWait(engine->setVocabularyBias(VocabularyBias(std::vector<std::string>{"Dashwood"})));
    EXPECT_FALSE(blockingWait(engine->awaitVocabularyBoost()));
    {
        // The lock is confined to this block. Held during the transcription below, it could block
        // a status callback that needs the same mutex while this thread waits for the engine.
        std::lock_guard lock(mutex);
        // Ends the test here if nothing was reported, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), VocabularyBoostStatus::failed(LinuxSpeechRuntime::ctcUnavailableReason()));
    }
    // The failed boost must not cost the user the take: the text is still there, with no boosted
    // terms claimed.
    const auto result = blockingWait(
        engine->transcribe(AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0880.wav")));
    EXPECT_FALSE(result.text.empty());
    EXPECT_EQ(result.boostTermsApplied, std::nullopt);
}

}  // namespace
}  // namespace quillbox
