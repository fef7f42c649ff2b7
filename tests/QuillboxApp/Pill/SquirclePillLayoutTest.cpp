/*
 * Pins down the numbers the squircle skin draws from: its colours, its outline, the places of its
 * window and controls, and the steps of its meter and processing dots. Nothing is painted here;
 * the functions are called with plain values and the results compared. Lengths are tried at
 * factors 1 and 2 where they scale. Empty, zero, negative and non-finite inputs have fixed results
 * too, and the tables list them beside the ordinary ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuillboxApp/Pill/SquirclePalette.hpp"
#include "QuillboxApp/Pill/SquirclePillLayout.hpp"

namespace quillbox {
namespace {

namespace ML = MatrixPillLayout;

// QColor's comparison includes the alpha, so a colour that differs in nothing else still fails.
QColor squircleTestRgb(int r, int g, int b, double alpha = 1) {
    QColor colour(r, g, b);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

TEST(SquirclePalette, TheFourPalettes) {
    const SquirclePalette matrixDark(SquircleFlavor::matrix, true), matrixLight(SquircleFlavor::matrix, false);
    const SquirclePalette minimalDark(SquircleFlavor::minimal, true), minimalLight(SquircleFlavor::minimal, false);
    struct Row {
        // A reference into the four palettes above, which must therefore outlive the table.
        const SquirclePalette& palette;
        QColor ink, rec, error, text, finishGlyph, cancelGlyph;
        double ghostAlpha;
        bool glow, window;
    } rows[] = {
        {matrixDark, squircleTestRgb(255, 179, 39), squircleTestRgb(255, 74, 60), squircleTestRgb(255, 74, 60),
         squircleTestRgb(244, 243, 232), squircleTestRgb(25, 25, 27), squircleTestRgb(244, 243, 232), 0.11, true, false},
        {matrixLight, squircleTestRgb(29, 40, 21), squircleTestRgb(29, 40, 21), squircleTestRgb(110, 35, 18),
         squircleTestRgb(29, 40, 21), squircleTestRgb(191, 202, 166), squircleTestRgb(29, 29, 31, 0.72), 0.09, false, true},
        {minimalDark, squircleTestRgb(244, 243, 232), squircleTestRgb(255, 69, 58), squircleTestRgb(255, 107, 94),
         squircleTestRgb(244, 243, 232), squircleTestRgb(25, 25, 27), squircleTestRgb(244, 243, 232), 0, false, false},
        {minimalLight, squircleTestRgb(29, 29, 31), squircleTestRgb(224, 40, 28), squircleTestRgb(215, 0, 21),
         squircleTestRgb(29, 29, 31), squircleTestRgb(255, 255, 255), squircleTestRgb(29, 29, 31, 0.72), 0, false, false},
    };
    for (const Row& row : rows) {
        const SquirclePalette& p = row.palette;
        EXPECT_EQ(p.ink, row.ink);
        EXPECT_EQ(p.rec, row.rec);
        EXPECT_EQ(p.error, row.error);
        EXPECT_EQ(p.text, row.text);
        EXPECT_EQ(p.finishGlyph, row.finishGlyph);
        EXPECT_EQ(p.cancelGlyph, row.cancelGlyph);
        EXPECT_DOUBLE_EQ(p.ghostAlpha, row.ghostAlpha);
        EXPECT_EQ(p.glow.has_value(), row.glow);
        EXPECT_EQ(p.window.has_value(), row.window);
    }
    // Of the four, only dark Matrix has a glow and only light Matrix a window, so these optionals
    // are read from those two alone.
    EXPECT_EQ(*matrixDark.glow, squircleTestRgb(255, 154, 16));
    EXPECT_EQ(matrixLight.window->top, squircleTestRgb(191, 202, 166));
    EXPECT_EQ(matrixLight.window->bottom, squircleTestRgb(170, 182, 145));
    EXPECT_EQ(matrixDark.finishFill, squircleTestRgb(255, 179, 39));
    EXPECT_EQ(minimalLight.finishFill, squircleTestRgb(29, 29, 31));
    // The appearance alone picks the body, the rim, the highlight and the shadows.
    const struct {
        bool dark;
        QColor top, bottom, hairline, highlight;
        double ambient, contact;
    } bodies[] = {{true, squircleTestRgb(37, 37, 40), squircleTestRgb(25, 25, 27), squircleTestRgb(255, 255, 255, 0.15),
                   squircleTestRgb(255, 255, 255, 0.07), 0.5, 0.35},
                  {false, squircleTestRgb(251, 251, 252), squircleTestRgb(230, 230, 234), squircleTestRgb(0, 0, 0, 0.16),
                   squircleTestRgb(255, 255, 255, 0.9), 0.2, 0.2}};
    for (const auto& body : bodies) {
        for (SquircleFlavor flavor : {SquircleFlavor::matrix, SquircleFlavor::minimal}) {
            const SquirclePalette p(flavor, body.dark);
            EXPECT_EQ(p.bodyTop, body.top);
            EXPECT_EQ(p.bodyBottom, body.bottom);
            EXPECT_EQ(p.hairline, body.hairline);
            EXPECT_EQ(p.highlight, body.highlight);
            EXPECT_EQ(p.ambientShadow, body.ambient);
            EXPECT_EQ(p.contactShadow, body.contact);
        }
    }
    EXPECT_EQ(SquirclePalette::minimalCardBottom(), squircleTestRgb(240, 240, 243));
}

// Takes one point per path element, which suits an outline of straight segments; a curve would add
// its control points to the list.
std::vector<QPointF> squircleTestPoints(const QPainterPath& path) {
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return points;
}

TEST(MatrixPillLayout, SquircleOutline) {
    // r = min(54, 15, 0.4488 x 30 = 13.464): the corners reach 13.464 in.
    const QPainterPath path = ML::squirclePath({0, 0, 108, 30}, 30);
    auto points = squircleTestPoints(path);
    // Four corners of 23 points make 92, so points 0 and 22 are the two ends of the first corner
    // and 11 is its middle. The assertion stops the test before those indexes are used on a
    // shorter path.
    ASSERT_EQ(points.size(), 93u);  // 92 points and the closing one
    EXPECT_EQ(points.front(), points.back());
    EXPECT_NEAR(points[0].x(), 108, 1e-9);
    EXPECT_NEAR(points[0].y(), 30 - 13.464, 1e-9);
    EXPECT_NEAR(points[22].x(), 108 - 13.464, 1e-9);
    EXPECT_NEAR(points[22].y(), 30, 1e-9);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 108, 30));
    // Halfway round a corner the superellipse bulges past a circle's arc.
    EXPECT_GT(points[11].x() - (108 - 13.464), 13.464 * std::cos(M_PI / 4) + 1);

    // A radius of 16 / 0.4488 gives 16, capped by half the height.
    points = squircleTestPoints(ML::squirclePath({0, 0, 300, 20}, 16 / 0.4488));
    // Half of 20 is less than 16, so the corner takes 10 and starts at 20 - 10.
    EXPECT_NEAR(points[0].y(), 10, 1e-9);
    // Half of 150 is 75, so here the cap does not bite and the full 16 applies.
    points = squircleTestPoints(ML::squirclePath({0, 0, 300, 150}, 16 / 0.4488));
    EXPECT_NEAR(points[0].y(), 150 - 16, 1e-9);

    // An empty rectangle leaves no radius: the outline keeps its 93 points, all on the rectangle's
    // origin.
    points = squircleTestPoints(ML::squirclePath({5, 7, 0, 0}, 30));
    ASSERT_EQ(points.size(), 93u);
    for (const QPointF& point : points) EXPECT_EQ(point, QPointF(5, 7));
}

TEST(MatrixPillLayout, WidthsWindowsAndControls) {
    for (double f : {1.0, 2.0}) {
        const ML::Metrics m{f};
        EXPECT_EQ(ML::width(ML::Hold{}, m), 108 * f);
        EXPECT_EQ(ML::width(ML::Processing{}, m), 108 * f);
        EXPECT_EQ(ML::width(ML::ReadoutMode{{"Copied", false, CardReadout::Tone::quiet, std::nullopt}}, m), 108 * f);
        EXPECT_EQ(ML::width(ML::Locked{}, m), 155 * f);
        // A message brings its own finished width, which is not scaled again: 140 at both factors.
        EXPECT_EQ(ML::width(ML::MessageMode{140, 30}, m), 140);

        const PillRect body{100, 20, 155 * f, 30 * f};
        // The flag asks for room for the discs. At factor 1 the window then ends at 3 + 101 = 104,
        // which is 3 short of the cancel disc at 155 - 48 = 107. Without the discs it is inset by
        // 3 on both sides, 155 - 6 = 149.
        EXPECT_EQ(ML::windowRect(body, true, m), (PillRect{100 + 3 * f, 20 + 3 * f, 101 * f, 24 * f}));
        EXPECT_EQ(ML::windowRect(body, false, m), (PillRect{100 + 3 * f, 20 + 3 * f, 149 * f, 24 * f}));

        const auto rects = ML::controlRects(body, m);
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0].first, PillControl::cancel);
        // A disc of 20 that starts 25 from the right end leaves a margin of 5. Cancel starts 48
        // from it, so a gap of 3 lies between the discs.
        EXPECT_EQ(rects[1].second, (PillRect{body.maxX() - 25 * f, body.midY() - 10 * f, 20 * f, 20 * f}));
        EXPECT_EQ(rects[0].second, (PillRect{body.maxX() - 48 * f, body.midY() - 10 * f, 20 * f, 20 * f}));
    }
}

TEST(MatrixPillLayout, MeterQuantisation) {
    // The level times four is rounded, so 0.375 gives 1.5 and then 2. A faint level such as 0.015
    // would round to nothing but still shows one step, while 0.01 counts as silence. Values above
    // 1 stop at 4, and negative or non-finite ones give 0.
    const struct {
        float level;
        int step;
    } steps[] = {{NAN, 0}, {INFINITY, 0}, {-0.1f, 0}, {0.01f, 0}, {0.015f, 1}, {0.2f, 1},
                 {0.375f, 2}, {0.7f, 3}, {1, 4}, {5, 4}};
    for (const auto& c : steps) EXPECT_EQ(ML::halfRowStep(c.level), c.step) << c.level;

    // Minimal maps levels to marks one to one: a short list is filled up with zeros and a long one
    // cut at ten. Matrix spreads its ten levels over thirteen columns instead.
    EXPECT_EQ(ML::minimalHalfRows({0.2f, 0.7f, 1}), (std::vector<int>{1, 3, 4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ML::minimalHalfRows(std::vector<float>(12, 1)), std::vector<int>(10, 4));
    EXPECT_EQ(ML::matrixHalfRows(std::vector<float>(10, 0.5f)), std::vector<int>(13, 2));

    // The first and last inputs land on the first and last columns, and those between are
    // interpolated: column 6 of 13 gets 6 / 12 = 0.5.
    const auto ramp = ML::resample({0, 1}, 13);
    ASSERT_EQ(ramp.size(), 13u);
    for (int i = 0; i < 13; ++i) EXPECT_NEAR(ramp[static_cast<std::size_t>(i)], i / 12.0, 1e-6);
    EXPECT_EQ(ML::resample({0.4f}, 13), std::vector<float>(13, 0.4f));
    EXPECT_EQ(ML::resample({}, 13), std::vector<float>(13, 0));
    EXPECT_TRUE(ML::resample({1, 2}, 0).empty());
    // With a single column there is no span to interpolate over, so the first value is used.
    EXPECT_EQ(ML::resample({1, 2, 3}, 1), std::vector<float>{1});
}

TEST(MatrixPillLayout, ProcessingSweepAndDots) {
    // The head is at the left end at time 0 and its light falls off over the next two columns;
    // 0.45 later it has reached column 12.
    const auto start = ML::sweepLevels(13, 0);
    ASSERT_EQ(start.size(), 13u);
    EXPECT_NEAR(start[0], 0.95, 1e-6);
    EXPECT_NEAR(start[1], 0.58, 0.01);
    EXPECT_NEAR(start[2], 0.22, 0.01);
    for (std::size_t i = 3; i < 13; ++i) EXPECT_EQ(start[i], 0) << i;
    const auto far = ML::sweepLevels(13, 0.45);
    EXPECT_NEAR(far[12], 0.95, 1e-6);
    EXPECT_EQ(far[0], 0);
    EXPECT_EQ(ML::sweepLevels(13, NAN), start);  // not a number: at the left end
    EXPECT_TRUE(ML::sweepLevels(0, 1).empty());

    // A dot is added every 0.22, and a cycle has four phases, 0 to 3 lit: 0.88 / 0.22 = 4 wraps
    // round to none.
    const struct {
        double elapsed;
        int lit;
    } dots[] = {{0.21, 0}, {0.22, 1}, {0.44, 2}, {0.66, 3}, {0.88, 0}, {-1, 0}, {INFINITY, 0}, {NAN, 0}};
    for (const auto& c : dots) EXPECT_EQ(ML::litDots(c.elapsed), c.lit) << c.elapsed;
    // Neighbouring doubles this large lie far more than a cycle apart, so no particular phase can
    // be expected, just a count within range.
    EXPECT_GE(ML::litDots(1e300), 0);
    EXPECT_LE(ML::litDots(1e300), 3);
}

}  // namespace
}  // namespace quillbox
