#pragma once

#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/TokenizerLibrary.hpp"

namespace quillbox {

// Linux has no runtime for these models (they need MLX on Apple silicon).
// Every model is unavailable, and loading one fails at once with
// LanguageModelRuntimeError unavailable, before the downloader is asked for
// anything.
class LinuxLanguageModelRuntime final : public LanguageModelRuntime {
public:
    // The reason, for every model.
    std::optional<std::string> unavailableReason(std::string_view modelId) const override;
    // The model's name followed by " (unavailable on Linux)".
    std::string displayName(std::string_view modelName) const override;

    ModelConfiguration configuration(std::string_view modelId) const override;
    Task<std::shared_ptr<ModelContainer>> loadContainer(ModelConfiguration configuration,
                                                        std::shared_ptr<ModelDownloader> downloader,
                                                        std::shared_ptr<TokenizerLoader> tokenizerLoader,
                                                        bool useLatest, FractionHandler progress) override;
    // Nothing is cached.
    void clearCache() override {}
};

// No tokenizer library on Linux: every request fails with
// TokenizerLibraryError unavailable.
class LinuxTokenizerLibrary final : public TokenizerLibrary {
public:
    Task<std::shared_ptr<const LibraryTokenizer>> tokenizer(std::filesystem::path folder, bool strict) override;
};

}  // namespace quillbox
