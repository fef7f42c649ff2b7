/*
 * Turns a cap on the content's height and a text's measured height into area heights, rounding
 * measurements up and adding 8 points of room.
 */
#include "QuillboxApp/TransformSelection/SelectionCleanupLayout.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox {
namespace {

// The minimum of the value and high, then the maximum of that and low.
double clamp(double value, double low, double high) { return std::max(std::min(value, high), low); }

}  // namespace

double SelectionCleanupLayout::maximumContentHeight(std::optional<double> given,
                                                    std::optional<double> screenAvailableHeight) {
    const double cap = given ? *given : screenAvailableHeight ? *screenAvailableHeight - 64 : highestCap;
    return clamp(cap, lowestCap, highestCap);
}

double SelectionCleanupLayout::originalHeight(double maximumContentHeight, double measured) {
    // With M at 420 the cap is 60; at 260 it is raised from 6.7 to 22, so it never undercuts the
    // floor.
    const double cap = clamp((maximumContentHeight - 240) / 3, 22, 120);
    const double floor = isCompact(maximumContentHeight) ? 18 : 22;
    return std::min(cap, std::max(std::ceil(measured) + 8, floor));
}

double SelectionCleanupLayout::resultHeight(double maximumContentHeight, double measured) {
    // M at 420 gives 108; at 260 the 1.3 becomes 44, leaving just that height.
    const double cap = clamp((maximumContentHeight - 240) * 2 / 3 - 12, 44, 240);
    return std::min(cap, std::max(std::ceil(measured) + 8, 44.0));
}

}  // namespace quillbox
