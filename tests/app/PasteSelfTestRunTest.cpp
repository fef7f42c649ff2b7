// `quillbox --paste-selftest` on a desktop of the test's own: Xvfb, a window
// manager and a D-Bus session with the accessibility bus. The run pastes into
// its own target window (a second quillbox process) and ends with one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/AccessibilityBus.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

struct SelfTestRun {
    int exitStatus = -1;
    std::vector<std::string> lines;  // the test's own lines, prefix removed

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

SelfTestRun runSelfTest(std::map<std::string, std::string> environment, const std::filesystem::path& dir) {
    test::ChildProcess child({{QB_QUILLBOX, "--paste-selftest"}, environment, dir / "stderr"});
    SelfTestRun run;
    const std::string prefix = "paste-selftest ";
    while (auto line = child.readLine(std::chrono::seconds(120))) {
        if (line->starts_with(prefix)) run.lines.push_back(line->substr(prefix.size()));
    }
    const auto status = child.wait(std::chrono::seconds(30));
    if (status && status->exitCode) run.exitStatus = *status->exitCode;
    return run;
}

const std::filesystem::path shot =
    std::filesystem::path(QB_QUILLBOX).parent_path() / "pill-shots" / "classic" / "card-paste-not-landed.png";

TEST(PasteSelfTestLaunch, PassesOnADesktopWithAccessibilityAndSavesTheCard) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::AccessibilityBus bus(xvfb.name());
    ASSERT_TRUE(bus.running());
    std::error_code ignored;
    std::filesystem::remove(shot, ignored);
    const SelfTestRun run = runSelfTest(bus.environment(), bus.folder());
    std::string all;
    for (const auto& line : run.lines) all += line + "\n";
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "PASS") << all;
    EXPECT_EQ(run.exitStatus, 0) << all;
    for (const char* check : {"ok the text landed in the text view", "ok the verdict is confirmed",
                              "ok the clipboard is back to what it was", "ok the transcript is on the clipboard",
                              "ok the verdict is not landed", "ok the not-landed card screenshot was saved",
                              "restored the real clipboard"})
        EXPECT_TRUE(run.has(check)) << check << "\n" << all;
    std::ifstream png(shot, std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
}

TEST(PasteSelfTestLaunch, WithoutTheAccessibilityBusTheFocusChecksFailAndTheStatusIsOne) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "home");
    // A session bus address where nothing listens: no accessibility bus.
    const SelfTestRun run = runSelfTest({{"DISPLAY", xvfb.name()},
                                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "none").string()},
                                         {"HOME", (dir.path() / "home").string()},
                                         {"XDG_RUNTIME_DIR", dir.path().string()}},
                                        dir.path());
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(),
              "FAIL: the editable text view has Accessibility focus; the button has Accessibility focus; "
              "the read-only text view has Accessibility focus");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(PasteSelfTestLaunch, WithoutADisplayItFailsWithOneLine) {
    test::TempDir dir;
    const SelfTestRun run = runSelfTest({{"DISPLAY", ""}, {"HOME", dir.path().string()}}, dir.path());
    EXPECT_EQ(run.lines, std::vector<std::string>({"FAIL an X display is named in DISPLAY",
                                                   "FAIL: an X display is named in DISPLAY"}));
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace
}  // namespace quillbox
