// `quillbox --correction-selftest` on a desktop of the test's own: Xvfb, a
// window manager and a D-Bus session with the accessibility bus. The run
// edits its own test window (a second quillbox process), clicks Save on the
// card the edit brings and ends with one summary line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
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

// The run's temporary directory is the test's folder.
SelfTestRun runSelfTest(std::map<std::string, std::string> environment, const std::filesystem::path& dir) {
    environment["TMPDIR"] = dir.string();
    return test::runSelfTest("--correction-selftest", environment, dir);
}

// The run's folders in the temporary directory: none is left behind.
std::vector<std::filesystem::path> runFolders(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("quillbox-correction-selftest-"))
            folders.push_back(entry.path());
    }
    return folders;
}

TEST(CorrectionSelfTestLaunch, PassesOnADesktopWithAccessibility) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::AccessibilityBus bus(xvfb.name());
    ASSERT_TRUE(bus.running());
    const SelfTestRun run = runSelfTest(bus.environment(), bus.folder());
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "PASS") << run.all();
    EXPECT_EQ(run.exitStatus, 0) << run.all();
    for (const char* check : {"ok the real Accessibility value shows the edit", "ok the learner proposed Annika -> Anika",
                              "ok Save fired and the card confirmed in place", "ok the store recorded one accepted offer",
                              "ok nothing was proposed for the rewrite", "watcher: evaluated: 0 proposals, 0 reverted"})
        EXPECT_TRUE(run.has(check)) << check << "\n" << run.all();
    EXPECT_TRUE(run.lines.front().starts_with("temporary dictionary " + bus.folder().string() +
                                              "/quillbox-correction-selftest-"))
        << run.all();
    EXPECT_TRUE(runFolders(bus.folder()).empty());
}

TEST(CorrectionSelfTestLaunch, WithoutTheAccessibilityBusOnlyTheFocusCheckFailsAndTheStatusIsOne) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::TempDir dir;
    const SelfTestRun run = runSelfTest(test::withoutAccessibilityBus(xvfb.name(), dir.path()), dir.path());
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "FAIL: the test window's text view has Accessibility focus") << run.all();
    EXPECT_EQ(run.exitStatus, 1);
    const auto state = std::find_if(run.lines.begin(), run.lines.end(),
                                    [](const std::string& line) { return line.starts_with("accessibility trusted "); });
    ASSERT_NE(state, run.lines.end()) << run.all();
    EXPECT_TRUE(state->starts_with("accessibility trusted false, own pid ")) << *state;
    EXPECT_TRUE(runFolders(dir.path()).empty());
}

}  // namespace
}  // namespace quillbox
