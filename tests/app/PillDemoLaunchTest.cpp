// `quillbox --pill-demo` on a desktop of the test's own (Xvfb and openbox,
// and matchbox for the cards): the tour ends by itself with its steps logged
// in order, the pill click test reaches the hands-free pill's controls, the
// card click test the cards' buttons; without a display the demo says why.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SelfTestRun.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

using PillDemoLaunchRun = test::SelfTestRun;

// The run's "[app] info:" lines, their messages in order.
PillDemoLaunchRun runPillDemoLaunch(std::vector<std::string> switches, const std::string& display,
                                    const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    switches.insert(switches.begin(), QB_QUILLBOX);
    PillDemoLaunchRun run;
    {
        test::ChildProcess child({switches,
                            {{"DISPLAY", display},
                             {"HOME", (dir / "home").string()},
                             {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()},
                             {"XDG_RUNTIME_DIR", (dir / "run").string()},
                             // No session bus: the user's settings stay out of the test.
                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "none").string()}},
                            dir / "stderr"});
        const auto status = child.wait(std::chrono::seconds(180));
        if (status && status->exitCode) run.exitStatus = *status->exitCode;
    }
    std::ifstream log(dir / "stderr");
    const std::string marker = "[app] info: ";
    for (std::string line; std::getline(log, line);) {
        if (const auto at = line.find(marker); at != std::string::npos) run.lines.push_back(line.substr(at + marker.size()));
    }
    return run;
}

// A desktop of the test's own under the window manager named.
class PillDemoLaunchDesktop {
public:
    explicit PillDemoLaunchDesktop(const std::string& windowManager) : manager(xvfb, windowManager) {}
    bool running() const { return xvfb.running(); }
    bool managed() const { return manager.running(); }
    PillDemoLaunchRun run(std::vector<std::string> switches) {
        return runPillDemoLaunch(std::move(switches), xvfb.name(), dir.path());
    }

private:
    test::Xvfb xvfb;
    test::WindowManager manager;
    test::TempDir dir;
};

class PillDemoLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.running()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(desktop.managed());
    }
    PillDemoLaunchRun run(std::vector<std::string> switches) { return desktop.run(std::move(switches)); }

    PillDemoLaunchDesktop desktop{"openbox"};
};

TEST_F(PillDemoLaunch, TheTourEndsByItselfWithItsStepsLoggedInOrder) {
    const PillDemoLaunchRun demo = run({"--pill-demo", "classic", "--pill-slowmo", "0"});
    EXPECT_EQ(demo.exitStatus, 0) << demo.all();
    std::vector<std::string> labels;
    for (const auto& line : demo.lines) {
        const auto window = line.find(" window ");
        if (line.starts_with("pill-demo ") && window != std::string::npos) labels.push_back(line.substr(10, window - 10));
    }
    const std::vector<std::string> expected = {
        "recording",   "locked",       "processing",   "message",      "two-line",      "error",
        "long",        "card-secure",  "card-secure",  "card-nowhere", "card-nowhere",  "card-failed",
        "card-failed", "card-cancelled", "card-cancelled"};
    EXPECT_EQ(labels, expected) << demo.all();
    EXPECT_TRUE(demo.has("pill-demo skin classic slowmo 0.000000")) << demo.all();
    EXPECT_TRUE(demo.has("pill-demo card-cancelled countdown still running")) << demo.all();
    ASSERT_FALSE(demo.lines.empty());
    EXPECT_EQ(demo.lines.back(), "pill-demo hidden");
}

TEST_F(PillDemoLaunch, ThePillClickTestReachesTheHandsFreeControls) {
    const PillDemoLaunchRun demo = run({"--pill-demo", "--pill-click-test"});
    EXPECT_EQ(demo.exitStatus, 0) << demo.all();
    for (const char* line : {"pill-demo control cancel", "pill-demo control stop",
                             "pill-demo click-test over cancel ignoresMouseEvents false",
                             "pill-demo click-test frontmost before none", "pill-demo hidden"})
        EXPECT_TRUE(demo.has(line)) << line << "\n" << demo.all();
}

// Under each window manager: the card shown again right after the undo
// appears where the pointer rests, and the close click lands on it.
class PillDemoCardClickLaunch : public ::testing::TestWithParam<const char*> {};

TEST_P(PillDemoCardClickLaunch, TheCardClickTestClicksTheCardsInsteadOfTheTour) {
    PillDemoLaunchDesktop desktop(GetParam());
    if (!desktop.running()) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(desktop.managed());
    const PillDemoLaunchRun demo = desktop.run({"--pill-demo", "--card-click-test"});
    EXPECT_EQ(demo.exitStatus, 0) << demo.all();
    for (const char* line : {"card-click-test copy frontmost before none after none unchanged true",
                             "card-click-test copy shows copied true", "card-click-test undo fired",
                             "card-click-test after undo card visible false", "card-click-test dismissed pasteFailed",
                             "card-click-test after dismiss card visible false"})
        EXPECT_TRUE(demo.has(line)) << line << "\n" << demo.all();
    // The tour does not run.
    for (const auto& line : demo.lines) EXPECT_FALSE(line.starts_with("pill-demo ")) << line;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PillDemoCardClickLaunch,
                         ::testing::Values("matchbox-window-manager", "openbox"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).starts_with("matchbox") ? std::string("matchbox")
                                                                                     : std::string(info.param);
                         });

TEST(PillDemoLaunchWithoutDisplay, SaysWhyAndEndsWithStatusTwo) {
    test::TempDir dir;
    const PillDemoLaunchRun demo = runPillDemoLaunch({"--pill-demo"}, "", dir.path());
    EXPECT_EQ(demo.exitStatus, 2);
    std::ifstream log(dir.path() / "stderr");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("the pill demo needs an X display (DISPLAY is not set)"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillbox
