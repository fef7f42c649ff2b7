// `quillbox --recovery-selftest` on a desktop of the test's own: Xvfb, a
// window manager and a D-Bus session with the accessibility bus, and its
// own XDG folders. The run replays crash recovery, queued takes, the length
// limit and a lost microphone on the real controller with spoken clips, and
// ends with one verdict line; the user's clipboard is back afterwards.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "SelfTestRun.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/TestClipboardManager.hpp"
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

using test::SelfTestRun;

SelfTestRun runRecovery(std::map<std::string, std::string> environment, const std::filesystem::path& dir,
                        const std::vector<std::string>& switches = {}) {
    environment["TMPDIR"] = dir.string();
    environment["XDG_CACHE_HOME"] = (dir / "cache").string();
    return test::runSelfTest("--recovery-selftest", environment, dir, switches);
}

std::vector<std::filesystem::path> recoveryFolders(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("quillbox-recovery-selftest-"))
            folders.push_back(entry.path());
    }
    return folders;
}

std::string pngSignature(const std::filesystem::path& file) {
    std::ifstream png(file, std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    return png ? signature : std::string();
}

bool anyLineStartsWith(const SelfTestRun& run, const std::string& start) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&start](const std::string& line) { return line.starts_with(start); });
}

TEST(RecoverySelfTestLaunch, PassesOnADesktopWithAccessibilityAndGivesTheClipboardBack) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::AccessibilityBus bus(xvfb.name());
    ASSERT_TRUE(bus.running());
    test::TestClipboardManager manager(xvfb.name());
    ASSERT_TRUE(manager.running());
    X11Pasteboard user(X11Pasteboard::Configuration{xvfb.name()});
    user.writeString("the user's own clipboard", {});
    const auto started = std::filesystem::file_time_type::clock::now();
    // Where earlier builds wrote the cards: beside the program.
    const auto besideTheProgram = std::filesystem::path(QB_QUILLBOX).parent_path() / "pill-shots";
    std::filesystem::remove_all(besideTheProgram);

    // The user's own history, as a run of the program leaves it: closed, no
    // write-ahead log beside it.
    const std::filesystem::path data = std::filesystem::path(bus.environment().at("XDG_DATA_HOME")) / "Quillbox";
    std::filesystem::create_directories(data);
    const std::filesystem::path history = data / "quillbox.sqlite";
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(history.c_str(), &database), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(database, "PRAGMA journal_mode=WAL; CREATE TABLE dictation(id TEXT);", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(database);
    }
    const std::string historyBytes = test::readText(history);

    // The cards go where the switch names, nowhere else.
    const auto shots = bus.folder() / "shots" / "recovery";
    const SelfTestRun run = runRecovery(bus.environment(), bus.folder(), {"--screenshot-folder", shots.string()});
    const std::string all = run.all();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "PASS") << all;
    EXPECT_EQ(run.exitStatus, 0) << all;
    for (const char* line : {"-- 1. crash recovery", "-- 2. queue", "-- 3. length limit", "-- 4. microphone loss",
                             "ok speech clips were generated", "ok both dictations were pasted",
                             "ok they landed in the order they were spoken", "ok the recording stopped at the limit",
                             "ok Insert delivered the captured speech at the focus", "restored the real clipboard"})
        EXPECT_TRUE(run.has(line)) << line << "\n" << all;
    EXPECT_TRUE(run.lines.front().starts_with("temporary store and archive in " + bus.folder().string() +
                                              "/quillbox-recovery-selftest-"))
        << all;
    EXPECT_TRUE(recoveryFolders(bus.folder()).empty());
    // The user's history is not the run's: it is not opened, and nothing is
    // left beside it.
    EXPECT_EQ(test::readText(history), historyBytes);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(data)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"quillbox.sqlite"});

    for (const char* name : {"card-recover.png", "card-one-minute-left.png", "card-mic-disconnected.png"}) {
        EXPECT_EQ(pngSignature(shots / name), "\x89PNG\r\n\x1a\n") << name;
        std::error_code error;
        EXPECT_GT(std::filesystem::last_write_time(shots / name, error), started) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(besideTheProgram));
    EXPECT_FALSE(std::filesystem::exists(bus.folder() / "cache" / "Quillbox" / "pill-shots"));
    // Another client reads the clipboard the user had before the run.
    X11Pasteboard reader(X11Pasteboard::Configuration{xvfb.name()});
    EXPECT_EQ(reader.readString(), "the user's own clipboard");
}

TEST(RecoverySelfTestLaunch, WithoutTheAccessibilityBusTheScenariosOnTheWindowAreSkipped) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::TempDir dir;
    const SelfTestRun run = runRecovery(test::withoutAccessibilityBus(xvfb.name(), dir.path()), dir.path());
    const std::string all = run.all();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_TRUE(anyLineStartsWith(run, "accessibility trusted false, own pid ")) << all;
    for (const char* skipped : {"-- 2. queue", "-- 3. length limit", "-- 4. microphone loss"})
        EXPECT_FALSE(run.has(skipped)) << skipped << "\n" << all;
    EXPECT_TRUE(run.has("restored the real clipboard")) << all;
    EXPECT_TRUE(run.lines.back().starts_with("FAIL: ")) << all;
    EXPECT_NE(run.lines.back().find("the text view has Accessibility focus"), std::string::npos) << all;
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(RecoverySelfTestLaunch, WithoutADisplayItSaysSoAndEndsWithOne) {
    test::TempDir dir;
    const SelfTestRun run = runRecovery({{"DISPLAY", ""}, {"HOME", dir.path().string()}}, dir.path());
    EXPECT_EQ(run.lines, std::vector<std::string>({"FAIL the recovery self-test needs an X display"}));
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace
}  // namespace quillbox
