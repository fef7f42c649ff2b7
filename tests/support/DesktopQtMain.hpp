#pragma once

// main() of the widget tests that run on a desktop of their own: Xvfb with a
// window manager, then Qt on it. Listing the tests needs no servers; without
// Xvfb every test runs with no display and says why it skipped.

#include <functional>

#include "support/QtDisplayMain.hpp"
// Xlib's macros break Qt's headers: it comes after them.
#include "support/Xvfb.hpp"

namespace quillbox::test {

// `started` hears of the server and whether the window manager runs before
// the tests run. The manager is matchbox's unless another is named (Openbox).
template <typename Manager = WindowManager>
int runDesktopQtTests(int argc, char** argv,
                      const std::function<void(const Xvfb& server, bool windowManagerRuns)>& started) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    Xvfb xvfb;
    Manager windowManager(xvfb);
    if (!xvfb.running()) return RUN_ALL_TESTS();
    started(xvfb, windowManager.running());
    return runQtTestsOnDisplay(argc, argv, xvfb.name());
}

}  // namespace quillbox::test
