// Listing the files a git repository tracks, with a per-repository cache.

#include "QuillboxCore/Speech/ProjectFiles.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Processes/Process.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// The absolute, lexically normal form of a path, without a trailing separator.
fs::path standardized(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    fs::path normal = absolute.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

using Stamp = fs::file_time_type;

// The modification time of the repository's index file. A ".git" file that
// reads "gitdir: <path>" (a linked worktree, a submodule) names the git
// folder, relative to the root unless absolute.
std::optional<Stamp> indexStamp(const fs::path& root) {
    fs::path gitFolder = root / ".git";
    std::error_code error;
    if (fs::is_regular_file(gitFolder, error)) {
        try {
            // The file holds one short line; 64 KiB is far above any real one.
            const std::string contents = readUserFile(gitFolder, 64 * 1024);
            constexpr std::string_view prefix = "gitdir:";
            if (text::isValidUtf8(contents) && std::string_view(contents).starts_with(prefix)) {
                const std::string_view named = text::trimWhiteSpace(std::string_view(contents).substr(prefix.size()));
                const fs::path target{std::string(named)};
                gitFolder = target.is_absolute() ? target : root / target;
            }
        } catch (const std::exception&) {
            // Unreadable: keep root/.git, whose index then has no stamp.
        }
    }
    const Stamp stamp = fs::last_write_time(gitFolder / "index", error);
    if (error) return std::nullopt;
    return stamp;
}

// The listings of the last repositories, oldest-stored first.
class Cache {
public:
    static Cache& shared() {
        static Cache cache;
        return cache;
    }

    std::optional<std::vector<std::string>> lookUp(const std::string& key, const std::optional<Stamp>& stamp) {
        if (!stamp) return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end() || found->second.stamp != stamp) return std::nullopt;
        return found->second.paths;
    }

    void store(const std::string& key, const std::optional<Stamp>& stamp, std::vector<std::string> paths) {
        std::lock_guard lock(mutex_);
        const auto [entry, added] = entries_.insert_or_assign(key, Entry{stamp, std::move(paths)});
        (void)entry;
        if (added) order_.push_back(key);
        while (order_.size() > ProjectFiles::cacheLimit) {
            entries_.erase(order_.front());
            order_.erase(order_.begin());
        }
    }

private:
    struct Entry {
        std::optional<Stamp> stamp;  // none: stored, but never a hit
        std::vector<std::string> paths;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::vector<std::string> order_;
};

std::vector<std::string> splitPaths(const std::string& output, bool truncated) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\0', start);
        if (end == std::string::npos) end = output.size();
        if (end > start) paths.push_back(text::repairUtf8(std::string_view(output).substr(start, end - start)));
        start = end + 1;
    }
    // The output was cut off: its last path may be incomplete.
    if (truncated && !paths.empty()) paths.pop_back();
    if (paths.size() > ProjectFiles::maxPaths) paths.resize(ProjectFiles::maxPaths);
    return paths;
}

// Runs git's listing once; none when git is missing, fails or is stopped.
Task<std::optional<std::vector<std::string>>> runGit(fs::path root) {
    const std::optional<fs::path> git = firstExecutableFile(ProjectFiles::gitLocations());
    if (!git) co_return std::nullopt;

    ProcessRequest request;
    request.executable = *git;
    // A repository's own configuration must not make git run a program.
    request.arguments = {"-c", "core.fsmonitor=false", "-C", root.string(), "ls-files", "-z"};
    request.environment = {{"GIT_OPTIONAL_LOCKS", "0"}, {"PATH", "/usr/bin:/bin"}};
    request.outputLimit = ProjectFiles::maxBytes;
    request.captureStandardError = false;
    request.stopSignal = SIGTERM;
    request.stopGrace = std::chrono::milliseconds(200);

    ProcessResult result;
    try {
        Task<ProcessResult> running = runProcessAsync(std::move(request));
        result = co_await std::move(running);
    } catch (const std::exception&) {
        co_return std::nullopt;  // could not start, or stopped by cancellation
    }
    if (!result.outputTruncated && !result.succeeded()) co_return std::nullopt;
    co_return splitPaths(result.standardOutput, result.outputTruncated);
}

}  // namespace

const std::vector<fs::path>& ProjectFiles::gitLocations() {
    static const std::vector<fs::path> locations = {
        "/usr/bin/git",  // Debian's
        "/opt/homebrew/bin/git",
        "/usr/local/bin/git",
        "/Library/Developer/CommandLineTools/usr/bin/git",
        "/Applications/Xcode.app/Contents/Developer/usr/bin/git",
    };
    return locations;
}

std::optional<fs::path> ProjectFiles::repositoryRoot(const fs::path& containing) {
    fs::path current = standardized(containing);
    for (int level = 0; level < searchLevels; ++level) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(current / ".git", error))) return current;
        fs::path parent = current.parent_path();
        if (parent == current) break;
        current = std::move(parent);
    }
    return std::nullopt;
}

Task<std::vector<std::string>> ProjectFiles::trackedFiles(fs::path root) {
    const fs::path standardRoot = standardized(root);
    const std::string key = standardRoot.string();
    const std::optional<Stamp> stamp = indexStamp(standardRoot);
    if (std::optional<std::vector<std::string>> cached = Cache::shared().lookUp(key, stamp)) co_return std::move(*cached);

    Task<std::optional<std::vector<std::string>>> listing = runGit(standardRoot);
    std::optional<std::vector<std::string>> paths = co_await std::move(listing);
    if (!paths) co_return std::vector<std::string>{};
    Cache::shared().store(key, stamp, *paths);
    co_return std::move(*paths);
}

}  // namespace quillbox
