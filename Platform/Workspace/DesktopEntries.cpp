/*
 * Builds an in-memory index of desktop entries, one map per application folder, and answers
 * lookups from it. Each lookup takes the mutex, lets refresh() compare the folders' stamps with
 * the kept ones, and then searches the folders in their given order, so an earlier folder takes
 * precedence. Reading turns a file's path into an id and its text into an entry. A file that
 * cannot be read is passed over and does not fail the lookup.
 */
#include "Platform/Workspace/DesktopEntries.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace {

// Only A to Z change, whatever the locale; bytes of UTF-8 text stay as they are.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::vector<std::filesystem::path> DesktopEntries::systemDataFolders(const std::filesystem::path& sub) {
    std::vector<std::filesystem::path> folders;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset. Parts that are empty or relative are dropped, so
    // "/opt/share::data" yields one folder, not three.
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::istringstream parts(list);
    std::string part;
    while (std::getline(parts, part, ':')) {
        if (!part.empty() && part.front() == '/') folders.push_back(std::filesystem::path(part) / sub);
    }
    return folders;
}

std::vector<std::filesystem::path> DesktopEntries::applicationFolders() {
    // The user's own folder goes first, which lets an entry there win over a system entry with the
    // same id.
    std::vector<std::filesystem::path> folders{Paths::dataHome() / "applications"};
    for (auto& folder : systemDataFolders("applications")) folders.push_back(std::move(folder));
    return folders;
}

std::optional<std::string> DesktopEntries::desktopFileID(const std::filesystem::path& file,
                                                         const std::vector<std::filesystem::path>& folders) {
    const std::filesystem::path normal = file.lexically_normal();
    for (const auto& folder : folders) {
        // The comparison works on the text of the paths alone; symbolic links are not resolved. A
        // file outside the folder gives a path starting with "..", and an absolute path against a
        // relative one gives an empty path. Below "/usr/share/applications", "kde/editor.desktop"
        // loses its 8-character suffix and becomes "kde-editor".
        const std::filesystem::path relative = normal.lexically_relative(folder.lexically_normal());
        if (relative.empty() || *relative.begin() == "..") continue;
        std::string id = relative.generic_string();
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        for (char& c : id) {
            if (c == '/') c = '-';
        }
        return id;
    }
    return std::nullopt;
}

DesktopEntries::DesktopEntries(std::function<std::vector<std::filesystem::path>()> folders)
    : folders_(std::move(folders)) {}

DesktopEntries::Entry DesktopEntries::parse(const std::string& id, const std::string& text) {
    // Text without the group still yields an entry, holding the id and otherwise empty fields, so
    // callers that care must check the type.
    return parseGroup(id, text).value_or(Entry{id, {}, {}, false, {}, {}});
}

std::optional<DesktopEntries::Entry> DesktopEntries::parseGroup(const std::string& id, const std::string& text) {
    Entry entry{id, {}, {}, false, {}, {}};
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false, seen = false;
    while (std::getline(lines, line)) {
        // Without this, a file with CRLF line ends would never match the group header below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // Any other header ends the group, so the Name and Icon of an action group further
            // down cannot overwrite those of the application.
            inGroup = line == "[Desktop Entry]";
            seen = seen || inGroup;
            continue;
        }
        if (!inGroup) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Keys must match exactly, so "Name[de]" is ignored, and a repeated key keeps its last
        // value. Categories is wrapped in semicolons to match whole items:
        // "System;TerminalEmulator" counts, "MyTerminalEmulator" does not.
        if (key == "Name") entry.name = value;
        else if (key == "StartupWMClass") entry.wmClass = value;
        else if (key == "Categories") entry.terminal = (";" + value + ";").find(";TerminalEmulator;") != std::string::npos;
        else if (key == "Type") entry.type = value;
        else if (key == "Icon") entry.icon = value;
    }
    if (!seen) return std::nullopt;
    return entry;
}

void DesktopEntries::refresh() {
    // The stamps are taken before any entry is read. A folder that changes during the reading then
    // differs from its stamp at the next lookup and is read again.
    std::vector<FolderStamp> stamps;
    for (const auto& folder : folders_()) {
        FolderStamp stamp{folder, std::nullopt, 0};
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            stamp.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
            stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
        }
        stamps.push_back(std::move(stamp));
    }
    // Before the first reading stamps_ is empty, which equals no list, so the first lookup always
    // reads.
    if (stamps == stamps_) return;
    std::vector<Folder> read;
    for (const auto& stamp : stamps) {
        Folder folder;
        std::error_code error;
        if (stamp.modifiedSeconds) {
            std::filesystem::recursive_directory_iterator items(stamp.folder, error), end;
            for (; !error && items != end; items.increment(error)) {
                // Depth 0 is the folder's own content. Directories at depth 5 are listed but not
                // entered, which bounds the walk.
                if (items.depth() > 4) items.disable_recursion_pending();
                const auto path = items->path();
                if (path.extension() != ".desktop") continue;
                const std::string id = desktopFileID(path, {stamp.folder}).value_or(path.stem().string());
                try {
                    // "kde/editor.desktop" and "kde-editor.desktop" share an id; the first one
                    // listed stays. The id joins the order only when it was inserted, so each id
                    // in the order has its entry in the map.
                    if (folder.byID.emplace(id, parse(id, readUserFile(path, maxEntryBytes))).second) {
                        folder.order.push_back(id);
                    }
                } catch (const UserFileError&) {
                    // Not a readable regular file of a sensible size: no entry.
                }
            }
        }
        read.push_back(std::move(folder));
    }
    // Replaced only after the whole reading; an exception before this leaves the old entries and
    // old stamps, and the next lookup tries again.
    read_ = std::move(read);
    stamps_ = std::move(stamps);
}

std::optional<DesktopEntries::Entry> DesktopEntries::byID(const std::string& id) {
    std::lock_guard lock(mutex_);
    refresh();
    for (const auto& folder : read_) {
        if (auto found = folder.byID.find(id); found != folder.byID.end()) return found->second;
    }
    return std::nullopt;
}

// The test runs with the mutex held, so it must not call back into this object. It also sees
// entries of later folders whose id an earlier folder already has.
std::optional<DesktopEntries::Entry> DesktopEntries::find(const std::function<bool(const Entry&)>& test) {
    std::lock_guard lock(mutex_);
    refresh();
    for (const auto& folder : read_) {
        for (const auto& id : folder.order) {
            if (const Entry& entry = folder.byID.at(id); test(entry)) return entry;
        }
    }
    return std::nullopt;
}

// The inner block releases the mutex before byID() locks it again, since a std::mutex cannot be
// locked twice by one thread. The fallback ids are tried in order: class "Firefox" with instance
// "Navigator" tries "Firefox", "firefox", then "Navigator".
std::optional<DesktopEntries::Entry> DesktopEntries::byClass(const std::string& instance, const std::string& wmClass) {
    {
        std::lock_guard lock(mutex_);
        refresh();
        for (const auto& folder : read_) {
            for (const auto& id : folder.order) {
                const Entry& entry = folder.byID.at(id);
                if (!entry.wmClass.empty() && entry.wmClass == wmClass) return entry;
            }
        }
    }
    for (const auto& name : {wmClass, lowered(wmClass), instance}) {
        if (auto entry = byID(name)) return entry;
    }
    return std::nullopt;
}

}  // namespace quillbox
