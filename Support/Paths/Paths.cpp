#include "Support/Paths/Paths.hpp"

#include "Support/Files/Files.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

namespace quillbox {

namespace fs = std::filesystem;

namespace {

std::mutex overridesMutex;
std::array<std::optional<fs::path>, 4> overrides;

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // The XDG rules ignore relative paths.
    if (value && *value == '/') return fs::path(value);
    return std::nullopt;
}

// "<name> <folder> cannot be used: <why>."
PathsError unusable(const std::string& name, const fs::path& folder, const std::string& why) {
    return PathsError(name + " " + folder.string() + " cannot be used: " + why + ".");
}

// The runtime folder of a user without XDG_RUNTIME_DIR: in the temporary
// directory, which everyone may write, so it is made private, and a name that
// someone else made first (a link, a file, another user's folder) is refused.
// The temporary directory is sticky, so once the folder is ours nobody else
// can replace it.
fs::path privateRuntimeFolder() {
    fs::path folder;
    try {
        folder = fs::temp_directory_path() / ("quillbox-runtime-" + std::to_string(::getuid()));
    } catch (const fs::filesystem_error& error) {
        throw PathsError(std::string("The temporary directory for the runtime folder cannot be used: ") +
                         error.code().message());
    }
    auto refuse = [&](const std::string& why) { return unusable("The runtime folder", folder, why); };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw refuse(std::strerror(errno));
    if (const auto why = notOwnFolderReason(folder)) throw refuse(*why);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) throw refuse(std::strerror(errno));
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw refuse(std::string("its mode cannot be set to 0700: ") + std::strerror(errno));
    return folder;
}

// The folder, made private when it is missing (with the folders above it),
// once it is known to be a folder of the user's own; `name` says which it is
// in the error.
void requireOwnFolder(const fs::path& folder, const std::string& name) {
    auto refuse = [&](const std::string& why) { return unusable(name, folder, why); };
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT) throw refuse(std::strerror(errno));
        try {
            createPrivateDirectories(folder);
        } catch (const fs::filesystem_error& error) {
            throw refuse(error.path1() == folder ? error.code().message()
                                                 : error.path1().string() + ": " + error.code().message());
        }
    }
    if (const auto why = notOwnFolderReason(folder)) throw refuse(*why);
}

// The value of `key` in a user-dirs.dirs file (lines of KEY="value", the
// value possibly starting with "$HOME"); none when no line sets it to an
// absolute folder.
std::optional<fs::path> userDirectory(const fs::path& file, std::string_view key) {
    std::string contents;
    try {
        // A dozen short lines; 64 KiB is far above any real file.
        contents = readUserFile(file, 64 * 1024);
    } catch (const UserFileError&) {
        return std::nullopt;
    }
    std::istringstream in(contents);
    std::string line;
    std::optional<fs::path> found;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(start + prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) value = Paths::home().string() + value.substr(5);
        if (!value.empty() && value.front() == '/') found = fs::path(value);
    }
    return found;
}

}  // namespace

fs::path Paths::base(Base which) {
    {
        std::lock_guard lock(overridesMutex);
        if (auto& folder = overrides[static_cast<std::size_t>(which)]) return *folder;
    }
    switch (which) {
    case Base::data:
        return absoluteFromEnvironment("XDG_DATA_HOME").value_or(Paths::home() / ".local" / "share");
    case Base::config:
        return absoluteFromEnvironment("XDG_CONFIG_HOME").value_or(Paths::home() / ".config");
    case Base::cache:
        return absoluteFromEnvironment("XDG_CACHE_HOME").value_or(Paths::home() / ".cache");
    case Base::runtime:
        if (std::optional<fs::path> folder = absoluteFromEnvironment("XDG_RUNTIME_DIR")) return *folder;
        return privateRuntimeFolder();
    }
    return {};
}

fs::path Paths::home() {
    const char* variable = std::getenv("HOME");
    return home(variable ? std::string_view(variable) : std::string_view());
}

fs::path Paths::home(std::string_view homeVariable) {
    // A relative HOME would put the user's files under whatever folder the
    // program happened to start in.
    if (homeVariable.starts_with('/')) return fs::path(homeVariable);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

fs::path Paths::documents() {
    if (auto folder = absoluteFromEnvironment("XDG_DOCUMENTS_DIR")) return *folder;
    if (auto folder = userDirectory(configHome() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR")) return *folder;
    return home() / "Documents";
}

fs::path Paths::application(Base which) {
    return base(which) / (which == Base::runtime ? "quillbox" : "Quillbox");
}

fs::path Paths::ownApplicationRuntimeFolder() {
    const fs::path base = Paths::base(Base::runtime);
    requireOwnFolder(base, "The runtime folder");
    const fs::path folder = application(Base::runtime);
    requireOwnFolder(folder, "The application's runtime folder");
    return folder;
}

void Paths::setOverride(Base which, std::optional<fs::path> folder) {
    std::lock_guard lock(overridesMutex);
    overrides[static_cast<std::size_t>(which)] = std::move(folder);
}

void Paths::clearOverrides() {
    std::lock_guard lock(overridesMutex);
    overrides.fill(std::nullopt);
}

}  // namespace quillbox
