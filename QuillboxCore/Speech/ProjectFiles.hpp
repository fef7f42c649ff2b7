#pragma once

// The files a project's git repository tracks, for editor hints: the
// repository found above a folder, and git's own listing of its index, run
// as a child process with a byte and a path limit and cached per repository
// until the index file changes.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Support/Async/Task.hpp"

namespace quillbox {

struct ProjectFiles {
    ProjectFiles() = delete;

    static constexpr std::size_t maxPaths = 5000;     // most paths returned for one repository
    static constexpr std::size_t maxBytes = 1000000;  // output of git read before git is stopped
    static constexpr int searchLevels = 40;           // the starting folder and up to 39 above it
    static constexpr std::size_t cacheLimit = 8;      // most repositories whose listing is kept

    // The nearest folder at or above `containing` (a folder or a file) that
    // holds an entry named ".git", looking at most `searchLevels` folders.
    static std::optional<std::filesystem::path> repositoryRoot(const std::filesystem::path& containing);

    // The paths git tracks in the repository, relative to its root and as git
    // prints them, at most `maxPaths`; empty when they cannot be had (no git,
    // a failing git, cancellation). Never fails. A stop request of the
    // calling task stops git. The listing is reused while the repository's
    // index file keeps its modification time.
    static Task<std::vector<std::string>> trackedFiles(std::filesystem::path root);

    // Where git is looked for, in order (the first executable file wins); the
    // user's PATH is never searched.
    static const std::vector<std::filesystem::path>& gitLocations();
};

}  // namespace quillbox
