/*
 * Checks the arithmetic that sizes the selection panel: a height cap is picked from a given value
 * or the screen, and that cap then decides whether the layout is compact and how far the two text
 * areas may grow.
 */
#include "QuillboxApp/TransformSelection/SelectionCleanupLayout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillbox {
namespace {

using Layout = SelectionCleanupLayout;

TEST(SelectionCleanupLayoutTest, TheCapComesFromTheScreenWithin260To620) {
    struct Case {
        std::optional<double> given, screen;
        double cap;
        bool compact;
    };
    // The cap is the screen height less 64, held within 260 to 620: 636 gives 572, while 300 would
    // give 236 and is raised to 260. A given value wins over the screen but is held to the same
    // range.
    const std::vector<Case> cases{
        {{}, 900, 620, false}, {{}, 636, 572, false}, {{}, 484, 420, false}, {{}, 483, 419, true},
        {{}, 300, 260, true},  {{}, {}, 620, false},  {1000, 900, 620, false}, {100, 900, 260, true},
    };
    for (const Case& c : cases) {
        const double cap = Layout::maximumContentHeight(c.given, c.screen);
        EXPECT_DOUBLE_EQ(cap, c.cap) << c.screen.value_or(-1);
        EXPECT_EQ(Layout::isCompact(cap), c.compact) << cap;
    }
}

TEST(SelectionCleanupLayoutTest, TheTextAreasGrowWithTheirTextUpToTheirCaps) {
    struct Case {
        double cap, measured, original, result;
    };
    // At a cap of 419 a measured 50 gives 58 for both areas, because neither a floor nor a ceiling
    // applies.
    const std::vector<Case> cases{
        {620, 1000, 120, 240},   // the largest areas
        {620, 15.2, 24, 44},     // one line: rounded up, plus 8
        {620, 0, 22, 44},        // the floors
        {260, 0, 18, 44},        // compact: a lower floor for the original
        {260, 1000, 22, 44},     // the result editor is exactly 44 high
        {419, 50, 58, 58},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Layout::originalHeight(c.cap, c.measured), c.original) << c.cap << " " << c.measured;
        EXPECT_DOUBLE_EQ(Layout::resultHeight(c.cap, c.measured), c.result) << c.cap << " " << c.measured;
    }
    EXPECT_DOUBLE_EQ(Layout::originalTextWidth, 592);
    EXPECT_DOUBLE_EQ(Layout::resultTextWidth, 580);
}

}  // namespace
}  // namespace quillbox
