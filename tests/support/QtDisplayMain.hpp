#pragma once

// The end of main() of the widget tests on a real display: Qt on it through
// xcb under the tests' own fontconfig file, the Qt main queue, then the tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "QuillboxApp/QtSupport/QtMainQueue.hpp"

namespace quillbox::test {

// GoogleTest is initialised already.
inline int runQtTestsOnDisplay(int argc, char** argv, const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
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
