#pragma once

// The installed applications as their desktop entries describe them: the
// entry a user picked in a file chooser, whether an application is
// installed, and its icon. Application identifiers here are those the
// rest of the system stores: a desktop-file id passed through
// applicationIdentity() (Workspace.hpp).

#include <filesystem>
#include <optional>
#include <string>

namespace quillbox {

// What a picked desktop entry says of its application.
struct PickedApplication {
    // The desktop-file id (the path below an "applications" folder with "/"
    // turned into "-", or the file name when the file lies elsewhere) less
    // ".desktop", passed through applicationIdentity().
    std::string bundleID;
    // The entry's Name without a locale suffix, else the file name without ".desktop".
    std::string name;

    bool operator==(const PickedApplication&) const = default;
};

class ApplicationEntries {
public:
    virtual ~ApplicationEntries() = default;

    // The picked file is outside input: none unless it is a readable regular
    // ".desktop" file (extension compared in lower case) of at most 64 KiB
    // with a [Desktop Entry] group whose Type is Application. Only Type,
    // Name and Icon are read; nothing of the entry is ever run.
    virtual std::optional<PickedApplication> readPicked(const std::filesystem::path& file) = 0;
    // Whether some desktop entry of the application folders stands for the identifier.
    virtual bool hasApplication(const std::string& bundleID) = 0;
    // The icon file of that entry (its Icon key as an absolute path, or
    // through the icon theme); none without one.
    virtual std::optional<std::filesystem::path> iconFile(const std::string& bundleID) = 0;
    // The system's applications folder, where a chooser starts.
    virtual std::filesystem::path systemApplicationsFolder() = 0;
};

}  // namespace quillbox
