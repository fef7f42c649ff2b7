/*
 * Checks the words-per-minute card without any widgets, through the drawing, legend and texts it
 * returns. Helpers build a report from an average and a best, then reduce the meter's shapes to a
 * list of segment inks plus the place of the outline, so a table row can state a whole meter in a
 * few runs. Separate tests cover the mapping from speed to segment, the typist ratio and the
 * geometry. Speeds are optional throughout, and an absent or infinite average has to read as none.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsSpeed.hpp"

namespace quillbox {
namespace {

// Typing speed defaults to 40, which is why the outline is expected on segment 3 and the legend
// ends in "A TYPIST 40".
StatsReport speedReport(std::optional<double> average, std::optional<double> best, double typing = 40) {
    StatsReport report;
    report.averageWPM = average;
    report.bestWPM = best;
    report.typingWPM = typing;
    return report;
}

// The segment inks from 0 to 24, and where the outline is.
struct SpeedMeterSeen {
    std::vector<StatsInk> fills;
    std::vector<int> outlined;
};

// Relies on drawing order: segments come left to right, and the outline follows the fill it
// surrounds. Any shape that is not a fill is taken for the outline, so its ink and line width are
// checked on the way.
SpeedMeterSeen speedMeterSeen(const StatsSpeedCard& card) {
    SpeedMeterSeen seen;
    for (const auto& item : card.meter(298)) {
        const auto& shape = std::get<StatsShape>(item);
        if (shape.paint == StatsShape::Paint::fill) {
            seen.fills.push_back(shape.ink);
        } else {
            EXPECT_EQ(shape.ink, StatsInk::ink);
            EXPECT_EQ(shape.lineWidth, 1.5);
            // The outline belongs to the fill just before it. After segments 0 to 3 the list holds
            // four fills, giving index 3.
            seen.outlined.push_back(static_cast<int>(seen.fills.size()) - 1);
        }
    }
    return seen;
}

// Each pair gives the index where a run ends, not its length. For {14, bar}, {15, accent} the list
// grows to 14 bars and then by one accent at index 14. Ends must rise, since a smaller one would
// cut the list short.
std::vector<StatsInk> speedInks(std::initializer_list<std::pair<int, StatsInk>> runs) {
    std::vector<StatsInk> inks;
    for (const auto& [until, ink] : runs) inks.resize(static_cast<std::size_t>(until), ink);
    return inks;
}

std::vector<std::string> speedLegendShown(const StatsSpeedCard& card) {
    std::vector<std::string> shown;
    for (const auto& item : card.legend()) {
        std::string text = plainText(item.label());
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which the bytes of non-ASCII text can be where char is signed.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        shown.push_back(text);
    }
    return shown;
}

TEST(StatsSpeedCard, SegmentsHoldTheirTenWordsAndClampAtTheEnds) {
    const double inf = std::numeric_limits<double>::infinity();
    // A segment includes its upper end: 10 is still in segment 0, 10.5 is in 1, and 40 is in 3.
    // Finite speeds past 250 are held at 24, while zero, negative, infinite and NaN speeds have no
    // segment at all.
    const std::vector<std::pair<std::optional<double>, std::optional<int>>> cases = {
        {std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-5.0, std::nullopt}, {4.0, 0},   {10.0, 0},
        {10.5, 1},                    {40.0, 3},           {142.0, 14},          {250.0, 24}, {400.0, 24},
        {inf, std::nullopt},          {std::nan(""), std::nullopt}};
    for (const auto& [speed, segment] : cases) {
        EXPECT_EQ(meterSegment(speed), segment) << (speed ? std::to_string(*speed) : "none");
    }
}

TEST(StatsSpeedCard, TheTypistLineUsesTheUnroundedRatio) {
    // The line starts at a ratio of 1.5, tested before rounding: 59.9 / 40 is 1.4975, which would
    // print as 1.5 but gives no line. A whole ratio drops its decimal, so 80 / 40 reads 2.
    const std::vector<std::pair<std::optional<double>, std::optional<std::string>>> cases = {
        {60.0, "1.5\u00D7 a typist."}, {59.9, std::nullopt}, {80.0, "2\u00D7 a typist."},
        {142.0, "3.6\u00D7 a typist."}, {100.0, "2.5\u00D7 a typist."}, {std::nullopt, std::nullopt}};
    for (const auto& [average, line] : cases) EXPECT_EQ(typistMultipleText(average, 40), line);
    // A typing speed of zero has no ratio, so there is no line instead of a division by zero.
    EXPECT_EQ(typistMultipleText(120.0, 0), std::nullopt);
}

TEST(StatsSpeedCard, WhatTheCardShowsForEachReport) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::optional<double> average;
        std::optional<double> best;
        std::vector<StatsInk> fills;
        std::string readout;
        std::vector<std::string> legend;
        std::string meterEnd;
    };
    using I = StatsInk;
    // Segments below the average are bars, the average's own is the accent and the best's is ink.
    // For 142 and 187 that puts the accent at 14 and the ink at 18. At 95 both fall in segment 9
    // and the ink wins. 142.5 is printed as 143 but still lights segment 14.
    const std::vector<Case> cases = {
        {"no rated take", std::nullopt, std::nullopt, speedInks({{25, I::track}}), "None",
         {"AVERAGE NONE", "PEAK NONE", "A TYPIST 40"},
         "average of none, a dark segment at the best of none, an outlined segment at a typist's 40"},
        {"average 142, best 187", 142.0, 187.0,
         speedInks({{14, I::bar}, {15, I::accent}, {18, I::track}, {19, I::ink}, {25, I::track}}), "142",
         {"AVERAGE 142", "PEAK 187", "A TYPIST 40"},
         "average of 142, a dark segment at the best of 187, an outlined segment at a typist's 40"},
        {"average and best in one segment", 95.0, 95.0, speedInks({{9, I::bar}, {10, I::ink}, {25, I::track}}), "95",
         {"AVERAGE 95", "PEAK 95", "A TYPIST 40"}, "average of 95, a dark segment at the best of 95"},
        {"a best without an average", std::nullopt, 120.0, speedInks({{11, I::track}, {12, I::ink}, {25, I::track}}),
         "None", {"AVERAGE NONE", "PEAK 120", "A TYPIST 40"}, "average of none, a dark segment at the best of 120"},
        {"an infinite average is none", inf, 120.0, speedInks({{11, I::track}, {12, I::ink}, {25, I::track}}), "None",
         {"AVERAGE NONE", "PEAK 120", "A TYPIST 40"}, "average of none"},
        {"halves round away from zero", 142.5, std::nullopt, speedInks({{14, I::bar}, {15, I::accent}, {25, I::track}}),
         "143", {"AVERAGE 143", "PEAK NONE", "A TYPIST 40"}, "average of 143"},
    };
    for (const auto& c : cases) {
        const StatsSpeedCard card(speedReport(c.average, c.best));
        const SpeedMeterSeen seen = speedMeterSeen(card);
        EXPECT_EQ(seen.fills, c.fills) << c.what;
        // The typist's outline stays on segment 3 whatever the average and best are, even when
        // both are missing.
        EXPECT_EQ(seen.outlined, std::vector<int>{3}) << c.what;
        EXPECT_EQ(card.readout(), c.readout) << c.what;
        EXPECT_EQ(card.showsUnit(), c.readout != "None") << c.what;
        EXPECT_EQ(speedLegendShown(card), c.legend) << c.what;
        const std::string text = card.meterText();
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(text.rfind("A meter from 0 to 250 words per minute: lit to the ", 0), 0u) << text;
        // The expected text is looked for anywhere in the sentence, so some rows give just the
        // part they care about.
        EXPECT_NE(text.find(c.meterEnd), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
    }
    EXPECT_EQ(StatsSpeedCard(speedReport(std::nullopt, std::nullopt)).typistLine(), std::nullopt);
}

TEST(StatsSpeedCard, SegmentsShareTheWidthTwoPointsApart) {
    const StatsSpeedCard card(speedReport(142.0, 187.0));
    const StatsDrawing drawing = card.meter(298);
    const auto& first = std::get<StatsShape>(drawing.front());
    const auto& last = std::get<StatsShape>(drawing.back());
    // 25 segments with 24 gaps of 2 leave 298 - 48 = 250 points, so each is 10 wide and the last
    // ends exactly at 298.
    EXPECT_DOUBLE_EQ(first.rect.width, 10);
    EXPECT_DOUBLE_EQ(first.rect.height, 18);
    EXPECT_DOUBLE_EQ(last.rect.right(), 298);
    const auto legend = card.legend();
    ASSERT_EQ(legend.size(), 3u);
    EXPECT_EQ(legend[0].accessibilityLabel(), "average 142");
    // The typist's swatch repeats the meter's look for that segment: a track fill with an outline
    // around it.
    EXPECT_EQ(legend[2].swatch, StatsInk::track);
    EXPECT_TRUE(legend[2].outlined);
    EXPECT_EQ(StatsSpeedCard::help(), "Words over speaking time, from takes of at least 5 words and 3 seconds.");
}

}  // namespace
}  // namespace quillbox
