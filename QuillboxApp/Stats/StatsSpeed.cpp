/*
 * Turns a report's speeds into the texts and shapes of the speed card. The average and the best
 * first pass through finite(), so later steps see either a usable number or none. meterSegment()
 * then gives the segment each speed falls in, and segmentInk() and meter() colour and outline the
 * row by those indexes. Nothing is cached, so the calls can come in any order.
 */
#include "QuillboxApp/Stats/StatsSpeed.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuillboxApp/Stats/StatsTexts.hpp"

namespace quillbox {

namespace {

namespace Texts = StatsTexts;

std::optional<double> finite(std::optional<double> speed) {
    if (speed && !std::isfinite(*speed)) return std::nullopt;
    return speed;
}

// Halves away from zero, plain digits.
std::string whole(double value) { return fmt::format("{:.0f}", std::round(value)); }

std::string wholeOrNone(std::optional<double> value) { return value ? whole(*value) : std::string(Texts::noneLower); }

// The typist's speed is cut to its whole part.
std::string typist(double typingWPM) { return std::isfinite(typingWPM) ? fmt::format("{:.0f}", std::trunc(typingWPM)) : "0"; }

}  // namespace

std::optional<int> meterSegment(std::optional<double> speed, int segments, double scaleMax) {
    if (!speed || !std::isfinite(*speed) || !(*speed > 0) || segments < 1 || !(scaleMax > 0)) return std::nullopt;
    // Rounding up and subtracting 1 makes a segment include its upper edge: with segments of 10, a
    // speed of 140 gives 14 - 1 = 13 and 142 gives 15 - 1 = 14. A speed of 300 gives 29, cut to
    // 24; the clamp comes before the cast because a huge value would not fit an int.
    const double k = std::ceil(*speed / (scaleMax / segments)) - 1;
    return static_cast<int>(std::clamp(k, 0.0, static_cast<double>(segments - 1)));
}

std::optional<std::string> typistMultipleText(std::optional<double> average, double typingWPM) {
    average = finite(average);
    if (!average || !std::isfinite(typingWPM) || !(typingWPM > 0)) return std::nullopt;
    // Tests the ratio before rounding: 59 against 40 is 1.475 and yields nothing, although its
    // tenths would round to 1.5.
    if (!(*average / typingWPM >= 1.5)) return std::nullopt;
    // Tenths of the ratio, halves away from zero; whole multiples without a decimal.
    const double tenths = std::round(*average * 10 / typingWPM);
    // 100 against 40 gives 25 tenths and "2.5"; 119 against 40 gives 29.75, rounded to 30, and
    // "3".
    const std::string multiple =
        std::fmod(tenths, 10) == 0 ? fmt::format("{:.0f}", tenths / 10) : fmt::format("{:.1f}", tenths / 10);
    return fmt::format(fmt::runtime(Texts::typistMultiple), multiple);
}

std::vector<StatsRun> StatsSpeedCard::LegendItem::label() const {
    return {{name + " ", legendFont(), StatsInk::secondary}, {value, legendFont(), StatsInk::ink}};
}

std::optional<double> StatsSpeedCard::average() const { return finite(report_.averageWPM); }

std::optional<double> StatsSpeedCard::best() const { return finite(report_.bestWPM); }

StatsInk StatsSpeedCard::segmentInk(int index) const {
    const auto bestAt = bestSegment();
    const auto averageAt = averageSegment();
    // The best is tested first, so when both speeds share a segment the ink hides the accent.
    if (bestAt && index == *bestAt) return StatsInk::ink;
    if (averageAt && index == *averageAt) return StatsInk::accent;
    if (averageAt && index < *averageAt) return StatsInk::bar;
    return StatsInk::track;
}

std::string StatsSpeedCard::title() { return std::string(Texts::speedTitle); }

std::string StatsSpeedCard::help() {
    return fmt::format(fmt::runtime(Texts::speedHelp), StatsEngine::minWPMWords, 3);
}

std::string StatsSpeedCard::readout() const { return average() ? whole(*average()) : std::string(Texts::none); }

StatsDrawing StatsSpeedCard::meter(double width) const {
    // There is one gap fewer than segments: a width of 298 less 24 gaps of 2 leaves 250, so 10 for
    // each. Below 48 the segments shrink to 0 instead of turning negative.
    const double each = std::max(0.0, (width - segmentGap * (segmentCount - 1)) / segmentCount);
    const auto typistAt = typistSegment();
    StatsDrawing drawing;
    for (int i = 0; i < segmentCount; ++i) {
        const StatsRect rect{i * (each + segmentGap), 0, each, meterHeight};
        drawing.emplace_back(
            StatsShape{StatsShape::Kind::rounded, StatsShape::Paint::fill, rect, segmentRadius, 1, segmentInk(i)});
        if (typistAt && i == *typistAt) {
            drawing.emplace_back(StatsShape{StatsShape::Kind::rounded, StatsShape::Paint::innerBorder, rect,
                                            segmentRadius, outlineWidth, StatsInk::ink});
        }
    }
    return drawing;
}

std::vector<StatsSpeedCard::LegendItem> StatsSpeedCard::legend() const {
    return {{std::string(Texts::legendAverage), wholeOrNone(average()), StatsInk::accent, false},
            {std::string(Texts::legendPeak), wholeOrNone(best()), StatsInk::ink, false},
            {std::string(Texts::legendTypist), typist(report_.typingWPM), StatsInk::track, true}};
}

std::string StatsSpeedCard::meterText() const {
    return fmt::format(fmt::runtime(Texts::meterText), whole(scaleMax), wholeOrNone(average()), wholeOrNone(best()),
                       typist(report_.typingWPM));
}

}  // namespace quillbox
