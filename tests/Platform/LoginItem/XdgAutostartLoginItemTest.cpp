// The XDG autostart entry as the login item: its Exec quoting, a real
// launcher (GLib's, as GNOME's session uses) starting a program whose path
// holds a space, ", $, \ and %, and entries under our name that are not ours.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Platform/LoginItem/Linux/XdgAutostartLoginItem.hpp"
#include "Platform/LoginItem/LoginItem.hpp"
#include "Support/Files/Files.hpp"
#include "support/ChildProcess.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(XdgAutostartExec, QuotesThePathByBothLayersOfTheEntryRules) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/quillbox", R"("/usr/bin/quillbox")"},
        {"/opt/my apps/quillbox", R"("/opt/my apps/quillbox")"},
        {R"(/a"b/q)", R"("/a\\"b/q")"},
        {"/a$b`c/q", R"("/a\\$b\\`c/q")"},
        {R"(/a\b/q)", R"("/a\\\\b/q")"},
        {"/a%b/q", R"(/usr/bin/env "/a%%b/q")"},
        {"/home/zoë/q", R"("/home/zoë/q")"},
    };
    for (const Case& c : cases) EXPECT_EQ(XdgAutostartLoginItem::execValue(c.program), c.exec) << c.program;
    // Control characters and bytes that are not UTF-8 are refused with an exception instead of
    // being escaped.
    for (const char* unfit : {"/a\nb/q", "/a\tb/q", "/a\x7f/q", "/a\xff/q"})
        EXPECT_THROW(XdgAutostartLoginItem::execValue(unfit), QuillboxError) << unfit;
}

// A temporary config home with a program in a folder of awkward characters
// that records each start beside itself.
class XdgAutostartFixture : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is pointed into the temporary folder so that the tests do not touch the
    // user's own autostart entries. The old value is kept, or nullopt if there was none.
    void SetUp() override {
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        if (previous) previousConfigHome = previous;
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        fs::create_directories(program.parent_path());
        // The script writes its own path, without a newline, so the test can compare the whole
        // file with the program's path.
        test::writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$(dirname \"$0\")/started\"\n");
        fs::permissions(program, fs::perms::owner_all);
    }
    // Runs after a failed ASSERT too, so later tests in the process find the variable as it was.
    void TearDown() override {
        if (previousConfigHome)
            ::setenv("XDG_CONFIG_HOME", previousConfigHome->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    // Worked out apart from the service, so that comparing it with entryFile() means something.
    fs::path entry() const { return home / "config" / "autostart" / "quillbox.desktop"; }

    // Must be declared before program, whose initializer uses it: members are initialized in the
    // order of declaration.
    test::TempDir home;
    // The percent sign makes the entry take the /usr/bin/env form, so the launch test runs that
    // form for real.
    fs::path program = home / R"(Quillbox "dev" $HOME \build 100%)" / "quillbox";
    std::optional<std::string> previousConfigHome;
};

TEST_F(XdgAutostartFixture, TheEntryStartsTheProgramAndTogglesOffAgain) {
    auto service = std::make_shared<XdgAutostartLoginItem>(program);
    LoginItem item(service);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.toggle();
    ASSERT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(service->entryFile(), entry());
    struct stat info {};
    ASSERT_EQ(::stat(entry().c_str(), &info), 0);
    // The entry must be readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    test::ChildProcess launcher({.arguments = {"/usr/bin/gio", "launch", entry().string()}, .environment = {}, .standardError = {}});
    const std::optional<ProcessExit> exit = launcher.wait();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
    // The launcher's exit does not mean the program has run yet, so the file is polled for up to
    // 1000 times 10 ms, about 10 seconds.
    const fs::path started = program.parent_path() / "started";
    // The program's shell makes the file before it writes into it: wait for its words.
    for (int i = 0; i < 1000 && (!fs::exists(started) || readFile(started).empty()); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(started)) << "the launcher did not start the program";
    EXPECT_EQ(readFile(started), program.string());

    item.toggle();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(fs::exists(entry()));
}

// A foreign entry reads as notRegistered, so the toggle tries to register and fails. Removal is
// not reached that way and is therefore called directly. The file must come through both
// unchanged.
TEST_F(XdgAutostartFixture, AnEntryQuillboxDidNotWriteIsNeitherReplacedNorRemoved) {
    const std::string own = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/true\n";
    fs::create_directories(entry().parent_path());
    test::writeFile(entry(), own);
    auto service = std::make_shared<XdgAutostartLoginItem>(program);
    LoginItem item(service);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    LogCapture log;
    item.toggle();
    EXPECT_TRUE(log.contains("app", "login item register failed: "));
    EXPECT_TRUE(log.contains("app", "is not an entry Quillbox wrote"));
    EXPECT_THROW(service->unregister(), QuillboxError);
    EXPECT_EQ(readFile(entry()), own);

    // A folder in the entry's place is not ours either.
    fs::remove(entry());
    fs::create_directory(entry());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_THROW(service->registerItem(), QuillboxError);
    EXPECT_TRUE(fs::is_directory(entry()));
}

// Hidden=true switches the entry off but it still counts as ours, so registering may replace it
// where a foreign entry is refused.
TEST_F(XdgAutostartFixture, OurEntryHiddenByTheDesktopReadsOffAndIsWrittenAfreshWhenToggled) {
    auto service = std::make_shared<XdgAutostartLoginItem>(program);
    service->registerItem();
    test::writeFile(entry(), readFile(entry()) + "Hidden=true\n");
    LoginItem item(service);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.toggle();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // The status alone would not show whether the old line was left behind, so the text is
    // searched too.
    EXPECT_EQ(readFile(entry()).find("Hidden"), std::string::npos);
}

}  // namespace
}  // namespace quillbox
