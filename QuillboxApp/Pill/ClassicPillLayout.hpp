#pragma once

// The geometry of the Classic skin: body sizes per mode, the body's place in
// the canvas, the ten bars, the two control discs, the processing wave and
// the wrapped message block. Pure functions of the metrics factor f, the
// backing scale s and, for messages, two fonts' metrics.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuillboxApp/Pill/PillState.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"

namespace quillbox {

namespace ClassicPillLayout {

struct Metrics {
    double factor = 1;
    bool operator==(const Metrics&) const = default;
};

struct MessageMode {
    double width = 0;
    double height = 0;
    bool operator==(const MessageMode&) const = default;
};
struct Hold {
    bool operator==(const Hold&) const = default;
};
struct Locked {
    bool operator==(const Locked&) const = default;
};
struct Processing {
    bool operator==(const Processing&) const = default;
};
using Mode = std::variant<MessageMode, Hold, Locked, Processing>;

struct MessageLine {
    std::string text;
    bool isDetail = false;
    double centerOffset = 0;
    double height = 0;
    bool operator==(const MessageLine&) const = default;
};

struct MessageBlock {
    double width = 0;
    double height = 28;
    std::vector<MessageLine> lines;
    double overflow = 0;
    bool operator==(const MessageBlock&) const = default;

    static MessageBlock empty(const Metrics& metrics) { return {0, 28 * metrics.factor, {}, 0}; }
};

// What the layout needs of a font: its vertical metrics (the descender is
// negative, as type designers give it) and the width of a text set in it.
struct LineFont {
    double ascender = 0;
    double descender = 0;
    double leading = 0;
    std::function<double(const std::string&)> measure;

    double lineHeight() const;
};

// round(v s / 2) 2 / s, halves away from zero; up and down use ceil and floor.
double pairRounded(double v, double s);
double pairRoundedUp(double v, double s);
double pairRoundedDown(double v, double s);

double barWidth(const Metrics& metrics, double s);
double barPitch(const Metrics& metrics, double s);
double lowestBarHeight(const Metrics& metrics, double s);
double highestBarHeight(const Metrics& metrics, double s);

double bodyWidth(const Mode& mode, const Metrics& metrics, double backingScale);
double bodyHeight(const Mode& mode, const Metrics& metrics);
PillRect bodyRect(double width, double height, const PillRect& bounds, double backingScale);
std::vector<PillRect> barFrames(const std::vector<double>& heights, const PillRect& body, const Metrics& metrics,
                                double backingScale);
double barHeight(float level, const Metrics& metrics, double backingScale);
std::vector<float> processingLevels(int count, double elapsed);
PillControlRects controlRects(const PillRect& body, const Metrics& metrics);
std::vector<std::string> wrap(const std::string& text, double maxWidth,
                              const std::function<double(const std::string&)>& measure);
MessageBlock messageBlock(const PillMessage& message, const Metrics& metrics, double backingScale,
                          const LineFont& headlineFont, const LineFont& detailFont);

}  // namespace ClassicPillLayout

}  // namespace quillbox
