/*
 * Checks the values behind the day chart and the high-score list without creating a widget. The
 * day tests feed 24 hourly word counts to StatsDayCard and read back its headline, share, chart
 * text and bar rectangles; the score tests turn ArcadeRecords and a reference day into rows of
 * text. Tests whose wording depends on the locale use the fixture that pins ICU to English, while
 * the bar test compares numbers and inks and does without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsDay.hpp"
#include "support/PinnedICU.hpp"

namespace quillbox {
namespace {

// Hours that are not listed stay at 0. The hour is used as an index without a check, so it must be
// from 0 to 23.
std::vector<std::int64_t> dayHours(std::initializer_list<std::pair<int, std::int64_t>> words) {
    std::vector<std::int64_t> hourly(24, 0);
    for (const auto& [hour, count] : words) hourly[static_cast<std::size_t>(hour)] = count;
    return hourly;
}

// std::get throws if an item is something other than a shape, so this also checks that the bars
// hold no labels. The width of 235 is 24 bars of 5 with 23 gaps of 5.
std::vector<StatsShape> dayBars(const StatsDayCard& card, double height = 80) {
    std::vector<StatsShape> bars;
    for (const auto& item : card.bars(235, height)) bars.push_back(std::get<StatsShape>(item));
    return bars;
}

// Tests that use a fixture need a suite name of their own: GoogleTest fails a suite that mixes
// fixture classes, hence StatsDayEnglish beside StatsDayCard.
class StatsDayEnglish : public ::testing::Test {
protected:
    test::PinnedICU english{"en_US"};
};

TEST_F(StatsDayEnglish, HeadlineShareAndChartText) {
    struct Case {
        std::vector<std::int64_t> hourly;
        std::string headline;
        std::optional<std::string> share;
        std::string chartEnd;
    };
    // Shares are the peak hour's part of all words, with halves rounded up: 5 of 7 is 71%, 7 of 8
    // is 87.5 and shows 88%, 1 of 8 is 12.5 and shows 13%. Where eight hours tie, the earliest, 8
    // AM, is named. Hours 0 and 12 cover the two ends of the 12-hour clock.
    const std::vector<Case> cases = {
        {dayHours({}), "No pattern yet.", std::nullopt, " days, no takes"},
        {dayHours({{9, 250}}), "A 9 AM talker.", "100% of your words.", " days, peaking at 9 AM"},
        {dayHours({{0, 5}, {3, 2}}), "A 12 AM talker.", "71% of your words.", "peaking at 12 AM"},
        {dayHours({{12, 5}}), "A 12 PM talker.", "100% of your words.", "peaking at 12 PM"},
        {dayHours({{15, 1}, {16, 7}}), "A 4 PM talker.", "88% of your words.", "peaking at 4 PM"},
        {dayHours({{10, 1}, {11, 7}}), "A 11 AM talker.", "88% of your words.", "peaking at 11 AM"},
        {dayHours({{8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}}), "A 8 AM talker.",
         "13% of your words.", "peaking at 8 AM"},
    };
    for (const auto& c : cases) {
        const StatsDayCard card(c.hourly);
        EXPECT_EQ(card.headline(), c.headline);
        EXPECT_EQ(card.shareLine(), c.share) << c.headline;
        const std::string text = card.chartText();
        // Finding the text at position 0 means it starts with it; only the end differs between
        // cases.
        EXPECT_EQ(text.rfind("Words by hour of day over the last 30 days", 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(c.chartEnd)) << text;
    }
    EXPECT_EQ(StatsDayCard::title(), "Your day \u00B7 last 30 days");
}

TEST(StatsDayCard, BarsStandOnTheBottomAndReachTheScale) {
    // No words: 24 track lines 2 points high.
    for (const auto& bar : dayBars(StatsDayCard(dayHours({})))) {
        EXPECT_EQ(bar.ink, StatsInk::track);
        EXPECT_DOUBLE_EQ(bar.rect.height, 2);
        EXPECT_DOUBLE_EQ(bar.rect.bottom(), 80);
    }
    // Two equal peaks: the earlier is accented, both reach the full height;
    // one word against 10,000 is still 3 points high.
    const auto bars = dayBars(StatsDayCard(dayHours({{7, 10000}, {14, 10000}, {20, 1}})));
    ASSERT_EQ(bars.size(), 24u);
    EXPECT_EQ(bars[7].ink, StatsInk::accent);
    EXPECT_EQ(bars[14].ink, StatsInk::bar);
    EXPECT_EQ(bars[7].kind, StatsShape::Kind::topRounded);
    EXPECT_DOUBLE_EQ(bars[7].rect.height, 80);
    EXPECT_DOUBLE_EQ(bars[14].rect.height, 80);
    // In proportion this bar would be 80 * 1 / 10,000 = 0.008 points high, so the minimum of 3
    // applies. That also keeps it taller than the 2-point track of an hour without words.
    EXPECT_DOUBLE_EQ(bars[20].rect.height, 3);
    EXPECT_EQ(bars[20].ink, StatsInk::bar);
    EXPECT_EQ(bars[0].ink, StatsInk::track);
    EXPECT_DOUBLE_EQ(bars[0].rect.x, 0);
    // Bar 23 starts at 23 * (5 + 5) = 230 and is 5 wide, so the row ends exactly at the full
    // width.
    EXPECT_DOUBLE_EQ(bars[23].rect.right(), 235);
    EXPECT_DOUBLE_EQ(bars[0].rect.width, 5);
    // Largest value 1: the scale is 1 and every hour with words is full height.
    const StatsDayCard ones(dayHours({{2, 1}, {5, 1}}));
    EXPECT_EQ(ones.scale(), 1);
    // Hour 5 ties with hour 2, so it is not the accented bar, yet it still reaches the full
    // height.
    EXPECT_DOUBLE_EQ(dayBars(ones)[5].rect.height, 80);
    // A short list counts its missing hours as empty.
    const auto shortList = dayBars(StatsDayCard({0, 4}));
    ASSERT_EQ(shortList.size(), 24u);
    EXPECT_EQ(shortList[1].ink, StatsInk::accent);
    EXPECT_EQ(shortList[23].ink, StatsInk::track);
}

TEST_F(StatsDayEnglish, HighScoreRows) {
    // Each row becomes one string, so a mismatch shows the whole row. An empty detail leaves two
    // bars side by side, as in "None yet||".
    const auto texts = [](const StatsHighScoresCard& card) {
        std::vector<std::string> shown;
        for (const auto& row : card.rows()) shown.push_back(row.rank + "|" + row.value + "|" + row.detail + "|" +
                                                           row.accessibilityText());
        return shown;
    };
    EXPECT_EQ(texts(StatsHighScoresCard({}, "2026-12-16")),
              (std::vector<std::string>{"01|None yet||Fastest speaking: none yet", "02|None yet||Biggest day: none yet",
                                        "03|None yet||Longest streak: none yet",
                                        "04|None yet||Longest take: none yet"}));

    // The reference day decides whether a date carries its year: against 2026-12-16, a day in 2026
    // is "Nov 3" and one in 2024 is "Nov 3, 2024". A speed of 186.5 rounds up to 187, a streak of
    // 1 takes the singular, and 65,000 ms reads 1 min 5 s.
    ArcadeRecords records;
    records.wpm = Record<double>{186.5, "2026-11-03"};
    records.biggestDay = Record<std::int64_t>{12345, "2024-11-03"};
    records.longestStreak = Record<std::int64_t>{1, "2026-11-03"};
    records.longestDictation = Record<LongestDictation>{{1234, 65000, "2026-11-03"}, "2026-11-03"};
    EXPECT_EQ(texts(StatsHighScoresCard(records, "2026-12-16")),
              (std::vector<std::string>{"01|187 WPM|Nov 3|Fastest speaking: 187 WPM, Nov 3",
                                        "02|12,345|Nov 3, 2024|Biggest day: 12,345, Nov 3, 2024",
                                        "03|1 DAY|Nov 3|Longest streak: 1 DAY, Nov 3",
                                        "04|1,234 WORDS|Nov 3 \u00B7 1 min 5 s|Longest take: 1,234 WORDS, Nov 3 \u00B7 1 min 5 s"}));

    // A day that cannot be parsed is shown as it stands, and a longest take without a duration
    // shows its date alone, with no dot after it.
    records.longestStreak = Record<std::int64_t>{12, "someday"};
    records.longestDictation = Record<LongestDictation>{{1, std::nullopt, "2026-11-03"}, "2026-11-03"};
    const auto rows = StatsHighScoresCard(records, "2026-12-16").rows();
    EXPECT_EQ(rows[2].value, "12 DAYS");
    EXPECT_EQ(rows[2].detail, "someday");
    EXPECT_EQ(rows[3].value, "1 WORD");
    EXPECT_EQ(rows[3].detail, "Nov 3");
}

}  // namespace
}  // namespace quillbox
