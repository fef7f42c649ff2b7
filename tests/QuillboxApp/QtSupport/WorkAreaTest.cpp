// Keeping windows inside the work area: where a frame goes for each way it
// can lie outside, and which windows the keeper places.

#include <gtest/gtest.h>

#include <QWidget>

#include "QuillboxApp/QtSupport/WorkArea.hpp"

namespace quillbox {
namespace {

// A 1280 x 800 screen whose top 27 pixels a panel reserves.
const QRect area(0, 27, 1280, 773);

TEST(WorkAreaTest, AFrameMovesOnlyAsFarAsItMustAndShrinksOnlyWhenLarger) {
    struct Case {
        const char* name;
        QRect frame;
        QRect kept;
    };
    const Case cases[] = {
        {"inside stays", {100, 100, 640, 400}, {100, 100, 640, 400}},
        {"below the bottom moves up", {320, 268, 640, 598}, {320, 202, 640, 598}},
        {"under the panel moves down", {320, 0, 640, 300}, {320, 27, 640, 300}},
        {"past the right edge moves left", {1000, 100, 400, 300}, {880, 100, 400, 300}},
        {"past the left edge moves right", {-50, 100, 400, 300}, {0, 100, 400, 300}},
        {"taller than the area fills its height", {10, 10, 600, 900}, {10, 27, 600, 773}},
        {"wider and taller fills it", {-10, -10, 1400, 900}, {0, 27, 1280, 773}},
    };
    for (const Case& c : cases) EXPECT_EQ(keptInside(c.frame, area), c.kept) << c.name;
    EXPECT_EQ(keptInside(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10)) << "no area: left alone";
}

TEST(WorkAreaTest, FramedWindowsAreKeptOverlaysAndPopupsAreNot) {
    QWidget window;
    QWidget tool(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    QWidget dialog(nullptr, Qt::Dialog);
    QWidget overlay(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    QWidget popup(nullptr, Qt::Popup);
    QWidget child(&window);
    EXPECT_TRUE(keptInWorkArea(window));
    EXPECT_TRUE(keptInWorkArea(tool));
    EXPECT_TRUE(keptInWorkArea(dialog));
    EXPECT_FALSE(keptInWorkArea(overlay));
    EXPECT_FALSE(keptInWorkArea(popup));
    EXPECT_FALSE(keptInWorkArea(child));
}

}  // namespace
}  // namespace quillbox
