#pragma once

// The installed applications from the XDG desktop entries: the entries of
// "applications" below $XDG_DATA_HOME and each $XDG_DATA_DIRS folder, and
// their icons from the icon themes ("icons" below the same folders, the
// given themes first, then those they inherit, then "hicolor") or the
// "pixmaps" folders. Any thread.

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Workspace/ApplicationEntries.hpp"
#include "Platform/Workspace/DesktopEntries.hpp"

namespace quillbox {

class XdgApplicationEntries final : public ApplicationEntries {
public:
    // The data folders, most important first: $XDG_DATA_HOME, then each
    // absolute folder of $XDG_DATA_DIRS (default "/usr/local/share:/usr/share").
    static std::vector<std::filesystem::path> dataFolders();

    // The first folder is the user's; the others are the system's. An icon
    // is looked for near `iconSize` pixels.
    explicit XdgApplicationEntries(std::vector<std::string> iconThemes = {},
                                   std::function<std::vector<std::filesystem::path>()> folders = dataFolders,
                                   int iconSize = 48);

    // A picked file of at most this many bytes.
    static constexpr std::size_t maxPickedBytes = 64 * 1024;

    std::optional<PickedApplication> readPicked(const std::filesystem::path& file) override;
    bool hasApplication(const std::string& bundleID) override;
    // Looked up once for each identifier.
    std::optional<std::filesystem::path> iconFile(const std::string& bundleID) override;
    // The first system applications folder that exists, else "/usr/share/applications".
    std::filesystem::path systemApplicationsFolder() override;

    // The file of an entry's Icon value: an absolute path to a regular file
    // as it is; a name through the themes below `folders`; none otherwise.
    static std::optional<std::filesystem::path> resolveIcon(const std::string& icon,
                                                            const std::vector<std::filesystem::path>& folders,
                                                            std::vector<std::string> themes, int size);

private:
    std::vector<std::filesystem::path> below(const std::string& sub) const;

    std::vector<std::string> iconThemes_;
    std::function<std::vector<std::filesystem::path>()> folders_;
    int iconSize_;
    DesktopEntries entries_;
    std::mutex mutex_;
    std::map<std::string, std::optional<std::filesystem::path>> icons_;
};

}  // namespace quillbox
