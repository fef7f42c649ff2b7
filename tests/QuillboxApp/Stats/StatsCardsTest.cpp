/*
 * Checks the arithmetic and the texts behind the statistics cards without showing any widget: how
 * two cards share a width, how a count is split into cells and which of them roll, and what the
 * hero card says for a given report. The geometry is handed a function that measures a card at a
 * width, so the tests choose the heights themselves. Tests that format numbers use the
 * StatsCardsEnglish fixture, because the expected text depends on ICU's default locale.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsCards.hpp"
#include "support/PinnedICU.hpp"

namespace quillbox {
namespace {

// Pins ICU's default locale to English (United States) and puts it back after.
class StatsCardsEnglish : public ::testing::Test {
protected:
    test::PinnedICU english{"en_US"};
};

TEST(StatsPairGeometry, SideBySideFrom620StackedBelow) {
    const std::vector<double> tall = {80, 200};
    const auto heightAt = [&](int index, double) { return tall[static_cast<std::size_t>(index)]; };

    const auto wide = StatsPairGeometry::place({10, 5, 620, 200}, 2, heightAt);
    ASSERT_EQ(wide.size(), 2u);
    // Side by side, each card gets (620 - 12) / 2 = 304, and the second starts at 10 + 304 + 12 =
    // 326.
    EXPECT_EQ(wide[0], (StatsRect{10, 5, 304, 200}));
    EXPECT_EQ(wide[1], (StatsRect{326, 5, 304, 200})) << "12 apart, both at the pair's full height";
    EXPECT_EQ(StatsPairGeometry::height(620, 2, heightAt), 200) << "the taller card's height";

    const auto narrow = StatsPairGeometry::place({0, 0, 619, 292}, 2, heightAt);
    EXPECT_EQ(narrow[0], (StatsRect{0, 0, 619, 80}));
    // One unit below the threshold the cards stack at full width and keep their own heights: the
    // second starts at 80 + 12 = 92, and the pair is 80 + 12 + 200 = 292 high.
    EXPECT_EQ(narrow[1], (StatsRect{0, 92, 619, 200}));
    EXPECT_EQ(StatsPairGeometry::height(619, 2, heightAt), 292);
    EXPECT_EQ(StatsPairGeometry::height(619, 1, heightAt), 80) << "no gap for a single card";
    EXPECT_EQ(StatsPairGeometry::height(619, 0, heightAt), 0);

    // With no width proposed, the narrowest one that still places the cards side by side is taken.
    EXPECT_EQ(StatsPairGeometry::widthFor(std::nullopt), 620);
    EXPECT_TRUE(StatsPairGeometry::sideBySide(StatsPairGeometry::widthFor(std::nullopt)));
}

TEST(StatsPairGeometry, CardsAreMeasuredAtTheWidthTheyAreGiven) {
    std::vector<double> asked;
    const auto heightAt = [&](int, double width) {
        asked.push_back(width);
        return 1000 / width;
    };
    StatsPairGeometry::height(700, 2, heightAt);
    // (700 - 12) / 2 = 344 for each card. Measuring at the full 700 would give a height for text
    // wrapped at the wrong width.
    EXPECT_EQ(asked, (std::vector<double>{344, 344}));
    asked.clear();
    StatsPairGeometry::place({0, 0, 500, 10}, 2, heightAt);
    EXPECT_EQ(asked, (std::vector<double>{500, 500}));
}

TEST_F(StatsCardsEnglish, TheCounterSplitsTheGroupedNumberIntoTilesAndSeparators) {
    struct Case {
        std::int64_t value;
        const char* locale;
        std::vector<FlipCell> cells;
    };
    // An empty locale means ICU's default, pinned to en_US by the fixture. The flag is true for a
    // digit, which gets a tile, and false for a grouping separator.
    const std::vector<Case> cases = {
        {0, "", {{"0", true}}},
        {12345, "", {{"1", true}, {"2", true}, {",", false}, {"3", true}, {"4", true}, {"5", true}}},
        {12345, "de_DE", {{"1", true}, {"2", true}, {".", false}, {"3", true}, {"4", true}, {"5", true}}},
        // A narrow no-break space groups in French: a separator, not a tile.
        {12345, "fr_FR", {{"1", true}, {"2", true}, {"\u202F", false}, {"3", true}, {"4", true}, {"5", true}}},
        // Digits of another script are tiles too.
        {12, "ar_EG", {{"\u0661", true}, {"\u0662", true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlipCounter(c.value, false, c.locale).cells(), c.cells) << c.value << " in " << c.locale;
    }
    EXPECT_EQ(FlipCounter(0, false).accessibilityLabel(), "0 words");
    EXPECT_EQ(FlipCounter(12345, false).accessibilityLabel(), "12,345 words");
}

TEST_F(StatsCardsEnglish, ACountChangeRollsTheChangedPositionsUnlessMotionIsReduced) {
    // Positions count separators too: 1,235 has the cells 1 , 2 3 5, so its last digit is index 4.
    // A position that the old number lacked counts as changed, as 3 and 4 do below.
    EXPECT_EQ(FlipCounter(1235, false).changedFrom(FlipCounter(1234, false)), std::vector<std::size_t>{4});
    // 999 to 1,000: every position from the left changes its content.
    EXPECT_EQ(FlipCounter(1000, false).changedFrom(FlipCounter(999, false)), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(FlipCounter(1, false).rollDuration(), std::chrono::milliseconds(300));
    EXPECT_EQ(FlipCounter(1, true).rollDuration(), std::chrono::milliseconds(0));
}

TEST_F(StatsCardsEnglish, TheHeroCardsTexts) {
    StatsReport report;
    report.wordsAllTime = 12345;
    report.wordsToday = 1204;
    report.wordsThisWeek = 5000;
    report.dictationCount = 87;
    report.minutesSaved = 0.4;
    report.speakingMinutes = 0;
    report.typingWPM = 40.9;
    const StatsHeroCard empty(report, false);
    EXPECT_EQ(empty.tiles(), (std::vector<StatsHeroCard::Tile>{{"Today", "1,204"}, {"This week", "5,000"}, {"Takes", "87"}}));
    EXPECT_EQ(empty.figuresHelp(), std::nullopt) << "no first day, no tooltip";
    EXPECT_EQ(empty.timeSaved(), "Nothing saved yet.");
    EXPECT_EQ(empty.talking(), "0 min TALKING");
    // The fraction is dropped, not rounded: 40.9 is shown as 40.
    EXPECT_EQ(empty.talkingHelp(), "Time saved is measured against typing at 40 words per minute.");
    EXPECT_EQ(StatsHeroCard::heading(), "Words, all time");

    report.firstDay = "2024-11-03";
    report.minutesSaved = 90;
    report.speakingMinutes = 45;
    const StatsHeroCard filled(report, false);
    EXPECT_EQ(filled.figuresHelp(), "Since Nov 3");
    // 90 minutes is an hour and a half, which rounds up to 2.
    EXPECT_EQ(filled.timeSaved(), "2 hours you didn't have to type.");
    EXPECT_EQ(filled.talking(), "45 min TALKING");

    // Under a minute the talking counts seconds, as the tape does.
    for (const auto& [minutes, shown] : std::vector<std::pair<double, std::string>>{
             {51.0 / 60, "51 s TALKING"}, {59.4 / 60, "59 s TALKING"}, {59.6 / 60, "1 min TALKING"},
             {0.2 / 60, "0 min TALKING"}, {1.5, "2 min TALKING"}}) {
        // Seconds are rounded before the unit is chosen: 59.4 stays 59 s, while 59.6 becomes 60
        // and is shown as 1 min. A talk that rounds to no seconds falls back to 0 min.
        report.speakingMinutes = minutes;
        EXPECT_EQ(StatsHeroCard(report, false).talking(), shown) << minutes;
    }
}

TEST(StatsHeroCard, TheNarrowArrangementWhenTheWideOneDoesNotFit) {
    using Arrangement = StatsHeroCard::Arrangement;
    // The two blocks need 24 between them: 250 + 24 + 226 = 500 just fits, and one more does not.
    EXPECT_EQ(StatsHeroCard::arrangement(500, 250, 226), Arrangement::wide);
    EXPECT_EQ(StatsHeroCard::arrangement(500, 250, 227), Arrangement::narrow);
    // The time block counts at most 320 wide: it wraps beyond that.
    EXPECT_EQ(StatsHeroCard::arrangement(600, 250, 900), Arrangement::wide);
    // With the time block capped at 320, the wide arrangement needs 250 + 24 + 320 = 594, so 593
    // is the first whole width too small.
    EXPECT_EQ(StatsHeroCard::arrangement(593, 250, 900), Arrangement::narrow);
}

}  // namespace
}  // namespace quillbox
