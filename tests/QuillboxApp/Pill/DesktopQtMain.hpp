#pragma once

// The main of the overlay's desktop tests: their own X server and window
// manager, Qt on it with the tests' fonts, and the Qt main queue installed.

#include <chrono>
#include <string>

#include "PillDesktopX11.hpp"
#include "support/QtDisplayMain.hpp"
#include "support/QtTesting.hpp"

namespace quillbox::desktop {

// Turns the event loop for `ms` milliseconds.
inline void pause(int ms) { testing::spinUntil([] { return false; }, std::chrono::milliseconds(ms)); }

// Starts the servers, naming the display in `displayName`, and runs the tests.
inline int runDesktopTests(int argc, char** argv, std::string& displayName) {
    ::testing::InitGoogleTest(&argc, argv);
    displayName = startServers();
    return test::runQtTestsOnDisplay(argc, argv, displayName);
}

}  // namespace quillbox::desktop
