// The setup window on a real X server with a window manager: it becomes the
// active window, polls every 2 seconds on the real timers while it is, and
// stops when another window takes the focus. Each run starts its own Xvfb and
// window manager and stops them by their pids.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/Setup/SetupWindow.hpp"
#include "SetupWorld.hpp"
#include "support/QtTesting.hpp"

// Xlib's macros break Qt's headers: it comes after them.
#include "support/DesktopQtMain.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;
using quillbox::testing::spinUntil;

// Set by main() once the servers run.
const test::Xvfb* setupServer = nullptr;
bool setupWindowManagerRuns = false;

void spinFor(std::chrono::milliseconds span) {
    const Instant until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(SetupWindowDesktop, PollsEveryTwoSecondsWhileActiveAndStopsWhenAnotherWindowTakesTheFocus) {
    if (setupServer == nullptr) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(setupWindowManagerRuns) << "matchbox-window-manager could not be started (scripts/install-deps)";

    FakeAppearance appearance;
    SystemScheduler scheduler;
    test::SetupWorld world(MainQueue::shared(), [] { QApplication::processEvents(); });
    std::vector<Instant> polls;
    int refreshes = 0;
    SetupWindow window(
        *world.model, [&] { ++refreshes; }, [&] { polls.push_back(std::chrono::steady_clock::now()); }, {},
        SetupWindow::Parts{.appearance = appearance,
                           .scheduler = scheduler,
                           .reduceTransparency = {},
                           .hasCompositor = {}});

    window.present();
    ASSERT_TRUE(spinUntil([&] { return window.isActiveWindow(); }, 10s)) << "the window manager activates it";
    const Instant activated = std::chrono::steady_clock::now();
    EXPECT_TRUE(window.isPolling());
    EXPECT_GE(refreshes, 1);
    ASSERT_TRUE(spinUntil([&] { return polls.size() >= 2; }, 12s));
    EXPECT_GE(polls[0] - activated, 1900ms) << "the first tick comes after the interval";
    EXPECT_GE(polls[1] - polls[0], 1900ms) << "no tick before its interval";

    QWidget other;
    other.setWindowTitle("Another window");
    other.resize(320, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow() && !window.isActiveWindow(); }, 10s));
    EXPECT_FALSE(window.isPolling());
    const std::size_t whileActive = polls.size();
    spinFor(4500ms);
    EXPECT_EQ(polls.size(), whileActive) << "no polling while another window has the focus";

    window.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return window.isActiveWindow(); }, 10s));
    ASSERT_TRUE(spinUntil([&] { return polls.size() > whileActive; }, 12s)) << "polling again once active";
    window.close();
    EXPECT_FALSE(window.isPolling());
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    return quillbox::test::runDesktopQtTests(argc, argv, [](const quillbox::test::Xvfb& xvfb, bool manager) {
        quillbox::setupServer = &xvfb;
        quillbox::setupWindowManagerRuns = manager;
    });
}
