/*
 * Reads the installed applications of a Linux desktop, turns a picked desktop file into an
 * application, and finds icon files. Entries come from DesktopEntries, which asks below() for its
 * folders, and their ids go through applicationIdentity() before they are compared with a
 * bundleID. iconFile() finds the entry, passes its Icon value to resolveIcon() and keeps the
 * result under the mutex. resolveIcon() itself uses no object state: it works from the folders,
 * themes and size it is given, and searches the themes before the pixmaps folders.
 */
#include "Platform/Workspace/Xdg/XdgApplicationEntries.hpp"

#include <cstdlib>
#include <set>
#include <sstream>

#include "Platform/Workspace/Workspace.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace {

constexpr std::size_t maxThemeIndexBytes = 256 * 1024;
// Bounds the number of distinct themes searched, however long the chain of inherited themes grows.
constexpr std::size_t maxThemes = 16;
constexpr std::string_view iconExtensions[] = {".png", ".svg", ".xpm"};

using IniGroups = std::map<std::string, std::map<std::string, std::string>>;

// The groups and keys of an index.theme; empty when it cannot be read.
IniGroups readThemeIndex(const std::filesystem::path& file) {
    IniGroups groups;
    std::string text;
    try {
        text = readUserFile(file, maxThemeIndexBytes);
    } catch (const std::exception&) {
        // An unreadable or oversized index is no error: without groups the caller finds no "Icon
        // Theme" header and passes the folder over.
        return groups;
    }
    std::istringstream lines(text);
    std::string line, group;
    while (std::getline(lines, line)) {
        // With a carriage return left at the end, a group line would not end with ']' and would be
        // missed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[') && line.ends_with(']')) {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos || line.starts_with('#')) continue;
        // Splits at the first '=', and a repeated key keeps its last value. After "[48x48/apps]",
        // the line "Size=48" is stored as groups["48x48/apps"]["Size"] = "48".
        groups[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return groups;
}

std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        // Empty items are dropped, so "a,,b," gives "a" and "b".
        if (!part.empty()) items.push_back(part);
    }
    return items;
}

bool isRegularFile(const std::filesystem::path& path) {
    // The overload with an error code does not throw for a path that is missing or cannot be
    // examined; the answer is then false.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Names of the theme's sub-folders must stay inside it.
bool safeSubfolder(const std::string& dir) {
    // The test looks at the text alone, so a name like "a..b" is refused too. Theme names pass
    // through it as well as the Directories values.
    return !dir.empty() && dir.front() != '/' && dir.find("..") == std::string::npos;
}

}  // namespace

std::vector<std::filesystem::path> XdgApplicationEntries::dataFolders() {
    // The user's folder must stay first: systemApplicationsFolder() skips index 0 to leave it out.
    std::vector<std::filesystem::path> folders{Paths::base(Paths::Base::data)};
    for (auto& folder : DesktopEntries::systemDataFolders({})) folders.push_back(std::move(folder));
    return folders;
}

XdgApplicationEntries::XdgApplicationEntries(std::vector<std::string> iconThemes,
                                             std::function<std::vector<std::filesystem::path>()> folders,
                                             int iconSize)
    : iconThemes_(std::move(iconThemes)),
      folders_(std::move(folders)),
      iconSize_(iconSize),
      entries_([this] { return below("applications"); }) {}

std::vector<std::filesystem::path> XdgApplicationEntries::below(const std::string& sub) const {
    std::vector<std::filesystem::path> folders;
    // folders_ is called anew each time, so a changed folder list takes effect without a new
    // object.
    for (const auto& folder : folders_()) folders.push_back((folder / sub).lexically_normal());
    return folders;
}

std::optional<PickedApplication> XdgApplicationEntries::readPicked(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // Lower-cases ASCII letters only, independent of the locale, so "Editor.DESKTOP" is accepted
    // as well.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension != ".desktop") return std::nullopt;
    std::string text;
    try {
        text = readUserFile(file, maxPickedBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string stem = file.stem().string();
    // A file to which desktopFileID() gives no id, given the applications folders, uses its name
    // without the extension: "editor.desktop" gets "editor".
    const std::string id = DesktopEntries::desktopFileID(file, below("applications")).value_or(stem);
    const std::optional<DesktopEntries::Entry> entry = DesktopEntries::parseGroup(id, text);
    if (!entry || entry->type != "Application" || id.empty()) return std::nullopt;
    // The id is mapped just as X11Workspace maps a running application's, so the two can be
    // compared.
    return PickedApplication{applicationIdentity(id), entry->name.empty() ? stem : entry->name};
}

bool XdgApplicationEntries::hasApplication(const std::string& bundleID) {
    return entries_.find([&](const DesktopEntries::Entry& entry) { return applicationIdentity(entry.id) == bundleID; })
        .has_value();
}

std::optional<std::filesystem::path> XdgApplicationEntries::iconFile(const std::string& bundleID) {
    {
        std::lock_guard lock(mutex_);
        // A stored miss is an empty optional and is returned as such, so an identifier without an
        // icon does not cause another search.
        if (const auto found = icons_.find(bundleID); found != icons_.end()) return found->second;
    }
    std::optional<std::filesystem::path> icon;
    // The lock is not held during the search, which reads files. Two threads may therefore resolve
    // the same identifier at once; the later one overwrites the entry.
    const auto entry =
        entries_.find([&](const DesktopEntries::Entry& e) { return applicationIdentity(e.id) == bundleID; });
    if (entry) icon = resolveIcon(entry->icon, folders_(), iconThemes_, iconSize_);
    std::lock_guard lock(mutex_);
    icons_[bundleID] = icon;
    return icon;
}

std::filesystem::path XdgApplicationEntries::systemApplicationsFolder() {
    std::vector<std::filesystem::path> folders = below("applications");
    for (std::size_t i = 1; i < folders.size(); ++i) {
        std::error_code error;
        if (std::filesystem::is_directory(folders[i], error)) return folders[i];
    }
    return "/usr/share/applications";
}

std::optional<std::filesystem::path> XdgApplicationEntries::resolveIcon(
    const std::string& icon, const std::vector<std::filesystem::path>& folders, std::vector<std::string> themes,
    int size) {
    if (icon.empty()) return std::nullopt;
    if (icon.front() == '/') {
        // An absolute path is taken or refused as it stands; the themes are not tried in its
        // place.
        if (isRegularFile(icon)) return std::filesystem::path(icon);
        return std::nullopt;
    }
    if (icon.find('/') != std::string::npos) return std::nullopt;
    std::string name = icon;
    for (std::string_view extension : iconExtensions) {
        // The extension is removed because the search appends each one itself: "editor.png"
        // becomes "editor" and can match editor.svg. Other dots stay, as in "org.kde.kate".
        if (name.ends_with(extension)) name.resize(name.size() - extension.size());
    }

    themes.push_back("hicolor");
    std::set<std::string> seen;
    // The list grows while it is walked, hence the index and, below, a copy of the theme's name:
    // an insertion can move the strings. The seen set ends cycles of themes that inherit each
    // other.
    for (std::size_t t = 0; t < themes.size() && seen.size() < maxThemes; ++t) {
        const std::string theme = themes[t];
        if (!safeSubfolder(theme) || !seen.insert(theme).second) continue;
        std::optional<std::filesystem::path> best;
        int bestDistance = 0;
        for (const auto& folder : folders) {
            const std::filesystem::path themeFolder = folder / "icons" / theme;
            const IniGroups index = readThemeIndex(themeFolder / "index.theme");
            const auto header = index.find("Icon Theme");
            if (header == index.end()) continue;
            if (const auto inherits = header->second.find("Inherits"); inherits != header->second.end()) {
                for (const std::string& parent : commaList(inherits->second)) {
                    // Inserting before the last element keeps the appended "hicolor" at the end.
                    // If {A, hicolor} is searched and A inherits B and C, the list becomes {A, B,
                    // C, hicolor}.
                    if (parent != "hicolor") themes.insert(themes.end() - 1, parent);
                }
            }
            const auto dirs = header->second.find("Directories");
            if (dirs == header->second.end()) continue;
            for (const std::string& dir : commaList(dirs->second)) {
                if (!safeSubfolder(dir)) continue;
                // Distance is how far the folder's size is from the wanted one. For 48, a folder
                // of 64 gives 16, a scalable one 0, and one with no stated size the full 48.
                int distance = size;
                if (const auto group = index.find(dir); group != index.end()) {
                    const auto& keys = group->second;
                    const auto type = keys.find("Type");
                    const auto dirSize = keys.find("Size");
                    if (type != keys.end() && type->second == "Scalable") distance = 0;
                    else if (dirSize != keys.end()) distance = std::abs(std::atoi(dirSize->second.c_str()) - size);
                }
                for (std::string_view extension : iconExtensions) {
                    const std::filesystem::path candidate = themeFolder / dir / (name + std::string(extension));
                    // Only a strictly smaller distance replaces the best, so on a tie the earlier
                    // folder, directory or extension stays. The cheap comparison comes first and
                    // spares a look at the disk.
                    if ((!best || distance < bestDistance) && isRegularFile(candidate)) {
                        best = candidate;
                        bestDistance = distance;
                    }
                }
            }
        }
        // The first theme with any match wins, even if a later theme has a closer size.
        if (best) return best;
    }
    // The last resort, with no sizes to compare: the first file found in folder order wins, and
    // .png goes before .svg and .xpm.
    for (const auto& folder : folders) {
        for (std::string_view extension : iconExtensions) {
            const std::filesystem::path candidate = folder / "pixmaps" / (name + std::string(extension));
            if (isRegularFile(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace quillbox
