#pragma once

// The bridge between the local-model cleaner and a model's files: the
// snapshot source the language-model runtime asks for folders (HubDownloader,
// which alone decides whether a snapshot on disk is complete), the tokenizer
// loader and the tokenizer adapter it asks for tokenizers, and the download
// progress lines.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/TokenizerLibrary.hpp"
#include "Platform/ModelHub/ModelHub.hpp"

namespace quillbox {

struct HubDownloader final : ModelDownloader {
    std::shared_ptr<ModelHubClient> client;
    bool offline = false;

    HubDownloader(std::shared_ptr<ModelHubClient> client, bool offline)
        : client(std::move(client)), offline(offline) {}

    // The snapshot folder: the complete local snapshot unless `useLatest` is
    // set while online; none while offline fails with CleanerError
    // unavailable (id + " is not downloaded"); otherwise the client downloads
    // it (at most 8 files at once), with progress lines on standard output.
    // A rejected id fails with CleanerError failed ("Invalid Hugging Face
    // repository id '<id>'"). The revision defaults to "main".
    Task<std::filesystem::path> download(std::string id, std::optional<std::string> revision,
                                         std::vector<std::string> patterns, bool useLatest,
                                         TransferProgressHandler progress) override;

    // Whether a complete snapshot of the repository at the revision (used as
    // given) is on disk; false for a rejected id.
    bool isDownloaded(std::string_view repo, std::string_view revision) const;
    // The folder of the complete snapshot; none when there is no such folder
    // or it is incomplete.
    std::optional<std::filesystem::path> localSnapshot(const HubRepoId& repo, std::string_view revision) const;

    // Whether the listed folder holds "config.json" and "tokenizer.json" with
    // content, and every weight file that "model.safetensors.index.json"
    // names (plain file names only), or without an index one ".safetensors"
    // file with content.
    static bool isComplete(const std::vector<std::string>& files, const std::filesystem::path& folder);
    // Whether the file, after following links, exists, is not a folder and
    // is not empty.
    static bool hasContent(const std::filesystem::path& file);
    // 40 characters of 0-9 and a-f.
    static bool isCommitHash(std::string_view revision);
};

// Writes "[download <label>] <n>%" at each new tenth of a download.
class ProgressLogger {
public:
    explicit ProgressLogger(std::string label) : label_(std::move(label)) {}

    // Writes the line of the fraction's tenth (below 0 counts as 0, 1 or more
    // or not a number as 10) unless that tenth or a later one was written.
    // Safe from any thread.
    void report(double fraction);

    const std::string& label() const { return label_; }

private:
    std::string label_;
    std::mutex mutex_;
    int lastDecile_ = -1;
};

// The runtime's tokenizer adapter over a tokenizer of the library: every
// call is passed through, except that a missing chat template becomes the
// runtime's own error.
struct TokenizerBridge final : Tokenizer {
    std::shared_ptr<const LibraryTokenizer> upstream;

    explicit TokenizerBridge(std::shared_ptr<const LibraryTokenizer> upstream) : upstream(std::move(upstream)) {}

    std::vector<int> encode(std::string_view text, bool addSpecialTokens) const override;
    std::string decode(const std::vector<int>& tokens, bool skipSpecialTokens) const override;
    std::optional<int> convertTokenToId(std::string_view token) const override;
    std::optional<std::string> convertIdToToken(int id) const override;
    std::optional<std::string> bosToken() const override;
    std::optional<std::string> eosToken() const override;
    std::optional<std::string> unknownToken() const override;
    std::vector<int> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                       const std::optional<std::vector<Json>>& tools,
                                       const std::optional<Json>& additionalContext) const override;
};

// The runtime's tokenizer loader: the library's tokenizer of the folder,
// built with strict checking, behind a TokenizerBridge.
struct FolderTokenizerLoader final : TokenizerLoader {
    std::shared_ptr<TokenizerLibrary> library;

    explicit FolderTokenizerLoader(std::shared_ptr<TokenizerLibrary> library) : library(std::move(library)) {}

    Task<std::shared_ptr<const Tokenizer>> load(std::filesystem::path folder) override;
};

}  // namespace quillbox
