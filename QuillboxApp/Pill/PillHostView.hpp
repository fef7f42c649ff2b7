#pragma once

// The pill panel's content view: turns mouse presses, drags and releases
// into control presses and activations. A click where no control lies is
// left to fall through (the panel's input region keeps such clicks away
// from the window in the first place); a merged card gets its own clicks.

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "QuillboxApp/Pill/PillTypes.hpp"

namespace quillbox {

class PillHostView : public QWidget {
public:
    explicit PillHostView(QWidget* parent = nullptr);

    std::function<std::optional<PillControl>(PillPoint)> controlAt = [](PillPoint) {
        return std::optional<PillControl>();
    };
    QPointer<QWidget> cardView;
    std::function<void(std::optional<PillControl>)> onPress = [](std::optional<PillControl>) {};
    std::function<void(PillControl)> onActivate = [](PillControl) {};
    std::optional<PillControl> pressed;

    // A widget point (y down) in the host's y-up coordinates, and back.
    PillPoint toPill(const QPointF& widgetPoint) const;
    QRectF toWidget(const PillRect& rect) const;

    // Whether a press at this y-up point belongs to the host (a control) or
    // to nobody; points over the merged card belong to the card.
    bool takesPress(PillPoint point) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace quillbox
