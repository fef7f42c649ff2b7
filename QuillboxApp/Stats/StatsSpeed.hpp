#pragma once

// The speed card, apart from the widget that draws it: the user's average
// and best speed and a typist's on a meter of 25 segments from 0 to 250
// words per minute, the readout, the legend and what it says. Plain C++ in
// points; everything is derived from the report at each call.

#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsCards.hpp"
#include "QuillboxApp/Stats/StatsDrawing.hpp"
#include "QuillboxCore/History/StatsEngine.hpp"

namespace quillbox {

// The segment (from 0) that holds a speed: segment k takes the speeds above
// k tenths of the scale and up to k + 1, the last one everything above.
// None for no speed, one not above 0 or one that is not a finite number.
std::optional<int> meterSegment(std::optional<double> speed, int segments = 25, double scaleMax = 250);

// "2.5× a typist." when the average is at least 1.5 times the typist's
// speed; none otherwise, or without an average or a typist's speed.
std::optional<std::string> typistMultipleText(std::optional<double> average, double typingWPM);

class StatsSpeedCard {
public:
    static constexpr int segmentCount = 25;
    static constexpr double scaleMax = 250;
    static constexpr double meterHeight = 18;
    static constexpr double segmentGap = 2;
    static constexpr double segmentRadius = 2;
    static constexpr double outlineWidth = 1.5;

    // One item of the legend: a swatch and "NAME value".
    struct LegendItem {
        std::string name;
        std::string value;
        StatsInk swatch = StatsInk::track;
        bool outlined = false;

        // The name in the secondary colour, a space and the value in ink.
        std::vector<StatsRun> label() const;
        // "average 142".
        std::string accessibilityLabel() const { return name + " " + value; }
        bool operator==(const LegendItem&) const = default;
    };

    explicit StatsSpeedCard(StatsReport report) : report_(std::move(report)) {}

    const StatsReport& report() const { return report_; }
    // The report's speeds, a speed that is not a finite number counting as none.
    std::optional<double> average() const;
    std::optional<double> best() const;

    std::optional<int> averageSegment() const { return meterSegment(average()); }
    std::optional<int> bestSegment() const { return meterSegment(best()); }
    std::optional<int> typistSegment() const { return meterSegment(report_.typingWPM); }
    // The best's segment is ink, the average's accent, those below it bar,
    // the others track.
    StatsInk segmentInk(int index) const;

    static std::string title();
    // "Words over speaking time, from takes of at least 5 words and 3 seconds."
    static std::string help();
    // The average as a whole number, or "None".
    std::string readout() const;
    // "WPM" beside the readout, only with an average.
    bool showsUnit() const { return average().has_value(); }
    static StatsFont readoutFont() { return {StatsFont::Face::sansSemibold, 34}; }
    static StatsFont unitFont() { return {StatsFont::Face::mono, 10, 0.8}; }
    static StatsFont scaleFont() { return {StatsFont::Face::mono, 9, 0.5}; }
    static StatsFont legendFont() { return {StatsFont::Face::mono, 10, 0.8, true}; }

    // The row of segments `width` wide and 18 high, each filled and the
    // typist's outlined in ink over its fill.
    StatsDrawing meter(double width) const;
    // Average, peak and a typist.
    std::vector<LegendItem> legend() const;
    std::optional<std::string> typistLine() const { return typistMultipleText(average(), report_.typingWPM); }
    // What the meter says to assistive technologies.
    std::string meterText() const;

private:
    StatsReport report_;
};

}  // namespace quillbox
