/*
 * Checks the arithmetic, captions and small state rules behind the pill preview, without opening a
 * window. Expected numbers are either written out or, for the demo bars, recomputed by a second
 * copy of the formula. Stage rectangles are y-up while bitmap rows run from the top, so several
 * tests pin down the flip between the two. For the pixel lookup, a two-tone bitmap is cropped with
 * the rectangle the rules return and then measured, which shows that the right half was hit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "QuillboxApp/Pill/GlassPillPolicy.hpp"
#include "QuillboxApp/Settings/PillPreviewRules.hpp"

namespace quillbox {
namespace {

using Rules = PillPreviewRules;

// The bar formula written out afresh in double precision.
double previewRulesExpectedBar(double t, int i) {
    // Each bar's weight falls with its distance from the centre at 4.5. Bars 4 and 5 are 0.5 away
    // and get about 0.991, bars 0 and 9 are 4.5 away and get about 0.410. Dividing by the largest
    // makes the middle pair 1 and the outer pair about 0.41.
    double w[10];
    double largest = 0;
    for (int k = 0; k < 10; ++k) {
        w[k] = 0.3 + 0.7 * std::cos(std::fabs(k - 4.5) * std::numbers::pi / 10);
        largest = std::max(largest, w[k]);
    }
    // A slow envelope between 0.45 and 1, shared by the ten bars at a given time.
    const double e = std::fabs(std::sin(1.9 * t) * std::cos(0.55 * t + 0.6)) * 0.55 + 0.45;
    // The fast wave lies between 0.1 and 1, and 0.93 * i shifts it from bar to bar. The final 1.15
    // can lift a middle bar above 1, which is why the clamp is needed; an outer bar peaks near
    // 0.47.
    const double bar = w[i] / largest * e * (std::sin(8.5 * t + 0.93 * i) * 0.45 + 0.55) * 1.15;
    return std::clamp(bar, 0.0, 1.0);
}

TEST(PillPreviewRules, DemoBarsFollowTheFormulaAndStayInRange) {
    for (double t : {0.0, 0.37, 1.25, 12.5, 89.0, 599.9}) {
        const PreviewBars bars = Rules::demoBars(t);
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(bars[i], previewRulesExpectedBar(t, i), 1e-5) << "t " << t << " bar " << i;
            EXPECT_GE(bars[i], 0.0f);
            EXPECT_LE(bars[i], 1.0f);
        }
    }
    // The middle bars carry the most weight, so somewhere they reach the clamp.
    bool clamped = false;
    // Scans in steps of 0.01 and stops at the first hit. Comparing with exactly 1.0f is
    // deliberate, as the clamp yields that very value.
    for (double t = 0; t < 20 && !clamped; t += 0.01) clamped = Rules::demoBars(t)[4] == 1.0f;
    EXPECT_TRUE(clamped);
}

// 1234.25 is two full turns of 600 plus 34.25. A negative time gives 0 and doesn't wrap round to
// the end of the range.
TEST(PillPreviewRules, TheClockWrapsAtTenMinutes) {
    EXPECT_DOUBLE_EQ(Rules::shownElapsed(0), 0);
    EXPECT_DOUBLE_EQ(Rules::shownElapsed(599.5), 599.5);
    EXPECT_DOUBLE_EQ(Rules::shownElapsed(600), 0);
    EXPECT_NEAR(Rules::shownElapsed(1234.25), 34.25, 1e-9);
    EXPECT_DOUBLE_EQ(Rules::shownElapsed(-3), 0);
}

TEST(PillPreviewRules, SizeCaptions) {
    struct Case {
        PillSize size;
        double fit;
        const char* text;
    };
    // The percentage is rounded first, and the "to fit" note is left out when it comes to 100. So
    // 0.996 and 0.995 give no note, while 0.994 gives 99%.
    const Case cases[] = {
        {PillSize::automatic, 1, "Automatic shown at Standard. It picks Large on wide screens."},
        {PillSize::standard, 1, "Standard size."},
        {PillSize::large, 1, "Large size, twice Standard."},
        {PillSize::standard, Rules::fit(220), "Standard size. Shown at 50% to fit."},
        {PillSize::standard, 0.996, "Standard size."},
        {PillSize::large, 0.995, "Large size, twice Standard."},
        {PillSize::standard, 0.994, "Standard size. Shown at 99% to fit."},
        {PillSize::automatic, 0.5,
         "Automatic shown at Standard. It picks Large on wide screens. Shown at 50% to fit."},
    };
    for (const Case& c : cases) EXPECT_EQ(Rules::sizeCaption(c.size, c.fit), c.text) << c.fit;
}

TEST(PillPreviewRules, GlassCaptionForEachDecisionAndSwatch) {
    using namespace GlassPillPolicy;
    // The same in every row: the caption depends on the decision and the swatch, not on the
    // measured backdrop.
    const Backdrop backdrop{0.7, 0.1};
    struct Case {
        PreviewWallpaper source;
        std::optional<Decision> decision;
        std::optional<std::string> text;
    };
    // Clear and smoked glass name the swatch beneath; a solid fallback names its reason instead.
    const Case cases[] = {
        {PreviewWallpaper::dark, Glass{Variant::clear}, "Glass \u00b7 clear over the Dark swatch"},
        {PreviewWallpaper::light, Glass{Variant::clear}, "Glass \u00b7 clear over the Light swatch"},
        {PreviewWallpaper::dark, Glass{Variant::smoked}, "Glass \u00b7 smoked over the Dark swatch"},
        {PreviewWallpaper::light, Glass{Variant::smoked}, "Glass \u00b7 smoked over the Light swatch"},
        {PreviewWallpaper::light, Solid{Fallback::reduceTransparency}, "Glass \u00b7 solid: transparency reduced"},
        {PreviewWallpaper::dark, Solid{Fallback::materialUnavailable}, "Glass \u00b7 solid: no compositor"},
        {PreviewWallpaper::light, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rules::glassCaption(PreviewStatus{c.source, c.decision, backdrop}), c.text);
    // No status at all gives no caption, just as a status without a decision does in the last row.
    EXPECT_EQ(Rules::glassCaption(std::nullopt), std::nullopt);
}

// The canvas is 440 x 120 and only ever shrinks. In a 220 x 190 stage the scale is 220 / 440 =
// 0.5, so it's 60 high and starts at 10 + (190 - 10 - 60) / 2 = 70. The body rectangle then maps
// to x 170 * 0.5 = 85 and y 40 * 0.5 + 70 = 90.
TEST(PillPreviewRules, CanvasAndBodyMapping) {
    EXPECT_DOUBLE_EQ(Rules::fit(220), 0.5);
    EXPECT_DOUBLE_EQ(Rules::fit(0), 1);
    EXPECT_DOUBLE_EQ(Rules::fit(900), 1);
    // Half size in a 220 x 190 stage: centred across, centred above the 10 pt band.
    EXPECT_EQ(Rules::canvasFrame(220, 190), (PillRect{0, 70, 220, 60}));
    // A wide stage never enlarges the canvas.
    EXPECT_EQ(Rules::canvasFrame(640, 190), (PillRect{100, 40, 440, 120}));
    // Before the first layout the stage counts as 440 x 156.
    EXPECT_EQ(Rules::canvasFrame(Rules::unlaidWidth, Rules::unlaidHeight), (PillRect{0, 23, 440, 120}));
    // A body rectangle follows the canvas's scale and offset.
    EXPECT_EQ(Rules::mapToStage({170, 40, 100, 28}, 220, 190), (PillRect{85, 90, 50, 14}));
}

TEST(PillPreviewRules, SkinFramesByStyleAndScale) {
    struct Case {
        PillSkinKind kind;
        PillScale scale;
        PillRect frame;
    };
    // Each frame spans the canvas's full width and is centred in its height of 120: a height of 68
    // starts at (120 - 68) / 2 = 26.
    const Case cases[] = {
        {PillSkinKind::classic, PillScale::standard, {0, 26, 440, 68}},
        {PillSkinKind::glass, PillScale::large, {0, 12, 440, 96}},
        {PillSkinKind::matrix, PillScale::standard, {0, 25, 440, 70}},
        {PillSkinKind::minimal, PillScale::large, {0, 10, 440, 100}},
        {PillSkinKind::hifi, PillScale::standard, {0, 24, 440, 72}},
        {PillSkinKind::hifi, PillScale::large, {0, 8, 440, 104}},
    };
    for (const Case& c : cases) EXPECT_EQ(Rules::skinFrame(c.kind, c.scale), c.frame) << rawValue(c.kind);
}

// An 8 x 8 pixel bitmap of a 4 x 4 point swatch: the top half white, the bottom black.
std::vector<std::uint8_t> previewRulesTwoTone() {
    std::vector<std::uint8_t> rgba(8 * 8 * 4);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            // Row 0 is the top of the picture, so rows 0 to 3 are white and rows 4 to 7 black.
            const std::uint8_t v = row < 4 ? 255 : 0;
            std::uint8_t* p = &rgba[(row * 8 + column) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return rgba;
}

std::optional<GlassPillPolicy::Backdrop> previewRulesMeasure(const std::vector<std::uint8_t>& rgba,
                                                             const PreviewPixelRect& r) {
    // The rectangle's rows aren't adjacent in the bitmap, so its pixels are gathered into one
    // packed run before measuring. The stride of 8 matches the two-tone bitmap, and r must lie
    // inside it.
    std::vector<std::uint8_t> crop;
    for (int row = r.y; row < r.y + r.height; ++row)
        for (int column = r.x; column < r.x + r.width; ++column)
            crop.insert(crop.end(), &rgba[(row * 8 + column) * 4], &rgba[(row * 8 + column) * 4] + 4);
    return GlassPillPolicy::measure(crop);
}

TEST(PillPreviewRules, YUpRectanglesFindTheirHalfOfTheSwatch) {
    const auto rgba = previewRulesTwoTone();
    // y-up: the lower half is y 0 to 2, the black rows 4 to 7 of the bitmap.
    const auto lower = Rules::pixelsUnder({0, 0, 4, 2}, 4, 4, 8, 8);
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, (PreviewPixelRect{0, 4, 8, 4}));
    EXPECT_DOUBLE_EQ(previewRulesMeasure(rgba, *lower)->luminance, 0);
    // The top edge is at 2 + 2 = 4 in a swatch 4 high, so it's 0 from the top; at two pixels a
    // point this gives x 2, y 0 and 4 x 4 pixels.
    const auto upper = Rules::pixelsUnder({1, 2, 2, 2}, 4, 4, 8, 8);
    ASSERT_TRUE(upper);
    EXPECT_EQ(*upper, (PreviewPixelRect{2, 0, 4, 4}));
    EXPECT_NEAR(previewRulesMeasure(rgba, *upper)->luminance, 1, 1e-9);
    EXPECT_DOUBLE_EQ(qtY(1, 4), 3);
    EXPECT_DOUBLE_EQ(qtTop({1, 2, 2, 2}, 4), 0);
}

// In the first case x runs from 0.5 to 2.5 pixels and becomes 0 to 3. Flipped, y runs from 5.5 to
// 7.5 and becomes 5 to 8, hence 3 x 3 pixels from row 5.
TEST(PillPreviewRules, PixelsUnderClampsRoundsOutwardAndRefusesEmpty) {
    // Half a pixel in from each side rounds outward to whole pixels.
    EXPECT_EQ(Rules::pixelsUnder({0.25, 0.25, 1, 1}, 4, 4, 8, 8), (PreviewPixelRect{0, 5, 3, 3}));
    // Hanging over the edges: only what lies on the bitmap.
    EXPECT_EQ(Rules::pixelsUnder({-2, -2, 4, 4}, 4, 4, 8, 8), (PreviewPixelRect{0, 4, 4, 4}));
    // Three ways to have nothing to measure: a rectangle wholly to the right of the swatch, one
    // without width, and a swatch without width, for which no scale exists.
    EXPECT_EQ(Rules::pixelsUnder({5, 0, 2, 2}, 4, 4, 8, 8), std::nullopt);
    EXPECT_EQ(Rules::pixelsUnder({1, 1, 0, 2}, 4, 4, 8, 8), std::nullopt);
    EXPECT_EQ(Rules::pixelsUnder({0, 0, 4, 4}, 0, 4, 8, 8), std::nullopt);
}

TEST(PillPreviewRules, RebuildOnlyForANewStyleScaleWallpaperOrHiFiReadout) {
    const PreviewConfiguration base{PillSkinKind::classic, PillScale::standard, PillReadoutColour::amber,
                                    PreviewWallpaper::dark};
    // Takes the configuration by value and returns the changed copy, so base and hifi stay as they
    // are for the other rows.
    auto with = [](PreviewConfiguration c, auto change) {
        change(c);
        return c;
    };
    const PreviewConfiguration hifi = with(base, [](auto& c) { c.kind = PillSkinKind::hifi; });
    struct Case {
        std::optional<PreviewConfiguration> current;
        PreviewConfiguration next;
        bool rebuild;
    };
    // The readout colour counts only for the hifi style: amber to red on classic keeps the skin,
    // amber to coolWhite on hifi rebuilds it. With no current configuration there is nothing to
    // keep.
    const Case cases[] = {
        {std::nullopt, base, true},
        {base, base, false},
        {base, with(base, [](auto& c) { c.readout = PillReadoutColour::red; }), false},
        {base, with(base, [](auto& c) { c.kind = PillSkinKind::glass; }), true},
        {base, with(base, [](auto& c) { c.scale = PillScale::large; }), true},
        {base, with(base, [](auto& c) { c.wallpaper = PreviewWallpaper::light; }), true},
        {hifi, hifi, false},
        {hifi, with(hifi, [](auto& c) { c.readout = PillReadoutColour::coolWhite; }), true},
    };
    for (const Case& c : cases) EXPECT_EQ(Rules::needsRebuild(c.current, c.next), c.rebuild);
}

// The clock reads source through the callback, so assigning source is what moves time on. It
// stands at 101 while source runs to 130; after the thaw it stays 29 behind, so 130.5 reads as
// 101.5.
TEST(PillPreviewRules, TheLayerClockStandsStillAndGoesOnWithoutAJump) {
    double source = 100;
    PreviewLayerClock clock([&] { return source; });
    EXPECT_DOUBLE_EQ(clock.now(), 100);
    source = 101;
    clock.freeze();
    source = 130;
    clock.freeze();  // a second freeze keeps the first moment
    EXPECT_TRUE(clock.isFrozen());
    EXPECT_DOUBLE_EQ(clock.now(), 101);
    clock.thaw();
    EXPECT_FALSE(clock.isFrozen());
    EXPECT_DOUBLE_EQ(clock.now(), 101);
    source = 130.5;
    EXPECT_DOUBLE_EQ(clock.now(), 101.5);
    clock.thaw();  // not frozen: nothing moves
    EXPECT_DOUBLE_EQ(clock.now(), 101.5);
}

// Starting from the one live combination, each further row flips a single flag: the first two must
// be true and the third false.
TEST(PillPreviewRules, LiveOnlyWhenAllThreeHold) {
    EXPECT_TRUE((PreviewActivity{true, true, false}.live()));
    EXPECT_FALSE((PreviewActivity{false, true, false}.live()));
    EXPECT_FALSE((PreviewActivity{true, false, false}.live()));
    EXPECT_FALSE((PreviewActivity{true, true, true}.live()));
}

}  // namespace
}  // namespace quillbox
