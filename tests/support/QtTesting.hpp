#pragma once

// Helpers of the widget tests: turning the Qt event loop, rendering a widget
// into an image, probing pixels and writing screenshots to look at.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"

// GoogleTest prints a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quillbox::testing {

// Turns the event loop until `done` holds or `limit` passes; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Renders the widget at its current size and the given scale.
inline QImage render(QWidget& widget, qreal scale = 1.0, QColor background = Qt::transparent) {
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at a point given in logical pixels.
inline QColor pixelAt(const QImage& image, int x, int y) {
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

// Writes the widget at scale 1 and 2, light and dark, as
// <build>/screenshots/<suite>/<name>-<light|dark>@<scale>x.png; returns the
// files written. The appearance is left as it was found.
inline std::vector<std::string> writeScreenshots(QWidget& widget, FakeAppearance& appearance, const QString& suite,
                                                 const QString& name) {
    std::vector<std::string> written;
    const char* root = std::getenv("QB_SCREENSHOT_DIR");
    if (root == nullptr) return written;
    QDir directory(QString::fromUtf8(root) + "/" + suite);
    directory.mkpath(".");
    const AppearanceSettings before = appearance.current();
    for (bool dark : {false, true}) {
        AppearanceSettings settings = before;
        settings.dark = dark;
        appearance.set(settings);
        // Observers of the appearance hear of it on the main queue.
        QApplication::processEvents();
        // A hidden widget lays out its children while it is rendered, too
        // late for that image, and a scroll area follows on the loop: one
        // render first, thrown away, and the loop once more.
        render(widget);
        QApplication::processEvents();
        for (int scale : {1, 2}) {
            const QString file = directory.filePath(
                QStringLiteral("%1-%2@%3x.png").arg(name, dark ? "dark" : "light").arg(scale));
            if (render(widget, scale).save(file)) written.push_back(file.toStdString());
        }
    }
    appearance.set(before);
    QApplication::processEvents();
    return written;
}

}  // namespace quillbox::testing
