#pragma once

// The desktop entries (".desktop" files) of the XDG application folders,
// read once and kept until a folder changes. Every lookup compares the list
// of folders and each folder's modification time with those of the last
// reading and reads every entry again only when one differs; an application
// installed, removed or renamed changes its folder. A file rewritten in
// place, which leaves its folder's time alone, is seen at the next change of
// a folder. Entries in sub-folders count, under the XDG desktop-file id
// ("kde/editor.desktop" is "kde-editor"), though only a change of the
// top folder itself makes them read again. Nothing of an entry is ever run.
// Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

class DesktopEntries {
public:
    // What the [Desktop Entry] group says of one application.
    struct Entry {
        std::string id;       // the desktop-file id: the path below the folder, "/" as "-", less ".desktop"
        std::string name;     // Name
        std::string wmClass;  // StartupWMClass
        bool terminal = false;  // Categories holds TerminalEmulator
        std::string type;     // Type
        std::string icon;     // Icon

        bool operator==(const Entry&) const = default;
    };

    // Desktop entries are small; a larger file is not one and is passed over.
    static constexpr std::size_t maxEntryBytes = 256 * 1024;

    // "$XDG_DATA_HOME/applications", then "<dir>/applications" for each
    // absolute folder of $XDG_DATA_DIRS (default "/usr/local/share:/usr/share").
    static std::vector<std::filesystem::path> applicationFolders();
    // The folders of $XDG_DATA_DIRS alone (the system's), each with
    // `sub` appended: "applications", "icons", "pixmaps".
    static std::vector<std::filesystem::path> systemDataFolders(const std::filesystem::path& sub);
    // The desktop-file id of a file below one of the folders; none elsewhere.
    static std::optional<std::string> desktopFileID(const std::filesystem::path& file,
                                                    const std::vector<std::filesystem::path>& folders);

    // The folders are asked for at every lookup.
    explicit DesktopEntries(std::function<std::vector<std::filesystem::path>()> folders = applicationFolders);

    // The entry with this id from the first folder that has one.
    std::optional<Entry> byID(const std::string& id);
    // One whose StartupWMClass is the class (folders in order), else the
    // entry named after the class, the class in lower case, or the instance.
    std::optional<Entry> byClass(const std::string& instance, const std::string& wmClass);

    // The first entry, folders in order, that the test accepts.
    std::optional<Entry> find(const std::function<bool(const Entry&)>& test);

    // The [Desktop Entry] group's Name, StartupWMClass, Categories, Type and Icon.
    static Entry parse(const std::string& id, const std::string& text);
    // The same, or none when the text has no [Desktop Entry] group.
    static std::optional<Entry> parseGroup(const std::string& id, const std::string& text);

private:
    struct FolderStamp {
        std::filesystem::path folder;
        std::optional<std::int64_t> modifiedSeconds;  // none when the folder cannot be read
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const FolderStamp&) const = default;
    };
    struct Folder {
        std::map<std::string, Entry> byID;
        std::vector<std::string> order;  // the ids as the folder lists them
    };

    // Reads the entries again when a folder changed; under mutex_.
    void refresh();

    std::function<std::vector<std::filesystem::path>()> folders_;
    std::mutex mutex_;
    std::optional<std::vector<FolderStamp>> stamps_;
    std::vector<Folder> read_;
};

}  // namespace quillbox
