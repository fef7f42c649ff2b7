/*
 * Turns left-button events into control presses: the press stores what controlAt finds in
 * `pressed`, and moves and the release look the control up again and compare it with that. During
 * a press, onPress gets the control while the pointer is on it and nullopt while it is off;
 * onActivate fires when the release lands on the control first pressed.
 */
#include "QuillboxApp/Pill/PillHostView.hpp"

#include <cassert>

#include <QMouseEvent>
#include <QThread>

namespace quillbox {

PillHostView::PillHostView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

// In a host 40 high, widget y 10 becomes 30.
PillPoint PillHostView::toPill(const QPointF& p) const { return {p.x(), height() - p.y()}; }

QRectF PillHostView::toWidget(const PillRect& r) const { return {r.x, height() - r.maxY(), r.width, r.height}; }

bool PillHostView::takesPress(PillPoint point) const {
    if (cardView && !cardView->isHidden() && cardView->geometry().contains(QPointF(point.x, height() - point.y).toPoint()))
        return false;
    return controlAt(point).has_value();
}

void PillHostView::mousePressEvent(QMouseEvent* event) {
    assert(QThread::currentThread() == thread());
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const PillPoint point = toPill(event->position());
    pressed = controlAt(point);
    if (!pressed) event->ignore();
    onPress(pressed);
}

void PillHostView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed) {
        event->ignore();
        return;
    }
    onPress(controlAt(toPill(event->position())) == pressed ? pressed : std::nullopt);
}

void PillHostView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const PillControl released = *pressed;
    // Cleared before the callbacks run, so one that reads it finds no press under way.
    pressed.reset();
    onPress(std::nullopt);
    if (controlAt(toPill(event->position())) == released) onActivate(released);
}

}  // namespace quillbox
