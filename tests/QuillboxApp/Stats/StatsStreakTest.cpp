/*
 * Checks the streak card's row of dots, its figures and its texts, and the outline of the flame
 * shape. Day lists are generated with chosen gaps, and a helper turns the card's drawing back into
 * one ink per dot plus the index of the ringed dot. The last day in the list counts as today: with
 * no words it is ringed and the streak is counted back from the day before. The streak lengths are
 * handed to the card separately from the days, so the tests can also pair them with lists shorter
 * than the streak.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsStreak.hpp"
#include "support/PinnedICU.hpp"

namespace quillbox {
namespace {

std::string streakDay(int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "2026-%02d-%02d", month, day);
    return text;
}

// 30 days from 2026-11-03; the days listed in `empty` have no words.
std::vector<DailyWords> streakDays(std::vector<int> empty) {
    std::vector<DailyWords> days;
    for (int i = 0; i < 30; ++i) {
        const int dayOfMonth = 3 + i;
        // November has 30 days, so index 27 is 30 November and index 28 carries over to 1
        // December. The list ends at index 29, 2 December.
        const std::string day = dayOfMonth <= 30 ? streakDay(11, dayOfMonth) : streakDay(12, dayOfMonth - 30);
        // The entries are indexes into the 30 days, not days of the month: 29 means today.
        const bool none = std::find(empty.begin(), empty.end(), i) != empty.end();
        days.push_back({day, none ? 0 : 100});
    }
    return days;
}

// The fill of every dot, and the index of the ringed one (-1 for none).
struct StreakDotsSeen {
    std::vector<StatsInk> fills;
    int ringed = -1;
};

// Today's outline is made of several shapes: the dot's own fill, a surface-coloured shape over it,
// then an accent border. The surface shape is left out of the fills, so the list keeps one entry
// per day.
StreakDotsSeen streakDotsSeen(const StatsStreakCard& card) {
    StreakDotsSeen seen;
    const StatsDrawing drawing = card.dots(300);
    for (std::size_t i = 0; i < drawing.size(); ++i) {
        const auto& shape = std::get<StatsShape>(drawing[i]);
        if (shape.paint == StatsShape::Paint::innerBorder) {
            EXPECT_EQ(shape.ink, StatsInk::accent);
            EXPECT_EQ(std::get<StatsShape>(drawing[i - 1]).ink, StatsInk::surface);
            // The ring comes after its dot's fill was recorded, so the last recorded fill is the
            // ringed one: with 30 fills that is index 29.
            seen.ringed = static_cast<int>(seen.fills.size()) - 1;
        } else if (shape.ink != StatsInk::surface) {
            seen.fills.push_back(shape.ink);
        }
    }
    return seen;
}

class StatsStreakEnglish : public ::testing::Test {
protected:
    test::PinnedICU english{"en_US"};
};

TEST_F(StatsStreakEnglish, LitDotsRingAndTexts) {
    using I = StatsInk;
    struct Case {
        const char* what;
        std::vector<int> empty;
        std::int64_t current;
        std::vector<int> inkDots;
        int ringed;
        std::string unit;
        std::string daysText;
    };
    // A streak of 5 lights 24 to 28 when today is empty, but a streak of 3 lights 27 to 29 when
    // today has words. A streak of 45 is cut to the dots there are, 30 or 29, and the text gives
    // the cut number. The unit is singular for 1 alone; 0 takes "DAYS".
    const std::vector<Case> cases = {
        {"five through yesterday, none today", {0, 1, 29}, 5, {24, 25, 26, 27, 28}, 29, "DAYS",
         "30 dots, one per day; the last 5 are lit; today is an outline until you dictate"},
        {"three including today", {26}, 3, {27, 28, 29}, -1, "DAYS", "30 dots, one per day; the last 3 are lit"},
        {"one day", {}, 1, {29}, -1, "DAY", "30 dots, one per day; the last 1 are lit"},
        {"no streak", {29}, 0, {}, 29, "DAYS",
         "30 dots, one per day; the last 0 are lit; today is an outline until you dictate"},
        {"longer than the days shown, today taken", {}, 45, {}, -1, "DAYS", "30 dots, one per day; the last 30 are lit"},
        {"longer than the days shown, none today", {29}, 45, {}, 29, "DAYS",
         "30 dots, one per day; the last 29 are lit; today is an outline until you dictate"},
    };
    for (const auto& c : cases) {
        const auto days = streakDays(c.empty);
        const StatsStreakCard card(days, c.current, 7);
        const StreakDotsSeen seen = streakDotsSeen(card);
        // The loop below indexes 30 fills, so a wrong count has to end the test here.
        ASSERT_EQ(seen.fills.size(), 30u) << c.what;
        std::vector<int> inkDots;
        for (int i = 0; i < 30; ++i) {
            if (seen.fills[i] == I::ink) {
                inkDots.push_back(i);
            } else {
                // Dots outside the streak still tell two things apart: a day without words is
                // track, a day with words is a bar.
                EXPECT_EQ(seen.fills[i], days[i].words < 1 ? I::track : I::bar) << c.what << " dot " << i;
            }
        }
        // The rows with a streak of 45 leave their list of lit dots empty, so the number of lit
        // dots is compared instead: one fewer when today is ringed.
        if (c.current >= 30) {
            EXPECT_EQ(inkDots.size(), c.ringed < 0 ? 30u : 29u) << c.what;
        } else {
            EXPECT_EQ(inkDots, c.inkDots) << c.what;
        }
        EXPECT_EQ(seen.ringed, c.ringed) << c.what;
        EXPECT_EQ(card.unit(), c.unit) << c.what;
        EXPECT_EQ(card.daysText(), c.daysText) << c.what;
    }
}

TEST_F(StatsStreakEnglish, FiguresAndDateLabels) {
    const StatsStreakCard card(streakDays({}), 12, 3);
    EXPECT_EQ(card.currentText(), "12");
    EXPECT_EQ(plainText(card.longestRuns()), "LONGEST 3");  // shown as given, below the current
    // The label comes from the first entry of the list, 2026-11-03.
    EXPECT_EQ(card.firstDayLabel(), "Nov 3");
    EXPECT_EQ(StatsStreakCard::title(), "Streak \u00B7 last 30 days");

    // With no days there is nothing to index: no dots, an empty label, and no mention of today's
    // outline in the text.
    const StatsStreakCard empty({}, 0, 0);
    EXPECT_TRUE(empty.dots(300).empty());
    EXPECT_EQ(empty.firstDayLabel(), "");
    EXPECT_EQ(empty.daysText(), "0 dots, one per day; the last 0 are lit");
}

TEST(StatsStreakCard, DotsShareTheRowBetweenTheirInsets) {
    // Each day has words, so no ring is expected and the last shape in the drawing is the last dot
    // itself.
    const StatsStreakCard card(streakDays({}), 0, 0);
    const StatsDrawing drawing = card.dots(300);
    const auto& first = std::get<StatsShape>(drawing.front()).rect;
    const auto& last = std::get<StatsShape>(drawing.back()).rect;
    // The row keeps 2 points free at both ends: it starts at 2 and ends at 300 - 2 = 298.
    EXPECT_DOUBLE_EQ(first.x, 2);
    EXPECT_DOUBLE_EQ(last.right(), 298);
    EXPECT_DOUBLE_EQ(first.width, first.height);
}

TEST(StatsStreakCard, TheFlameScalesWithTheWidthAlone) {
    const FlameShape::Outline small = FlameShape::path({0, 0, 16, 16});
    // The box is twice as wide as the small one but only 1.25 times as high, so a shape that used
    // the height would not match a plain doubling.
    const FlameShape::Outline wide = FlameShape::path({10, 5, 32, 20});
    EXPECT_EQ(small.start, (FlameShape::Point{8, 1.2}));
    ASSERT_EQ(small.curves.size(), 6u);
    // The last curve returns to the starting point, so the outline is closed.
    EXPECT_EQ(small.curves.back().to, small.start);
    ASSERT_EQ(wide.curves.size(), small.curves.size());
    // Scales by 32 / 16 = 2 on both axes and then moves to the box's corner: the start (8, 1.2)
    // becomes (26, 7.4).
    const auto doubled = [](FlameShape::Point p) { return FlameShape::Point{10 + 2 * p.x, 5 + 2 * p.y}; };
    EXPECT_EQ(wide.start, doubled(small.start));
    for (std::size_t i = 0; i < small.curves.size(); ++i) {
        EXPECT_EQ(wide.curves[i].to, doubled(small.curves[i].to));
        EXPECT_EQ(wide.curves[i].control1, doubled(small.curves[i].control1));
        EXPECT_EQ(wide.curves[i].control2, doubled(small.curves[i].control2));
    }
}

}  // namespace
}  // namespace quillbox
