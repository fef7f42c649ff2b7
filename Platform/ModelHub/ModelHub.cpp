/*
 * Turns repository ids, references and commits into paths of the hub cache, and refuses names that
 * could lead outside it. One character check serves ids, references and commits alike. A lookup
 * goes from a reference to its commit with resolveReference, then from the commit to a folder with
 * snapshotFolder; neither touches the network.
 */
#include "Platform/ModelHub/ModelHub.hpp"

#include <cstdlib>
#include <system_error>

#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace {

// Dots are allowed inside a part, so "model-1.5" passes while ".git", "-x" and "a..b" do not.
bool isRepoPart(std::string_view part) {
    if (part.empty()) return false;
    if (part.front() == '-' || part.front() == '.') return false;
    if (part.find("..") != std::string_view::npos) return false;
    for (char c : part) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A reference or commit used as one file name of the cache: the characters
// of repository parts, not starting with ".".
bool isCacheName(std::string_view name) { return isRepoPart(name); }

}  // namespace

std::optional<HubRepoId> HubRepoId::parse(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view owner = text.substr(0, slash);
    // Split at the first "/", so "a/b/c" leaves "b/c" as the name, which fails on its "/".
    const std::string_view name = text.substr(slash + 1);
    if (!isRepoPart(owner) || !isRepoPart(name)) return std::nullopt;
    return HubRepoId{std::string(owner), std::string(name)};
}

std::string HubRepoId::text() const { return owner + "/" + name; }

std::string HubRepoId::cacheFolderName() const { return "models--" + owner + "--" + name; }

double TransferProgress::fractionCompleted() const {
    // Avoids a division by zero; a download whose sizes are all unknown also reads as 1.
    if (totalBytes <= 0) return 1.0;
    return static_cast<double>(completedBytes) / static_cast<double>(totalBytes);
}

// Looser than isRepoPart: spaces, leading dots and non-ASCII bytes pass, as repository files may
// have them.
bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

HubCache::HubCache(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path HubCache::defaultRoot() {
    // A variable that is set but empty counts as unset and the next choice is tried.
    if (const char* cache = std::getenv("HF_HUB_CACHE"); cache && *cache) return cache;
    if (const char* home = std::getenv("HF_HOME"); home && *home) return std::filesystem::path(home) / "hub";
    return Paths::cacheHome() / "huggingface" / "hub";
}

std::filesystem::path HubCache::repoFolder(const HubRepoId& repo) const { return root_ / repo.cacheFolderName(); }

std::optional<std::string> HubCache::resolveReference(const HubRepoId& repo, std::string_view reference) const {
    if (!isCacheName(reference)) return std::nullopt;
    std::string commit;
    try {
        // A reference holds one commit hash; 4 KiB is far above it.
        commit = readUserFile(repoFolder(repo) / "refs" / std::string(reference), 4096);
    } catch (const UserFileError&) {
        return std::nullopt;
    }
    while (!commit.empty() && (commit.back() == '\n' || commit.back() == '\r' || commit.back() == ' ')) commit.pop_back();
    // The file's content is checked like the name was, since callers use the commit as a folder
    // name. An empty file gives none.
    if (!isCacheName(commit)) return std::nullopt;
    return commit;
}

// Builds the path without looking at the disk, so callers must check that the folder exists.
std::optional<std::filesystem::path> HubCache::snapshotFolder(const HubRepoId& repo, std::string_view commit) const {
    if (!isCacheName(commit)) return std::nullopt;
    return repoFolder(repo) / "snapshots" / std::string(commit);
}

}  // namespace quillbox
