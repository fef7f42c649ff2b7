#pragma once

// Where the card's own panel goes: centred above the pill, its face's
// bottom edge 8k above the top of the pill's body, kept inside the visible
// frame. Screen space with y up, as the pill's geometry.

#include "QuillboxApp/Pill/CardMerging.hpp"
#include "QuillboxApp/Pill/PillGeometry.hpp"

namespace quillbox {

// The face is drawn inset by this many points (times k) on every side of the
// panel: room for its shadow.
constexpr double kCardPanelInset = 16;
// The gap between the face's bottom edge and the top of the pill's body.
constexpr double kCardPillGap = 8;

double cardScale(PillScale scale);

// The panel's frame for a face of `face` size, in whole points.
PillRect cardPanelFrame(PillExtent face, const DeliveryCardAnchor& anchor);

}  // namespace quillbox
