/*
 * Drives WhisperEngine against a scripted fake runtime and checks both what the engine returns and
 * what it asked the runtime to do. The fixture points the documents and config folders into a
 * temporary directory, so model paths are predictable. A test edits the script through
 * configure(), runs the engine's tasks to completion with blockingWait(), and reads the recorded
 * requests back through calls(). Order matters: transcribe() throws EngineError until a
 * preparation has succeeded. One test swaps in the Linux runtime to see its failure reach the
 * caller.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "QuillboxCore/Speech/WhisperEngine.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Paths/Paths.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

// Engines made here keep using the fixture's `runtime`, so a script changed after prepare() still
// affects later transcriptions; the prompt test depends on that.
class WhisperEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 1 overwrites a value already in the environment, which would otherwise decide
        // the model folder.
        setenv("XDG_DOCUMENTS_DIR", (temp.path() / "Docs").c_str(), 1);
        Paths::setOverride(Paths::Base::config, temp.path() / "config");
    }
    void TearDown() override {
        // Both settings reach beyond this fixture object, so they are cleared before the next
        // test. `temp` is a member and still exists here.
        unsetenv("XDG_DOCUMENTS_DIR");
        Paths::clearOverrides();
    }
    WhisperEngine makeEngine() { return WhisperEngine("whisper-small-en", "Whisper small.en", "small.en", runtime); }
    // Scripts the results, then prepares and uses a fresh engine. That engine is gone on return,
    // but the calls it made stay recorded in `runtime`, where the options test reads them.
    Transcription transcribeWith(std::vector<WhisperResult> results) {
        runtime.configure([&](auto& script) { script.results = std::move(results); });
        auto engine = makeEngine();
        blockingWait(engine.prepare());
        return blockingWait(engine.transcribe({0.1f, 0.2f}));
    }

    test::TempDir temp;
    FakeWhisperRuntime runtime;
};

TEST_F(WhisperEngineTest, ModelFolderAndRevisionFollowTheVariant) {
    auto engine = makeEngine();
    // The variant "small.en" gains the prefix "openai_whisper-" to form the last folder. The
    // revision is the same repository and folder without the documents path.
    EXPECT_EQ(engine.modelDirectory(),
              temp.path() / "Docs" / "huggingface" / "models" / "argmaxinc/whisperkit-coreml" / "openai_whisper-small.en");
    EXPECT_EQ(engine.modelRevision(), "argmaxinc/whisperkit-coreml/openai_whisper-small.en");

    // Without the variable, the user-dirs file names the folder, $HOME expanded.
    unsetenv("XDG_DOCUMENTS_DIR");
    // An ofstream does not create missing folders; it would fail without a word and the fallback
    // would be tested instead.
    fs::create_directories(temp.path() / "config");
    // The leading comment line makes the lookup skip a line that is not the assignment.
    std::ofstream(temp.path() / "config" / "user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ(WhisperEngine::documentsFolder(), fs::path(std::getenv("HOME")) / "Papers");
    fs::remove(temp.path() / "config" / "user-dirs.dirs");
    // With neither the variable nor the file, the folder falls back to Documents under $HOME.
    EXPECT_EQ(WhisperEngine::documentsFolder(), fs::path(std::getenv("HOME")) / "Documents");
}

TEST_F(WhisperEngineTest, PreparationDownloadsLoadsOnceAndMeasures) {
    auto engine = makeEngine();
    EXPECT_THROW(blockingWait(engine.transcribe({})), EngineError);
    const auto first = blockingWait(engine.prepareMeasured());
    EXPECT_TRUE(first.downloaded);  // no AudioEncoder.mlmodelc in the folder
    // The fake may take no measurable time, so only a negative duration is ruled out.
    EXPECT_GE(first.downloadSeconds, 0.0);
    // `auto` makes a copy, a snapshot of the calls so far; the later checks ask the runtime again.
    const auto calls = runtime.calls();
    ASSERT_EQ(calls.downloadedVariants, std::vector<std::string>{"small.en"});
    ASSERT_EQ(calls.pipelines.size(), 1u);
    // Downloading is a step of its own: the pipeline is told to load from the folder and not to
    // download.
    EXPECT_EQ(calls.pipelines[0].modelFolder, engine.modelDirectory());
    EXPECT_TRUE(calls.pipelines[0].load);
    EXPECT_FALSE(calls.pipelines[0].download);
    EXPECT_FALSE(calls.pipelines[0].logging);

    // A second preparation returns zero timings, and the counts below stay at one because the
    // runtime is not asked again.
    EXPECT_EQ(blockingWait(engine.prepareMeasured()), (PrepareTimings{0, 0, false}));
    EXPECT_EQ(runtime.calls().downloadedVariants.size(), 1u);
    EXPECT_EQ(runtime.calls().pipelines.size(), 1u);

    // With the encoder present, the download still runs but counts as none.
    auto second = WhisperEngine("whisper-large-v3-turbo", "Whisper large-v3 turbo", "large-v3-v20240930_turbo", runtime);
    // An empty folder of this name is enough to count as present.
    fs::create_directories(second.modelDirectory() / "AudioEncoder.mlmodelc");
    const auto present = blockingWait(second.prepareMeasured());
    EXPECT_FALSE(present.downloaded);
    EXPECT_EQ(present.downloadSeconds, 0.0);
    // The runtime is shared with the first engine, so its list already holds "small.en" and only
    // the last entry belongs to this one.
    EXPECT_EQ(runtime.calls().downloadedVariants.back(), "large-v3-v20240930_turbo");
}

TEST_F(WhisperEngineTest, RuntimeFailuresPassThroughAndLeaveTheEngineUnprepared) {
    runtime.configure([](auto& script) { script.downloadError = "offline"; });
    auto engine = makeEngine();
    try {
        blockingWait(engine.prepare());
        // Reached only if nothing was thrown, so a missing exception cannot pass unnoticed.
        FAIL();
    } catch (const SpeechRuntimeError& error) {
        EXPECT_STREQ(error.what(), "offline");
    }
    try {
        blockingWait(engine.transcribe({}));
        FAIL();
    } catch (const EngineError& error) {
        // The message names the engine by its id, not by its display name.
        EXPECT_STREQ(error.what(), "Engine 'whisper-small-en' used before prepare()");
    }
    // The same engine is tried again, which shows that a failed preparation can be repeated.
    runtime.configure([](auto& script) { script.downloadError.reset(); });
    blockingWait(engine.prepare());
    EXPECT_NO_THROW(blockingWait(engine.transcribe({})));
}

TEST_F(WhisperEngineTest, OnLinuxPreparationFailsWithTheRuntimesReason) {
    LinuxWhisperRuntime linuxRuntime;
    WhisperEngine engine("whisper-small-en", "Whisper small.en", "small.en", linuxRuntime);
    try {
        blockingWait(engine.prepareMeasured());
        FAIL();
    } catch (const SpeechRuntimeError& error) {
        // The expected text comes from the runtime itself, so rewording the reason does not break
        // this test.
        EXPECT_STREQ(error.what(), LinuxWhisperRuntime::unavailableReason());
    }
    EXPECT_THROW(blockingWait(engine.transcribe({})), EngineError);
}

TEST_F(WhisperEngineTest, BiasBecomesAPromptOfOrdinaryTokens) {
    auto engine = makeEngine();
    blockingWait(engine.prepare());
    // Each call makes one new transcription, so back() is the request just sent. An empty optional
    // means no prompt was passed.
    auto promptOfLastTranscription = [&] {
        blockingWait(engine.transcribe({}));
        return runtime.calls().transcriptionOptions.back().promptTokens;
    };
    EXPECT_EQ(promptOfLastTranscription(), std::nullopt);

    blockingWait(engine.setVocabularyBias(VocabularyBias(std::vector<std::string>{"Kubernetes", "kubectl"})));
    EXPECT_TRUE(runtime.calls().encodedTexts.empty());  // encoded by the transcription
    const auto prompt = promptOfLastTranscription();
    // Terms are joined with ", " after a leading space: 1 + 10 + 2 + 7 = 20 characters. The fake
    // yields one token per character, hence the size check below.
    EXPECT_EQ(runtime.calls().encodedTexts.back(), " Kubernetes, kubectl");
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->size(), std::string(" Kubernetes, kubectl").size());

    // 150 ordinary tokens: the first 96 are sent.
    blockingWait(engine.setVocabularyBias(VocabularyBias(std::vector<std::string>{std::string(149, 'a')})));
    const auto capped = promptOfLastTranscription();
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->size(), 96u);
    // The leading space survives, so the cap cuts from the end.
    EXPECT_EQ(capped->front(), ' ');

    // Every token special: no prompt.
    runtime.configure([](auto& script) { script.specialTokenBegin = 0; });
    EXPECT_EQ(promptOfLastTranscription(), std::nullopt);
    // Restored so that the next missing prompt is due to the empty bias alone.
    runtime.configure([](auto& script) { script.specialTokenBegin = 50257; });

    // An empty bias clears it.
    blockingWait(engine.setVocabularyBias(VocabularyBias(std::vector<std::string>{})));
    EXPECT_EQ(promptOfLastTranscription(), std::nullopt);
    // And so does a pipeline without a tokenizer.
    blockingWait(engine.setVocabularyBias(VocabularyBias(std::vector<std::string>{"Kubernetes"})));
    runtime.configure([](auto& script) { script.hasTokenizer = false; });
    EXPECT_EQ(promptOfLastTranscription(), std::nullopt);
}

TEST_F(WhisperEngineTest, DecodingOptionsAreFixed) {
    // This context size is the number expected as sampleLength below.
    runtime.configure([](auto& script) { script.maxTokenContext = 448; });
    // No results are needed, as only the options sent are examined.
    transcribeWith({});
    const auto options = runtime.calls().transcriptionOptions.back();
    EXPECT_EQ(options.task, WhisperDecodingOptions::Task::transcribe);
    EXPECT_EQ(options.language, "en");
    EXPECT_FALSE(options.detectLanguage);
    // Zero is compared exactly; fractions such as 0.2 use the tolerant float comparison. Starting
    // at 0, five fallbacks of 0.2 can reach 1.0.
    EXPECT_EQ(options.temperature, 0.0f);
    EXPECT_EQ(options.temperatureFallbackCount, 5);
    EXPECT_FLOAT_EQ(options.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(options.sampleLength, 448);
    EXPECT_EQ(options.topK, 5);
    EXPECT_TRUE(options.usePrefillPrompt);
    EXPECT_FALSE(options.skipSpecialTokens);
    EXPECT_FALSE(options.withoutTimestamps);
    EXPECT_TRUE(options.wordTimestamps);
    EXPECT_TRUE(options.clipTimestamps.empty());
    EXPECT_FLOAT_EQ(options.windowClipTime, 1.0f);
    EXPECT_FALSE(options.suppressBlank);
    EXPECT_FLOAT_EQ(options.compressionRatioThreshold, 2.4f);
    EXPECT_FLOAT_EQ(options.logProbThreshold, -1.0f);
    EXPECT_FLOAT_EQ(options.firstTokenLogProbThreshold, -1.5f);
    EXPECT_FLOAT_EQ(options.noSpeechThreshold, 0.6f);
}

TEST_F(WhisperEngineTest, ResultsBecomeOneTextAndTheirWords) {
    WhisperResult hello{" Hello", {{" Hello", std::vector<WhisperWord>{{" Hello", 0.0f, 0.5f, 0.9f}}}}};
    // The second segment has no word list at all, which must add no words rather than fail.
    WhisperResult world{"world ", {{"world", std::vector<WhisperWord>{{"\tworld\n", 0.5f, 1.25f, 0.75f}}},
                                   {"", std::nullopt}}};
    const auto transcription = transcribeWith({hello, world});
    // " Hello" and "world " show that the outer blanks go and that one space separates the two
    // results.
    EXPECT_EQ(transcription.text, "Hello world");
    ASSERT_EQ(transcription.words.size(), 2u);
    EXPECT_EQ(transcription.words[0], (WordTiming{"Hello", 0.0, 0.5, 0.9f}));
    // The tab is trimmed from the word but the line break stays. The times are exact in binary, so
    // they compare equal after widening from float.
    EXPECT_EQ(transcription.words[1], (WordTiming{"world\n", 0.5, 1.25, 0.75f}));
    EXPECT_EQ(transcription.engineID, "whisper-small-en");
    EXPECT_EQ(transcription.modelRevision, "argmaxinc/whisperkit-coreml/openai_whisper-small.en");
    // No overall confidence is derived, although each word carries its own.
    EXPECT_EQ(transcription.confidence, std::nullopt);
    EXPECT_EQ(transcription.boostTermsApplied, std::nullopt);
    EXPECT_GE(transcription.processingSeconds, 0.0);
}

}  // namespace
}  // namespace quillbox
