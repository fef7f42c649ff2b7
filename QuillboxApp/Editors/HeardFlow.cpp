/*
 * Places the items in one pass, carrying the position in the row and the row's height from item to
 * item.
 */
#include "QuillboxApp/Editors/HeardFlow.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox::HeardFlow {

Arrangement arrange(std::size_t count, const Measure& measure, double maxWidth, double spacing) {
    Arrangement result;
    result.origins.reserve(count);
    result.sizes.reserve(count);
    const std::optional<double> proposal = std::isfinite(maxWidth) ? std::optional<double>(maxWidth) : std::nullopt;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    double extent = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const Size size = measure(index, proposal);
        // x already includes the gap after the previous item: with a width of 100 and spacing 4,
        // items 60 and 40 wide give 64 + 40 = 104, so the second wraps.
        if (x > 0 && x + size.width > maxWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.origins.push_back({x, y});
        result.sizes.push_back(size);
        x += size.width + spacing;
        rowHeight = std::max(rowHeight, size.height);
        // Takes off the gap that follows the row's last item.
        extent = std::max(extent, x - spacing);
    }
    if (count > 0) result.size = {extent, y + rowHeight};
    return result;
}

}  // namespace quillbox::HeardFlow
