#pragma once

// What the cleaners need of a model hub: repository ids, the on-disk cache of
// downloaded snapshots (the public hub's layout, so that models fetched by
// other tools are found), and the download of a repository's files at a
// revision. The cache is plain file-system work and lives here; the download
// is a backend's (CurlModelHubClient over libcurl).
//
// Cache layout under the root:
//   models--<owner>--<name>/refs/<reference>        the commit a named reference points to
//   models--<owner>--<name>/blobs/<digest>          the file contents, named by their digest
//   models--<owner>--<name>/snapshots/<commit>/<file>  relative links into blobs

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Async/Task.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// A failure of the hub or of a download. what() is the user-facing text.
class ModelHubError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// "owner/name": two parts of [A-Za-z0-9._-], neither starting with "-" or
// ".", and no ".." anywhere.
struct HubRepoId {
    std::string owner;
    std::string name;

    // None for any text that is not of that form.
    static std::optional<HubRepoId> parse(std::string_view text);
    // "owner/name".
    std::string text() const;
    // "models--owner--name", the repository's folder in the cache.
    std::string cacheFolderName() const;

    bool operator==(const HubRepoId&) const = default;
};

// Bytes done of a download, over all its files.
struct TransferProgress {
    std::int64_t completedBytes = 0;
    std::int64_t totalBytes = 0;

    // completed ÷ total; 1 when there is nothing to transfer.
    double fractionCompleted() const;

    bool operator==(const TransferProgress&) const = default;
};
using TransferProgressHandler = std::function<void(const TransferProgress&)>;

// The snapshot cache. Reading it never fails: whatever cannot be read counts
// as absent.
class HubCache {
public:
    explicit HubCache(std::filesystem::path root);

    // $HF_HUB_CACHE, else $HF_HOME/hub, else huggingface/hub in the user's
    // cache folder (Paths::cacheHome()).
    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }
    // The folder of the whole repository.
    std::filesystem::path repoFolder(const HubRepoId& repo) const;
    // The commit that the named reference (such as "main") points to; none
    // when the cache has no such reference or the name is not a safe file name.
    std::optional<std::string> resolveReference(const HubRepoId& repo, std::string_view reference) const;
    // The snapshot folder of the commit (present or not); none when the commit
    // is not a safe file name.
    std::optional<std::filesystem::path> snapshotFolder(const HubRepoId& repo, std::string_view commit) const;

private:
    std::filesystem::path root_;
};

// Whether a name is one plain file name: not empty, no "/" or "\\", not "."
// or "..", no NUL.
bool isPlainFileName(std::string_view name);

// A hub client. Tasks may run after the caller's values are gone: arguments
// are taken by value.
class ModelHubClient {
public:
    virtual ~ModelHubClient() = default;

    // The cache the client reads and downloads into.
    virtual const HubCache& cache() const = 0;

    // Downloads the files of the model repository at the revision (a commit or
    // a reference name) whose names match one of the patterns (shell
    // wildcards; none matches every file) into the cache, records the
    // reference, and returns the snapshot folder. At most
    // `maxConcurrentDownloads` files are fetched at once; `progress` may be
    // called from any thread. Files already complete in the cache are not
    // fetched again. A file is written under a temporary name and takes its
    // final name only once its size and digest (where the hub gives them)
    // are checked. Fails with ModelHubError; a cancelled task ends with
    // CancellationError.
    virtual Task<std::filesystem::path> downloadSnapshot(HubRepoId repo, std::string revision,
                                                         std::vector<std::string> patterns,
                                                         int maxConcurrentDownloads,
                                                         TransferProgressHandler progress) = 0;
};

}  // namespace quillbox
