// Draws the six status glyphs of the tray item with QPainter into
// resources/MenuBar: "glyph-<name>.png" at 16 x 15 and "glyph-<name>@2x.png"
// at 32 x 30. They are alpha masks (black on transparent); the application
// tints them with the palette's text colour. Built and run by
// scripts/make-status-glyphs; the output is committed beside it.
//
//   idle         a microphone outline on its stand
//   recording0   the microphone filled, quiet
//   recording1   filled, one sound wave on each side
//   recording2   filled, two sound waves on each side
//   processing   three dots
//   unavailable  the microphone outline struck through

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <string>

namespace {

void microphone(QPainter& painter, bool filled) {
    const QRectF capsule(5.5, 1.5, 5, 8);
    QPen pen(Qt::black, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(capsule, 2.5, 2.5);
    painter.setBrush(Qt::NoBrush);
    QPainterPath stand;
    stand.moveTo(3.5, 7.5);
    stand.cubicTo(3.5, 12.2, 12.5, 12.2, 12.5, 7.5);
    painter.drawPath(stand);
    painter.drawLine(QPointF(8, 11.3), QPointF(8, 13.6));
}

void waves(QPainter& painter, int count) {
    QPen pen(Qt::black, 1.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    for (int i = 0; i < count; ++i) {
        const double inset = 2.1 - 1.4 * i;
        const double half = 1.6 + 1.4 * i;
        painter.drawLine(QPointF(inset, 5.5 - half), QPointF(inset, 5.5 + half));
        painter.drawLine(QPointF(16 - inset, 5.5 - half), QPointF(16 - inset, 5.5 + half));
    }
}

void draw(const std::string& name, QPainter& painter) {
    if (name == "idle") {
        microphone(painter, false);
    } else if (name.rfind("recording", 0) == 0) {
        microphone(painter, true);
        waves(painter, name.back() - '0');
    } else if (name == "processing") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int i = 0; i < 3; ++i) painter.drawEllipse(QPointF(3.0 + 5.0 * i, 7.5), 1.7, 1.7);
    } else if (name == "unavailable") {
        microphone(painter, false);
        // A gap around the stroke keeps it readable at 16 x 15.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(QPen(Qt::black, 3.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(2.5, 1.5), QPointF(13.5, 13.5));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(Qt::black, 1.3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(2.5, 1.5), QPointF(13.5, 13.5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: status-glyphs <output folder>\n");
        return 64;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::string folder = argv[1];
    for (const char* name : {"idle", "processing", "unavailable", "recording0", "recording1", "recording2"}) {
        for (int scale : {1, 2}) {
            QImage image(16 * scale, 15 * scale, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            draw(name, painter);
            painter.end();
            const std::string file =
                folder + "/glyph-" + name + (scale == 2 ? "@2x" : "") + ".png";
            if (!image.save(QString::fromStdString(file), "PNG")) {
                std::fprintf(stderr, "status-glyphs: cannot write %s\n", file.c_str());
                return 1;
            }
        }
    }
    return 0;
}
