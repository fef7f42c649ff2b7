/*
 * Checks the geometry of the classic pill as plain numbers: the body, control and bar rectangles,
 * the processing wave, word wrapping and the message block. No view or painting takes part; the
 * size factor and the backing scale are passed in directly. Text widths come from fake fonts whose
 * measuring function is a lambda, so expected sizes can be worked out by hand. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuillboxApp/Pill/ClassicPillLayout.hpp"

namespace quillbox {
namespace {

namespace L = ClassicPillLayout;

// A font of fixed line height whose every character is `advance` wide.
L::LineFont fixedFont(double lineHeight, double advance = 5) {
    // The width counts bytes, which equals characters only for ASCII such as the runs of x below:
    // 60 of them at the default 5 measure 300.
    return {lineHeight, 0, 0, [advance](const std::string& text) { return advance * static_cast<double>(text.size()); }};
}

// Measures by a table so that each line has a chosen width.
L::LineFont tableFont(double lineHeight, std::map<std::string, double> widths) {
    // The first number minus the second gives the line height back: 17 is stored as 14 and -3, and
    // the headline line in the worked example is 17 high again.
    return {lineHeight - 3, -3, 0, [widths](const std::string& text) {
                auto found = widths.find(text);
                return found == widths.end() ? 5.0 * static_cast<double>(text.size()) : found->second;
            }};
}

TEST(ClassicPillLayout, BodySizesPerModeFactorAndBackingScale) {
    // These sizes fall on whole device pixels at scales 1, 2 and 3, so the result depends on the
    // factor alone.
    for (double s : {1.0, 2.0, 3.0}) {
        for (double f : {1.0, 2.0}) {
            const L::Metrics m{f};
            EXPECT_EQ(L::bodyWidth(L::Hold{}, m, s), 56 * f) << f << " @" << s;
            EXPECT_EQ(L::bodyWidth(L::Processing{}, m, s), 56 * f) << f << " @" << s;
            EXPECT_EQ(L::bodyWidth(L::Locked{}, m, s), 104 * f) << f << " @" << s;
            EXPECT_EQ(L::bodyHeight(L::Locked{}, m), 28 * f);
            EXPECT_EQ(L::barWidth(m, s), 2 * f);
            EXPECT_EQ(L::barPitch(m, s), 4 * f);
            EXPECT_EQ(L::highestBarHeight(m, s), 14 * f);
        }
    }
    // A message carries its own measured width instead of a fixed one per mode.
    EXPECT_EQ(L::bodyWidth(L::MessageMode{131, 46}, {1}, 2), 131);
    // Centred on whole device pixels, 20 points above the bottom.
    EXPECT_EQ(L::bodyRect(56, 28, {0, 0, 368, 200}, 2), (PillRect{156, 20, 56, 28}));
    // Centring gives (368 - 57) / 2 = 155.5. That is pixel 311 at scale 2 and stays, but half a
    // pixel at scale 1, where it rounds up to 156.
    EXPECT_EQ(L::bodyRect(57, 28, {0, 0, 368, 200}, 2), (PillRect{155.5, 20, 57, 28}));
    EXPECT_EQ(L::bodyRect(57, 28, {0, 0, 368, 200}, 1), (PillRect{156, 20, 57, 28}));
}

TEST(ClassicPillLayout, ControlsAndBars) {
    // The discs sit 5 points in from either end and are centred vertically: 10 + 5 = 15 on the
    // left, 10 + 104 - 5 - 18 = 91 on the right, and 20 + (28 - 18) / 2 = 25 for y.
    const auto rects = L::controlRects({10, 20, 104, 28}, {1});
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], std::pair(PillControl::cancel, PillRect{15, 25, 18, 18}));
    EXPECT_EQ(rects[1], std::pair(PillControl::stop, PillRect{91, 25, 18, 18}));

    const L::Metrics m{1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Non-finite levels, even plus infinity, fall to the lowest bar and not to the highest.
    for (float level : {-0.2f, nan, inf, -inf, 0.0f}) EXPECT_EQ(L::barHeight(level, m, 2), 2) << level;
    EXPECT_EQ(L::barHeight(1.5f, m, 2), 14);
    // Between the ends the height is linear: 2 + 0.5 * (14 - 2) = 8.
    EXPECT_EQ(L::barHeight(0.5f, m, 2), 8);

    // Ten bars of width 2 at pitch 4 span 9 * 4 + 2 = 38, so the first starts at 156 + (56 - 38) /
    // 2 = 165 and the last at 165 + 36 = 201.
    const auto frames = L::barFrames(std::vector<double>(10, 30), {156, 20, 56, 28}, m, 2);
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames[0], (PillRect{165, 27, 2, 14}));  // clamped to the highest, centred on the body
    EXPECT_EQ(frames[9].x, 201);

    const auto wave = L::processingLevels(10, 0);
    ASSERT_EQ(wave.size(), 10u);
    // Each bar lags its left neighbour by 0.09 of a cycle, so at time 0 bar 0 has the middle level
    // 0.2 and bar 1 about 0.146.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(wave[i], static_cast<float>(0.2 + 0.1 * std::sin(-2 * std::numbers::pi * 0.09 * i)));
    EXPECT_TRUE(L::processingLevels(0, 1).empty());
    // A NaN time must not spread into the levels; bar 0 gets the middle level.
    EXPECT_EQ(L::processingLevels(3, std::nan(""))[0], 0.2f);
}

TEST(ClassicPillLayout, WrapSplitsOnSpacesAndBreaksLongWords) {
    // At 10 per byte, a width of 30 holds exactly three characters, and a line that just fits is
    // not broken.
    const auto measure = [](const std::string& t) { return 10.0 * static_cast<double>(t.size()); };
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab   cd", 100, {"ab cd"}},
        {"  ab cd  ", 100, {"ab cd"}},
        {"ab\ncd ef", 100, {"ab\ncd ef"}},  // a line break stays inside the word
        {"abcd efgh", 50, {"abcd", "efgh"}},
        {"abcdefgh ij", 30, {"abc", "def", "gh", "ij"}},
        {"abcdefg h", 30, {"abc", "def", "g h"}},  // words join the last piece
        {"abc", 5, {"a", "b", "c"}},               // a character wider than the line still forms one
        {"", 100, {""}},
        {"   ", 100, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(L::wrap(c.text, c.width, measure), c.lines) << c.text;
}

TEST(ClassicPillLayout, MessageBlockWorkedExample) {
    const auto headline = tableFont(17, {{"Pasted", 100}});
    const auto detail = tableFont(14, {{"into Notes", 80}});
    // The width is the wider line plus 32: 100 + 32 = 132. The height is 14 + 17 + 1 + 14 = 46,
    // with a gap of 1 between the lines. Line offsets are centres measured from the middle of the
    // 32 high text, growing downwards: -16 + 8.5 = -7.5 and 16 - 7 = 9.
    const auto block = L::messageBlock({"Pasted", "into Notes", false}, {1}, 2, headline, detail);
    EXPECT_EQ(block.width, 132);
    EXPECT_EQ(block.height, 46);
    EXPECT_EQ(block.overflow, 0);
    ASSERT_EQ(block.lines.size(), 2u);
    EXPECT_EQ(block.lines[0], (L::MessageLine{"Pasted", false, -7.5, 17}));
    EXPECT_EQ(block.lines[1], (L::MessageLine{"into Notes", true, 9, 14}));
}

TEST(ClassicPillLayout, MessageBlockSizesAndOverflow) {
    struct Case {
        PillMessage message;
        double f;
        double width, height, overflow;
        std::size_t lines;
    } cases[] = {
        {{"", std::nullopt, false}, 1, 64, 28, 0, 1},
        {{"", std::nullopt, false}, 2, 128, 56, 0, 1},
        {{"Hi", std::string(""), false}, 1, 64, 28, 0, 1},        // an empty detail is ignored
        {{std::string(40, 'x'), std::nullopt, false}, 1, 232, 28, 0, 1},
        // 60 characters at 5 points wrap at 288: 57 + 3, two lines of 20 -> 14 + 40 = 54
        {{std::string(60, 'x'), std::nullopt, false}, 1, 317, 54, 0, 2},
        // 12 lines of 20: C = 240, 14 + 240 > 160: height 160, overflow 94
        {{std::string(57 * 11 + 3, 'x'), std::nullopt, false}, 1, 317, 160, 94, 12},
    };
    // One line keeps the 28 point body even though 14 + 20 would be more; the sum counts from two
    // lines on. A full line of 57 characters gives 57 * 5 + 32 = 317.
    for (const auto& c : cases) {
        const auto font = fixedFont(20);
        const auto block = L::messageBlock(c.message, {c.f}, 2, font, font);
        EXPECT_EQ(block.width, c.width) << c.message.headline.size();
        EXPECT_EQ(block.height, c.height) << c.message.headline.size();
        EXPECT_EQ(block.overflow, c.overflow) << c.message.headline.size();
        EXPECT_EQ(block.lines.size(), c.lines) << c.message.headline.size();
    }
}

}  // namespace
}  // namespace quillbox
