#pragma once

// Today's tape, apart from the widgets that draw it: every take of the day
// as a needle at its time of day on a tape of a few hours, takes too close
// together to be told apart merged into one needle, the needle under the
// pointer with its callout, and the figures and texts around the tape. Plain
// C++ in points; everything is derived from the takes, the current time and
// the width at each call, nothing is kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsDrawing.hpp"
#include "QuillboxCore/History/StatsTimeline.hpp"

// Qt's keyword macro "slots" would swallow the member of that name: it is
// set aside here, and Qt code calls slotsAt() instead.
#pragma push_macro("slots")
#undef slots

namespace quillbox {

// One needle: the takes merged at one place of the tape.
struct TapeSlot {
    // Where the slot's first take lies, in points from the tape's left edge;
    // takes merging in do not move it.
    double x = 0;
    std::int64_t count = 1;
    std::int64_t words = 0;
    // How many of its takes have no transcript.
    std::int64_t hollow = 0;
    // The seconds into the day of its first and last take, in time order.
    std::int64_t firstSeconds = 0;
    std::int64_t lastSeconds = 0;
    // The take itself while the slot holds only one.
    std::optional<TodayTake> take;

    // "9:05 to 9:12 AM", "11:55 AM to 12:03 PM", or one time.
    std::string timeRangeText() const;
    // "3 takes · 1,204 words · 9:05 to 9:12 AM · 1 audio only".
    std::string summaryText() const;

    bool operator==(const TapeSlot&) const = default;
};

// The whole hours the tape spans: at least three, within 0...24.
struct TapeWindow {
    int startHour = 0;
    int endHour = 3;
    bool operator==(const TapeWindow&) const = default;
};

class StatsTapeCard {
public:
    static constexpr double tapeHeight = 72;
    static constexpr double mergeDistance = 6;
    static constexpr double hoverReach = 6;
    static constexpr double baselineFromBottom = 11;
    static constexpr double calloutRise = 28;
    static constexpr double spacingAboveTape = 14;
    static constexpr double spacingForBiggest = 8;

    StatsTapeCard(std::vector<TodayTake> takes, std::int64_t nowSeconds, double typingWPM)
        : takes_(std::move(takes)), nowSeconds_(nowSeconds), typingWPM_(typingWPM) {}

    const std::vector<TodayTake>& takes() const { return takes_; }
    std::int64_t nowSeconds() const { return nowSeconds_; }

    // From 15 minutes before the earliest take (or now) to the whole hour 10
    // minutes after the latest, widened to three hours.
    static TapeWindow hourWindow(const std::vector<TodayTake>& takes, std::int64_t nowSeconds);
    // Where a time of day lies on a tape of `width`, clamped to its edges.
    static double position(std::int64_t seconds, const TapeWindow& window, double width);
    // The takes in time order, each merged into the slot before it while it
    // lies less than `mergeDistance` right of that slot's first take.
    static std::vector<TapeSlot> slots(const std::vector<TodayTake>& takes, int startHour, int endHour, double width,
                                       double mergeDistance);
    // Every 1, 2, 3 or 4 hours from the start, by the span; never the end.
    static std::vector<int> tickHours(int start, int end);
    // "NOON"; "9 AM" for the first tick; the 12-hour number for the others.
    static std::string tickLabel(int hour, bool isFirst);
    // The right edge's label: "NOON", else "6 PM", "12 AM".
    static std::string endLabel(int endHour);
    // "9:05 AM".
    static std::string clockText(std::int64_t seconds);
    // The take with the most words, the earlier of equals; none without words.
    std::optional<TodayTake> biggestTake() const;
    // What the tape says to assistive technologies, naming the earliest and
    // latest times of the day's takes in whatever order they came.
    std::string accessibilitySummary(const std::optional<TodayTake>& biggest) const;
    // The slot nearest the pointer (the left one of two as near), when it is
    // at most 6 points away.
    static std::optional<int> nearestSlot(double pointerX, const std::vector<TapeSlot>& slots);
    // One take's time, app, semibold word count and duration; a merged
    // slot's summary.
    static std::vector<StatsRun> calloutText(const TapeSlot& slot);
    // The value in ink and the unit in the secondary colour, mono 10 upper case.
    static std::vector<StatsRun> figure(const std::string& value, const std::string& unit);
    // Takes, words, talking and typing avoided.
    std::vector<std::vector<StatsRun>> figures() const;
    static StatsRun figureSeparator();

    // Points above the tape box: 14, and 8 more when there is a biggest take.
    double spacingAbove() const;
    // The tape's drawing area `width` by 72, the hovered slot (by index into
    // the slots at that width; one past them counts as none) with its
    // callout last. The callout may stand above the area (negative y).
    StatsDrawing tape(double width, std::optional<int> hovered) const;
    // The slots at a width, as tape() places them.
    std::vector<TapeSlot> slotsAt(double width) const;

    // The needle's size for its slot: 8 high without words, else 4 + 40 ×
    // √(words ÷ maxWords); 4 wide when every take lacks a transcript, else 2.5.
    static double needleHeight(const TapeSlot& slot, std::int64_t maxWords);
    static double needleWidth(const TapeSlot& slot);
    // The first slot from the left with the most words; none without words.
    static std::optional<int> biggestSlot(const std::vector<TapeSlot>& slots);

private:
    void appendNeedle(StatsDrawing& drawing, StatsDrawing& callout, const std::vector<TapeSlot>& slots, int index,
                      std::int64_t maxWords, std::optional<int> hovered, std::optional<int> biggest,
                      double width) const;

    std::vector<TodayTake> takes_;
    std::int64_t nowSeconds_;
    double typingWPM_;
};

}  // namespace quillbox

#pragma pop_macro("slots")
