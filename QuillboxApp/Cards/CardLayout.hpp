#pragma once

// The geometry of the classic card face from a few measured text sizes: the
// status dot, the header, the close control, the body text area, one frame
// per button and the countdown bar. Face coordinates: origin top left, y
// down, in points; every length scales with the pill's factor k (1 or 2).

#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Pill/PillGeometry.hpp"

namespace quillbox {

namespace CardLayout {

// The overlay's rectangle, here in face coordinates (origin top left, y down).
using Rect = PillRect;

struct Frames {
    double width = 0;
    double height = 0;
    Rect dot;  // zero-sized when the palette shows no dot
    Rect header;
    Rect dismiss;
    std::optional<Rect> transcript;
    bool transcriptScrolls = false;
    std::vector<Rect> buttons;  // per action, in action order; the first sits rightmost
    std::optional<Rect> bar;

    bool operator==(const Frames&) const = default;
};

struct Measure {
    double headerHeight = 0;     // the whole header at the header width
    double titleLineHeight = 0;  // one header line
    std::optional<double> transcriptHeight;  // the body at 200k wide; none without body text
    double lineStep = 0;                     // one body line with its spacing
    std::vector<double> buttonWidths;        // the widest label of each action
    bool hasBar = false;
    std::optional<double> maxFaceHeight;  // a merged card's limit
};

constexpr double kFaceWidth = 224;
constexpr double kMargin = 12;
constexpr double kTopMargin = 11;
constexpr double kBottomMargin = 12;
constexpr double kHeaderRow = 20;
constexpr double kBodyGap = 8;
constexpr double kBodyWidth = 200;
constexpr int kBodyLines = 5;
constexpr double kButtonGap = 11;
constexpr double kButtonHeight = 26;
constexpr double kButtonLeast = 64;
constexpr double kButtonPadding = 28;
constexpr double kButtonSpacing = 6;
constexpr double kDot = 6;
constexpr double kDotIndent = 13;
constexpr double kCloseRoom = 31;
constexpr double kClose = 24;
constexpr double kBar = 3;

Frames frames(const Measure& measure, bool showsDot, double k);

// The seconds after "Undo " on an undo button: "5s"; rounded up, never
// below 0, and 0 for a value that is not a number.
std::string secondsText(double seconds);

}  // namespace CardLayout

}  // namespace quillbox
