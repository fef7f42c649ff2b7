#pragma once

// What the overlay knows of the delivery cards: the readout a merged card
// shows on the pill's face, the card styles, the anchor through which the
// card controller places its card above the pill, and the merging partner.
// The card controller itself builds on these.

#include <memory>
#include <optional>
#include <string>

#include "QuillboxApp/Pill/PillTypes.hpp"

class QWidget;

namespace quillbox {

struct CardReadout {
    enum class Tone { alert, quiet, question };

    std::string label;
    bool isClock = false;
    Tone tone = Tone::quiet;
    std::optional<double> progress;

    bool operator==(const CardReadout&) const = default;
};

// In the order of the pill skin kinds.
enum class CardStyle { classic, glass, matrix, minimal, hifi };
inline CardStyle cardStyle(PillSkinKind kind) { return static_cast<CardStyle>(static_cast<int>(kind)); }

// The pill's side of a merge: the card controller calls it on the anchor's merger.
class CardMerging {
public:
    virtual ~CardMerging() = default;
    // False: not merged, the card stays in its own panel.
    virtual bool mergeCard(QWidget* card, const CardReadout& readout, PillExtent size) = 0;
    virtual void releaseCard() = 0;
    virtual void updateCardReadout(const CardReadout& readout) = 0;
};

// Where the card goes: the pill's centre, the top of its body, the room
// above it, and the partner to merge with.
struct DeliveryCardAnchor {
    double midX = 0;
    double top = 0;
    PillRect visible;
    CardStyle style = CardStyle::classic;
    PillScale scale = PillScale::standard;
    std::optional<double> maxFaceHeight;
    PillReadoutColour readout = PillReadoutColour::amber;
    std::weak_ptr<CardMerging> merger;
};

}  // namespace quillbox
