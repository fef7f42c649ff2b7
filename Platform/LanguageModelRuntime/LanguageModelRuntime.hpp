#pragma once

// What the local-model cleaners need of a language-model runtime: the
// registry's configuration of a model, the snapshot folder and tokenizer it
// asks for (through a downloader and a tokenizer loader that the caller
// provides), a loaded model container that prepares chat input and streams
// generated text, and clearing the runtime's buffer cache.
//
// Every operation that does work is a task; failures are the runtime's own
// errors (LanguageModelRuntimeError, or whatever the downloader or tokenizer
// throws, unchanged), and a cancelled task ends with CancellationError.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/ModelHub/ModelHub.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Error.hpp"
#include "Support/Json/Json.hpp"

namespace quillbox {

// A failure of the runtime itself. what() is the user-facing text.
class LanguageModelRuntimeError : public QuillboxError {
public:
    enum class Kind { unavailable, missingChatTemplate, failed };

    // The runtime cannot run models here; the reason says why.
    static LanguageModelRuntimeError unavailable(std::string_view reason);
    // "The model has no chat template."
    static LanguageModelRuntimeError missingChatTemplate();
    static LanguageModelRuntimeError failed(std::string_view message);

    Kind kind() const { return kind_; }

private:
    LanguageModelRuntimeError(Kind kind, const std::string& message) : QuillboxError(message), kind_(kind) {}
    Kind kind_;
};

// How to find and run one model.
struct ModelConfiguration {
    // The repository id ("owner/name").
    std::string id;
    // The revision to take the files from; none: the hub's default.
    std::optional<std::string> revision;
    // The file-name patterns of the snapshot the runtime needs.
    std::vector<std::string> filePatterns;
    // Tokens that end generation besides the tokenizer's end-of-sequence token.
    std::vector<std::string> extraStopTokens;

    bool operator==(const ModelConfiguration&) const = default;
};

struct ChatMessage {
    enum class Role { system, user, assistant };
    Role role = Role::user;
    // Text only: the cleaners send no images, videos or audio.
    std::string content;

    bool operator==(const ChatMessage&) const = default;
};

// The tokenizer as the runtime uses it.
class Tokenizer {
public:
    virtual ~Tokenizer() = default;
    virtual std::vector<int> encode(std::string_view text, bool addSpecialTokens) const = 0;
    virtual std::string decode(const std::vector<int>& tokens, bool skipSpecialTokens) const = 0;
    virtual std::optional<int> convertTokenToId(std::string_view token) const = 0;
    virtual std::optional<std::string> convertIdToToken(int id) const = 0;
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    // The token ids of the messages laid out by the model's chat template,
    // with the template's extra variables; LanguageModelRuntimeError
    // missingChatTemplate when the model has none.
    virtual std::vector<int> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                               const std::optional<std::vector<Json>>& tools,
                                               const std::optional<Json>& additionalContext) const = 0;
};

// Where the runtime gets a model's snapshot folder from.
class ModelDownloader {
public:
    virtual ~ModelDownloader() = default;
    // The folder of the snapshot of repository `id` at the revision holding
    // the files that match the patterns. `useLatest` asks for a fresh look at
    // the hub instead of a local snapshot.
    virtual Task<std::filesystem::path> download(std::string id, std::optional<std::string> revision,
                                                 std::vector<std::string> patterns, bool useLatest,
                                                 TransferProgressHandler progress) = 0;
};

// Where the runtime gets a model's tokenizer from.
class TokenizerLoader {
public:
    virtual ~TokenizerLoader() = default;
    virtual Task<std::shared_ptr<const Tokenizer>> load(std::filesystem::path folder) = 0;
};

// The chat to prepare.
struct UserInput {
    std::vector<ChatMessage> chat;
    std::optional<std::vector<Json>> tools;
    // Extra variables of the chat template (such as "enable_thinking").
    std::optional<Json> additionalContext;

    bool operator==(const UserInput&) const = default;
};

// The prepared model input: the prompt's token ids.
struct LanguageModelInput {
    std::vector<int> tokens;

    bool operator==(const LanguageModelInput&) const = default;
};

struct GenerateParameters {
    std::int64_t maxTokens = 0;
    double temperature = 0.6;
    double topP = 1.0;
    int topK = 0;
    double minP = 0;
    std::optional<double> repetitionPenalty;
    int repetitionContextSize = 20;
    std::optional<double> presencePenalty;
    int presenceContextSize = 20;
    std::optional<double> frequencyPenalty;
    int frequencyContextSize = 20;
    // None: the key-value cache is not capped.
    std::optional<int> maxKVSize;
    // None: the key-value cache is not quantized.
    std::optional<int> kvBits;
    int kvGroupSize = 64;
    int quantizedKVStart = 0;

    bool operator==(const GenerateParameters&) const = default;
};

enum class GenerationStopReason { stop, length, cancelled };

// The generator's closing report.
struct GenerationInfo {
    std::int64_t promptTokenCount = 0;
    std::int64_t generationTokenCount = 0;
    double promptSeconds = 0;
    double generationSeconds = 0;
    GenerationStopReason stopReason = GenerationStopReason::stop;

    bool operator==(const GenerationInfo&) const = default;
};

// A piece of generated text.
struct GeneratedChunk {
    std::string text;
    bool operator==(const GeneratedChunk&) const = default;
};
// A tool call the model asked for (the cleaners ignore it).
struct GeneratedToolCall {
    std::string name;
    Json arguments;
    bool operator==(const GeneratedToolCall&) const = default;
};
using GenerationEvent = std::variant<GeneratedChunk, GenerationInfo, GeneratedToolCall>;

// The events of one generation, produced by a task of the runtime.
class GenerationStream {
public:
    virtual ~GenerationStream() = default;
    // The next event; none once the generation has ended.
    virtual Task<std::optional<GenerationEvent>> next() = 0;
    // Stops the generation task; later next() calls end the stream. Safe from
    // any thread, also after the end.
    virtual void cancel() = 0;
    // Waits for the generation task to end.
    virtual Task<> finished() = 0;
};

// A loaded model with its tokenizer.
class ModelContainer {
public:
    virtual ~ModelContainer() = default;
    virtual const ModelConfiguration& configuration() const = 0;
    virtual std::shared_ptr<const Tokenizer> tokenizer() const = 0;
    // Applies the chat template and tokenises (the default input processing).
    virtual Task<LanguageModelInput> prepare(UserInput input) = 0;
    // Starts generating from the input, without tools.
    virtual std::shared_ptr<GenerationStream> generate(LanguageModelInput input, GenerateParameters parameters) = 0;
};

using FractionHandler = std::function<void(double)>;

class LanguageModelRuntime {
public:
    virtual ~LanguageModelRuntime() = default;

    // The registry's configuration for a model id (its patterns and stop
    // tokens); an id the registry does not know gets the defaults.
    virtual ModelConfiguration configuration(std::string_view modelId) const = 0;

    // Why the runtime cannot run the model here; none when it can. Asked
    // before anything is downloaded for the model.
    virtual std::optional<std::string> unavailableReason(std::string_view modelId) const;
    // The name shown to the user for a model of this runtime: by default the
    // model's own name, as given.
    virtual std::string displayName(std::string_view modelName) const;

    // Resolves the configuration to a snapshot folder through the downloader
    // (with the configuration's id, revision and patterns); progress reports
    // are passed on as fractions. Every runtime resolves this way.
    virtual Task<std::filesystem::path> resolve(ModelConfiguration configuration,
                                                std::shared_ptr<ModelDownloader> downloader, bool useLatest,
                                                FractionHandler progress);

    // Resolves as above, then loads the model and its tokenizer (through the
    // loader) from the folder.
    virtual Task<std::shared_ptr<ModelContainer>> loadContainer(ModelConfiguration configuration,
                                                                std::shared_ptr<ModelDownloader> downloader,
                                                                std::shared_ptr<TokenizerLoader> tokenizerLoader,
                                                                bool useLatest, FractionHandler progress) = 0;

    // Frees the runtime's cached buffers.
    virtual void clearCache() = 0;
};

}  // namespace quillbox
