#pragma once

// The geometry of the Squircle skin (Matrix and Minimal): the faces it
// shows, the body width of each, the display window and the two control
// discs, the meter's quantisation into half-rows, the processing sweep and
// dots, and the squircle outline. Pure functions of the metrics factor f
// (1 for the standard pill, 2 for the large one); lengths in points, y up.

#include <variant>
#include <vector>

#include <QPainterPath>

#include "QuillboxApp/Pill/CardMerging.hpp"
#include "QuillboxApp/Pill/ClassicPillLayout.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"

namespace quillbox::MatrixPillLayout {

struct Metrics {
    double factor = 1;
    bool operator==(const Metrics&) const = default;
};

inline Metrics metricsFor(PillScale scale) { return {static_cast<double>(factor(scale))}; }

// The faces both skins have are the Classic layout's.
using ClassicPillLayout::Hold;
using ClassicPillLayout::Locked;
using ClassicPillLayout::MessageMode;
using ClassicPillLayout::Processing;
struct ReadoutMode {
    CardReadout readout;
    bool operator==(const ReadoutMode&) const = default;
};
// The face the pill shows: a message of a laid-out size, a merged card's
// status, recording with the key held, hands-free recording, processing.
using Mode = std::variant<MessageMode, ReadoutMode, Hold, Locked, Processing>;

// The closed outline: four superellipse quarters (|x/r|^4 + |y/r|^4 = 1) of
// 23 points each, r = min(half the width, half the height, 0.4488 c), joined
// by straight edges.
QPainterPath squirclePath(const PillRect& rect, double cornerRadius);

// The recessed display window inside `rect`; narrow leaves the right part of
// the body to the two discs.
PillRect windowRect(const PillRect& rect, bool narrow, const Metrics& metrics);

// A message its own width, the hands-free face 155f, the others 108f.
double width(const Mode& mode, const Metrics& metrics);

// The cancel and stop discs at the right end of `rect` (the body's own row).
PillControlRects controlRects(const PillRect& rect, const Metrics& metrics);

// A level as 0...4 half-rows: silence (below 0.015) and anything not a
// number show 0, any audible level at least 1.
int halfRowStep(float level);
// The ten Minimal columns; levels past the input's end show 0.
std::vector<int> minimalHalfRows(const std::vector<float>& levels);
// The thirteen Matrix columns, resampled from the levels.
std::vector<int> matrixHalfRows(const std::vector<float>& levels);
// Linear resampling to `count` values; one value repeats, none gives zeros.
std::vector<float> resample(const std::vector<float>& values, int count);

// The processing sweep: a bump that travels across the columns and back
// every 0.9 s, starting at the left end.
std::vector<float> sweepLevels(int count, double elapsed);
// Lit processing dots, 0...3: one more every 0.22 s, then again from none.
int litDots(double elapsed);

}  // namespace quillbox::MatrixPillLayout
