#pragma once

// Where every piece of a Hi-Fi card lies on its own pixel grid (art pixels,
// origin top left, y down): the title plate with the ear, title and LED, the
// close control, the display window with its text and countdown bar, and the
// button row. The card is 224 art pixels wide; its height follows the content.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuillboxApp/Cards/HiFiCardSpec.hpp"
#include "QuillboxApp/Pill/HiFiPillAssets.hpp"

namespace quillbox::HiFiCardLayout {

constexpr std::int64_t kCardWidth = 224;

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Frames {
    std::int64_t width = kCardWidth;
    std::int64_t height = 0;
    PillLayout::Rect plate, led, ear;
    Point titleOrigin;
    PillLayout::Rect close, closeHit;
    std::optional<PillLayout::Rect> vfd;
    Point textOrigin;
    std::int64_t visibleLines = 0;
    std::optional<PillLayout::Rect> bar;
    std::vector<PillLayout::Rect> buttons;

    bool operator==(const Frames&) const = default;
};

Frames frames(std::int64_t titleWidth, std::int64_t lineCount, std::int64_t lineHeight, bool hasBar,
              const std::vector<std::int64_t>& buttonWidths, const HiFiCardSpec::Metrics& m);

// The widest title that keeps the plate 2 art pixels left of the close hit box.
std::int64_t maxTitleWidth(const HiFiCardSpec::Metrics& m);

// The window's text width: the card less the margins, the bezel and the padding.
std::int64_t textWidth(const HiFiCardSpec::Metrics& m);

// How many of `count` segments are lit at `fraction` (clamped to 0 ... 1).
std::int64_t litSegments(std::int64_t count, double fraction);

}  // namespace quillbox::HiFiCardLayout
