/*
 * Checks the rules for the pill's size, its stored choices, the screen it goes on, the room docks
 * leave and the control a point hits. Most tests are tables of inputs and expected results on
 * plain rectangles with y up, so a dock at the bottom raises the visible frame's y. The preference
 * test is one running sequence instead: its steps build on what earlier ones stored, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include "QuillboxApp/Pill/PillTypes.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

// Both rectangles get the given width, so one number drives the automatic size.
PillScreen screenOfWidth(double x, double width) { return {{x, 0, width, 1000}, {x, 40, width, 960}}; }

// The limit of 2000 is inclusive: 1999.5 still gives standard, as does having no screen. An
// explicit size wins whatever the width.
TEST(PillTypes, AutomaticSizeResolvesByVisibleWidth) {
    struct Case {
        PillSize size;
        std::optional<double> visibleWidth;
        PillScale expected;
    } cases[] = {
        {PillSize::automatic, 2000, PillScale::large},   {PillSize::automatic, 1999.5, PillScale::standard},
        {PillSize::automatic, 2560, PillScale::large},   {PillSize::automatic, std::nullopt, PillScale::standard},
        {PillSize::standard, 2560, PillScale::standard}, {PillSize::large, 1440, PillScale::large},
    };
    for (const auto& c : cases) {
        std::optional<PillScreen> screen;
        if (c.visibleWidth) screen = screenOfWidth(0, *c.visibleWidth);
        EXPECT_EQ(resolvePillScale(c.size, screen), c.expected) << rawValue(c.size) << " " << c.visibleWidth.value_or(-1);
    }
}

TEST(PillTypes, StoredChoicesParseExactlyAndMigrateTheLegacySize) {
    InMemoryPreferences defaults;
    EXPECT_EQ(loadPillSkinKind(defaults), PillSkinKind::classic);
    // Stored names must match exactly, case included; one that does not gives the default, as
    // "LARGE" does below.
    defaults.set("pillSkin", std::string("Matrix"));
    EXPECT_EQ(loadPillSkinKind(defaults), PillSkinKind::classic);
    save(PillSkinKind::hifi, defaults);
    EXPECT_EQ(loadPillSkinKind(defaults), PillSkinKind::hifi);
    EXPECT_EQ(loadPillReadoutColour(defaults), PillReadoutColour::amber);
    defaults.set("pillReadoutColour", std::string("coolWhite"));
    EXPECT_EQ(loadPillReadoutColour(defaults), PillReadoutColour::coolWhite);

    defaults.set("pillSize", std::string("LARGE"));
    EXPECT_EQ(loadPillSize(defaults), PillSize::automatic);
    // A stored pillSize would win over the old key, so it has to go before the migration can show.
    defaults.remove("pillSize");
    defaults.set("hiFiPillSize", std::int64_t{2});
    EXPECT_EQ(loadPillSize(defaults), PillSize::large);
    // Loading also writes: the old 2 becomes "large" under the new key and the old key is removed.
    EXPECT_EQ(defaults.string("pillSize"), "large");
    EXPECT_FALSE(defaults.object("hiFiPillSize"));

    defaults.set("pillSize", std::string("standard"));
    defaults.set("hiFiPillSize", std::int64_t{2});
    EXPECT_EQ(loadPillSize(defaults), PillSize::standard);
    // The old key goes even when its value was not used.
    EXPECT_FALSE(defaults.object("hiFiPillSize"));
}

TEST(PillTypes, ScreenLookupFallsBackToTheFirstScreen) {
    const std::vector<PillScreen> screens{screenOfWidth(0, 1440), screenOfWidth(1500, 2560)};
    EXPECT_EQ(PillPlacement::screen({1600, 10}, screens), screens[1]);
    EXPECT_EQ(PillPlacement::screen({1470, 10}, screens), screens[0]);  // in the gap
    EXPECT_EQ(PillPlacement::screen({0, 0}, {}), std::nullopt);
}

// Xfce's stock layout on a 1280 x 800 screen (y up): the top bar reserves
// its 32 (the visible frame ends below it), the bottom dock reserves nothing.
TEST(PillTypes, DocksCutOffTheEdgeTheyLieAlong) {
    const PillRect visible{0, 0, 1280, 768};
    // With several docks on an edge the one reaching furthest in counts: tops at 40 and 60 give y
    // 60 and height 768 - 60 = 708. Side docks cut both ends, 1240 - 48 = 1192. Where nothing
    // would be left, the visible frame comes back whole.
    const struct Case {
        const char* name;
        std::vector<PillRect> docks;
        PillRect expected;
    } cases[] = {
        {"no dock", {}, visible},
        {"the bottom dock, centred", {{490, 0, 300, 48}}, {0, 48, 1280, 720}},
        {"a dock in a bottom corner, and one above it", {{0, 0, 200, 40}, {1000, 10, 200, 50}}, {0, 60, 1280, 708}},
        {"the top bar, already out of the visible frame", {{0, 768, 1280, 32}}, visible},
        {"a bar over the top of the visible frame", {{0, 740, 1280, 60}}, {0, 0, 1280, 740}},
        {"side docks", {{0, 200, 48, 400}, {1240, 100, 40, 500}}, {48, 0, 1192, 768}},
        {"a dock hidden to a thin strip", {{490, 0, 300, 3}}, {0, 3, 1280, 765}},
        {"a dock on another screen", {{1500, 0, 300, 48}}, visible},
        {"an empty dock", {{490, 0, 0, 48}}, visible},
        {"docks that would leave nothing", {{0, 0, 1280, 500}, {0, 400, 1280, 400}}, visible},
    };
    for (const Case& c : cases) EXPECT_EQ(PillPlacement::clearOfDocks(visible, c.docks), c.expected) << c.name;
}

TEST(PillTypes, NearestControlGrowsSmallRectsAndPicksTheNearestCentre) {
    // A rect of 10 centred on (105, 105) answers as a square of about 24, from 93 to 117 on both
    // axes. The point (116.9, 116.9) hits although it lies more than 16 from the centre, so the
    // target is not a circle.
    const PillControlRects small{{PillControl::stop, {100, 100, 10, 10}}};
    struct Case {
        PillPoint at;
        std::optional<PillControl> expected;
    } cases[] = {{{105, 105}, PillControl::stop}, {{93.5, 105}, PillControl::stop}, {{116.9, 116.9}, PillControl::stop},
                 {{92.9, 105}, std::nullopt},     {{105, 117.1}, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(nearestControl(small, c.at), c.expected) << c.at.x << "," << c.at.y;

    // The rects share x from 20 to 30 and have their centres at 15 and 35, so 25 is the tie and
    // list order decides it.
    const PillControlRects overlapping{{PillControl::cancel, {0, 0, 30, 30}}, {PillControl::stop, {20, 0, 30, 30}}};
    EXPECT_EQ(nearestControl(overlapping, {24, 15}), PillControl::cancel);  // 9 from cancel's centre, 11 from stop's
    EXPECT_EQ(nearestControl(overlapping, {26, 15}), PillControl::stop);
    EXPECT_EQ(nearestControl(overlapping, {25, 15}), PillControl::cancel);  // a tie keeps the first
}

}  // namespace
}  // namespace quillbox
