// Draws the six status glyphs of the tray item from one geometry:
//   resources/MenuBar/glyph-<name>.png and glyph-<name>@2x.png (16 x 15 and
//   32 x 30 alpha masks, black on transparent; the application tints them),
//   resources/icons/hicolor/scalable/status/quillbox-<name>-symbolic.svg (the
//   named symbolic icons a tray host recolours).
// Every shape is one filled outline (strokes are turned into their outlines
// first), because a host recolours the fill of a symbolic icon, not its
// strokes. Built and run by scripts/make-status-glyphs; the output is
// committed beside it.
//
//   idle         a microphone outline on its stand
//   recording0   the microphone filled, quiet
//   recording1   filled, one sound wave on each side
//   recording2   filled, two sound waves on each side
//   processing   three dots
//   unavailable  the microphone outline struck through

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

QPainterPath stroked(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

QPainterPath line(QPointF from, QPointF to, double width) {
    QPainterPath path(from);
    path.lineTo(to);
    return stroked(path, width);
}

QPainterPath microphone(bool filled) {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(5.5, 1.5, 5, 8), 2.5, 2.5);
    QPainterPath shape = stroked(capsule, 1.3);
    if (filled) shape = shape.united(capsule);
    QPainterPath stand(QPointF(3.5, 7.5));
    stand.cubicTo(3.5, 12.2, 12.5, 12.2, 12.5, 7.5);
    shape = shape.united(stroked(stand, 1.3));
    return shape.united(line(QPointF(8, 11.3), QPointF(8, 13.6), 1.3));
}

QPainterPath waves(int count) {
    QPainterPath shape;
    for (int i = 0; i < count; ++i) {
        const double inset = 2.1 - 1.4 * i;
        const double half = 1.6 + 1.4 * i;
        shape = shape.united(line(QPointF(inset, 5.5 - half), QPointF(inset, 5.5 + half), 1.0));
        shape = shape.united(line(QPointF(16 - inset, 5.5 - half), QPointF(16 - inset, 5.5 + half), 1.0));
    }
    return shape;
}

// The glyph's area in a 16 x 15 box.
QPainterPath glyph(const std::string& name) {
    if (name == "idle") return microphone(false);
    if (name.rfind("recording", 0) == 0) return microphone(true).united(waves(name.back() - '0'));
    if (name == "processing") {
        QPainterPath dots;
        for (int i = 0; i < 3; ++i) dots.addEllipse(QPointF(3.0 + 5.0 * i, 7.5), 1.7, 1.7);
        return dots;
    }
    // unavailable: a gap around the stroke keeps it readable at 16 x 15.
    const QPointF from(2.5, 1.5), to(13.5, 13.5);
    return microphone(false).subtracted(line(from, to, 3.2)).united(line(from, to, 1.3));
}

// The outline as polygons ("M x y L x y ... Z"), curves flattened.
std::string svgPath(const QPainterPath& path) {
    std::string data;
    char number[64];
    for (const QPolygonF& polygon : path.toFillPolygons()) {
        for (int i = 0; i < polygon.size(); ++i) {
            std::snprintf(number, sizeof number, "%c%.3f %.3f ", i == 0 ? 'M' : 'L', polygon[i].x(), polygon[i].y());
            data += number;
        }
        data += "Z ";
    }
    if (!data.empty()) data.pop_back();
    return data;
}

bool writeSvg(const std::string& file, const QPainterPath& path) {
    std::ofstream out(file);
    // 16 x 16 like every symbolic icon, the 15 points high glyph centred.
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 -0.5 16 16\">\n"
        << "  <path fill=\"#2e3436\" fill-rule=\"" << (path.fillRule() == Qt::WindingFill ? "nonzero" : "evenodd")
        << "\" d=\"" << svgPath(path) << "\"/>\n</svg>\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: status-glyphs <png folder> <svg folder>\n");
        return 64;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    for (const char* name : {"idle", "processing", "unavailable", "recording0", "recording1", "recording2"}) {
        const QPainterPath shape = glyph(name);
        for (int scale : {1, 2}) {
            QImage image(16 * scale, 15 * scale, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            painter.fillPath(shape, Qt::black);
            painter.end();
            const std::string file = std::string(argv[1]) + "/glyph-" + name + (scale == 2 ? "@2x" : "") + ".png";
            if (!image.save(QString::fromStdString(file), "PNG")) {
                std::fprintf(stderr, "status-glyphs: cannot write %s\n", file.c_str());
                return 1;
            }
        }
        const std::string svg = std::string(argv[2]) + "/quillbox-" + name + "-symbolic.svg";
        if (!writeSvg(svg, shape)) {
            std::fprintf(stderr, "status-glyphs: cannot write %s\n", svg.c_str());
            return 1;
        }
    }
    return 0;
}
