/*
 * Stands in for the model runtime and the tokenizer library on Linux, where neither exists.
 * Configurations and names can still be asked for, but loading a container or a tokenizer throws.
 */
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"

namespace quillbox {

std::optional<std::string> LinuxLanguageModelRuntime::unavailableReason(std::string_view modelId) const {
    return "Local language models need a language-model runtime, which this Linux build does not include; it "
           "cannot run " +
           std::string(modelId) + ".";
}

std::string LinuxLanguageModelRuntime::displayName(std::string_view modelName) const {
    return std::string(modelName) + " (unavailable on Linux)";
}

// Each id gets the same file patterns, no fixed revision and no extra stop tokens, as there is no
// registry to look in.
ModelConfiguration LinuxLanguageModelRuntime::configuration(std::string_view modelId) const {
    return ModelConfiguration{std::string(modelId), std::nullopt, {"*.safetensors", "*.json"}, {}};
}

Task<std::shared_ptr<ModelContainer>> LinuxLanguageModelRuntime::loadContainer(
    ModelConfiguration configuration, std::shared_ptr<ModelDownloader> downloader,
    std::shared_ptr<TokenizerLoader> tokenizerLoader, bool useLatest, FractionHandler progress) {
    (void)downloader;
    (void)tokenizerLoader;
    (void)useLatest;
    (void)progress;
    // Nothing is fetched for a model that cannot run here.
    throw LanguageModelRuntimeError::unavailable(*unavailableReason(configuration.id));
    // Never reached, but the co_return makes this function a coroutine, so the exception is
    // handled by the task's promise instead of leaving the call directly.
    co_return nullptr;
}

Task<std::shared_ptr<const LibraryTokenizer>> LinuxTokenizerLibrary::tokenizer(std::filesystem::path folder,
                                                                               bool strict) {
    (void)folder;
    (void)strict;
    // Thrown whatever the folder holds; strict makes no difference.
    throw TokenizerLibraryError::unavailable("No tokenizer library is available on Linux.");
    co_return nullptr;
}

}  // namespace quillbox
