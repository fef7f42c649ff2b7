/*
 * Drives the repaints of a layer tree: framesNeeded asks for a paint and starts the timer if
 * something animates, and each tick steps the shared LayerContext and asks for another paint. The
 * timer stops once a step returns false, so a later animation needs framesNeeded again. Painting
 * goes through an offscreen image that is kept between frames.
 */
#include "QuillboxApp/Pill/PillLayerCanvas.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace quillbox {

PillLayerCanvas::PillLayerCanvas(QWidget& view, LayerContext& context, std::function<double()> backingScale)
    : view_(view), context_(context), backingScale_(std::move(backingScale)) {
    QObject::connect(&frames_, &QTimer::timeout, &view_, [this] {
        if (!context_.step()) frames_.stop();
        // Also after the last step, so that the state the animation ends in gets drawn.
        view_.update();
    });
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(16);
}

double PillLayerCanvas::backingScale() const {
    if (backingScale_) return backingScale_();
    if (view_.window() != nullptr && view_.window()->windowHandle() != nullptr)
        return view_.window()->windowHandle()->devicePixelRatio();
    if (QGuiApplication::primaryScreen() != nullptr) return QGuiApplication::primaryScreen()->devicePixelRatio();
    return 2;
}

void PillLayerCanvas::framesNeeded() {
    view_.update();
    if (context_.isAnimating() && !frames_.isActive()) frames_.start();
}

void PillLayerCanvas::paintLayers(QPainter& painter, double height, const Layer& root,
                                  const std::function<void(QPainter&)>& under) {
    painter.save();
    // Together with the flip below this maps y to height - y: 40 tall, y 10 lands at 30.
    painter.translate(0, height);
    painter.scale(1, -1);
    if (under) under(painter);
    root.paint(painter);
    painter.restore();
}

void PillLayerCanvas::paint(const Layer& root, const std::function<void(QPainter&)>& under) {
    const qreal dpr = view_.devicePixelRatioF();
    QImage& frame = frameBuffer_;
    if (frame.size() != view_.size() * dpr || frame.devicePixelRatio() != dpr) {
        frame = QImage(view_.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(dpr);
    }
    frame.fill(Qt::transparent);
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        paintLayers(painter, view_.height(), root, under);
    }
    QPainter painter(&view_);
    // Replaces the widget's pixels, alpha included, instead of blending the frame over what is
    // there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), frame);
}

void PillLayerCanvas::watchScreen(std::function<void()> changed) {
    QWindow* handle = view_.window()->windowHandle();
    // Without a native window there is nothing to connect to yet; for the one already watched the
    // connection stays, so repeated shows don't stack callbacks.
    if (handle == nullptr || handle == watchedWindow_) return;
    QObject::disconnect(screenWatch_);
    watchedWindow_ = handle;
    screenWatch_ = QObject::connect(handle, &QWindow::screenChanged, &view_, std::move(changed));
}

}  // namespace quillbox
