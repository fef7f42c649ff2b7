#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SpeechRuntime/SpeechRuntime.hpp"
#include "Platform/SpeechRuntime/WhisperRuntime.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox {

// A scripted speech package for tests: every operation answers what the
// script says (texts, token timings, failures), after the delay the script
// gives on the scheduler (a ManualScheduler makes them instant), checking
// for cancellation after each delay. Every call is recorded.
class FakeSpeechRuntime final : public SpeechRuntime {
public:
    using Duration = Clock::Duration;

    // One answer of the recogniser; an error text makes it fail instead.
    struct Recognition {
        RecognitionResult result;
        std::optional<std::string> error;
        Duration delay{};
    };

    // One answer of a boosting session.
    struct Rescore {
        std::optional<RescoreOutput> output;
        Duration delay{};
    };

    struct Script {
        std::filesystem::path modelFolder = "/fake/speech-models/parakeet";
        bool modelsPresent = true;
        // Progress values the download reports, in order.
        std::vector<DownloadProgress> downloadProgress;
        std::optional<std::string> downloadError;
        Duration downloadDelay{};
        std::optional<std::string> loadError;
        Duration loadDelay{};
        int decoderLayers = 2;
        // What warmUpTakes() answers, or its failure.
        int takeDecoders = 0;
        std::optional<std::string> takeWarmUpError;
        // What liveWords() answers: the words of a take decoded while recorded.
        std::optional<std::string> liveWords;
        // Answers of the recogniser, taken in order; when none is left the
        // recogniser answers defaultRecognition.
        std::deque<Recognition> recognitions;
        Recognition defaultRecognition;
        // Whether the detector hears voice in the samples; by default any
        // sample other than 0.
        std::function<bool(const std::vector<float>&)> hearsVoice;
        std::optional<std::string> detectorError;

        // CTC keyword spotting.
        std::filesystem::path ctcFolder = "/fake/speech-models/ctc";
        // What vocabularyBoostUnavailableReason() answers: none, boosting runs.
        std::optional<std::string> boostUnavailable;
        bool ctcModelsPresent = true;
        std::optional<std::string> ctcDownloadError;
        std::optional<std::string> ctcLoadError;
        Duration ctcLoadDelay{};
        // Failures and delays of the session builds, taken in order (an
        // absent error: the build succeeds).
        std::deque<std::optional<std::string>> sessionErrors;
        Duration sessionDelay{};
        std::deque<Rescore> rescores;
        Rescore defaultRescore;
    };

    struct Calls {
        int modelsExist = 0;
        int downloads = 0;
        int loads = 0;
        int recognizersMade = 0;
        int modelsLoadedIntoRecognizers = 0;
        int takeWarmUps = 0;
        int detectorsMade = 0;
        std::vector<std::size_t> detectedSampleCounts;
        // The samples and language of every recognition, in order.
        std::vector<std::vector<float>> recognizedSamples;
        std::vector<std::optional<RecognitionLanguage>> recognizedLanguages;
        int ctcExistChecks = 0;
        int ctcDownloads = 0;
        int ctcLoads = 0;
        std::vector<CustomVocabulary> sessionVocabularies;
        std::vector<RescorerConfiguration> sessionConfigurations;
        // The log level at each session build.
        std::vector<SpeechLogLevel> logLevelsAtSessionBuild;
        int rescores = 0;
        std::vector<SpeechLogLevel> logLevelsSet;

        int recognitions() const { return static_cast<int>(recognizedSamples.size()); }
    };

    explicit FakeSpeechRuntime(Scheduler& scheduler);

    // Changes the script under its lock.
    void configure(const std::function<void(Script&)>& change);
    Calls calls() const;
    // The recognitions so far, without copying their samples.
    int recognitions() const;

    std::filesystem::path defaultModelDirectory(ParakeetModelVersion version) const override;
    bool modelsExist(const std::filesystem::path& folder, ParakeetModelVersion version,
                     EncoderPrecision precision) const override;
    Task<std::filesystem::path> downloadModels(ParakeetModelVersion version, EncoderPrecision precision, bool force,
                                               DownloadProgressCallback progress) override;
    Task<std::shared_ptr<const SpeechModelSet>> loadModels(const std::filesystem::path& folder,
                                                           ParakeetModelVersion version,
                                                           EncoderPrecision precision) override;
    std::unique_ptr<SpeechRecognizer> makeRecognizer() override;
    Task<std::shared_ptr<VoiceActivityDetector>> makeVoiceActivityDetector(
        VoiceActivityConfiguration configuration, DownloadProgressCallback progress) override;

    std::optional<std::string> vocabularyBoostUnavailableReason() const override;
    std::filesystem::path defaultCtcModelDirectory() const override;
    bool ctcModelsExist(const std::filesystem::path& folder) const override;
    Task<std::filesystem::path> downloadCtcModels(bool force) override;
    Task<std::shared_ptr<const CtcModelSet>> loadCtcModels(const std::filesystem::path& folder) override;
    Task<std::shared_ptr<VocabularyBoostingSession>> makeBoostingSession(
        CustomVocabulary vocabulary, std::shared_ptr<const CtcModelSet> models,
        RescorerConfiguration configuration) override;

    SpeechLogLevel logLevel() const override;
    void setLogLevel(SpeechLogLevel level) override;

private:
    class Recognizer;
    class Detector;
    class Session;

    Task<> pause(Duration delay);

    Scheduler& scheduler_;
    mutable std::mutex mutex_;
    Script script_;
    mutable Calls calls_;
    SpeechLogLevel logLevel_ = SpeechLogLevel::debug;
};

// A scripted Whisper runtime for tests.
class FakeWhisperRuntime final : public WhisperRuntime {
public:
    struct Script {
        std::optional<std::string> downloadError;
        std::optional<std::string> pipelineError;
        // Without a tokenizer the pipeline has none. The tokenizer encodes a
        // text as the code of each of its bytes plus tokenOffset.
        bool hasTokenizer = true;
        int tokenOffset = 0;
        int specialTokenBegin = 50257;
        int maxTokenContext = 224;
        std::vector<WhisperResult> results;
        std::optional<std::string> transcribeError;
    };
    struct Calls {
        std::vector<std::string> downloadedVariants;
        std::vector<WhisperPipelineConfiguration> pipelines;
        std::vector<std::string> encodedTexts;
        std::vector<WhisperDecodingOptions> transcriptionOptions;
        std::vector<std::size_t> transcribedSampleCounts;
    };

    void configure(const std::function<void(Script&)>& change);
    Calls calls() const;

    Task<std::filesystem::path> downloadVariant(std::string variant) override;
    Task<std::shared_ptr<WhisperPipeline>> makePipeline(WhisperPipelineConfiguration configuration) override;

private:
    class Pipeline;
    mutable std::mutex mutex_;
    Script script_;
    mutable Calls calls_;
};

}  // namespace quillbox
