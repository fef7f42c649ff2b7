/*
 * Takes the first version text that is present, so a present but empty one still wins, and feeds
 * the build's QB_SHORT_VERSION macro in as the second choice.
 */
#include "QuillboxApp/Support/AppInfo.hpp"

namespace quillbox {

std::string AppInfo::version(const std::optional<std::string>& displayVersion,
                             const std::optional<std::string>& shortVersion) {
    if (displayVersion) return *displayVersion;
    if (shortVersion) return *shortVersion;
    return "dev";
}

std::string AppInfo::version() {
#ifdef QB_SHORT_VERSION
    return version(std::nullopt, std::string(QB_SHORT_VERSION));
#else
    return version(std::nullopt, std::nullopt);
#endif
}

}  // namespace quillbox
