#pragma once

// Drawing pieces shared by the design components: rounded shapes with
// continuous corners, strokes that stay inside a shape's edge, small shadows,
// tracked upper-case text, the disabled look and key-press reporting.

#include <cmath>

#include <QColor>
#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace quillbox::DesignDrawing {

// The whole points a measured length needs (a hair over a whole point, from
// rounding in the font metrics, does not count).
inline int wholePoints(qreal length) { return static_cast<int>(std::ceil(length - 1e-6)); }

// The opacity of a control in a disabled context.
inline constexpr qreal disabledOpacity = 0.45;

// A rounded rectangle whose corners ease into the straight sides (each corner
// starts 1.28 radii from its vertex) instead of joining them as quarter circles.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
// A rectangle with fully round ends along its shorter side.
QPainterPath capsule(const QRectF& rect);

// Fills the continuous rounded rectangle.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);
// Strokes the continuous rounded rectangle with a line of `width` that lies
// wholly inside `rect`, so an outline never changes a shape's outer size.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width = 1);
// A small shadow (radius 0.5): one copy of `shape` moved by `offsetY` points
// down, filled with black at `opacity`. Draw it before the shape itself.
void smallShadow(QPainter& painter, const QPainterPath& shape, qreal opacity, qreal offsetY = 1);

// `font` with extra space of `tracking` points after every letter.
QFont tracked(QFont font, qreal tracking);
// The text as drawn in upper case.
inline QString upperCased(const QString& text) { return text.toUpper(); }

// Reports a key press as handled (it stops here) or not (Qt passes it on to
// the parent widget).
inline void finishKeyPress(QKeyEvent& event, bool handled) { event.setAccepted(handled); }

}  // namespace quillbox::DesignDrawing
