#pragma once

// What a skin drawn with layers needs of its widget: the backing scale it
// draws at, a frame timer that steps the animations while anything moves,
// the paint of the layer tree through one reused bitmap, and a watch on the
// window's screen. Main thread only.

#include <functional>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "QuillboxApp/Pill/Layer.hpp"

class QWidget;
class QPainter;

namespace quillbox {

class PillLayerCanvas {
public:
    // `backingScale` overrides the window's device pixel ratio when given.
    PillLayerCanvas(QWidget& view, LayerContext& context, std::function<double()> backingScale);

    // The given answer, else the window's device pixel ratio, else the
    // primary screen's, else 2.
    double backingScale() const;
    // Repaints, and runs the frame timer while the tree animates.
    void framesNeeded();
    // Paints `root` (y up) over what `under` paints, in a widget `height` points tall.
    static void paintLayers(QPainter& painter, double height, const Layer& root,
                            const std::function<void(QPainter&)>& under = nullptr);
    // The paint event's work: the tree into the reused bitmap, then onto the widget.
    void paint(const Layer& root, const std::function<void(QPainter&)>& under = nullptr);
    // From the show event: calls `changed` whenever the window moves to another screen.
    void watchScreen(std::function<void()> changed);

private:
    QWidget& view_;
    LayerContext& context_;
    std::function<double()> backingScale_;
    QTimer frames_;
    QImage frameBuffer_;
    QPointer<QWindow> watchedWindow_;
    QMetaObject::Connection screenWatch_;
};

}  // namespace quillbox
