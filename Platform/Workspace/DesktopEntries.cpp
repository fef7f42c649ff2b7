#include "Platform/Workspace/DesktopEntries.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace {

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::vector<std::filesystem::path> DesktopEntries::applicationFolders() {
    std::vector<std::filesystem::path> folders{Paths::dataHome() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::istringstream parts(list);
    std::string part;
    while (std::getline(parts, part, ':')) {
        if (!part.empty() && part.front() == '/') folders.push_back(std::filesystem::path(part) / "applications");
    }
    return folders;
}

DesktopEntries::DesktopEntries(std::function<std::vector<std::filesystem::path>()> folders)
    : folders_(std::move(folders)) {}

DesktopEntries::Entry DesktopEntries::parse(const std::string& id, const std::string& text) {
    Entry entry{id, {}, {}, false};
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (key == "Name") entry.name = value;
        else if (key == "StartupWMClass") entry.wmClass = value;
        else if (key == "Categories") entry.terminal = (";" + value + ";").find(";TerminalEmulator;") != std::string::npos;
    }
    return entry;
}

void DesktopEntries::refresh() {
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
    if (stamps == stamps_) return;
    std::vector<Folder> read;
    for (const auto& stamp : stamps) {
        Folder folder;
        std::error_code error;
        if (stamp.modifiedSeconds) {
            for (const auto& item : std::filesystem::directory_iterator(stamp.folder, error)) {
                const auto path = item.path();
                if (path.extension() != ".desktop") continue;
                const std::string id = path.stem().string();
                try {
                    folder.byID.emplace(id, parse(id, readUserFile(path, maxEntryBytes)));
                    folder.order.push_back(id);
                } catch (const UserFileError&) {
                    // Not a readable regular file of a sensible size: no entry.
                }
            }
        }
        read.push_back(std::move(folder));
    }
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
