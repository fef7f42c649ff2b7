#pragma once

// The flow of heard-form chips: items placed left to right in their order,
// wrapping into a new row when the next one would pass the available width.
// The first item of a row never wraps, so an item wider than the width
// stands alone at the start of its row with its full width. Items of a row
// share its top edge. Pure arithmetic; the widget layout measures its items
// through `measure` and places them where this says.

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace quillbox::HeardFlow {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Arrangement {
    std::vector<Point> origins;  // one per item, in item order
    std::vector<Size> sizes;     // each item's measured size
    Size size;                   // the widest row's right edge, and the bottom of the last row
};

// The size of item `index` under a proposed width (none: unbounded).
using Measure = std::function<Size(std::size_t index, std::optional<double> proposedWidth)>;

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

// `maxWidth` may be `unbounded` (everything in one row); no items give (0, 0).
Arrangement arrange(std::size_t count, const Measure& measure, double maxWidth, double spacing);

}  // namespace quillbox::HeardFlow
