#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Async/Task.hpp"
#include "Support/Error.hpp"

// What the speech engines need of the on-device speech package: a recogniser
// with its model files, a voice-activity detector, the CTC keyword spotter with
// its vocabulary-boosting session, and the package's log level. The Whisper
// runtime is a second, separate service (WhisperRuntime.hpp).
//
// Every operation that does work is a task; its failures are the package's own
// errors (SpeechRuntimeError here, or whatever a backend throws), and a
// cancelled task ends with CancellationError.

namespace quillbox {

// A failure of the speech package itself. what() is the user-facing text.
class SpeechRuntimeError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// The versions of the Parakeet model set the package can run.
enum class ParakeetModelVersion { v2, v3 };

// The precision of the encoder of a model set; the engines always ask for int8.
enum class EncoderPrecision { int8, float16 };

enum class RecognitionLanguage { english };

// The package's log levels, lowest first.
enum class SpeechLogLevel { debug, info, notice, warning, error, fault };

// The model repository each version's files come from (organisation and name).
// A transcription records it as its model revision.
std::string parakeetRepository(ParakeetModelVersion version);
// The repository of the CTC keyword-spotting model (Parakeet CTC 110M).
std::string ctcRepository();

// One recognised token with its place in the audio.
struct TokenTiming {
    std::string token;
    int tokenId = 0;
    double start = 0;
    double end = 0;
    float confidence = 0;

    bool operator==(const TokenTiming&) const = default;
};

struct RecognitionResult {
    std::string text;
    float confidence = 0;
    // Seconds of audio recognised and seconds the recognition took.
    double duration = 0;
    double processingTime = 0;
    std::optional<std::vector<TokenTiming>> tokenTimings;

    bool operator==(const RecognitionResult&) const = default;
};

// One progress value of a model download.
struct DownloadProgress {
    enum class Phase { listing, downloading, compiling };
    Phase phase = Phase::listing;
    // 0...1, the part of the whole download done.
    double fraction = 0;
    // For the downloading phase: files done and files in all.
    int completedFiles = 0;
    int totalFiles = 0;
    // For the compiling phase: the model being compiled.
    std::string modelName;

    bool operator==(const DownloadProgress&) const = default;
};
using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;

// A loaded Parakeet model set; opaque to the engines, shared between the
// recognisers it is loaded into.
class SpeechModelSet {
public:
    virtual ~SpeechModelSet() = default;
};

// The per-utterance state of a recogniser's decoder. Each recognition gets a
// fresh one so that nothing carries over between takes.
struct DecoderState {
    explicit DecoderState(int layers) : layerCount(layers) {}
    int layerCount;
    // Set once the state has decoded an utterance.
    bool used = false;
};

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // Makes the recogniser ready with a loaded model set.
    virtual Task<> loadModels(std::shared_ptr<const SpeechModelSet> models) = 0;
    // The number of decoder layers, to build a DecoderState from. Throws
    // SpeechRuntimeError before models are loaded.
    virtual int decoderLayerCount() const = 0;
    // Recognises mono 16 kHz samples, read where they lie (a long take is
    // tens of megabytes): they must live until the task ends. The state is
    // updated in place.
    virtual Task<RecognitionResult> recognize(const std::vector<float>& samples, DecoderState& state,
                                              std::optional<RecognitionLanguage> language) = 0;

    // The take being recorded, for a recogniser that decodes ahead while the
    // user talks: a new take begins (dropping any earlier one), its samples
    // arrive in order as they are captured, and the next recognize() whose
    // samples are a stretch of them (the silence around the voice cut, as
    // the dictation hands a take over, perhaps with the last samples not yet
    // handed over) answers from that work, just as it would have answered
    // without it. endLiveTake drops the take and stops its work (a
    // cancelled or discarded take). By default all three do nothing.
    // Safe from any thread; the calls of one take come in order.
    virtual void beginLiveTake() {}
    virtual void addLiveAudio(std::vector<float> samples) { (void)samples; }
    virtual void endLiveTake() {}
    // The words of the take under way as far as it was decoded, for a live
    // preview that then needs no decode of its own: none when no take is
    // under way or the recogniser does not decode ahead (the default).
    virtual std::optional<std::string> liveWords() { return std::nullopt; }

    // Makes ahead what the decoding of a take needs at once (for
    // pocketsphinx, its decoders with their first search), so that the
    // first take is as quick as the later ones. Answers how many decoders
    // stand ready; by default nothing is made and the answer is 0. Fails as
    // loadModels does when what it makes cannot be made.
    virtual Task<int> warmUpTakes() { co_return 0; }
};

struct VoiceActivityConfiguration {
    // Above this speech probability a chunk counts as voice.
    double threshold = 0.5;
    bool debug = false;
};

struct VoiceChunk {
    bool isVoiceActive = false;
    // The chunk's place in the samples, in seconds.
    double start = 0;
    double end = 0;

    bool operator==(const VoiceChunk&) const = default;
};

class VoiceActivityDetector {
public:
    virtual ~VoiceActivityDetector() = default;
    // One result per chunk of the samples, in order. The samples are read
    // where they lie, as recognize() reads them.
    virtual Task<std::vector<VoiceChunk>> detect(const std::vector<float>& samples) = 0;
};

// A loaded CTC keyword-spotting model set.
class CtcModelSet {
public:
    virtual ~CtcModelSet() = default;
};

struct CustomVocabularyTerm {
    std::string text;
    std::optional<std::vector<std::string>> aliases;
    std::optional<float> weight;
    std::optional<std::vector<int>> tokenIds;
    std::optional<float> minSimilarity;

    bool operator==(const CustomVocabularyTerm&) const = default;
};

struct CustomVocabulary {
    std::vector<CustomVocabularyTerm> terms;
    float alpha = 0.5f;
    float minCtcScore = -12.0f;
    float minSimilarity = 0.7f;
    float minCombinedConfidence = 0.54f;
    int minTermLength = 3;

    bool operator==(const CustomVocabulary&) const = default;
};

struct RescorerConfiguration {
    bool adaptiveThresholds = true;
    int referenceTokenCount = 3;
    int shortTermTaperPivot = 1;
    // Absent: the package's own default.
    std::optional<float> shortTermTaperExponent;
    std::optional<float> spotterRescueMinSimilarity;
    std::optional<float> multiWordSpotterRescueMinSimilarity;
    bool spotterRescue = false;

    bool operator==(const RescorerConfiguration&) const = default;
};

// One replacement the rescorer considered.
struct RescoreCandidate {
    // The word or phrase of the transcript it would replace.
    std::string original;
    std::optional<std::string> replacement;
    bool shouldApply = false;

    bool operator==(const RescoreCandidate&) const = default;
};

struct RescoreOutput {
    std::string text;
    bool wasModified = false;
    std::vector<RescoreCandidate> candidates;

    bool operator==(const RescoreOutput&) const = default;
};

// A vocabulary-boosting session for one custom vocabulary.
class VocabularyBoostingSession {
public:
    virtual ~VocabularyBoostingSession() = default;
    // Never fails: nothing when it has no answer.
    virtual Task<std::optional<RescoreOutput>> rescore(std::string text, std::vector<TokenTiming> tokenTimings,
                                                       std::vector<float> samples) = 0;
};

// The on-device speech package.
class SpeechRuntime {
public:
    virtual ~SpeechRuntime() = default;

    // The name shown to the user for what recognises speech under a
    // version's model: by default the model's own name, as given; a package
    // that runs another recogniser in the model's place names that one.
    virtual std::string displayName(ParakeetModelVersion version, std::string_view modelName) const;
    // What a transcription records as its model revision: by default the
    // version's repository.
    virtual std::string modelRevision(ParakeetModelVersion version) const;

    // Parakeet recognition.
    virtual std::filesystem::path defaultModelDirectory(ParakeetModelVersion version) const = 0;
    virtual bool modelsExist(const std::filesystem::path& folder, ParakeetModelVersion version,
                             EncoderPrecision precision) const = 0;
    // Makes sure the model files of the version are in the default folder and
    // answers that folder; quick when nothing is missing.
    virtual Task<std::filesystem::path> downloadModels(ParakeetModelVersion version, EncoderPrecision precision,
                                                       bool force, DownloadProgressCallback progress) = 0;
    virtual Task<std::shared_ptr<const SpeechModelSet>> loadModels(const std::filesystem::path& folder,
                                                                   ParakeetModelVersion version,
                                                                   EncoderPrecision precision) = 0;
    // A new recogniser with the default configuration and no models.
    virtual std::unique_ptr<SpeechRecognizer> makeRecognizer() = 0;
    virtual Task<std::shared_ptr<VoiceActivityDetector>> makeVoiceActivityDetector(
        VoiceActivityConfiguration configuration, DownloadProgressCallback progress) = 0;

    // CTC keyword spotting and vocabulary boosting. A package that cannot
    // spot keywords says why; the CTC operations then fail with that text.
    virtual std::optional<std::string> vocabularyBoostUnavailableReason() const { return std::nullopt; }
    virtual std::filesystem::path defaultCtcModelDirectory() const = 0;
    virtual bool ctcModelsExist(const std::filesystem::path& folder) const = 0;
    virtual Task<std::filesystem::path> downloadCtcModels(bool force) = 0;
    virtual Task<std::shared_ptr<const CtcModelSet>> loadCtcModels(const std::filesystem::path& folder) = 0;
    virtual Task<std::shared_ptr<VocabularyBoostingSession>> makeBoostingSession(
        CustomVocabulary vocabulary, std::shared_ptr<const CtcModelSet> models,
        RescorerConfiguration configuration) = 0;

    // The lowest level the package logs at. Safe from any thread.
    virtual SpeechLogLevel logLevel() const = 0;
    virtual void setLogLevel(SpeechLogLevel level) = 0;
};

}  // namespace quillbox
