#pragma once

// The main of the overlay's desktop tests: their own X server and window
// manager, Qt on it with the tests' fonts, and the Qt main queue installed.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <string>

#include "PillDesktopX11.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "support/QtTesting.hpp"

namespace quillbox::desktop {

// Turns the event loop for `ms` milliseconds.
inline void pause(int ms) { testing::spinUntil([] { return false; }, std::chrono::milliseconds(ms)); }

// Starts the servers, naming the display in `displayName`, and runs the tests.
inline int runDesktopTests(int argc, char** argv, std::string& displayName) {
    ::testing::InitGoogleTest(&argc, argv);
    displayName = startServers();
    setenv("DISPLAY", displayName.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (const char* source = std::getenv("QB_TEST_SOURCE_DIR")) {
        const std::string fonts = std::string(source) + "/tests/support/fontconfig/fonts.conf";
        setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    }
    QApplication application(argc, argv);
    InstalledQtMainQueue mainQueue;
    return RUN_ALL_TESTS();
}

}  // namespace quillbox::desktop
