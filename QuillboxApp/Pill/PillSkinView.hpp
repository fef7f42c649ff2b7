#pragma once

// The interface of every pill skin: a widget the controller sizes to its
// host and drives through these requirements. Geometry is in the skin's own
// y-up coordinates (origin at the bottom left), equal to the host's.

#include <array>
#include <functional>
#include <optional>

#include <QPainterPath>
#include <QWidget>

#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Pill/CardMerging.hpp"
#include "QuillboxApp/Pill/PillState.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"

class QPainter;

namespace quillbox {

using PillBars = std::array<float, 10>;

class PillSkinView : public QWidget {
public:
    using QWidget::QWidget;

    virtual int messageScrollDistance() const = 0;
    virtual PillControlRects controlRects() const = 0;
    virtual PillExtent messageBlockSize() const { return {}; }
    virtual void setRecording(bool locked) = 0;
    virtual void showProcessing() = 0;
    virtual void setMessage(const PillMessage& message, bool overRecording) = 0;
    virtual void apply(const Typography& typography) = 0;
    virtual void setBars(const PillBars& levels) = 0;
    virtual void setProcessing(double elapsed) = 0;
    virtual void setElapsed(std::optional<double> seconds) = 0;
    virtual void setMarquee(int offset) = 0;
    virtual void setHovered(std::optional<PillControl> control) = 0;
    virtual void setPressed(std::optional<PillControl> control) = 0;
    virtual void appear(bool reduceMotion) = 0;
    // Calls `completion` exactly once, when the exit has finished.
    virtual void disappear(bool reduceMotion, std::function<void()> completion) = 0;
    // Draws the current look; by default the widget as it paints.
    virtual void renderIn(QPainter& painter);
    virtual bool hostsCards() const { return false; }
    virtual std::optional<PillRect> cardHitRect() const { return std::nullopt; }
    virtual std::optional<PillRect> cardFrame() const { return std::nullopt; }
    // The body's outline as drawn at this moment, in the view's coordinates,
    // for a skin that holds cards: a merged card shows only within it.
    virtual std::optional<QPainterPath> drawnBody() const { return std::nullopt; }
    virtual void attachCard(const CardReadout&, bool /*showReadout*/, double /*width*/, double /*height*/) {}
    virtual void updateCardReadout(const CardReadout&) {}
    virtual void showCardReadout(const CardReadout&) {}
    virtual void detachCard() {}
};

}  // namespace quillbox
