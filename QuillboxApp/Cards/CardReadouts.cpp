/*
 * Turns the shown card and its elapsed time into the pill's label, progress and tone. It keeps no
 * state, so the caller must call again with a new elapsed time to move the clock.
 */
#include "QuillboxApp/Cards/CardReadouts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillbox {

CardReadout::Tone cardTone(DeliveryCard::Kind kind) {
    switch (kind) {
    case DeliveryCard::Kind::recovered: return CardReadout::Tone::quiet;
    case DeliveryCard::Kind::rememberSpelling:
    case DeliveryCard::Kind::forgetSpelling:
    case DeliveryCard::Kind::recoverOffer: return CardReadout::Tone::question;
    // A kind not listed above, including one added later, counts as an alert.
    default: return CardReadout::Tone::alert;
    }
}

std::optional<CardReadout> cardReadout(const std::optional<CardViewState>& state, std::optional<double> elapsed,
                                       bool reduceMotion) {
    if (!state) return std::nullopt;
    const DeliveryCard& card = state->card;
    CardReadout readout;
    readout.tone = cardTone(card.kind);
    if (!card.countdown || !elapsed) {
        readout.label = card.transcript ? "SAFE" : "";
        return readout;
    }
    const double countdown = *card.countdown;
    const double remaining = std::max(0.0, countdown - *elapsed);
    const double seconds = std::isfinite(remaining) ? std::ceil(remaining) : 599;
    // With a countdown of 10 and 5.8 elapsed, 4.2 remain: progress is 0.42, or 0.5 with Reduce
    // Motion, and the label "0:05". Rounding up can pass the full length (10 of 9.5), hence the
    // clamp.
    readout.progress = countdown > 0 ? std::clamp((reduceMotion ? seconds : remaining) / countdown, 0.0, 1.0) : 0.0;
    // Capped before the conversion to int, so the label stops at "9:59".
    const int shown = static_cast<int>(std::min(seconds, 599.0));
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", shown / 60, shown % 60);
    readout.label = text;
    readout.isClock = true;
    return readout;
}

}  // namespace quillbox
