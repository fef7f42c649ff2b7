/*
 * Builds rounded outlines as painter paths and paints them. Fills and strokes both go through
 * continuousRoundedRect, so an outline follows the same kind of corner curve as the shape it
 * borders. The remaining helpers paint a shadow copy of a given path or adjust a font.
 */
#include "QuillboxApp/Design/DesignDrawing.hpp"

#include <algorithm>

namespace quillbox::DesignDrawing {

namespace {

// How far from its vertex a corner's curve begins, in radii.
constexpr qreal cornerExtent = 1.28;
// Where the curve's control points sit, as a share of that extent from the
// vertex; chosen so that the curve's middle meets the quarter circle's.
constexpr qreal controlShare = 0.277;

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // An empty rectangle gives an empty path, so filling or stroking it paints nothing.
    if (rect.isEmpty()) return path;
    // Half of each side caps the corner, so neighbouring curves meet at most and never overlap. A
    // 100 by 20 rectangle with radius 10 asks for 12.8 but gets 10, which leaves no straight part
    // on its short sides.
    const qreal extent = std::min({radius * cornerExtent, rect.width() / 2, rect.height() / 2});
    if (extent <= 0) {
        path.addRect(rect);
        return path;
    }
    const qreal control = extent * controlShare;
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + extent, t);
    path.lineTo(r - extent, t);
    path.cubicTo(r - control, t, r, t + control, r, t + extent);
    path.lineTo(r, b - extent);
    path.cubicTo(r, b - control, r - control, b, r - extent, b);
    path.lineTo(l + extent, b);
    path.cubicTo(l + control, b, l, b - control, l, b - extent);
    path.lineTo(l, t + extent);
    path.cubicTo(l, t + control, l + control, t, l + extent, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    painter.fillPath(continuousRoundedRect(rect, radius), colour);
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width) {
    const qreal half = width / 2;
    painter.save();
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    // A pen paints half its width on either side of the path. At width 1 and radius 6 the path
    // therefore runs 0.5 inside the edge with radius 5.5, and the line's outer side lands on the
    // edge of the rectangle.
    painter.drawPath(continuousRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half)));
    painter.restore();
}

void smallShadow(QPainter& painter, const QPainterPath& shape, qreal opacity, qreal offsetY) {
    QColor black(Qt::black);
    black.setAlphaF(static_cast<float>(opacity));
    painter.fillPath(shape.translated(0, offsetY), black);
}

QFont tracked(QFont font, qreal tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

}  // namespace quillbox::DesignDrawing
