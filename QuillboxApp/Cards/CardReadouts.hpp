#pragma once

// The short status a card merged into the pill shows on the pill's face:
// a running clock while the card counts down, else "SAFE" or nothing.

#include <optional>

#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Pill/CardMerging.hpp"

namespace quillbox {

CardReadout::Tone cardTone(DeliveryCard::Kind kind);

// `elapsed`: seconds since the card's countdown started, none when it has
// not started. With Reduce Motion the progress moves in whole seconds.
std::optional<CardReadout> cardReadout(const std::optional<CardViewState>& state, std::optional<double> elapsed,
                                       bool reduceMotion);

}  // namespace quillbox
