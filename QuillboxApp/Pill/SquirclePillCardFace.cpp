// The Squircle skin's side of a merged delivery card: the card sits in the
// upper part of the body, the pill's own row stays at the bottom and can show
// the card's status (a lamp in the status tone, the label or the countdown,
// and a progress bar along the bottom edge).

#include "QuillboxApp/Pill/SquirclePillView.hpp"

namespace quillbox {

namespace ML = MatrixPillLayout;

std::optional<PillRect> SquirclePillView::cardHitRect() const {
    if (!cardWidth_) return std::nullopt;
    return bodyRect();
}

std::optional<PillRect> SquirclePillView::cardFrame() const {
    if (!cardWidth_) return std::nullopt;
    const PillRect body = bodyRect();
    return PillRect{body.minX(), body.maxY() - cardHeight_, body.width, cardHeight_};
}

std::optional<QPainterPath> SquirclePillView::drawnBody() const {
    const auto outline = bodyShape_.mask->presentationValue("path");
    if (!outline || !std::holds_alternative<QPainterPath>(*outline)) return std::nullopt;
    // The layers draw y up from the view's bottom edge.
    const QTransform toView = bodyShape_.mask->transformToRoot() * bodyShape_.layer->transformToRoot() *
                              QTransform(1, 0, 0, -1, 0, height());
    return toView.map(std::get<QPainterPath>(*outline));
}

void SquirclePillView::attachCard(const CardReadout& readout, bool showReadout, double width, double height) {
    cardWidth_ = width;
    cardHeight_ = height;
    cardReadout_ = readout;
    bodyShape_.setColors(bodyColors());
    setMode(showReadout ? ML::Mode{ML::ReadoutMode{readout}} : mode_);
}

void SquirclePillView::updateCardReadout(const CardReadout& readout) {
    cardReadout_ = readout;
    if (auto* shown = std::get_if<ML::ReadoutMode>(&mode_)) {
        shown->readout = readout;
        restyleLabels();
    }
    refreshRows();
    update();
}

void SquirclePillView::showCardReadout(const CardReadout& readout) {
    cardReadout_ = readout;
    setMode(ML::ReadoutMode{readout});
}

void SquirclePillView::detachCard() {
    cardWidth_.reset();
    cardHeight_ = 0;
    cardReadout_.reset();
    bodyShape_.setColors(bodyColors());
    setMode(mode_);
}

}  // namespace quillbox
