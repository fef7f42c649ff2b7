/*
 * Finds or fetches a model's snapshot folder and supplies the tokenizer built from such a folder.
 * A request is parsed, answered from the local cache when a complete snapshot may be used, and
 * otherwise passed to the hub client with progress lines attached. The same completeness check
 * serves isDownloaded and download, so both agree on what counts as present. The tokenizer side
 * wraps the library's object in an adapter that translates one error into the runtime's own.
 */
#include "QuillboxCore/Cleanup/ModelDownload.hpp"

#include <cmath>
#include <cstdio>
#include <set>
#include <system_error>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

constexpr int maxConcurrentDownloads = 8;

}  // namespace

Task<fs::path> HubDownloader::download(std::string id, std::optional<std::string> revision,
                                       std::vector<std::string> patterns, bool useLatest,
                                       TransferProgressHandler progress) {
    const std::optional<HubRepoId> repo = HubRepoId::parse(id);
    if (!repo) throw CleanerError::failed("Invalid Hugging Face repository id '" + id + "'");
    const std::string resolved = revision.value_or("main");
    // Offline looks at the disk even when useLatest is set, since there is nothing newer to ask
    // for. Online with useLatest skips the disk and goes to the client.
    if (!useLatest || offline) {
        if (std::optional<fs::path> folder = localSnapshot(*repo, resolved)) co_return *folder;
    }
    if (offline) throw CleanerError::unavailable(id + " is not downloaded");
    auto logger = std::make_shared<ProgressLogger>(id);
    // The handler holds the logger by shared pointer, so copies of the handler share one record of
    // the last tenth written and no line is repeated.
    TransferProgressHandler reports = [logger, progress = std::move(progress)](const TransferProgress& report) {
        logger->report(report.fractionCompleted());
        // The caller's handler is optional, and calling an empty std::function would throw.
        if (progress) progress(report);
    };
    auto fetch = client->downloadSnapshot(*repo, resolved, std::move(patterns), maxConcurrentDownloads,
                                          std::move(reports));
    co_return co_await std::move(fetch);
}

bool HubDownloader::isDownloaded(std::string_view repo, std::string_view revision) const {
    const std::optional<HubRepoId> parsed = HubRepoId::parse(repo);
    if (!parsed) return false;
    return localSnapshot(*parsed, revision).has_value();
}

std::optional<fs::path> HubDownloader::localSnapshot(const HubRepoId& repo, std::string_view revision) const {
    const HubCache& cache = client->cache();
    std::optional<std::string> commit;
    // A full hash names the snapshot folder directly; any other revision, such as "main", is a
    // reference that the cache must first resolve to a commit.
    if (isCommitHash(revision)) {
        commit = std::string(revision);
    } else {
        commit = cache.resolveReference(repo, revision);
    }
    if (!commit) return std::nullopt;
    const std::optional<fs::path> folder = cache.snapshotFolder(repo, *commit);
    if (!folder) return std::nullopt;
    std::vector<std::string> files;
    std::error_code error;
    // The error_code forms keep the listing from throwing: a folder that cannot be opened gives
    // the end iterator at once, and a failed step ends the loop with error set.
    for (fs::directory_iterator entry(*folder, error), end; !error && entry != end; entry.increment(error)) {
        files.push_back(entry->path().filename().string());
    }
    // A listing that broke off may have missed the index file, and a sharded model would then pass
    // on a single weight file. With the list emptied, isComplete finds no weights and answers
    // false.
    if (error) files.clear();
    if (!isComplete(files, *folder)) return std::nullopt;
    return folder;
}

bool HubDownloader::isComplete(const std::vector<std::string>& files, const fs::path& folder) {
    if (!hasContent(folder / "config.json") || !hasContent(folder / "tokenizer.json")) return false;
    bool hasIndex = false;
    // The index is looked for in the given listing, while the contents are checked on disk, so
    // files must be the listing of this same folder.
    for (const std::string& file : files) hasIndex = hasIndex || file == "model.safetensors.index.json";
    if (hasIndex) {
        Json index;
        // An index that cannot be read or parsed makes the snapshot incomplete rather than failing
        // the caller.
        try {
            // A shard index names a few thousand tensors in well under 16 MiB.
            index = parseJson(readUserFile(folder / "model.safetensors.index.json", 16 * 1024 * 1024),
                              maxUserJsonDepth);
        } catch (const std::exception&) {
            return false;
        }
        if (!index.is_object() || index.empty()) return false;
        const auto weightMap = index.find("weight_map");
        if (weightMap == index.end() || !weightMap->is_object() || weightMap->empty()) return false;
        // Many tensors share a file, and the set makes each file be checked once: three tensors
        // spread over two shards lead to two checks.
        std::set<std::string> weightFiles;
        for (const auto& [tensor, file] : weightMap->items()) {
            if (!file.is_string()) return false;
            weightFiles.insert(file.get<std::string>());
        }
        for (const std::string& file : weightFiles) {
            // Only a plain name inside the snapshot folder counts as a weight file.
            if (!isPlainFileName(file) || !hasContent(folder / file)) return false;
        }
        return true;
    }
    // Without an index there is no list of expected files, so the first weight file with content
    // settles it.
    for (const std::string& file : files) {
        if (file.ends_with(".safetensors") && isPlainFileName(file) && hasContent(folder / file)) return true;
    }
    return false;
}

bool HubDownloader::hasContent(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // A link whose target is missing ends here as not existing, so a snapshot entry without its
    // data counts as absent.
    if (error || !fs::exists(status) || fs::is_directory(status)) return false;
    const std::uintmax_t size = fs::file_size(file, error);
    // The error is tested first because file_size returns the largest possible value on failure,
    // which would pass the size test.
    return !error && size > 0;
}

bool HubDownloader::isCommitHash(std::string_view revision) {
    if (revision.size() != 40) return false;
    for (char c : revision) {
        // Capital A to F do not count, so a hash written in capitals is treated as a reference
        // name.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void ProgressLogger::report(double fraction) {
    int decile = 10;
    // Not-a-number is caught first: it fails both comparisons and would reach the cast to int,
    // which is undefined for it.
    if (std::isnan(fraction) || fraction >= 1.0) {
        decile = 10;
    } else if (fraction < 0) {
        decile = 0;
    } else {
        // Truncates to the tenth reached: 0.57 gives 5 and prints "50%", and a later 0.59 prints
        // nothing. A jump from 0.18 to 0.42 prints "40%" without the tenths between.
        decile = static_cast<int>(fraction * 10);
    }
    {
        std::lock_guard lock(mutex_);
        // lastDecile_ starts at -1, so even a report of 0 writes a line. Comparing and storing
        // under one lock lets only one of several threads write a given tenth.
        if (lastDecile_ >= decile) return;
        lastDecile_ = decile;
    }
    const std::string line = "[download " + label_ + "] " + std::to_string(decile * 10) + "%\n";
    std::fputs(line.c_str(), stdout);
    // Flushed for each line, because standard output is often buffered when it is not a terminal
    // and the progress would show up late.
    std::fflush(stdout);
}

std::vector<int> TokenizerBridge::encode(std::string_view text, bool addSpecialTokens) const {
    return upstream->encode(text, addSpecialTokens);
}

std::string TokenizerBridge::decode(const std::vector<int>& tokens, bool skipSpecialTokens) const {
    return upstream->decode(tokens, skipSpecialTokens);
}

std::optional<int> TokenizerBridge::convertTokenToId(std::string_view token) const {
    return upstream->convertTokenToId(token);
}

std::optional<std::string> TokenizerBridge::convertIdToToken(int id) const { return upstream->convertIdToToken(id); }

std::optional<std::string> TokenizerBridge::bosToken() const { return upstream->bosToken(); }

std::optional<std::string> TokenizerBridge::eosToken() const { return upstream->eosToken(); }

std::optional<std::string> TokenizerBridge::unknownToken() const { return upstream->unknownToken(); }

std::vector<int> TokenizerBridge::applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                    const std::optional<std::vector<Json>>& tools,
                                                    const std::optional<Json>& additionalContext) const {
    try {
        return upstream->applyChatTemplate(messages, tools, additionalContext);
    } catch (const TokenizerLibraryError& error) {
        // Only this kind is translated; the bare throw below passes other library errors on with
        // their original type.
        if (error.kind() == TokenizerLibraryError::Kind::missingChatTemplate) {
            throw LanguageModelRuntimeError::missingChatTemplate();
        }
        throw;
    }
}

Task<std::shared_ptr<const Tokenizer>> FolderTokenizerLoader::load(fs::path folder) {
    auto build = library->tokenizer(std::move(folder), true);
    std::shared_ptr<const LibraryTokenizer> upstream = co_await std::move(build);
    // The bridge shares ownership of the library's tokenizer, so it stays valid for as long as
    // someone holds the bridge.
    co_return std::make_shared<TokenizerBridge>(std::move(upstream));
}

}  // namespace quillbox
