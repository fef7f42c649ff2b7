#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/TokenizerLibrary.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox {

// A scripted language-model runtime for tests. Snapshot folders come from
// the downloader it is handed (so a real HubDownloader decides what is on
// disk), tokenizers from the tokenizer loader; loading and each generated
// event wait for the delay the script gives on the scheduler (a
// ManualScheduler makes them instant), checking for cancellation. Every
// call is recorded.
class FakeLanguageModelRuntime final : public LanguageModelRuntime {
public:
    using Duration = Clock::Duration;

    // One scripted generation: its events in order, each after its delay,
    // then optionally a failure instead of the end.
    struct Generation {
        struct Step {
            GenerationEvent event;
            Duration delay{};
        };
        std::vector<Step> steps;
        std::optional<std::string> error;

        // Text chunks, then the closing report with the stop reason and the
        // token count and seconds given.
        static Generation chunks(std::vector<std::string> texts, GenerationStopReason stopReason,
                                 std::int64_t tokens = 0, double seconds = 0, Duration delay = {});
    };

    struct Script {
        std::vector<std::string> filePatterns = {"*.safetensors", "*.json"};
        std::vector<std::string> extraStopTokens;
        Duration loadDelay{};
        std::optional<std::string> loadError;
        // Why no model runs here, as the Linux runtime says; none: they run.
        std::optional<std::string> unavailable;
        Duration prepareDelay{};
        // Taken in order; when none is left, defaultGeneration.
        std::deque<Generation> generations;
        Generation defaultGeneration;
    };

    struct Calls {
        int configurations = 0;
        int resolves = 0;
        int loads = 0;
        int clearCaches = 0;
        std::vector<bool> useLatestFlags;  // of resolves and loads, in order
        std::vector<std::filesystem::path> loadedFolders;
        std::vector<ModelConfiguration> loadedConfigurations;
        std::vector<UserInput> prepared;
        std::vector<GenerateParameters> generations;
        int cancelledGenerations = 0;
        int finishedGenerations = 0;
    };

    explicit FakeLanguageModelRuntime(Scheduler& scheduler);

    // Change the script before the calls it should affect.
    void setScript(Script script);
    void addGeneration(Generation generation);
    Calls calls() const;

    ModelConfiguration configuration(std::string_view modelId) const override;
    std::optional<std::string> unavailableReason(std::string_view modelId) const override;
    Task<std::filesystem::path> resolve(ModelConfiguration configuration, std::shared_ptr<ModelDownloader> downloader,
                                        bool useLatest, FractionHandler progress) override;
    Task<std::shared_ptr<ModelContainer>> loadContainer(ModelConfiguration configuration,
                                                        std::shared_ptr<ModelDownloader> downloader,
                                                        std::shared_ptr<TokenizerLoader> tokenizerLoader,
                                                        bool useLatest, FractionHandler progress) override;
    void clearCache() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A tokenizer library whose tokenizers split text at white space, one token
// per piece (or per the script's encoder), with "<s>", "</s>" and "<unk>"
// as special tokens.
class FakeTokenizerLibrary final : public TokenizerLibrary {
public:
    struct Script {
        bool hasChatTemplate = true;
        // When set, replaces the white-space split.
        std::function<std::vector<int>(std::string_view)> encoder;
        std::optional<std::string> error;
    };

    FakeTokenizerLibrary() = default;
    explicit FakeTokenizerLibrary(Script script) : script_(std::move(script)) {}

    Task<std::shared_ptr<const LibraryTokenizer>> tokenizer(std::filesystem::path folder, bool strict) override;

    // The folders and strict flags asked for, in order.
    std::vector<std::pair<std::filesystem::path, bool>> requests() const;

private:
    Script script_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::filesystem::path, bool>> requests_;
};

}  // namespace quillbox
