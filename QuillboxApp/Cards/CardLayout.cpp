/*
 * Computes the card's rectangles in one pass from top to bottom, with y carrying the lower edge of
 * what is placed so far. The constants are multiplied by k here but the measured sizes are not, so
 * they must already be taken at that scale.
 */
#include "QuillboxApp/Cards/CardLayout.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox::CardLayout {

Frames frames(const Measure& measure, bool showsDot, double k) {
    Frames out;
    const double headerHeight = std::ceil(measure.headerHeight);
    const double row = std::max(kHeaderRow * k, headerHeight);
    const double buttonRow = measure.buttonWidths.empty() ? 0 : (kButtonGap + kButtonHeight) * k;
    double y = kTopMargin * k + row;

    if (measure.transcriptHeight) {
        const double text = *measure.transcriptHeight;
        y += kBodyGap * k;
        double cap = kBodyLines * measure.lineStep;
        if (measure.maxFaceHeight) {
            // What the height limit leaves for the body after the button row and bottom margin; at
            // least one line is kept even when that exceeds the limit.
            double room = std::floor(*measure.maxFaceHeight - y - (kBottomMargin * k + buttonRow));
            cap = std::min(cap, std::max(measure.lineStep, room));
        }
        // Half a point of tolerance: with a cap of 80, text of 80.4 gets a height of 81 and no
        // scrolling, while 96 scrolls within 80.
        out.transcriptScrolls = cap + 0.5 < text;
        double height = std::ceil(out.transcriptScrolls ? cap : text);
        out.transcript = Rect{kMargin * k, y, kBodyWidth * k, height};
        y += height;
    }

    const double buttonTop = y + kButtonGap * k;
    double right = (kFaceWidth - kMargin) * k;
    for (double label : measure.buttonWidths) {
        // At k = 1 a 30.2 wide label needs 28 + 31 = 59 and gets the least width 64, spanning 148
        // to 212; the next button ends at 142.
        double width = std::max(kButtonLeast * k, kButtonPadding * k + std::ceil(label));
        out.buttons.push_back({right - width, buttonTop, width, kButtonHeight * k});
        right -= width + kButtonSpacing * k;
    }

    out.width = kFaceWidth * k;
    out.height = y + buttonRow + kBottomMargin * k;

    // Centred on the title line, not the whole header, so the dot and close control stay beside
    // the first line when details follow.
    const double centre = kTopMargin * k + std::max(measure.titleLineHeight, kHeaderRow * k) / 2;
    const double dot = showsDot ? kDot * k : 0;
    out.dot = {kMargin * k, centre - dot / 2, dot, dot};
    const double indent = showsDot ? kDotIndent * k : 0;
    out.header = {kMargin * k + indent, kTopMargin * k + (row - headerHeight) / 2,
                  kBodyWidth * k - indent - kCloseRoom * k, headerHeight};
    out.dismiss = {(kFaceWidth - kMargin - kClose) * k, centre - kClose * k / 2, kClose * k, kClose * k};
    if (measure.hasBar) out.bar = Rect{0, out.height - kBar * k, kFaceWidth * k, kBar * k};
    return out;
}

std::string secondsText(double seconds) {
    // NaN is caught first and the rest clamped because converting a value outside the integer's
    // range is undefined.
    double n = std::isnan(seconds) ? 0 : std::ceil(std::clamp(seconds, 0.0, 1e15));
    return std::to_string(static_cast<long long>(n)) + "s";
}

}  // namespace quillbox::CardLayout
