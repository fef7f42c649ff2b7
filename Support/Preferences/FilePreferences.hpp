#pragma once

#include <filesystem>
#include <memory>

#include "Support/Preferences/PreferenceDomain.hpp"

namespace quillbox {

namespace detail {
class FileDomain;
}

// Preferences kept in a JSON file (format: PreferencesFileFormat.hpp), by
// default "preferences.json" in the application's config folder. Every change
// rewrites the file atomically with mode 0600. Stores opened on the same file
// in one process share their values.
//
// A small thread watches the file's folder (inotify): when the file is edited,
// replaced or deleted from outside, the values are read again and the keys
// whose values differ are announced. A broken file (one that cannot be
// parsed, is larger than 1 MiB, or is not a regular file: a folder, a FIFO, a
// symlink to a device) is moved aside as "<name>.corrupt-<UTC time>" and
// logged before anything is written; a file that cannot be opened or read at
// all, or not moved aside, is never overwritten
// (changes are then kept in memory and the failure is logged). A save that
// fails keeps the value in memory and is tried again with the next change,
// which writes every value; a run of failed saves is logged once.
class FilePreferences final : public detail::DomainPreferences {
public:
    // The file "preferences.json" in Paths::application(Paths::Base::config).
    FilePreferences();
    explicit FilePreferences(const std::filesystem::path& path);

    // A scratch suite: the file "suites/<name>.json" next to this store's file.
    std::unique_ptr<Preferences> suite(std::string_view name) const override;

    const std::filesystem::path& path() const;
    // The file's path.
    std::string storeName() const override { return path().string(); }
    static std::filesystem::path defaultPath();

    // Reads the file again now when it changed since it was last read or
    // written, and announces the keys whose values differ. The watcher calls
    // this by itself on every change of the file.
    void reloadIfChangedOutside();

private:
    FilePreferences(const std::filesystem::path& path, std::filesystem::path suitesFolder);
    detail::FileDomain& fileDomain() const;

    std::filesystem::path suitesFolder_;
};

}  // namespace quillbox
