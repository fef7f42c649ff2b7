#pragma once

// main() of the widget tests that run on a desktop of their own: Xvfb with a
// window manager, Qt on it through xcb under the tests' own fontconfig file,
// and the Qt main queue. Listing the tests needs no servers; without Xvfb
// every test runs with no display and says why it skipped.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <functional>
#include <string>

#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
// Xlib's macros break Qt's headers: it comes after them.
#include "support/Xvfb.hpp"

namespace quillbox::test {

// `started` hears of the server and whether the window manager runs before
// the tests run.
inline int runDesktopQtTests(int argc, char** argv,
                             const std::function<void(const Xvfb& server, bool windowManagerRuns)>& started) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    Xvfb xvfb;
    WindowManager windowManager(xvfb);
    if (!xvfb.running()) return RUN_ALL_TESTS();
    started(xvfb, windowManager.running());

    setenv("DISPLAY", xvfb.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (const char* source = std::getenv("QB_TEST_SOURCE_DIR")) {
        const std::string fonts = std::string(source) + "/tests/support/fontconfig/fonts.conf";
        setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    }
    QApplication application(argc, argv);
    InstalledQtMainQueue mainQueue;
    return RUN_ALL_TESTS();
}

}  // namespace quillbox::test
