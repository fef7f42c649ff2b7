/*
 * Turns a symbol name into strokes on a painter. A table maps names to small drawing functions
 * that work in a unit square with y growing downwards, and the drawing entry point scales that
 * square into the caller's box and sets the pen before it runs one. The drawing functions
 * therefore hold no sizes or colours of their own, and they rely on the entry point to save and
 * restore the painter around them.
 */
#include "QuillboxApp/Design/DesignSymbols.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include <QPainterPath>

namespace quillbox::DesignSymbols {

namespace {

// A symbol drawn into the unit square with the pen already set.
using Drawing = std::function<void(QPainter& painter)>;

void line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

// Strokes the points as one path, so the corners get the pen's round joins. The path stays open; a
// shape that must look closed repeats its first point at the end.
void polyline(QPainter& p, std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first) path.moveTo(point); else path.lineTo(point);
        first = false;
    }
    p.drawPath(path);
}

// Walks the rim with four points to a tooth, 32 in all, and adds the hub as a circle.
void gear(QPainter& p) {
    constexpr int teeth = 8;
    QPainterPath outline;
    for (int i = 0; i < teeth * 4; ++i) {
        // The integer division i / 4 picks the tooth, and the rest spreads its four points at
        // -0.33, -0.11, 0.11 and 0.33 of the 45 degrees between teeth. For i = 5 that is 1 - 0.11
        // = 0.89 of a step, about 40 degrees.
        const qreal angle = (i / 4 + (i % 4) * 0.22 - 0.33) * 2 * std::numbers::pi / teeth;
        // The two middle points of a tooth lie on the outer radius and the two outer ones at its
        // foot, which gives sloping flanks.
        const qreal radius = (i % 4 == 1 || i % 4 == 2) ? 0.47 : 0.36;
        const QPointF point(0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle));
        if (i == 0) outline.moveTo(point); else outline.lineTo(point);
    }
    outline.closeSubpath();
    p.drawPath(outline);
    p.drawEllipse(QPointF(0.5, 0.5), 0.13, 0.13);
}

void wand(QPainter& p) {
    line(p, 0.12, 0.88, 0.62, 0.38);
    // Here a star is just a cross with arms of length r; inside this function the name hides any
    // other star.
    auto star = [&](qreal x, qreal y, qreal r) {
        line(p, x - r, y, x + r, y);
        line(p, x, y - r, x, y + r);
    };
    star(0.72, 0.2, 0.12);
    star(0.88, 0.52, 0.08);
    star(0.42, 0.14, 0.07);
}

// A five-pointed star, outlined or filled with the pen's colour.
void star(QPainter& p, bool filled) {
    QPainterPath outline;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart, beginning at -90 degrees, which is straight up because y
        // grows downwards. Even points are tips and odd ones the notches between them.
        const qreal angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const qreal radius = i % 2 == 0 ? 0.46 : 0.19;
        // The centre sits at 0.54 because a five-pointed star reaches further up than down: its
        // top is at 0.08 and its lower tips at about 0.91, nearly equal margins.
        const QPointF point(0.5 + radius * std::cos(angle), 0.54 + radius * std::sin(angle));
        if (i == 0) outline.moveTo(point); else outline.lineTo(point);
    }
    outline.closeSubpath();
    // The brush set here stays on the painter, and the restore at the end of draw() takes it off
    // again.
    if (filled) p.setBrush(p.pen().color());
    p.drawPath(outline);
}

// Built on the first call and shared from then on. The transparent comparison std::less<> lets a
// string_view be looked up without making a std::string.
const std::map<std::string, Drawing, std::less<>>& drawings() {
    static const std::map<std::string, Drawing, std::less<>> table{
        {"xmark", [](QPainter& p) { line(p, 0.2, 0.2, 0.8, 0.8); line(p, 0.8, 0.2, 0.2, 0.8); }},
        {"checkmark", [](QPainter& p) { polyline(p, {{0.15, 0.52}, {0.4, 0.78}, {0.86, 0.22}}); }},
        {"chevron.up.chevron.down",
         [](QPainter& p) {
             polyline(p, {{0.3, 0.38}, {0.5, 0.16}, {0.7, 0.38}});
             polyline(p, {{0.3, 0.62}, {0.5, 0.84}, {0.7, 0.62}});
         }},
        {"plus", [](QPainter& p) { line(p, 0.5, 0.12, 0.5, 0.88); line(p, 0.12, 0.5, 0.88, 0.5); }},
        {"globe",
         [](QPainter& p) {
             p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
             // A narrower ellipse of the same height stands for the meridians.
             p.drawEllipse(QPointF(0.5, 0.5), 0.18, 0.42);
             line(p, 0.08, 0.5, 0.92, 0.5);
             line(p, 0.5, 0.08, 0.5, 0.92);
         }},
        {"gearshape", gear},
        {"arrow.up",
         [](QPainter& p) { line(p, 0.5, 0.88, 0.5, 0.14); polyline(p, {{0.2, 0.44}, {0.5, 0.14}, {0.8, 0.44}}); }},
        {"arrow.right",
         [](QPainter& p) { line(p, 0.12, 0.5, 0.86, 0.5); polyline(p, {{0.56, 0.2}, {0.86, 0.5}, {0.56, 0.8}}); }},
        {"chevron.right", [](QPainter& p) { polyline(p, {{0.36, 0.18}, {0.66, 0.5}, {0.36, 0.82}}); }},
        {"chevron.down", [](QPainter& p) { polyline(p, {{0.18, 0.36}, {0.5, 0.66}, {0.82, 0.36}}); }},
        {"exclamationmark.circle",
         [](QPainter& p) {
             p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
             line(p, 0.5, 0.27, 0.5, 0.56);
             // A stroke of length 0.02 with round caps shows as a dot.
             line(p, 0.5, 0.7, 0.5, 0.72);
         }},
        {"arrow.down",
         [](QPainter& p) { line(p, 0.5, 0.12, 0.5, 0.86); polyline(p, {{0.2, 0.56}, {0.5, 0.86}, {0.8, 0.56}}); }},
        {"minus.circle",
         [](QPainter& p) { p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42); line(p, 0.3, 0.5, 0.7, 0.5); }},
        {"house",
         [](QPainter& p) {
             polyline(p, {{0.08, 0.5}, {0.5, 0.12}, {0.92, 0.5}});
             polyline(p, {{0.2, 0.4}, {0.2, 0.88}, {0.8, 0.88}, {0.8, 0.4}});
             polyline(p, {{0.42, 0.88}, {0.42, 0.62}, {0.58, 0.62}, {0.58, 0.88}});
         }},
        {"chart.bar",
         [](QPainter& p) {
             // Each bar's top and height add up to 0.88, so the three stand on one baseline; keep
             // that sum when changing a height.
             p.drawRect(QRectF(0.12, 0.52, 0.18, 0.36));
             p.drawRect(QRectF(0.41, 0.3, 0.18, 0.58));
             p.drawRect(QRectF(0.7, 0.12, 0.18, 0.76));
         }},
        {"book.closed",
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(0.2, 0.1, 0.6, 0.8), 0.08, 0.08);
             line(p, 0.32, 0.1, 0.32, 0.9);
         }},
        {"wand.and.stars", wand},
        {"laptopcomputer",
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(0.18, 0.2, 0.64, 0.46), 0.05, 0.05);
             polyline(p, {{0.06, 0.8}, {0.94, 0.8}});
         }},
        {"heart.text.square",
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.16, 0.16);
             // The last point repeats the first to close the heart.
             polyline(p, {{0.5, 0.52}, {0.3, 0.36}, {0.32, 0.24}, {0.42, 0.22}, {0.5, 0.3}, {0.58, 0.22},
                          {0.68, 0.24}, {0.7, 0.36}, {0.5, 0.52}});
             line(p, 0.28, 0.64, 0.72, 0.64);
             line(p, 0.28, 0.76, 0.58, 0.76);
         }},
        {"slider.horizontal.3",
         [](QPainter& p) {
             // Each pair is a track's height and the place of its knob along it.
             for (const auto& [y, knob] : {std::pair{0.22, 0.66}, std::pair{0.5, 0.34}, std::pair{0.78, 0.58}}) {
                 line(p, 0.08, y, 0.92, y);
                 p.drawEllipse(QPointF(knob, y), 0.08, 0.08);
             }
         }},
        {"textformat",
         [](QPainter& p) {
             polyline(p, {{0.06, 0.86}, {0.3, 0.2}, {0.54, 0.86}});
             line(p, 0.14, 0.64, 0.46, 0.64);
             p.drawEllipse(QPointF(0.76, 0.7), 0.15, 0.16);
             // The stem stands at 0.91, the right edge of the ellipse (0.76 + 0.15), so the two
             // join into one letter.
             line(p, 0.91, 0.5, 0.91, 0.86);
         }},
        {"star", [](QPainter& p) { star(p, false); }},
        {"star.fill", [](QPainter& p) { star(p, true); }},
        {"magnifyingglass",
         [](QPainter& p) {
             p.drawEllipse(QPointF(0.42, 0.42), 0.28, 0.28);
             // The handle starts just outside the lens, whose rim crosses the diagonal at about
             // 0.62.
             line(p, 0.63, 0.63, 0.88, 0.88);
         }},
        {"exclamationmark.triangle",
         [](QPainter& p) {
             polyline(p, {{0.5, 0.1}, {0.92, 0.86}, {0.08, 0.86}, {0.5, 0.1}});
             line(p, 0.5, 0.38, 0.5, 0.62);
             line(p, 0.5, 0.74, 0.5, 0.76);
         }},
        {"checkmark.circle",
         [](QPainter& p) {
             p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
             polyline(p, {{0.3, 0.52}, {0.45, 0.67}, {0.71, 0.36}});
         }},
        {"capsule", [](QPainter& p) { p.drawRoundedRect(QRectF(0.08, 0.3, 0.84, 0.4), 0.2, 0.2); }},
    };
    return table;
}

// Widths are fractions of the symbol's side: a regular symbol 20 points wide gets a stroke of
// 0.085 * 20 = 1.7 points.
qreal strokeWidth(DesignFont::Weight weight) {
    switch (weight) {
        case DesignFont::Weight::medium: return 0.1;
        case DesignFont::Weight::semibold: return 0.12;
        case DesignFont::Weight::regular: break;
    }
    return 0.085;
}

}  // namespace

bool known(std::string_view name) { return drawings().contains(name); }

bool draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour,
          DesignFont::Weight weight) {
    const auto found = drawings().find(name);
    // Both refusals come before the painter is touched, so a false result leaves its state as it
    // was.
    if (found == drawings().end() || box.isEmpty()) return false;
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the square in the box: one of 30 by 20 gives a side of 20, placed 5 points in from
    // the left.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // The scaling applies to the pen as well, which is why its width is given in unit-square
    // terms.
    painter.scale(side, side);
    QPen pen(colour, strokeWidth(weight));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Clears any brush the caller had set, which would otherwise fill the closed shapes.
    painter.setBrush(Qt::NoBrush);
    found->second(painter);
    painter.restore();
    return true;
}

}  // namespace quillbox::DesignSymbols
