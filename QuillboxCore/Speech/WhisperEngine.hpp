#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SpeechRuntime/WhisperRuntime.hpp"
#include "QuillboxCore/Speech/SpeechEngine.hpp"
#include "Support/Async/SerialExecutor.hpp"

namespace quillbox {

// An OpenAI Whisper model run through the Whisper runtime. Vocabulary bias
// reaches it as a decoder prompt. No preview, no progress reports, no
// voice-activity check and no inference gate: two transcriptions started
// together both reach the runtime. An actor.
class WhisperEngine final : public MeasuredTranscriber, public VocabularyBiasing {
public:
    // The longest decoder prompt built from a bias, in tokens.
    static constexpr std::size_t maxPromptTokens = 96;

    // modelDirectory = <Documents>/huggingface/models/<runtime repository>/
    // openai_whisper-<variant>; the display name is the one the runtime gives
    // the model's name. The runtime must outlive the engine.
    WhisperEngine(std::string id, std::string displayName, std::string variant, WhisperRuntime& runtime);

    // The user's Documents folder (Paths::documents()).
    static std::filesystem::path documentsFolder();

    const std::string& id() const override { return id_; }
    const std::string& displayName() const override { return displayName_; }
    const std::filesystem::path& modelDirectory() const override { return modelDirectory_; }
    const std::string& variant() const { return variant_; }
    // The runtime's repository, "/openai_whisper-" and the variant.
    std::string modelRevision() const;

    Task<void> prepare() override;
    Task<PrepareTimings> prepareMeasured() override;
    Task<Transcription> transcribe(std::vector<float> samples) override;
    using VocabularyBiasing::setVocabularyBias;
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias) override;

    // The prompt tokens for a bias with a tokenizer (none when nothing is left).
    static std::optional<std::vector<int>> promptTokens(const WhisperTokenizer* tokenizer,
                                                        const std::optional<VocabularyBias>& bias);
    // The decoding options of every transcription.
    static WhisperDecodingOptions decodingOptions(int sampleLength, std::optional<std::vector<int>> prompt);

private:
    std::string id_;
    std::string displayName_;
    std::filesystem::path modelDirectory_;
    std::string variant_;
    WhisperRuntime& runtime_;
    std::shared_ptr<WhisperPipeline> kit_;
    std::optional<VocabularyBias> bias_;
    SerialExecutor executor_;
};

}  // namespace quillbox
