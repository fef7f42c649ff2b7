// The desktop entries of the application folders, read again only when a
// folder changes.

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Workspace/DesktopEntries.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

void writeEntry(const std::filesystem::path& folder, const std::string& id, const std::string& name,
                const std::string& wmClass = {}) {
    std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nName=" << name << "\n"
                                              << (wmClass.empty() ? "" : "StartupWMClass=" + wmClass + "\n")
                                              << "Categories=Utility;TerminalEmulator;\n[Desktop Action x]\nName=Other\n";
}

// Sets the folder's modification time back by an hour, so that the next
// change of the folder is sure to show in it.
void ageFolder(const std::filesystem::path& folder) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

struct Folders {
    test::TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path system = dir / "system";
    std::vector<std::filesystem::path> list{home, system};
    DesktopEntries entries{[this] { return list; }};

    Folders() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(system);
    }
};

TEST(DesktopEntries, LookupsFollowTheFolderOrder) {
    Folders folders;
    writeEntry(folders.home, "editor", "Home Editor");
    writeEntry(folders.system, "editor", "System Editor", "EditorWindow");
    writeEntry(folders.system, "org.example.Term", "Term", "term-window");
    writeEntry(folders.system, "plainclass", "Plain");

    EXPECT_EQ(folders.entries.byID("editor"), (DesktopEntries::Entry{"editor", "Home Editor", "", true, "", ""}));
    EXPECT_EQ(folders.entries.byID("missing"), std::nullopt);
    EXPECT_EQ(folders.entries.byID("../system/editor"), std::nullopt);
    struct Case {
        std::string instance, wmClass;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"term", "term-window", "org.example.Term"},  // StartupWMClass
        {"x", "EditorWindow", "editor"},              // StartupWMClass in a later folder
        {"x", "PlainClass", "plainclass"},            // the class in lower case
        {"plainclass", "Unknown", "plainclass"},      // the instance
        {"none", "Nothing", std::nullopt},
    };
    for (const Case& c : cases) {
        auto entry = folders.entries.byClass(c.instance, c.wmClass);
        EXPECT_EQ(entry ? std::optional(entry->id) : std::nullopt, c.id) << c.wmClass;
    }
}

TEST(DesktopEntries, FilesAreReadAgainOnlyWhenAFolderChanges) {
    Folders folders;
    writeEntry(folders.system, "editor", "First");
    ageFolder(folders.system);
    EXPECT_EQ(folders.entries.byID("editor")->name, "First");

    // Rewritten in place, the folder's time stays: the entries read before stand.
    writeEntry(folders.system, "editor", "Second");
    EXPECT_EQ(folders.entries.byID("editor")->name, "First");
    EXPECT_EQ(folders.entries.byClass("x", "editor")->name, "First");

    // An application installed changes the folder: everything is read again.
    writeEntry(folders.system, "other", "Other");
    EXPECT_EQ(folders.entries.byID("editor")->name, "Second");
    EXPECT_EQ(folders.entries.byID("other")->name, "Other");

    // So does a change of the folder list, and a folder going away.
    ageFolder(folders.system);
    writeEntry(folders.home, "editor", "Home");
    writeEntry(folders.system, "editor", "Third");
    folders.list = {folders.system, folders.home};
    EXPECT_EQ(folders.entries.byID("editor")->name, "Third");
    std::filesystem::remove_all(folders.system);
    EXPECT_EQ(folders.entries.byID("editor")->name, "Home");
    EXPECT_EQ(folders.entries.byID("other"), std::nullopt);
}

}  // namespace
}  // namespace quillbox
