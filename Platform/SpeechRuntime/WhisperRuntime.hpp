#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SpeechRuntime/SpeechRuntime.hpp"
#include "Support/Async/Task.hpp"

// What the Whisper engine needs of the Whisper runtime: download a model
// variant, build a pipeline over its folder, tokenise a prompt and transcribe.

namespace quillbox {

// The runtime's default model repository (organisation and name).
std::string whisperRepository();

struct WhisperPipelineConfiguration {
    std::filesystem::path modelFolder;
    bool load = true;
    bool download = false;
    bool backgroundDownload = false;
    bool verbose = false;
    // The runtime's own logging is switched off entirely.
    bool logging = false;
};

struct WhisperDecodingOptions {
    enum class Task { transcribe, translate };
    Task task = Task::transcribe;
    std::string language = "en";
    bool detectLanguage = false;
    float temperature = 0;
    int temperatureFallbackCount = 5;
    float temperatureIncrementOnFallback = 0.2f;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = true;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<int>> promptTokens;
    std::optional<std::vector<int>> prefixTokens;
    bool suppressBlank = false;
    std::vector<int> suppressTokens;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    bool verbose = false;

    bool operator==(const WhisperDecodingOptions&) const = default;
};

struct WhisperWord {
    std::string word;
    float start = 0;
    float end = 0;
    float probability = 0;
};

struct WhisperSegment {
    std::string text;
    std::optional<std::vector<WhisperWord>> words;
};

struct WhisperResult {
    std::string text;
    std::vector<WhisperSegment> segments;
};

class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;
    virtual std::vector<int> encode(const std::string& text) const = 0;
    // Ids from this one up are special tokens.
    virtual int specialTokenBegin() const = 0;
};

class WhisperPipeline {
public:
    virtual ~WhisperPipeline() = default;
    // Absent when the pipeline has no tokenizer.
    virtual const WhisperTokenizer* tokenizer() const = 0;
    // The longest token context the decoder takes.
    virtual int maxTokenContext() const = 0;
    virtual Task<std::vector<WhisperResult>> transcribe(std::vector<float> samples,
                                                        WhisperDecodingOptions options) = 0;
};

class WhisperRuntime {
public:
    virtual ~WhisperRuntime() = default;
    // The name shown to the user for a model this runtime runs: by default
    // the model's own name, as given.
    virtual std::string displayName(std::string_view modelName) const;
    // Downloads the variant to the runtime's default location (from the
    // default repository, no token); answers the variant's folder.
    virtual Task<std::filesystem::path> downloadVariant(std::string variant) = 0;
    virtual Task<std::shared_ptr<WhisperPipeline>> makePipeline(WhisperPipelineConfiguration configuration) = 0;
};

}  // namespace quillbox
