#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/Speech/SilenceTrimmer.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"
#include "support/DamagedModelFiles.hpp"
#include "support/LibriVox.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"
#include "support/TestTimers.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using Phase = DownloadProgress::Phase;

const fs::path librivox = "/usr/share/pocketsphinx/test/data/librivox";

class LinuxSpeechRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { Paths::setOverride(Paths::Base::cache, temp.path() / "cache"); }
    void TearDown() override { Paths::clearOverrides(); }

    test::TempDir temp;
};

TEST_F(LinuxSpeechRuntimeTest, DownloadFillsTheModelFolderOnceAndReportsItsPhases) {
    LinuxSpeechRuntime runtime;
    const auto version = ParakeetModelVersion::v3;
    const fs::path folder = runtime.defaultModelDirectory(version);
    EXPECT_EQ(folder, temp.path() / "cache" / "Quillbox" / "speech-models" / parakeetRepository(version));
    EXPECT_FALSE(runtime.modelsExist(folder, version, EncoderPrecision::int8));

    std::vector<DownloadProgress> progress;
    auto record = [&](const DownloadProgress& value) { progress.push_back(value); };
    EXPECT_EQ(blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, record)), folder);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0].phase, Phase::listing);
    EXPECT_EQ(progress[3].phase, Phase::downloading);
    EXPECT_DOUBLE_EQ(progress[3].fraction, 1.0);
    EXPECT_EQ(progress[3].completedFiles, 3);
    EXPECT_EQ(progress[3].totalFiles, 3);
    EXPECT_TRUE(runtime.modelsExist(folder, version, EncoderPrecision::int8));

    progress.clear();
    blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, record));
    ASSERT_EQ(progress.size(), 1u);  // nothing missing: listed, done
    EXPECT_EQ(progress[0].phase, Phase::listing);
}

TEST_F(LinuxSpeechRuntimeTest, MissingInstalledModelIsAClearError) {
    LinuxSpeechRuntime runtime(temp.path() / "nothing-here");
    try {
        blockingWait(runtime.downloadModels(ParakeetModelVersion::v2, EncoderPrecision::int8, false, {}));
        FAIL() << "download succeeded without model files";
    } catch (const SpeechRuntimeError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("pocketsphinx-en-us"));
    }
    EXPECT_THROW(blockingWait(runtime.loadModels(temp.path(), ParakeetModelVersion::v2, EncoderPrecision::int8)),
                 SpeechRuntimeError);
}

TEST_F(LinuxSpeechRuntimeTest, RecognisesRealSpeechWithWordTimings) {
    LinuxSpeechRuntime runtime;
    const auto version = ParakeetModelVersion::v3;
    const fs::path folder = blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {}));
    auto models = blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8));
    auto recognizer = runtime.makeRecognizer();
    EXPECT_THROW((void)recognizer->decoderLayerCount(), SpeechRuntimeError);
    blockingWait(recognizer->loadModels(models));

    const auto samples = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0880.wav");
    const double seconds = static_cast<double>(samples.size()) / 16000.0;
    DecoderState state(recognizer->decoderLayerCount());
    const auto result = blockingWait(recognizer->recognize(samples, state, RecognitionLanguage::english));
    EXPECT_TRUE(state.used);
    EXPECT_FALSE(result.text.empty());
    EXPECT_NEAR(result.duration, seconds, 1e-9);
    EXPECT_GE(result.confidence, 0.0f);
    EXPECT_LE(result.confidence, 1.0f);
    ASSERT_TRUE(result.tokenTimings.has_value());
    ASSERT_FALSE(result.tokenTimings->empty());
    std::string joined;
    double previousEnd = 0;
    for (const auto& token : *result.tokenTimings) {
        EXPECT_EQ(token.token.rfind("\u2581", 0), 0u) << token.token;
        EXPECT_GE(token.start, previousEnd);
        EXPECT_GT(token.end, token.start);
        EXPECT_LE(token.end, seconds + 0.011);
        EXPECT_GE(token.confidence, 0.0f);
        EXPECT_LE(token.confidence, 1.0f);
        previousEnd = token.end;
        if (!joined.empty()) joined += ' ';
        joined += token.token.substr(std::string("\u2581").size());
    }
    EXPECT_EQ(joined, result.text);
    // A clearly spoken sentence: most of its words come through.
    EXPECT_THAT(result.text, ::testing::HasSubstr("young man"));

    // A second utterance on the same recogniser starts afresh.
    DecoderState silentState(recognizer->decoderLayerCount());
    const auto silent = blockingWait(recognizer->recognize(std::vector<float>(16000, 0.0f), silentState, {}));
    EXPECT_EQ(silent.text, "");
    EXPECT_TRUE(silent.tokenTimings.has_value() && silent.tokenTimings->empty());
}

TEST_F(LinuxSpeechRuntimeTest, VoiceActivityOnRealRecordings) {
    LinuxSpeechRuntime runtime;
    auto detector = blockingWait(runtime.makeVoiceActivityDetector({}, {}));
    for (const char* name : {"sense_and_sensibility_01_austen_64kb-0870.wav", "sense_and_sensibility_01_austen_64kb-0930.wav"}) {
        const auto chunks = blockingWait(detector->detect(AudioArchive::read(librivox / name)));
        int active = 0;
        for (const auto& chunk : chunks) active += chunk.isVoiceActive;
        EXPECT_GT(active, static_cast<int>(chunks.size()) / 2) << name;
    }
    const auto silence = blockingWait(detector->detect(std::vector<float>(16000, 0.0f)));
    for (const auto& chunk : silence) EXPECT_FALSE(chunk.isVoiceActive);
}

TEST_F(LinuxSpeechRuntimeTest, KeywordSpottingAndWhisperSayTheyAreUnavailable) {
    LinuxSpeechRuntime runtime;
    EXPECT_FALSE(runtime.ctcModelsExist(runtime.defaultCtcModelDirectory()));
    auto expectReason = [](auto task, const char* reason) {
        try {
            blockingWait(std::move(task));
            ADD_FAILURE() << "no error";
        } catch (const SpeechRuntimeError& error) {
            EXPECT_STREQ(error.what(), reason);
        }
    };
    expectReason(runtime.downloadCtcModels(false), LinuxSpeechRuntime::ctcUnavailableReason());
    expectReason(runtime.loadCtcModels(runtime.defaultCtcModelDirectory()), LinuxSpeechRuntime::ctcUnavailableReason());
    expectReason(runtime.makeBoostingSession({}, nullptr, {}), LinuxSpeechRuntime::ctcUnavailableReason());
    LinuxWhisperRuntime whisper;
    expectReason(whisper.downloadVariant("small.en"), LinuxWhisperRuntime::unavailableReason());
    expectReason(whisper.makePipeline({}), LinuxWhisperRuntime::unavailableReason());
}

TEST_F(LinuxSpeechRuntimeTest, TheRecognisersOwnLinesGoThroughTheLogFacade) {
    const auto samples = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0880.wav");
    // Loads the models and recognises once at the level; the lines of the
    // "pocketsphinx" category, and whatever reached stderr meanwhile.
    auto run = [&](SpeechLogLevel level) {
        LinuxSpeechRuntime runtime;
        runtime.setLogLevel(level);
        const auto version = ParakeetModelVersion::v3;
        const fs::path folder = blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {}));
        auto models = blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8));
        LogCapture capture;
        ::testing::internal::CaptureStderr();
        auto recognizer = runtime.makeRecognizer();
        blockingWait(recognizer->loadModels(models));
        DecoderState state(recognizer->decoderLayerCount());
        (void)blockingWait(recognizer->recognize(samples, state, RecognitionLanguage::english));
        const std::string printed = ::testing::internal::GetCapturedStderr();
        std::vector<LogLine> lines;
        for (const LogLine& line : capture.lines())
            if (line.category == "pocketsphinx") lines.push_back(line);
        return std::pair(lines, printed);
    };

    const auto [chatter, printed] = run(SpeechLogLevel::info);
    ASSERT_FALSE(chatter.empty());
    for (const LogLine& line : chatter) {
        EXPECT_EQ(line.level, spdlog::level::debug) << line.message;
        EXPECT_EQ(line.message.find('\n'), std::string::npos) << line.message;
    }
    // Nothing bypasses the facade: every line on stderr is one of its own.
    std::istringstream stream(printed);
    int printedLines = 0;
    for (std::string line; std::getline(stream, line); ++printedLines)
        EXPECT_NE(line.find("] debug: "), std::string::npos) << line;
    EXPECT_GE(printedLines, static_cast<int>(chatter.size()));

    // At the warning level a clean load and recognition say nothing.
    const auto [quiet, quietPrinted] = run(SpeechLogLevel::warning);
    EXPECT_TRUE(quiet.empty()) << quiet.front().message;
    EXPECT_EQ(quietPrinted, "");
}

using test::ModelDamage;

TEST_F(LinuxSpeechRuntimeTest, ADamagedCachedModelFileIsRefusedByNameAndReplacedAtTheNextStart) {
    const fs::path installed = LinuxSpeechRuntime::installedModelFolder();
    struct Case {
        const char* file;
        ModelDamage kind;
        std::string reason;
    };
    const Case cases[] = {
        {"en-us/mdef", ModelDamage::garbage, "is damaged: it is not a pocketsphinx model file of its kind"},
        {"en-us/sendump", ModelDamage::garbage, "is damaged"},
        {"en-us.lm.bin", ModelDamage::endlessZeros, "is a character device, not a regular file"},
        {"cmudict-en-us.dict", ModelDamage::fifo, "is a FIFO, not a regular file"},
        {"en-us/means", ModelDamage::folder, "is a folder, not a regular file"},
        {"en-us/transition_matrices", ModelDamage::cutShort, "is cut short"},
        {"en-us/noisedict", ModelDamage::otherBytes, "is damaged: it differs from " + (installed / "en-us/noisedict").string()},
    };
    const auto version = ParakeetModelVersion::v3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LinuxSpeechRuntime runtime;
        const fs::path folder = runtime.defaultModelDirectory(version);
        test::fillModelCache(folder);
        const fs::path path = folder / c.file;
        if (!test::damageModelFile(c.kind, path)) continue;

        std::string refusal;
        test::expectPromptReturn(path, [&] {
            try {
                (void)blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8));
            } catch (const SpeechRuntimeError& error) {
                refusal = error.what();
            }
        });
        EXPECT_THAT(refusal, ::testing::StartsWith("The speech model file " + path.string() + " " + c.reason));
        EXPECT_THAT(refusal, ::testing::EndsWith("the installed model replaces it at the next start."));
        EXPECT_FALSE(fs::exists(folder / fs::path(c.file).begin()->string())) << "the damaged copy stays";

        ASSERT_EQ(blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {})), folder);
        EXPECT_NO_THROW((void)blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8)));
    }
}

TEST_F(LinuxSpeechRuntimeTest, ADamagedInstalledModelIsRefusedAndKept) {
    // The runtime's installed model is a copy of Debian's with a FIFO for its dictionary.
    const fs::path installed = temp.path() / "installed";
    fs::copy(LinuxSpeechRuntime::installedModelFolder(), installed, fs::copy_options::recursive);
    const fs::path dictionary = installed / "cmudict-en-us.dict";
    ASSERT_TRUE(test::damageModelFile(ModelDamage::fifo, dictionary));
    LinuxSpeechRuntime runtime(installed);
    const auto version = ParakeetModelVersion::v2;
    const fs::path folder = blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {}));
    for (const fs::path& loaded : {folder, installed}) {
        try {
            (void)blockingWait(runtime.loadModels(loaded, version, EncoderPrecision::int8));
            ADD_FAILURE() << loaded << " loaded";
        } catch (const SpeechRuntimeError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr("cmudict-en-us.dict is a FIFO, not a regular file."));
            EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr("removed")));
        }
    }
    EXPECT_TRUE(fs::is_fifo(dictionary));
    EXPECT_TRUE(fs::is_symlink(folder / "cmudict-en-us.dict"));
}

TEST_F(LinuxSpeechRuntimeTest, AnUtteranceWithoutAFrameOfSpeechHasNoWordsAndNoComplaint) {
    LinuxSpeechRuntime runtime;
    runtime.setLogLevel(SpeechLogLevel::warning);
    const auto version = ParakeetModelVersion::v3;
    const fs::path folder = blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {}));
    auto recognizer = runtime.makeRecognizer();
    blockingWait(recognizer->loadModels(blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8))));
    const auto speech = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0880.wav");
    LogCapture capture;
    // Digital silence (the engine's warm-up), nothing at all, and a tenth of
    // a second of speech: pocketsphinx's own silence removal keeps no frame.
    for (const std::vector<float>& samples :
         {std::vector<float>(16000, 0.0f), std::vector<float>(), std::vector<float>(speech.begin() + 8000, speech.begin() + 9600)}) {
        DecoderState state(recognizer->decoderLayerCount());
        const auto result = blockingWait(recognizer->recognize(samples, state, RecognitionLanguage::english));
        EXPECT_EQ(result.text, "");
        EXPECT_TRUE(result.tokenTimings.has_value() && result.tokenTimings->empty());
    }
    for (const LogLine& line : capture.lines()) EXPECT_NE(line.category, "pocketsphinx") << line.message;
}

// A recogniser with the installed model, for the takes decoded while recorded.
std::unique_ptr<SpeechRecognizer> liveTakeRecognizer(LinuxSpeechRuntime& runtime) {
    const auto version = ParakeetModelVersion::v3;
    const fs::path folder = blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {}));
    auto recognizer = runtime.makeRecognizer();
    blockingWait(recognizer->loadModels(blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8))));
    return recognizer;
}

RecognitionResult recognizeWhole(SpeechRecognizer& recognizer, std::vector<float> samples) {
    DecoderState state(recognizer.decoderLayerCount());
    return blockingWait(recognizer.recognize(std::move(samples), state, RecognitionLanguage::english));
}

// Hands the take over in pieces of `piece` samples, as the capture does.
void feedLiveTake(SpeechRecognizer& recognizer, const std::vector<float>& samples, std::size_t piece) {
    recognizer.beginLiveTake();
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, samples.size()));
        recognizer.addLiveAudio(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at), end));
    }
}

TEST_F(LinuxSpeechRuntimeTest, ATakeDecodedWhileRecordedGivesTheWordsOfTheWholeDecode) {
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    const auto takes = test::libriVoxRecordings();
    ASSERT_EQ(takes.size(), 5u);
    std::size_t errors = 0;
    std::size_t words = 0;
    for (const auto& take : takes) {
        SCOPED_TRACE(take.id);
        // Recognised as the dictation hands a take over: the silence around
        // the voice cut.
        const std::vector<float> held = test::heldAround(take.samples);
        const auto voiced = SilenceTrimmer::voicedRange(held);
        ASSERT_TRUE(voiced && voiced->start > 0 && voiced->end < held.size());
        const std::vector<float> trimmed = SilenceTrimmer::trim(held).samples;
        const RecognitionResult whole = recognizeWhole(*recognizer, trimmed);
        ASSERT_FALSE(whole.text.empty());
        // Pieces of an odd size, and of 10 ms with the take's last samples
        // handed over only with the take.
        struct Case {
            std::size_t piece;
            std::size_t handed;  // the rest comes only with the take (the capture's last buffers)
        };
        for (const Case c : {Case{1234, held.size()}, Case{160, voiced->end - 3000}}) {
            SCOPED_TRACE(std::to_string(c.piece) + " " + std::to_string(c.handed));
            feedLiveTake(*recognizer, std::vector<float>(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(c.handed)), c.piece);
            LogCapture log;
            const RecognitionResult live = recognizeWhole(*recognizer, trimmed);
            EXPECT_TRUE(log.contains("speech", "answered from its decoding while recorded"));
            EXPECT_EQ(live.text, whole.text);
            EXPECT_EQ(live.tokenTimings, whole.tokenTimings);
            EXPECT_EQ(live.confidence, whole.confidence);
        }
        ASSERT_TRUE(whole.tokenTimings.has_value());
        // A word's confidence is its posterior in the word lattice; the
        // lattice may lack a word of the forward search (seen for the last
        // word of 0870), which then has none.
        std::size_t unsupported = 0;
        for (const auto& token : *whole.tokenTimings) {
            EXPECT_GE(token.confidence, 0.0f);
            EXPECT_LE(token.confidence, 1.0f);
            EXPECT_LT(token.start, token.end);
            if (token.confidence == 0.0f) ++unsupported;
        }
        EXPECT_LE(unsupported, 1u) << whole.text;
        errors += test::wordErrors(take.reference, test::spokenWords(whole.text));
        words += take.reference.size();
    }
    EXPECT_LE(static_cast<double>(errors) / static_cast<double>(words), 0.285);
}

// The first 0.8 s or 2 s of a recording, held as a take (1.3 s and 2.5 s
// with its silence cut), is searched while it is recorded (a take under
// 1.5 s was normalised over all of it, and so decoded only at the release):
// the words of the decode at once.
TEST_F(LinuxSpeechRuntimeTest, AShortTakeIsSearchedWhileRecorded) {
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    const auto takes = test::libriVoxRecordings();
    ASSERT_FALSE(takes.empty());
    for (const std::size_t samples : {12'800, 32'000}) {
        SCOPED_TRACE(samples);
        const std::vector<float> first(takes.front().samples.begin(),
                                       takes.front().samples.begin() + static_cast<std::ptrdiff_t>(samples));
        const std::vector<float> held = test::heldAround(first);
        const std::vector<float> trimmed = SilenceTrimmer::trim(held).samples;
        const RecognitionResult whole = recognizeWhole(*recognizer, trimmed);
        ASSERT_FALSE(whole.text.empty());
        feedLiveTake(*recognizer, held, 160);
        LogCapture log;
        const RecognitionResult live = recognizeWhole(*recognizer, trimmed);
        EXPECT_TRUE(log.contains("speech", "answered from its decoding while recorded"));
        EXPECT_EQ(live.text, whole.text);
        EXPECT_EQ(live.tokenTimings, whole.tokenTimings);
    }
}

TEST_F(LinuxSpeechRuntimeTest, ANewRecognisersFirstAnswerIsTheOneItGivesAfter) {
    // Its decoders' first utterance once scored a little apart (this
    // recording's confidence, in the fifth digit).
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    const auto take = SilenceTrimmer::trim(test::heldAround(
        AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0890.wav"))).samples;
    const RecognitionResult first = recognizeWhole(*recognizer, take);
    const RecognitionResult second = recognizeWhole(*recognizer, take);
    EXPECT_EQ(first.text, second.text);
    EXPECT_EQ(first.confidence, second.confidence);
}

TEST_F(LinuxSpeechRuntimeTest, ALiveTakeThatIsNotTheTakeRecognisedIsIgnored) {
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    const auto first = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0880.wav");
    const auto second = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0930.wav");
    const RecognitionResult whole = recognizeWhole(*recognizer, second);
    feedLiveTake(*recognizer, first, 160);
    EXPECT_EQ(recognizeWhole(*recognizer, second).text, whole.text);
    // Nor is a live take longer than the take.
    feedLiveTake(*recognizer, second, 160);
    recognizer->addLiveAudio(std::vector<float>(1600, 0.1f));
    EXPECT_EQ(recognizeWhole(*recognizer, second).text, whole.text);
}

TEST_F(LinuxSpeechRuntimeTest, AnEndedLiveTakeStopsItsDecodingAndTheTakeStillRecognises) {
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    const auto take = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0870.wav");
    const RecognitionResult whole = recognizeWhole(*recognizer, take);
    // Ended at once, with its passes decoding (all of the take handed over
    // in one go leaves them seconds of work), and ended again.
    const auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    const auto before = threads();
    for (int round = 0; round < 3; ++round) {
        feedLiveTake(*recognizer, take, take.size());
        recognizer->endLiveTake();
        EXPECT_EQ(threads(), before);  // no search left running
        recognizer->endLiveTake();
    }
    // A new take replaces one under way; the recogniser then answers as before.
    feedLiveTake(*recognizer, std::vector<float>(take.begin(), take.begin() + 64000), 160);
    feedLiveTake(*recognizer, take, 4000);
    EXPECT_EQ(recognizeWhole(*recognizer, take).text, whole.text);
    EXPECT_EQ(recognizeWhole(*recognizer, take).text, whole.text);
}

TEST_F(LinuxSpeechRuntimeTest, ASilentTakeAndATakeAtTheLengthLimitDecodeLive) {
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    const std::vector<float> silence(5 * 16000, 0.0f);
    feedLiveTake(*recognizer, silence, 160);
    const RecognitionResult silent = recognizeWhole(*recognizer, silence);
    EXPECT_EQ(silent.text, "");
    ASSERT_TRUE(silent.tokenTimings.has_value());
    EXPECT_TRUE(silent.tokenTimings->empty());

    // The dictation stops a take at 20 minutes: quiet noise with one
    // recording in it, handed over in 0.5 s pieces.
    const auto speech = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0880.wav");
    std::vector<float> longest(20 * 60 * 16000);
    std::uint32_t noise = 1;
    for (float& sample : longest) {
        noise = noise * 1664525u + 1013904223u;
        sample = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.002f;
    }
    const std::size_t spokenAt = longest.size() - 10 * 16000;
    std::copy(speech.begin(), speech.end(), longest.begin() + static_cast<std::ptrdiff_t>(spokenAt));
    feedLiveTake(*recognizer, longest, 8000);
    const RecognitionResult result = recognizeWhole(*recognizer, longest);
    EXPECT_THAT(result.text, ::testing::HasSubstr("young man"));
    EXPECT_DOUBLE_EQ(result.duration, 1200.0);
}

// A recogniser over models loaded with the given decoder limits, and those models.
std::pair<std::unique_ptr<SpeechRecognizer>, std::shared_ptr<const SpeechModelSet>> limitedRecognizer(
    LinuxSpeechRuntime& runtime) {
    const auto version = ParakeetModelVersion::v3;
    const fs::path folder = blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {}));
    auto models = blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8));
    auto recognizer = runtime.makeRecognizer();
    blockingWait(recognizer->loadModels(models));
    return {std::move(recognizer), std::move(models)};
}

using Counts = LinuxSpeechRuntime::DecoderCounts;

TEST_F(LinuxSpeechRuntimeTest, TheFirstTakeAfterTheWarmUpSearchesWithTheDecodersMadeThere) {
    LinuxSpeechRuntime runtime(LinuxSpeechRuntime::installedModelFolder(), {3, 2, std::chrono::hours(1)});
    auto [recognizer, models] = limitedRecognizer(runtime);
    EXPECT_EQ(LinuxSpeechRuntime::decoderCounts(*models), (Counts{1, 0, 1}));
    EXPECT_EQ(blockingWait(recognizer->warmUpTakes()), 2);
    EXPECT_EQ(blockingWait(recognizer->warmUpTakes()), 2);  // nothing more to make
    // A second recogniser of the same models (the preview's) shares them.
    auto preview = runtime.makeRecognizer();
    blockingWait(preview->loadModels(models));
    EXPECT_EQ(blockingWait(preview->warmUpTakes()), 2);
    EXPECT_EQ(LinuxSpeechRuntime::decoderCounts(*models), (Counts{2, 0, 2}));

    const auto held = test::heldAround(AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0930.wav"));
    const auto trimmed = SilenceTrimmer::trim(held).samples;
    // Handed over at the microphone's pace, as a take is (its searches
    // start, and stop, as the voice grows).
    recognizer->beginLiveTake();
    auto next = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < held.size(); at += 1600) {
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
        const auto end = held.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1600, held.size()));
        recognizer->addLiveAudio(std::vector<float>(held.begin() + static_cast<std::ptrdiff_t>(at), end));
    }
    LogCapture log;
    const RecognitionResult live = recognizeWhole(*recognizer, trimmed);
    EXPECT_TRUE(log.contains("speech", "answered from its decoding while recorded"));
    EXPECT_EQ(LinuxSpeechRuntime::decoderCounts(*models), (Counts{2, 0, 2}));  // none made during the take
    EXPECT_EQ(recognizeWhole(*preview, trimmed).text, live.text);
}

// A search stopped while it waits for a decoder makes none: the voice's
// start moves (a louder voice after a faint one), so the searches from the
// faint start stop and one from the new start waits for their decoders; the
// take then ends before they come back.
TEST_F(LinuxSpeechRuntimeTest, ASearchStoppedWhileItWaitsForADecoderMakesNone) {
    LinuxSpeechRuntime runtime(LinuxSpeechRuntime::installedModelFolder(), {3, 2, std::chrono::hours(1)});
    auto [recognizer, models] = limitedRecognizer(runtime);
    ASSERT_EQ(blockingWait(recognizer->warmUpTakes()), 2);
    const auto noise = [](std::size_t samples, float amplitude) {
        std::vector<float> made(samples);
        std::uint32_t state = 3;
        for (float& sample : made) {
            state = state * 1664525u + 1013904223u;
            sample = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 2 * amplitude;
        }
        return made;
    };
    const std::vector<float> faint = noise(40'000, 0.008f);  // 2.5 s: searched while it is held
    const std::vector<float> loud = noise(16'000, 0.3f);
    // The preview's recogniser searches a take of its own meanwhile: both
    // warm decoders are busy.
    auto preview = runtime.makeRecognizer();
    blockingWait(preview->loadModels(models));
    for (int round = 0; round < 5; ++round) {
        recognizer->beginLiveTake();
        preview->beginLiveTake();
        recognizer->addLiveAudio(faint);
        preview->addLiveAudio(faint);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LinuxSpeechRuntime::decoderCounts(*models).busy < 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        ASSERT_EQ(LinuxSpeechRuntime::decoderCounts(*models).busy, 2);
        // The voice's start moves: the take's search starts again and waits
        // for a decoder, and is stopped while it waits.
        recognizer->addLiveAudio(loud);
        recognizer->endLiveTake();
        preview->endLiveTake();
    }
    EXPECT_EQ(LinuxSpeechRuntime::decoderCounts(*models), (Counts{2, 0, 2}));
}

TEST_F(LinuxSpeechRuntimeTest, DecodersStayBoundedOverFiftyTakesAndIdleOnesAreFreed) {
    LinuxSpeechRuntime runtime(LinuxSpeechRuntime::installedModelFolder(), {3, 2, std::chrono::milliseconds(300)});
    auto [recognizer, models] = limitedRecognizer(runtime);
    ASSERT_EQ(blockingWait(recognizer->warmUpTakes()), 2);
    const auto takes = test::libriVoxRecordings();
    // Takes recognised, cancelled, and replaced by a new one, each the first
    // 1.6 s of a recording (one search each, kept short for the test's
    // time) handed over in one go, so that a replaced take's search is still
    // stopping when the next one starts.
    int most = 0;
    for (int take = 0; take < 50; ++take) {
        const auto& samples = takes[static_cast<std::size_t>(take) % takes.size()].samples;
        const std::vector<float> part(samples.begin(), samples.begin() + std::min<std::size_t>(samples.size(), 25'600));
        feedLiveTake(*recognizer, part, part.size());
        most = std::max(most, LinuxSpeechRuntime::decoderCounts(*models).alive);
        switch (take % 3) {
            case 0: (void)recognizeWhole(*recognizer, part); break;
            case 1: recognizer->endLiveTake(); break;
            default: feedLiveTake(*recognizer, part, 16'000); (void)recognizeWhole(*recognizer, part); break;
        }
        most = std::max(most, LinuxSpeechRuntime::decoderCounts(*models).alive);
    }
    EXPECT_LE(most, 3);
    // Idle, the decoders beyond the two a take needs at once are freed.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (LinuxSpeechRuntime::decoderCounts(*models).alive > 2 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Counts idle = LinuxSpeechRuntime::decoderCounts(*models);
    EXPECT_EQ(idle.alive, 2);
    EXPECT_EQ(idle.busy, 0);
    // and the recogniser still answers as it did.
    const auto recording = SilenceTrimmer::trim(test::heldAround(takes[0].samples)).samples;
    EXPECT_FALSE(recognizeWhole(*recognizer, recording).text.empty());
}

// The five recordings one after another, held as a take: about 25 s.
std::vector<float> joinedRecordings() {
    std::vector<float> joined;
    for (const auto& take : test::libriVoxRecordings()) joined.insert(joined.end(), take.samples.begin(), take.samples.end());
    return test::heldAround(joined);
}

// A take is searched once, from its first 0.7 s on, to the release, where a
// search for each longer normalisation had to start over from the take's
// start and catch up.
TEST_F(LinuxSpeechRuntimeTest, ALongTakeIsSearchedOnceAndAnsweredFromThatSearch) {
    LinuxSpeechRuntime runtime(LinuxSpeechRuntime::installedModelFolder(), {3, 2, std::chrono::hours(1)});
    auto [recognizer, loaded] = limitedRecognizer(runtime);
    const auto models = loaded;
    ASSERT_EQ(blockingWait(recognizer->warmUpTakes()), 2);
    const std::vector<float> held = joinedRecordings();
    const std::vector<float> trimmed = SilenceTrimmer::trim(held).samples;
    const RecognitionResult whole = recognizeWhole(*recognizer, trimmed);
    ASSERT_FALSE(whole.text.empty());
    LogCapture log;
    feedLiveTake(*recognizer, held, 16'000);
    // Well into the take (its words so far run to a dozen), one search runs.
    SpeechRecognizer& searching = *recognizer;
    ASSERT_TRUE(test::holdsWithin([&] { return test::spokenWords(searching.liveWords().value_or("")).size() >= 12; }, std::chrono::seconds(60)));
    EXPECT_EQ(LinuxSpeechRuntime::decoderCounts(*models).busy, 1);
    const RecognitionResult live = recognizeWhole(*recognizer, trimmed);
    EXPECT_TRUE(log.contains("speech", "answered from its decoding while recorded"));
    // A louder frame at 19 s moves the voice's start on by 10 ms, which the
    // search keeps: the same words, at the same times within rounding.
    EXPECT_TRUE(log.contains("speech", "keep their start"));
    // The take is searched as utterances cut in its pauses (the joins of
    // the recordings), so the release links only the last one's lattice;
    // its decode at once cuts it alike.
    EXPECT_TRUE(log.contains("speech", "it was searched as 4 utterances"));
    EXPECT_EQ(live.text, whole.text);
    ASSERT_TRUE(live.tokenTimings && whole.tokenTimings);
    ASSERT_EQ(live.tokenTimings->size(), whole.tokenTimings->size());
    for (std::size_t i = 0; i < live.tokenTimings->size(); ++i) {
        const TokenTiming& heard = (*live.tokenTimings)[i];
        const TokenTiming& decoded = (*whole.tokenTimings)[i];
        EXPECT_EQ(heard.token, decoded.token);
        EXPECT_NEAR(heard.start, decoded.start, 0.015);
        EXPECT_NEAR(heard.end, decoded.end, 0.015);
    }
    EXPECT_EQ(LinuxSpeechRuntime::decoderCounts(*models).made, 2);
}

// A louder voice late in the take moves the voice's start a little later
// (the threshold is a share of the loudest frame): the searches under way
// keep theirs, decoding the faint lead-in along with the take, rather than
// starting over with all that was said so far.
TEST_F(LinuxSpeechRuntimeTest, AVoiceStartThatMovesLateInTheTakeKeepsTheSearchesUnderWay) {
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    std::vector<float> spoken;
    for (const char* id : {"0880", "0930"})
        for (float sample : AudioArchive::read(librivox / ("sense_and_sensibility_01_austen_64kb-" + std::string(id) + ".wav")))
            spoken.push_back(sample * 0.15f);
    const auto loud = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0870.wav");
    spoken.insert(spoken.end(), loud.begin(), loud.end());
    const std::vector<float> held = test::heldAround(spoken);
    const std::vector<float> trimmed = SilenceTrimmer::trim(held).samples;
    const RecognitionResult whole = recognizeWhole(*recognizer, trimmed);
    LogCapture log;
    feedLiveTake(*recognizer, held, 1600);
    const RecognitionResult live = recognizeWhole(*recognizer, trimmed);
    EXPECT_TRUE(log.contains("speech", "keep their start"));
    EXPECT_TRUE(log.contains("speech", "answered from its decoding while recorded"));
    EXPECT_EQ(live.text, whole.text);
    ASSERT_TRUE(live.tokenTimings && !live.tokenTimings->empty());
    for (const auto& token : *live.tokenTimings) {
        EXPECT_GE(token.start, 0.0);
        EXPECT_LE(token.end, live.duration);
    }
    // The words' times count from the take's start, as the whole decode's do.
    EXPECT_NEAR(live.tokenTimings->back().end, whole.tokenTimings->back().end, 0.1);
}

// The words so far come from the search under way, for the live preview.
TEST_F(LinuxSpeechRuntimeTest, TheWordsOfATakeUnderWayAreThoseOfItsSearch) {
    LinuxSpeechRuntime runtime;
    auto recognizer = liveTakeRecognizer(runtime);
    EXPECT_EQ(recognizer->liveWords(), std::nullopt);
    const auto held = test::heldAround(AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0870.wav"));
    const auto trimmed = SilenceTrimmer::trim(held).samples;
    const std::vector<std::string> final = test::spokenWords(recognizeWhole(*recognizer, trimmed).text);
    recognizer->beginLiveTake();
    EXPECT_EQ(recognizer->liveWords(), std::string());  // nothing searched yet
    recognizer->addLiveAudio(held);
    std::vector<std::string> heard;
    ASSERT_TRUE(test::holdsWithin(
        [&] {
            heard = test::spokenWords(recognizer->liveWords().value_or(""));
            return heard.size() >= 5;
        },
        std::chrono::seconds(60)));
    // Words of the take, most as the whole decode has them.
    const auto inFinal = std::count_if(heard.begin(), heard.end(), [&](const std::string& word) {
        return std::find(final.begin(), final.end(), word) != final.end();
    });
    EXPECT_GE(inFinal * 4, std::ssize(heard) * 3) << ::testing::PrintToString(heard);
    recognizer->endLiveTake();
    EXPECT_EQ(recognizer->liveWords(), std::nullopt);
}

TEST_F(LinuxSpeechRuntimeTest, ATakeCancelledDiscardedOrQuitDuringTheWarmUpLeavesItWhole) {
    LinuxSpeechRuntime runtime;
    auto [recognizer, models] = limitedRecognizer(runtime);
    const auto speech = AudioArchive::read(librivox / "sense_and_sensibility_01_austen_64kb-0880.wav");
    std::optional<int> warmed;
    std::thread warming([&, warm = recognizer.get()] { warmed = blockingWait(warm->warmUpTakes()); });
    // A take begun and cancelled, one discarded by the next, then the
    // recogniser dropped as the application quits, all while decoders are made.
    feedLiveTake(*recognizer, speech, 4000);
    recognizer->endLiveTake();
    feedLiveTake(*recognizer, speech, 4000);
    feedLiveTake(*recognizer, std::vector<float>(speech.begin(), speech.begin() + 20'000), 4000);
    // (The engine never drops its recogniser in the middle of one of its
    // calls: the warm-up has begun making the second decoder by now.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (LinuxSpeechRuntime::decoderCounts(*models).alive < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const bool madeTwo = LinuxSpeechRuntime::decoderCounts(*models).alive >= 2;
    auto quitting = std::move(recognizer);
    std::thread quit([&] { quitting.reset(); });
    quit.join();
    warming.join();
    // The warm-up made its two (a take's search may have made one more).
    EXPECT_TRUE(madeTwo) << "no second decoder within two minutes";
    ASSERT_TRUE(warmed.has_value());
    EXPECT_GE(*warmed, 2);
    const Counts counts = LinuxSpeechRuntime::decoderCounts(*models);
    EXPECT_LE(counts.alive, 3);
    EXPECT_EQ(counts.busy, 0);
}

TEST_F(LinuxSpeechRuntimeTest, LogLevelIsKept) {
    LinuxSpeechRuntime runtime;
    runtime.setLogLevel(SpeechLogLevel::warning);
    EXPECT_EQ(runtime.logLevel(), SpeechLogLevel::warning);
}

}  // namespace
}  // namespace quillbox
