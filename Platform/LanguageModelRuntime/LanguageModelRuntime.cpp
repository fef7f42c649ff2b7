/*
 * Builds the runtime's and the tokenizer library's errors and supplies the default behaviour of a
 * language-model runtime. By default a model counts as runnable, so a runtime that cannot run one
 * must override unavailableReason. The shared resolve step hands the configuration to the
 * downloader and waits for the snapshot folder.
 */
#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"

#include "Platform/LanguageModelRuntime/TokenizerLibrary.hpp"

namespace quillbox {

LanguageModelRuntimeError LanguageModelRuntimeError::unavailable(std::string_view reason) {
    return {Kind::unavailable, std::string(reason)};
}

LanguageModelRuntimeError LanguageModelRuntimeError::missingChatTemplate() {
    return {Kind::missingChatTemplate, "The model has no chat template."};
}

LanguageModelRuntimeError LanguageModelRuntimeError::failed(std::string_view message) {
    return {Kind::failed, std::string(message)};
}

std::optional<std::string> LanguageModelRuntime::unavailableReason(std::string_view) const { return std::nullopt; }

std::string LanguageModelRuntime::displayName(std::string_view modelName) const { return std::string(modelName); }

// The parameters are taken by value because the coroutine may outlive the caller's arguments while
// the download runs.
Task<std::filesystem::path> LanguageModelRuntime::resolve(ModelConfiguration configuration,
                                                          std::shared_ptr<ModelDownloader> downloader, bool useLatest,
                                                          FractionHandler progress) {
    // Calling an empty std::function throws std::bad_function_call, so a caller that wants no
    // progress may pass an empty handler.
    TransferProgressHandler reports = [progress = std::move(progress)](const TransferProgress& report) {
        if (progress) progress(report.fractionCompleted());
    };
    auto folder = downloader->download(configuration.id, configuration.revision, configuration.filePatterns,
                                       useLatest, std::move(reports));
    // An exception from the download passes through here unchanged.
    co_return co_await std::move(folder);
}

TokenizerLibraryError TokenizerLibraryError::unavailable(std::string_view reason) {
    return {Kind::unavailable, std::string(reason)};
}

TokenizerLibraryError TokenizerLibraryError::missingChatTemplate() {
    return {Kind::missingChatTemplate, "This tokenizer has no chat template."};
}

TokenizerLibraryError TokenizerLibraryError::invalidFiles(std::string_view message) {
    return {Kind::invalidFiles, std::string(message)};
}

}  // namespace quillbox
