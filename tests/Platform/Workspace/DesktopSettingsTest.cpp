// The desktop's sound and accessibility settings: found through installed
// desktop entries and programs on PATH, and started apart from us.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Workspace/DesktopSettings.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// The parent folders come first, since an ofstream does not create them and would write nothing
// without an error. The temporary stream closes at the end of its statement, so the text is on
// disk before the file becomes executable and may be started.
void writeFile(const std::filesystem::path& file, const std::string& text, bool executable = false) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
    if (executable) ::chmod(file.c_str(), 0700);
}

// An applications folder and a PATH folder of the test's own.
struct Desktop {
    // Members initialise in this order: the two paths need dir, and the callback of entries reads
    // applications through this. A copied or moved Desktop would leave that callback pointing at
    // the old object, so keep it where it was made.
    test::TempDir dir;
    std::filesystem::path applications = dir / "applications";
    std::filesystem::path bin = dir / "bin";
    DesktopEntries entries{[this] { return std::vector<std::filesystem::path>{applications}; }};

    Desktop() {
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(bin);
    }
    void entry(const std::string& id, const std::string& type = "Application") {
        writeFile(applications / (id + ".desktop"), "[Desktop Entry]\nType=" + type + "\nName=" + id + "\n");
    }
    void program(const std::string& name) { writeFile(bin / name, "#!/bin/sh\nexit 0\n", true); }
    // PATH holds nothing but the test's bin folder, so programs installed on the machine cannot
    // answer a lookup. With an empty desktop the variable is left out rather than set to an empty
    // string.
    ProcessEnvironment environment(const std::string& desktop = {}) const {
        ProcessEnvironment made{{"PATH", bin.string()}};
        if (!desktop.empty()) made["XDG_CURRENT_DESKTOP"] = desktop;
        return made;
    }
    std::optional<std::string> found(DesktopSettingsPane pane, const std::string& desktop = {}) {
        auto program = findDesktopSettings(desktopSettingsCandidates(pane), entries, environment(desktop));
        if (!program) return std::nullopt;
        return program->desktopID;
    }
};

TEST(DesktopSettings, NeedsBothTheEntryAndTheProgram) {
    Desktop desktop;
    EXPECT_EQ(desktop.found(DesktopSettingsPane::sound), std::nullopt);
    desktop.entry("pavucontrol");
    EXPECT_EQ(desktop.found(DesktopSettingsPane::sound), std::nullopt) << "an entry without its program";
    // The entry id and the program name may differ: gnome-sound-panel is served by
    // gnome-control-center. Both halves are present here, so it is the Link type alone that rules
    // this candidate out, while pavucontrol still lacks its program.
    desktop.entry("gnome-sound-panel", "Link");
    desktop.program("gnome-control-center");
    EXPECT_EQ(desktop.found(DesktopSettingsPane::sound), std::nullopt) << "an entry that is no application";
    desktop.program("pavucontrol");
    // Compares the whole result, which the found helper cuts down to the id: the program comes
    // back as a full path in the PATH folder, with its arguments.
    const auto program = findDesktopSettings(desktopSettingsCandidates(DesktopSettingsPane::sound), desktop.entries,
                                             desktop.environment());
    ASSERT_TRUE(program);
    EXPECT_EQ(*program, (DesktopSettingsProgram{"pavucontrol", desktop.bin / "pavucontrol", {"--tab=4"}}));
    EXPECT_EQ(desktop.found(DesktopSettingsPane::accessibility), std::nullopt);
}

TEST(DesktopSettings, TheCurrentDesktopsOwnProgramComesFirst) {
    Desktop desktop;
    // Everything is installed, so only the desktop name can decide the choice. Five entries need
    // four programs, as gnome-control-center stands behind both GNOME panels.
    for (const char* id : {"gnome-sound-panel", "pavucontrol", "gnome-universal-access-panel",
                           "xfce4-accessibility-settings", "mate-at-properties"})
        desktop.entry(id);
    for (const char* name : {"gnome-control-center", "pavucontrol", "xfce4-accessibility-settings",
                             "mate-at-properties"})
        desktop.program(name);
    struct Case {
        std::string currentDesktop, sound, accessibility;
    };
    // The name is matched inside a colon-separated list (ubuntu:GNOME) and without regard to case
    // (xfce). MATE puts its own accessibility program first but gets the same sound panel as an
    // unnamed desktop.
    for (const Case& c : std::vector<Case>{
             {"", "gnome-sound-panel", "gnome-universal-access-panel"},
             {"ubuntu:GNOME", "gnome-sound-panel", "gnome-universal-access-panel"},
             {"XFCE", "pavucontrol", "xfce4-accessibility-settings"},
             {"xfce", "pavucontrol", "xfce4-accessibility-settings"},
             {"MATE", "gnome-sound-panel", "mate-at-properties"},
         }) {
        EXPECT_EQ(desktop.found(DesktopSettingsPane::sound, c.currentDesktop), c.sound) << c.currentDesktop;
        EXPECT_EQ(desktop.found(DesktopSettingsPane::accessibility, c.currentDesktop), c.accessibility)
            << c.currentDesktop;
    }
}

TEST(DesktopSettings, OpeningLeavesTheProgramRunningOnItsOwn) {
    test::TempDir dir;
    // The script writes a .part file and renames it, so a marker that exists already holds its
    // full line. Its exec keeps the process id, so the number written is also that of the later
    // sleep.
    const auto marker = dir / "started";
    const auto script = dir / "settings";
    // Writes its process id and arguments, then stays up well past the opening.
    writeFile(script, "#!/bin/sh\necho \"$$ $@\" > '" + marker.string() + ".part'\nmv '" + marker.string() +
                          ".part' '" + marker.string() + "'\nexec sleep 30\n",
              true);
    XdgDesktopSettings settings(currentEnvironment(), [] { return std::vector<std::filesystem::path>{}; });
    const auto started = std::chrono::steady_clock::now();
    settings.open(DesktopSettingsProgram{"settings", script, {"--tab=4", "two words"}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "waited for the program";
    // Opening may return before the script has run, so this polls for up to 200 times 20 ms, about
    // 4 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(marker));
    pid_t pid = 0;
    std::string arguments;
    std::ifstream read(marker);
    read >> pid;
    // Reading the number stops at the space after it, which is why the expected arguments start
    // with one.
    std::getline(read, arguments);
    EXPECT_EQ(arguments, " --tab=4 two words");
    // Must stop the test before the kill below: a pid of 0 would signal the test's own process
    // group.
    ASSERT_GT(pid, 1);
    EXPECT_NE(::getsid(pid), ::getsid(0)) << "the program shares our session";
    ::kill(pid, SIGTERM);
}

// Neither an absolute path to no file nor a bare program name is started; both throw instead of
// failing silently.
TEST(DesktopSettings, AMissingProgramIsAClearError) {
    XdgDesktopSettings settings(currentEnvironment(), [] { return std::vector<std::filesystem::path>{}; });
    EXPECT_THROW(settings.open(DesktopSettingsProgram{"gone", "/nonexistent/settings", {}}), ProcessLaunchError);
    EXPECT_THROW(settings.open(DesktopSettingsProgram{"relative", "settings", {}}), ProcessLaunchError);
}

}  // namespace
}  // namespace quillbox
