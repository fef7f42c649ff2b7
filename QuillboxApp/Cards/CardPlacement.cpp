#include "QuillboxApp/Cards/CardPlacement.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox {

double cardScale(PillScale scale) { return scale == PillScale::large ? 2.0 : 1.0; }

PillRect cardPanelFrame(PillExtent face, const DeliveryCardAnchor& anchor) {
    const double k = cardScale(anchor.scale);
    const double width = face.width + 2 * kCardPanelInset * k;
    const double height = face.height + 2 * kCardPanelInset * k;
    const PillRect& visible = anchor.visible;
    // The left edge wins when the panel is wider than the visible frame.
    double x = std::min(std::max(visible.minX(), visible.maxX() - width),
                        std::max(visible.minX(), anchor.midX - width / 2));
    // The face starts inset above the panel's bottom edge.
    double y = std::min(visible.maxY() - height, anchor.top - kCardPillGap * k);
    return {std::floor(x), std::floor(y), width, height};
}

}  // namespace quillbox
