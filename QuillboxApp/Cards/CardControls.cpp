/*
 * Tracks the mouse over a card's controls and paints the close control and the buttons from that
 * state. The event handlers keep the hover and press flags and request a repaint; the paint
 * methods read the flags back through tintAlpha or the palette's primary fill. Palette, factor k
 * and label are only stored by their setters, so whoever changes them on a visible control must
 * also request a repaint. A click reaches onClick from the release handler alone.
 */
#include "QuillboxApp/Cards/CardControls.hpp"

#include <algorithm>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "QuillboxApp/Design/DesignDrawing.hpp"

namespace quillbox {

namespace {

// Replaces the alpha rather than multiplying it; the colour comes in by value, so the palette's
// own entry stays as it is.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

}  // namespace

QPainterPath cardSquircle(const QRectF& rect, double radius) {
    // A 24 by 24 control with radius 9 keeps 9, while one only 10 high would get 5, so opposite
    // corners never overlap.
    return DesignDrawing::continuousRoundedRect(rect, std::min({rect.width() / 2, rect.height() / 2, radius}));
}

CardControlView::CardControlView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void CardControlView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void CardControlView::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void CardControlView::mousePressEvent(QMouseEvent* event) {
    // Accepted before the checks, so that a press on an inactive control or with another button
    // does not travel on to the parent widget.
    event->accept();
    if (!active_ || event->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
}

void CardControlView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Once the flag is false this return keeps it false until the next press, which is why moving
    // back in cannot revive a press.
    if (!pressed_) return;
    pressed_ = rect().contains(event->position().toPoint());
    update();
}

void CardControlView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    const bool inside = rect().contains(event->position().toPoint());
    // Cleared before onClick runs, so the callback already finds the control released.
    pressed_ = false;
    update();
    if (inside && onClick) onClick();
}

double CardControlView::tintAlpha(const CardTint& tint) const {
    // Press is tested first because a pressed control is normally hovered as well.
    return pressed_ ? tint.press : hovered_ ? tint.hover : tint.rest;
}

void CardDismissView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const CardPalette& p = palette();
    const QColor fill = withAlpha(p.dismiss.color, tintAlpha(p.dismiss));
    QPainterPath shape;
    if (p.squircleControls) {
        shape = cardSquircle(bounds, 9 * k());
    } else {
        shape.addEllipse(bounds);
    }
    painter.fillPath(shape, fill);
    QPen pen(p.dismissGlyph, 1.6 * k());
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF c = bounds.center();
    // Half the cross's extent: in a 24 point control at k = 1 the strokes run from 8.8 to 15.2 on
    // both axes.
    const double d = 3.2 * k();
    painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
    painter.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
}

double labelWidth(const CardLabel& label) {
    double width = 0;
    // The same per-run advance moves x in CardButtonView::paintEvent; the two must agree or the
    // label drifts off centre.
    for (const auto& run : label) width += QFontMetricsF(run.font).horizontalAdvance(run.text);
    return width;
}

QString labelText(const CardLabel& label) {
    QString text;
    for (const auto& run : label) text += run.text;
    return text;
}

void CardButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF face = rect();
    // Pressing takes 1.5% off every side, so a 64 wide face is painted 62.08 wide while the widget
    // and its hit area keep their size.
    if (isPressed()) face = face.adjusted(face.width() * 0.015, face.height() * 0.015, -face.width() * 0.015,
                                          -face.height() * 0.015);
    const CardPalette& p = palette();
    const QColor fill = primary_ ? p.primaryFillFor(isHovered(), isPressed())
                                 : withAlpha(p.secondary.color, tintAlpha(p.secondary));
    const QPainterPath shape = p.squircleControls ? cardSquircle(face, 10 * k()) : DesignDrawing::capsule(face);
    painter.fillPath(shape, fill);
    if (!primary_ && p.chips) {
        // The clip keeps the strip inside the capsule's round ends; without the restore it would
        // also apply to the label drawn next.
        painter.save();
        painter.setClipPath(DesignDrawing::capsule(face));
        painter.fillRect(QRectF(face.x(), face.y(), face.width(), 0.6 * k()), withAlpha(Qt::white, 0.35));
        painter.restore();
    }
    // The label at its natural size, centred; runs share one baseline.
    double ascent = 0;
    double descent = 0;
    for (const auto& run : label_) {
        QFontMetricsF metrics(run.font);
        ascent = std::max(ascent, metrics.ascent());
        descent = std::max(descent, metrics.descent());
    }
    double x = face.center().x() - labelWidth(label_) / 2;
    // With y down, ascent 12 and descent 4 around a centre of 13 put the baseline at 17, so the
    // text spans 5 to 21.
    const double baseline = face.center().y() + (ascent - descent) / 2;
    for (const auto& run : label_) {
        painter.setFont(run.font);
        painter.setPen(run.colour);
        painter.drawText(QPointF(x, baseline), run.text);
        x += QFontMetricsF(run.font).horizontalAdvance(run.text);
    }
}

}  // namespace quillbox
