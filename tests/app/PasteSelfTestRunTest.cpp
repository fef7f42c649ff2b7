// `quillbox --paste-selftest` on a desktop of the test's own: Xvfb, a window
// manager and a D-Bus session with the accessibility bus. The run pastes into
// its own target window (a second quillbox process) and ends with one line.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SelfTestRun.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

using test::SelfTestRun;

SelfTestRun runSelfTest(const std::map<std::string, std::string>& environment, const std::filesystem::path& dir) {
    return test::runSelfTest("--paste-selftest", environment, dir);
}

// Where earlier builds wrote the card: beside the program.
const std::filesystem::path besideTheProgram = std::filesystem::path(QB_QUILLBOX).parent_path() / "pill-shots";

// The card goes to the user's cache ($HOME/.cache without XDG_CACHE_HOME),
// nothing beside the program.
TEST(PasteSelfTestLaunch, PassesOnADesktopWithAccessibilityAndSavesTheCard) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::AccessibilityBus bus(xvfb.name());
    ASSERT_TRUE(bus.running());
    std::filesystem::remove_all(besideTheProgram);
    const std::map<std::string, std::string> environment = bus.environment();
    ASSERT_EQ(environment.count("XDG_CACHE_HOME"), 0u);
    const auto shot = std::filesystem::path(environment.at("HOME")) / ".cache" / "Quillbox" / "pill-shots" /
                      "classic" / "card-paste-not-landed.png";
    const SelfTestRun run = runSelfTest(environment, bus.folder());
    const std::string all = run.all();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "PASS") << all;
    EXPECT_EQ(run.exitStatus, 0) << all;
    for (const char* check : {"ok the text landed in the text view", "ok the verdict is confirmed",
                              "ok the clipboard is back to what it was", "ok the transcript is on the clipboard",
                              "ok the verdict is not landed", "ok the not-landed card screenshot was saved",
                              "restored the real clipboard"})
        EXPECT_TRUE(run.has(check)) << check << "\n" << all;
    EXPECT_TRUE(run.has("screenshot " + shot.string())) << all;
    std::ifstream png(shot, std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(std::filesystem::exists(besideTheProgram));
}

// A screenshot folder that is a file takes no screenshot: the run says so
// and why, and fails.
TEST(PasteSelfTestLaunch, AScreenshotFolderThatIsAFileFailsTheRunWithItsCause) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::AccessibilityBus bus(xvfb.name());
    ASSERT_TRUE(bus.running());
    const std::filesystem::path notAFolder = bus.folder() / "shots";
    std::ofstream(notAFolder) << "a file";
    const SelfTestRun run =
        test::runSelfTest("--paste-selftest", bus.environment(), bus.folder(), {"--screenshot-folder", notAFolder});
    const std::string all = run.all();
    EXPECT_TRUE(run.has("FAIL the not-landed card screenshot was saved")) << all;
    EXPECT_FALSE(run.has("ok the not-landed card screenshot was saved")) << all;
    EXPECT_TRUE(run.has("the screenshot folder " + notAFolder.string() + " could not be made: " + notAFolder.string() +
                        " is not a folder"))
        << all;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "FAIL: the not-landed card screenshot was saved") << all;
    EXPECT_EQ(run.exitStatus, 1) << all;
}

TEST(PasteSelfTestLaunch, WithoutTheAccessibilityBusTheFocusChecksFailAndTheStatusIsOne) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::TempDir dir;
    const SelfTestRun run = runSelfTest(test::withoutAccessibilityBus(xvfb.name(), dir.path()), dir.path());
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
