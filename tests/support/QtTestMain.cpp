// main() of the widget tests: an offscreen QApplication under the tests' own
// fontconfig file, with the Qt main queue installed, then GoogleTest.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "QuillboxApp/QtSupport/QtMainQueue.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (const char* source = std::getenv("QB_TEST_SOURCE_DIR")) {
        const std::string fonts = std::string(source) + "/tests/support/fontconfig/fonts.conf";
        setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    }
    setenv("QB_SCREENSHOT_DIR", QB_SCREENSHOT_ROOT, 0);
    QApplication application(argc, argv);
    quillbox::InstalledQtMainQueue mainQueue;
    return RUN_ALL_TESTS();
}
