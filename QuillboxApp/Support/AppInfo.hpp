#pragma once

#include <optional>
#include <string>

namespace quillbox {

// What the application tells about itself.
struct AppInfo {
    AppInfo() = delete;

    // The version shown and written into the history: the display version
    // when there is one, else the short version string, else "dev".
    static std::string version(const std::optional<std::string>& displayVersion,
                               const std::optional<std::string>& shortVersion);
    // This build's version: the project version given to the build as its
    // short version string; a build has no separate display version.
    static std::string version();
};

}  // namespace quillbox
