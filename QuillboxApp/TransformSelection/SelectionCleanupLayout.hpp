#pragma once

// The Transform Selection panel's sizes, apart from the widgets that draw
// them: the cap on the content's height, the compact layout below 420
// points, and the heights of the original and result areas for the measured
// heights of their texts. All in points.

#include <optional>

namespace quillbox {

struct SelectionCleanupLayout {
    SelectionCleanupLayout() = delete;

    static constexpr double contentWidth = 640;
    static constexpr double horizontalPadding = 24;
    static constexpr double editorPadding = 6;
    // The widths the two texts are measured at.
    static constexpr double originalTextWidth = contentWidth - 2 * horizontalPadding;
    static constexpr double resultTextWidth = originalTextWidth - 2 * editorPadding;
    static constexpr double lowestCap = 260;
    static constexpr double highestCap = 620;
    static constexpr double compactBelow = 420;

    // A given cap, else the screen's available height less 64, else 620;
    // always within 260...620.
    static double maximumContentHeight(std::optional<double> given, std::optional<double> screenAvailableHeight);
    static bool isCompact(double maximumContentHeight) { return maximumContentHeight < compactBelow; }

    // The original's area for its text's measured height (at the original
    // width): between 22 (18 compact) and (M - 240) / 3, itself within 22...120.
    static double originalHeight(double maximumContentHeight, double measured);
    // The result editor for its text's measured height (at the result width):
    // between 44 and (M - 240) * 2 / 3 - 12, itself within 44...240.
    static double resultHeight(double maximumContentHeight, double measured);
};

}  // namespace quillbox
