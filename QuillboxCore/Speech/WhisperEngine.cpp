/*
 * Runs a Whisper variant as a speech engine. prepare() fetches the model files and loads a
 * pipeline into kit_, setVocabularyBias() stores the spellings to favour, and transcribe() turns
 * those into prompt tokens, runs the pipeline and flattens its results into one text with timed
 * words. prepare() must finish before transcribe(), while the bias can be set before or after it
 * and counts from the next transcription.
 */
#include "QuillboxCore/Speech/WhisperEngine.hpp"

#include <chrono>

#include "Support/Async/ResumeOn.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

fs::path WhisperEngine::documentsFolder() { return Paths::documents(); }

// modelDirectory_ reads the parameter that variant_ is moved from, so it must be declared before
// variant_ in the class: initialisation follows declaration order.
WhisperEngine::WhisperEngine(std::string id, std::string displayName, std::string variant, WhisperRuntime& runtime)
    : id_(std::move(id)),
      displayName_(runtime.displayName(displayName)),
      modelDirectory_(documentsFolder() / "huggingface" / "models" / whisperRepository() /
                      ("openai_whisper-" + variant)),
      variant_(std::move(variant)),
      runtime_(runtime) {}

std::string WhisperEngine::modelRevision() const { return whisperRepository() + "/openai_whisper-" + variant_; }

Task<void> WhisperEngine::prepare() { (void)co_await prepareMeasured(); }

Task<PrepareTimings> WhisperEngine::prepareMeasured() {
    co_await resumeOn(executor_);
    if (kit_) co_return PrepareTimings{0, 0, false};
    std::error_code error;
    // Checked before the download, which would otherwise hide whether the model was there already.
    // The error_code overload reports a failure without throwing, and a failed check counts as
    // absent.
    const bool present = fs::exists(modelDirectory_ / "AudioEncoder.mlmodelc", error);

    const auto downloadStart = std::chrono::steady_clock::now();
    (void)co_await runtime_.downloadVariant(variant_);
    const double downloadSeconds = secondsSince(downloadStart);

    const auto loadStart = std::chrono::steady_clock::now();
    WhisperPipelineConfiguration configuration;
    configuration.modelFolder = modelDirectory_;
    auto pipeline = co_await runtime_.makePipeline(configuration);
    const double loadSeconds = secondsSince(loadStart);
    // Set only once loading succeeded, so a preparation that throws leaves kit_ empty and the next
    // call tries again.
    kit_ = std::move(pipeline);
    // With the model already on disk, the time of the download call is reported as 0; a first
    // fetch of 12 s gives 12 and true.
    co_return PrepareTimings{present ? 0.0 : downloadSeconds, loadSeconds, !present};
}

Task<void> WhisperEngine::setVocabularyBias(std::optional<VocabularyBias> bias) {
    co_await resumeOn(executor_);
    if (bias && !bias->isEmpty())
        bias_ = std::move(bias);
    else
        bias_.reset();
}

std::optional<std::vector<int>> WhisperEngine::promptTokens(const WhisperTokenizer* tokenizer,
                                                            const std::optional<VocabularyBias>& bias) {
    if (!tokenizer || !bias || bias->isEmpty()) return std::nullopt;
    const int special = tokenizer->specialTokenBegin();
    std::vector<int> kept;
    // The leading space lets the first spelling be encoded like the others, which follow ", ".
    for (int token : tokenizer->encode(" " + bias->promptText()))
        if (token < special) kept.push_back(token);
    if (kept.empty()) return std::nullopt;
    // Cuts from the end, where the spellings of lowest priority are; the cut may fall inside a
    // spelling.
    if (kept.size() > maxPromptTokens) kept.resize(maxPromptTokens);
    return kept;
}

WhisperDecodingOptions WhisperEngine::decodingOptions(int sampleLength, std::optional<std::vector<int>> prompt) {
    WhisperDecodingOptions options;  // the defaults are this engine's values
    options.sampleLength = sampleLength;
    options.promptTokens = std::move(prompt);
    return options;
}

Task<Transcription> WhisperEngine::transcribe(std::vector<float> samples) {
    co_await resumeOn(executor_);
    if (!kit_) throw EngineError::notPrepared(id_);
    // This copy keeps the pipeline alive across the await even if kit_ changes.
    std::shared_ptr<WhisperPipeline> kit = kit_;
    auto options = decodingOptions(kit->maxTokenContext(), promptTokens(kit->tokenizer(), bias_));

    const auto start = std::chrono::steady_clock::now();
    const auto results = co_await kit->transcribe(std::move(samples), std::move(options));
    Transcription transcription;
    std::string joined;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += results[i].text;
        for (const auto& segment : results[i].segments) {
            // Such a segment adds no timed words, though its result's text is already in the
            // transcript.
            if (!segment.words) continue;
            for (const auto& word : *segment.words)
                transcription.words.push_back(WordTiming{std::string(text::trimSpacesAndTabs(word.word)),
                                                         static_cast<double>(word.start),
                                                         static_cast<double>(word.end), word.probability});
        }
    }
    transcription.text = std::string(text::trimWhiteSpace(joined));
    transcription.processingSeconds = secondsSince(start);
    transcription.engineID = id_;
    transcription.modelRevision = modelRevision();
    co_return transcription;
}

}  // namespace quillbox
