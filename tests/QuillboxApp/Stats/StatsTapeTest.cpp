/*
 * Checks the card that lays today's takes along a time line: which hours it spans, how takes close
 * together merge into slots, how needles are sized and coloured, what hovering shows, and the
 * spoken and printed summaries. Takes become slots at a given width, slots become needles in the
 * drawing, and a hovered slot index adds a callout as the last item. Most geometry is checked
 * against widths picked so that a time turns into a round number of points. The locale is pinned
 * because counts and clock times are formatted through ICU.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsTape.hpp"
#include "support/PinnedICU.hpp"

namespace quillbox {
namespace {

// Seconds since midnight, the unit the takes and the card's current time share: at(14, 20) is
// 51,600.
constexpr std::int64_t at(int hour, int minute) { return hour * 3600 + minute * 60; }

// The instant is the same for all takes made here, so two of them compare equal when their time of
// day, words, length and app agree.
TodayTake tapeTake(std::int64_t seconds, std::int64_t words, std::optional<std::int64_t> durationMs = std::nullopt,
                   std::optional<std::string> app = std::nullopt) {
    return TodayTake(Instant{}, seconds, words, durationMs, std::move(app));
}

// Pins ICU's default locale to English (United States), whose grouping the
// counts use, and puts it back after.
class StatsTapeEnglish : public ::testing::Test {
protected:
    test::PinnedICU english{"en_US"};

    // Returns pointers into the drawing, in drawing order. The drawing has to outlive them, so a
    // temporary may be passed only when the result is used within the same expression.
    static std::vector<const StatsShape*> shapes(const StatsDrawing& drawing, StatsInk ink) {
        std::vector<const StatsShape*> found;
        for (const auto& item : drawing) {
            if (const auto* shape = std::get_if<StatsShape>(&item); shape != nullptr && shape->ink == ink) {
                found.push_back(shape);
            }
        }
        return found;
    }
    static std::vector<const StatsLabel*> labels(const StatsDrawing& drawing) {
        std::vector<const StatsLabel*> found;
        for (const auto& item : drawing) {
            if (const auto* label = std::get_if<StatsLabel>(&item)) found.push_back(label);
        }
        return found;
    }
    // The figures as shown (upper case).
    static std::vector<std::string> shownFigures(const StatsTapeCard& card) {
        // Upper-casing happens here because the card returns the text as written and marks its
        // font as upper case.
        std::vector<std::string> shown;
        for (const auto& figure : card.figures()) {
            std::string text = plainText(figure);
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            shown.push_back(text);
        }
        return shown;
    }

};

TEST_F(StatsTapeEnglish, TheHourWindowTicksAndLabels) {
    struct Case {
        const char* what;
        // Takes may be listed out of time order, as in the 16:45 and 7:10 row.
        std::vector<std::int64_t> takes;
        std::int64_t now;
        TapeWindow window;
        std::vector<std::string> labels;  // every tick's, then the right edge's
    };
    // The window covers whole hours from the earliest take to now and is at least three hours
    // long. At 9:35 with a take at 9:30 it grows to the right, 9 to 12; at 23:55 the end cannot
    // pass 24, so the start moves back from 22 to 21. For 7:10 to 17:20 the start is 6, so that
    // ticks of 2 fit the 12 hours.
    const std::vector<Case> cases = {
        {"no takes at 14:20", {}, at(14, 20), {14, 17}, {"2 PM", "3", "4", "5 PM"}},
        {"one take at 9:30, widened to three hours", {at(9, 30)}, at(9, 35), {9, 12}, {"9 AM", "10", "11", "NOON"}},
        {"7:10 to 16:45 at 17:20, step 2", {at(16, 45), at(7, 10)}, at(17, 20), {6, 18},
         {"6 AM", "8", "10", "NOON", "2", "4", "6 PM"}},
        {"now at 23:55 caps the end at 24", {at(22, 0)}, at(23, 55), {21, 24}, {"9 PM", "10", "11", "12 AM"}},
        {"earliest at 23:00 at 23:05", {at(23, 0)}, at(23, 5), {21, 24}, {"9 PM", "10", "11", "12 AM"}},
        {"earliest at 0:10 keeps the start at 0", {at(0, 10)}, at(1, 0), {0, 3}, {"12 AM", "1", "2", "3 AM"}},
        {"noon as the first tick", {at(12, 20)}, at(12, 25), {12, 15}, {"NOON", "1", "2", "3 PM"}},
        {"a whole day steps by 4", {at(0, 20), at(23, 0)}, at(23, 10), {0, 24},
         {"12 AM", "4", "8", "NOON", "4", "8", "12 AM"}},
    };
    for (const auto& c : cases) {
        std::vector<TodayTake> takes;
        for (auto seconds : c.takes) takes.push_back(tapeTake(seconds, 10));
        const TapeWindow window = StatsTapeCard::hourWindow(takes, c.now);
        EXPECT_EQ(window, c.window) << c.what;
        std::vector<std::string> shown;
        const auto ticks = StatsTapeCard::tickHours(window.startHour, window.endHour);
        // The ticks stop before the right edge, which has a label of its own. The first tick is
        // flagged because it carries AM or PM, while later ones are bare numbers apart from noon.
        for (std::size_t i = 0; i < ticks.size(); ++i) shown.push_back(StatsTapeCard::tickLabel(ticks[i], i == 0));
        shown.push_back(StatsTapeCard::endLabel(window.endHour));
        EXPECT_EQ(shown, c.labels) << c.what;
    }
}

TEST_F(StatsTapeEnglish, TheEmptyTapeStillDrawsItsWindowAndNowMarker) {
    const StatsTapeCard card({}, at(14, 20), 40);
    // The window is 14 to 17, so at 900 points an hour takes 300. 14:20 is 20 minutes in, which is
    // 100 points.
    const StatsDrawing drawing = card.tape(900, std::nullopt);
    const auto lines = shapes(drawing, StatsInk::faint);
    ASSERT_EQ(lines.size(), 2u) << "tick lines at 15 and 16, none at the first tick";
    EXPECT_EQ(lines[0]->rect, (StatsRect{300, 0, 1, 72}));
    EXPECT_EQ(lines[1]->rect, (StatsRect{600, 0, 1, 72}));
    // The tape is 72 high with its baseline at 72 - 11 = 61, the level on which the needles stand.
    EXPECT_EQ(shapes(drawing, StatsInk::rule).front()->rect, (StatsRect{0, 61, 900, 1})) << "the baseline";
    const auto ink = shapes(drawing, StatsInk::ink);
    ASSERT_EQ(ink.size(), 1u);
    EXPECT_EQ(ink[0]->rect, (StatsRect{100 - 0.75, 6, 1.5, 60})) << "now at one ninth of the width";
    EXPECT_TRUE(shapes(drawing, StatsInk::bar).empty() && shapes(drawing, StatsInk::accent).empty()) << "no needle";
    const auto texts = labels(drawing);
    // The "NOW" label comes first, then the three tick labels and the end label.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(plainText(texts[0]->runs), "NOW");
    // The text starts 6 points to the right of the marker at 100.
    EXPECT_EQ(texts[0]->x, 106);
    EXPECT_EQ(texts[1]->x, 6) << "the first label at the left edge";
    EXPECT_EQ(texts.back()->anchor, StatsLabel::Anchor::trailing);
    EXPECT_EQ(texts.back()->x, 894) << "the end label 6 points in from the right edge";
    EXPECT_EQ(card.accessibilitySummary(card.biggestTake()), "No takes yet today");
    // The empty card asks for less space above than one with takes, which gives 22.
    EXPECT_EQ(card.spacingAbove(), 14);
    EXPECT_EQ(shownFigures(card),
              (std::vector<std::string>{"0 TAKES", "0 WORDS", "0 S TALKING", "0 MIN OF TYPING AVOIDED"}));
}

TEST_F(StatsTapeEnglish, TakesMergeOnlyWithinSixPointsOfTheSlotsFirstTake) {
    // A window of the whole day 86,400 points wide puts each take at its seconds.
    const auto slotsOf = [](std::vector<std::int64_t> seconds) {
        std::vector<TodayTake> takes;
        for (auto s : seconds) takes.push_back(tapeTake(s, 5));
        // The window has 86,400 seconds and as many points, so a take's x is its second of the day
        // and distances can be read straight from the input.
        return StatsTapeCard::slots(takes, 0, 24, 86400, StatsTapeCard::mergeDistance);
    };
    // Given out of order on purpose: the takes have to be sorted by time before merging. 104 is 4
    // from 100 and joins it; 107 is measured from 100, not from 104, and starts a new slot.
    // Measuring from the first take keeps a run of close takes from growing into one endless slot.
    const auto three = slotsOf({107, 100, 104});
    ASSERT_EQ(three.size(), 2u);
    EXPECT_DOUBLE_EQ(three[0].x, 100);
    EXPECT_EQ(three[0].count, 2);
    EXPECT_EQ(three[0].words, 10);
    EXPECT_EQ(three[0].take, std::nullopt) << "a merged slot holds no take";
    EXPECT_EQ(three[0].firstSeconds, 100);
    EXPECT_EQ(three[0].lastSeconds, 104);
    EXPECT_DOUBLE_EQ(three[1].x, 107) << "7 from the slot's first take, though 3 from its last";
    EXPECT_EQ(three[1].take, tapeTake(107, 5));
    // The limit itself does not merge: takes must be less than 6 points apart.
    EXPECT_EQ(slotsOf({100, 106}).size(), 2u) << "exactly 6 apart";
    // Times outside the window are held at its edges.
    const auto clamped =
        StatsTapeCard::slots({tapeTake(at(8, 0), 1), tapeTake(at(20, 0), 1)}, 9, 12, 300, StatsTapeCard::mergeDistance);
    // 8:00 lies before the 9 to 12 window and 20:00 after it; they are held at 0 and at the full
    // width of 300.
    EXPECT_EQ(clamped[0].x, 0);
    EXPECT_EQ(clamped[1].x, 300);
}

TEST_F(StatsTapeEnglish, NeedlesHollowMixedAndTheirScale) {
    const double W = 86400;  // window 0 to 24
    // 10 seconds apart: separate slots. One audio-only, one mixed, one with 1 word.
    const StatsTapeCard card({tapeTake(at(1, 0), 0), tapeTake(at(1, 0) + 2, 0), tapeTake(at(23, 0), 1),
                              tapeTake(at(23, 0) + 3, 0), tapeTake(at(12, 0), 1)},
                             at(23, 30), 40);
    const auto slots = card.slotsAt(W);
    ASSERT_EQ(slots.size(), 3u);
    // A slot with audio only gets a wider, short needle, 4 by 8, while one with words is 2.5 wide
    // with a height that depends on its share of the largest word count.
    EXPECT_EQ(StatsTapeCard::needleWidth(slots[0]), 4);
    EXPECT_EQ(StatsTapeCard::needleHeight(slots[0], 1), 8);
    EXPECT_EQ(StatsTapeCard::needleWidth(slots[2]), 2.5);
    // The takes are 3 seconds apart, within one minute, so a single time is shown instead of a
    // range.
    EXPECT_EQ(slots[2].summaryText(), "2 takes \u00B7 1 words \u00B7 11:00 PM \u00B7 1 audio only");
    EXPECT_EQ(StatsTapeCard::needleHeight(slots[1], 1), 44) << "maxWords 1: a 1-word slot stands full height";

    const StatsDrawing drawing = card.tape(W, std::nullopt);
    const auto surface = shapes(drawing, StatsInk::surface);
    // The hollow needle's face, and the mixed needle's circle.
    ASSERT_EQ(surface.size(), 2u);
    EXPECT_EQ(surface[0]->kind, StatsShape::Kind::topRounded);
    // Centred on the slot's x and standing on the baseline: its top is at 72 - 11 - 8 = 53.
    EXPECT_EQ(surface[0]->rect, (StatsRect{slots[0].x - 2, 72 - 11 - 8, 4, 8}));
    EXPECT_EQ(surface[1]->kind, StatsShape::Kind::ellipse);
    const double mixedTop = 72 - 11 - 44;
    // The needle's top is at 17, so the circle runs from 11 to 16 and leaves a gap of 1.
    EXPECT_EQ(surface[1]->rect, (StatsRect{slots[2].x - 2.5, mixedTop - 6, 5, 5})) << "its bottom 1 above the needle";
    // The left of the two 1-word slots is the biggest: accented; the other is a filled bar.
    const auto accent = shapes(drawing, StatsInk::accent);
    ASSERT_EQ(accent.size(), 1u);
    // Both slots hold one word. The 23:00 take comes earlier in the list, yet the noon needle has
    // the accent, so a tie between slots is settled by position and not by list order.
    EXPECT_EQ(accent[0]->rect.x, slots[1].x - 1.25);
    EXPECT_EQ(accent[0]->paint, StatsShape::Paint::fill);
    const auto bar = shapes(drawing, StatsInk::bar);
    // Shapes come slot by slot from the left, so the hollow needle's outline is first. The
    // accented needle at noon is not among them.
    ASSERT_EQ(bar.size(), 3u) << "the hollow outline, the mixed needle and its circle's ring";
    EXPECT_EQ(bar[0]->paint, StatsShape::Paint::innerBorder);
}

TEST_F(StatsTapeEnglish, HoverReachesSixPointsAndPrefersTheLeft) {
    const std::vector<TapeSlot> slots = {{100, 1, 1, 0, 0, 0, std::nullopt}, {120, 1, 1, 0, 0, 0, std::nullopt}};
    // The reach includes its limit: 106 is exactly 6 away and still hits, while 93.99 is 6.01 away
    // and misses.
    EXPECT_EQ(StatsTapeCard::nearestSlot(106, slots), 0);
    EXPECT_EQ(StatsTapeCard::nearestSlot(93.99, slots), std::nullopt);
    EXPECT_EQ(StatsTapeCard::nearestSlot(110, slots), std::nullopt) << "midway but 10 away";
    // Slots less than 12 apart have reaches that overlap, so the nearer one wins: 105 is 5 from
    // the left slot and 3 from the right.
    const std::vector<TapeSlot> close = {{100, 1, 1, 0, 0, 0, std::nullopt}, {108, 1, 1, 0, 0, 0, std::nullopt}};
    EXPECT_EQ(StatsTapeCard::nearestSlot(104, close), 0) << "midway: the left one";
    EXPECT_EQ(StatsTapeCard::nearestSlot(105, close), 1);
    EXPECT_EQ(StatsTapeCard::nearestSlot(1, {}), std::nullopt);
}

TEST_F(StatsTapeEnglish, TheCalloutAnchorsByWhereTheNeedleStands) {
    const double W = 1000;
    // Window 9 to 12: 10:00 lies at a third; 9:36 at 20 %; 11:26 at 81 %.
    const StatsTapeCard card({tapeTake(at(9, 36), 120, 65'000, "Mail"), tapeTake(at(10, 0), 3),
                              tapeTake(at(11, 26), 4)},
                             at(11, 30), 40);
    const auto slots = card.slotsAt(W);
    ASSERT_EQ(slots.size(), 3u);
    const auto calloutOf = [&](int hovered) {
        // The drawing dies when the lambda returns, so the label is handed back as a copy. If
        // there is none, an empty label lets the later checks fail without reading through a null
        // pointer.
        const StatsDrawing drawing = card.tape(W, hovered);
        const auto* label = std::get_if<StatsLabel>(&drawing.back());
        EXPECT_TRUE(label != nullptr && label->background) << "the callout comes last";
        return label != nullptr ? *label : StatsLabel{};
    };
    const StatsLabel left = calloutOf(0);
    // The take at 9:36 has the most words, 120, so its needle stands at the full height of 44.
    const double h0 = 44;
    EXPECT_EQ(left.anchor, StatsLabel::Anchor::leading);
    // Near the left end the callout grows to the right from just outside the needle: half its
    // width of 2.5 plus 3 more points. The one near the right end mirrors this.
    EXPECT_EQ(left.x, slots[0].x - 1.25 - 3);
    // Comes to -14: the callout, 28 high, sits 3 above the needle's top and so reaches above the
    // tape itself.
    EXPECT_EQ(left.y, 72 - 11 - h0 - 3 - 28);
    EXPECT_EQ(plainText(left.runs), "9:36 AM \u00B7 Mail \u00B7 120 words \u00B7 1 min 5 s");
    // The word count is a run of its own so that it can be set in semibold apart from the text
    // around it.
    EXPECT_EQ(left.runs[1].text, "120");
    EXPECT_EQ(left.runs[1].font.face, StatsFont::Face::sansSemibold);
    const StatsLabel middle = calloutOf(1);
    EXPECT_EQ(middle.anchor, StatsLabel::Anchor::centre);
    EXPECT_DOUBLE_EQ(middle.x, slots[1].x);
    EXPECT_EQ(plainText(middle.runs), "10:00 AM \u00B7 3 words") << "no app, no duration";
    const StatsLabel right = calloutOf(2);
    EXPECT_EQ(right.anchor, StatsLabel::Anchor::trailing);
    EXPECT_EQ(right.x, slots[2].x + 1.25 + 3);

    // The hovered needle is accented and ringed; a stale index draws nothing.
    EXPECT_EQ(shapes(card.tape(W, 1), StatsInk::accent).size(), 3u) << "the biggest, the hovered one and its ring";
    // The slots have indexes 0 to 2, so 3 is out of range and gives the same drawing as no hover.
    EXPECT_EQ(card.tape(W, 3), card.tape(W, std::nullopt));
}

TEST_F(StatsTapeEnglish, TimeRangesSummariesAndFigures) {
    const auto range = [](std::int64_t first, std::int64_t last) {
        // A slot's text depends on its first and last seconds, so the other fields can stay
        // minimal here.
        return TapeSlot{0, 2, 0, 0, first, last, std::nullopt}.timeRangeText();
    };
    // Equal times print once. Times in the same half of the day share one AM or PM at the end;
    // 11:55 to 12:03 crosses noon, so both carry their own.
    EXPECT_EQ(range(at(9, 5), at(9, 5)), "9:05 AM");
    EXPECT_EQ(range(at(9, 5), at(9, 12)), "9:05 to 9:12 AM");
    EXPECT_EQ(range(at(11, 55), at(12, 3)), "11:55 AM to 12:03 PM");
    EXPECT_EQ(StatsTapeCard::clockText(at(0, 7)), "12:07 AM");
    EXPECT_EQ((TapeSlot{0, 3, 1204, 1, at(9, 5), at(9, 12), std::nullopt}.summaryText()),
              "3 takes \u00B7 1,204 words \u00B7 9:05 to 9:12 AM \u00B7 1 audio only");

    const StatsTapeCard one({tapeTake(at(9, 0), 1)}, at(9, 5), 40);
    // The take count has a singular form, but the word figure keeps its plural even for 1.
    EXPECT_EQ(shownFigures(one), (std::vector<std::string>{"1 TAKE", "1 WORDS", "0 S TALKING", "0 MIN OF TYPING AVOIDED"}));
    const auto figure = StatsTapeCard::figure("1,204", "words");
    EXPECT_EQ(figure[0].ink, StatsInk::ink);
    EXPECT_EQ(figure[1].ink, StatsInk::secondary);
    EXPECT_TRUE(figure[0].font.upperCase);
}

TEST_F(StatsTapeEnglish, TheSpokenSummaryNamesTheEarliestAndLatestTakes) {
    // The day's takes come unsorted: the first and last listed are neither end.
    const StatsTapeCard card({tapeTake(at(14, 0), 30, 9000, "Mail"), tapeTake(at(9, 5), 0),
                              tapeTake(at(16, 30), 1200, std::nullopt, "Notes"), tapeTake(at(11, 0), 8)},
                             at(17, 0), 40);
    // The biggest take is chosen by words; the one without a recorded length still wins with 1200.
    EXPECT_EQ(card.biggestTake(), tapeTake(at(16, 30), 1200, std::nullopt, "Notes"));
    // The span runs from the earliest to the latest take whatever the list order. The spoken count
    // has no thousands separator, unlike the printed "1,204 words". The take at 9:05 has no words
    // and is counted as audio only.
    EXPECT_EQ(card.accessibilitySummary(card.biggestTake()),
              "4 takes today between 9:05 AM and 4:30 PM; the biggest at 4:30 PM in Notes, 1200 words; "
              "1 with audio saved and no transcript");
    EXPECT_EQ(card.spacingAbove(), 22);

    const StatsTapeCard tie({tapeTake(at(10, 0), 7), tapeTake(at(8, 0), 7)}, at(11, 0), 40);
    EXPECT_EQ(tie.biggestTake(), tapeTake(at(10, 0), 7)) << "the earlier in the list wins a tie";
    // List order settles the tie for the biggest, but the span is still given in time order, from
    // 8:00 to 10:00.
    EXPECT_EQ(tie.accessibilitySummary(tie.biggestTake()),
              "2 takes today between 8:00 AM and 10:00 AM; the biggest at 10:00 AM, 7 words");
}

}  // namespace
}  // namespace quillbox
