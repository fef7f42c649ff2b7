// Desktop entries as the application picker and the installed check read
// them, under temporary XDG data folders, with an icon theme of their own.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Workspace/Xdg/XdgApplicationEntries.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

struct XdgFolders {
    test::TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path system = dir / "system";
    // Testy is the icon theme to search. The callback reads home and system through this, home
    // first, so the struct must not be copied or moved.
    XdgApplicationEntries entries{{"Testy"}, [this] { return std::vector{home, system}; }};

    XdgFolders() {
        std::filesystem::create_directories(home / "applications");
        std::filesystem::create_directories(system / "applications" / "kde");
    }
    // Returns the path it wrote, so a test can create a file and pass it on in one step.
    std::filesystem::path write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    }
};

TEST(XdgApplicationEntries, PickedFilesGiveAnIdentifierAndAName) {
    XdgFolders f;
    const auto app = [](const std::string& extra) { return "[Desktop Entry]\nType=Application\n" + extra; };
    struct Case {
        std::filesystem::path file;
        std::string text;
        std::optional<PickedApplication> expected;
    };
    // Below an applications folder the subfolders join the identifier with a dash:
    // kde/editor.desktop gives kde-editor. Without a Name the file's own name, editor, stands in,
    // and a translated Name[de] is passed over even when it comes first. Outside those folders the
    // file name alone counts, with its extension in any case. In the refused cases one thing is
    // wrong at a time: notes.txt has a valid body, and the large entry lacks a Name, which the
    // editor case shows is allowed, so its size of over 70 KiB is what refuses it.
    const std::vector<Case> cases{
        {f.system / "applications/org.example.Notes.desktop", app("Name[de]=Notizen\nName=Notes\n"),
         PickedApplication{"org.example.Notes", "Notes"}},
        {f.system / "applications/kde/editor.desktop", app(""), PickedApplication{"kde-editor", "editor"}},
        {f.dir / "elsewhere/Tool.DESKTOP", app("Name=A Tool\n"), PickedApplication{"Tool", "A Tool"}},
        // A browser's entry takes the identifier the built-in tables use.
        {f.home / "applications/google-chrome.desktop", app("Name=Google Chrome\n"),
         PickedApplication{"com.google.Chrome", "Google Chrome"}},
        {f.dir / "notes.txt", app("Name=Notes\n"), std::nullopt},
        {f.dir / "grouped.desktop", "Type=Application\nName=No group\n[Desktop Action new]\nName=New\n", std::nullopt},
        {f.dir / "link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n", std::nullopt},
        {f.dir / "large.desktop", app("Comment=" + std::string(70 * 1024, 'x') + "\n"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        f.write(c.file, c.text);
        EXPECT_EQ(f.entries.readPicked(c.file), c.expected);
    }
    // A missing file and a folder with the right extension give no result; an exception here would
    // fail the test.
    EXPECT_EQ(f.entries.readPicked(f.dir / "missing.desktop"), std::nullopt);
    std::filesystem::create_directories(f.dir / "folder.desktop");
    EXPECT_EQ(f.entries.readPicked(f.dir / "folder.desktop"), std::nullopt);
}

TEST(XdgApplicationEntries, NothingOfAnEntryIsRun) {
    XdgFolders f;
    // Exec and TryExec both hold a command that would create this file, so its absence after the
    // three calls shows that neither was run.
    const std::filesystem::path marker = f.dir / "ran";
    const std::string command = "sh -c 'touch " + marker.string() + "'";
    const auto file = f.write(f.system / "applications/runner.desktop",
                              "[Desktop Entry]\nType=Application\nName=Runner\nExec=" + command +
                                  "\nTryExec=" + command + "\nIcon=runner\n");
    EXPECT_EQ(f.entries.readPicked(file), (PickedApplication{"runner", "Runner"}));
    EXPECT_TRUE(f.entries.hasApplication("runner"));
    // The entry names an icon, but no theme or pixmaps folder holds one, so there is no file to
    // return.
    EXPECT_EQ(f.entries.iconFile("runner"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(XdgApplicationEntries, InstalledMapsTableIdentifiersBackToTheirEntries) {
    XdgFolders f;
    f.write(f.system / "applications/org.gnome.Terminal.desktop", "[Desktop Entry]\nType=Application\n");
    f.write(f.home / "applications/org.example.Notes.desktop", "[Desktop Entry]\nType=Application\n");
    f.write(f.system / "applications/kde/editor.desktop", "[Desktop Entry]\nType=Application\n");
    // The entry on disk is org.gnome.Terminal.desktop; the lookup goes by the translated
    // identifier, the same one a picked file would be given.
    EXPECT_TRUE(f.entries.hasApplication("com.apple.Terminal"));
    EXPECT_TRUE(f.entries.hasApplication("org.example.Notes"));
    EXPECT_TRUE(f.entries.hasApplication("kde-editor"));
    EXPECT_FALSE(f.entries.hasApplication("org.gnome.Terminal")) << "stored under the table's identifier";
    // This identifier is one the tables know, as the picked browser entry shows, but without an
    // entry it does not count as installed.
    EXPECT_FALSE(f.entries.hasApplication("com.google.Chrome"));
    EXPECT_EQ(f.entries.systemApplicationsFolder(), (f.system / "applications").lexically_normal());
}

TEST(XdgApplicationEntries, IconsComeFromTheThemeOrAnAbsolutePath) {
    XdgFolders f;
    // Testy lies in the system folder and its Parent in the home folder, so following Inherits has
    // to search both data folders again.
    const std::filesystem::path theme = f.system / "icons/Testy";
    f.write(theme / "index.theme",
            "[Icon Theme]\nName=Testy\nInherits=Parent\nDirectories=16x16/apps,48x48/apps,../../escape\n"
            "[16x16/apps]\nSize=16\n[48x48/apps]\nSize=48\n");
    // The same name exists in two sizes, so finding notes.png is not enough: the 48 pixel file
    // must win over the 16 pixel one. The contents are no real images, as only paths are compared.
    f.write(theme / "16x16/apps/notes.png", "small");
    f.write(theme / "48x48/apps/notes.png", "right size");
    f.write(f.home / "icons/Parent/index.theme", "[Icon Theme]\nDirectories=scalable\n[scalable]\nType=Scalable\n");
    f.write(f.home / "icons/Parent/scalable/draw.svg", "<svg/>");
    f.write(f.system / "pixmaps/old.xpm", "xpm");
    const auto absolute = f.write(f.dir / "own.png", "own");
    // An icon may be a bare name, a name with its extension (draw.svg) or an absolute path. The
    // old icon is in no theme and comes from pixmaps. The relative ../own.png is refused, although
    // from the system folder it would lead to the existing own.png.
    const std::vector<std::pair<std::string, std::string>> apps{
        {"notes", "notes"}, {"draw", "draw.svg"}, {"old", "old"}, {"own", absolute.string()}, {"none", "missing"},
        {"rel", "../own.png"}};
    for (const auto& [id, icon] : apps) {
        f.write(f.system / "applications" / (id + ".desktop"), "[Desktop Entry]\nType=Application\nIcon=" + icon + "\n");
    }
    EXPECT_EQ(f.entries.iconFile("notes"), theme / "48x48/apps/notes.png");
    EXPECT_EQ(f.entries.iconFile("draw"), f.home / "icons/Parent/scalable/draw.svg");
    EXPECT_EQ(f.entries.iconFile("old"), f.system / "pixmaps/old.xpm");
    EXPECT_EQ(f.entries.iconFile("own"), absolute);
    EXPECT_EQ(f.entries.iconFile("none"), std::nullopt);
    EXPECT_EQ(f.entries.iconFile("rel"), std::nullopt);
    EXPECT_EQ(f.entries.iconFile("unknown"), std::nullopt);

    // Looked up once per identifier.
    std::filesystem::remove(theme / "48x48/apps/notes.png");
    // The file is gone, yet its path is still returned: the first answer is remembered, so a
    // caller can receive a path that no longer exists.
    EXPECT_EQ(f.entries.iconFile("notes"), theme / "48x48/apps/notes.png");
}

}  // namespace
}  // namespace quillbox
