/*
 * Resolves the four base folders: an override wins, then the XDG variable, then a default under
 * the home folder or, for the runtime folder, under the temporary folder. Nothing is cached, so a
 * changed override or variable shows at the next call. The folders are only named here, not
 * created.
 */
#include "QuillboxCore/Support/Paths/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

namespace quillbox {

namespace fs = std::filesystem;

namespace {

std::mutex overridesMutex;
// Indexed by the numeric value of Paths::Base, so a fifth base would need a larger array.
std::array<std::optional<fs::path>, 4> overrides;

fs::path homeFolder() {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // The XDG rules ignore relative paths.
    if (value && *value == '/') return fs::path(value);
    return std::nullopt;
}

}  // namespace

fs::path Paths::base(Base which) {
    {
        // The lock covers only the override, which is copied out before the lock is released.
        std::lock_guard lock(overridesMutex);
        if (auto& folder = overrides[static_cast<std::size_t>(which)]) return *folder;
    }
    switch (which) {
    case Base::data:
        return absoluteFromEnvironment("XDG_DATA_HOME").value_or(homeFolder() / ".local" / "share");
    case Base::config:
        return absoluteFromEnvironment("XDG_CONFIG_HOME").value_or(homeFolder() / ".config");
    case Base::cache:
        return absoluteFromEnvironment("XDG_CACHE_HOME").value_or(homeFolder() / ".cache");
    case Base::runtime:
        // The user id keeps users of one temporary folder apart: id 1000 gets
        // "quillbox-runtime-1000".
        return absoluteFromEnvironment("XDG_RUNTIME_DIR")
            .value_or(fs::temp_directory_path() / ("quillbox-runtime-" + std::to_string(::getuid())));
    }
    return {};
}

fs::path Paths::application(Base which) {
    return base(which) / (which == Base::runtime ? "quillbox" : "Quillbox");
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
