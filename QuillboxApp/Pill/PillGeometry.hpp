#pragma once

// Plain geometry of the overlay in screen space with y pointing up: points
// are device-independent pixels, the origin of a rect is its bottom-left
// corner. Converted to Qt's y-down space once, at the window boundary.

#include <algorithm>
#include <cmath>

namespace quillbox {

struct PillPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PillPoint&) const = default;
};

struct PillExtent {
    double width = 0;
    double height = 0;
    bool operator==(const PillExtent&) const = default;
};

struct PillRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midY() const { return y + height / 2; }
    PillPoint origin() const { return {x, y}; }
    PillPoint center() const { return {midX(), midY()}; }
    PillExtent size() const { return {width, height}; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    // Half-open on the far edges, so two touching rects never both contain a point.
    bool contains(PillPoint p) const { return !isEmpty() && p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    PillRect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }

    bool operator==(const PillRect&) const = default;
};

}  // namespace quillbox
