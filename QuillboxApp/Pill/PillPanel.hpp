#pragma once

// The window that carries the pill: a frameless tool window on top of
// everything that never takes focus, click-through except over its input
// region. Frames are in the overlay's y-up screen space.

#include <cstdint>
#include <vector>

#include <QRegion>
#include <QWidget>

#include "Platform/Screens/Screens.hpp"
#include "QuillboxApp/Pill/PillGeometry.hpp"

namespace quillbox {

class PillPanelSurface {
public:
    virtual ~PillPanelSurface() = default;
    virtual PillRect frame() const = 0;
    virtual void setFrame(const PillRect& frame) = 0;
    // Keeps the bottom-left corner.
    virtual void setContentSize(PillExtent size) = 0;
    // Shows the window on top without activating it.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual bool ignoresMouseEvents() const = 0;
    // Click-through everywhere when `ignore`; otherwise the window takes the
    // pointer over `region` (content coordinates, y up) only.
    virtual void setIgnoresMouseEvents(bool ignore, const std::vector<PillRect>& region = {}) = 0;
    // The content view, sized to the window.
    virtual void setContent(QWidget* content) = 0;
    virtual std::uint64_t windowNumber() const = 0;
    // Draws what changed now and sends it to the display server: for the
    // last frame of a fade, after which nothing else would send it.
    virtual void drawNow() {}
    // The desktop's docks that are shown, in the overlay's space: none
    // without a window system that tells.
    virtual std::vector<PillRect> docks() const { return {}; }
};

class PillPanel final : public QWidget, public PillPanelSurface {
public:
    // Without a compositing manager the window's shape follows what its
    // content draws, frame by frame, so no opaque canvas shows around the
    // pill; a window that draws nothing shows nothing and takes no input.
    // The window is kept on the work area of its display.
    PillPanel(const Screens& screens, OverlayWindowing* windowing);

    PillRect frame() const override { return frame_; }
    void setFrame(const PillRect& frame) override;
    void setContentSize(PillExtent size) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }
    bool ignoresMouseEvents() const override { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignore, const std::vector<PillRect>& region = {}) override;
    void setContent(QWidget* content) override;
    std::uint64_t windowNumber() const override;
    void drawNow() override;
    std::vector<PillRect> docks() const override;

    // The window's shape as last set, in its own coordinates; empty when the
    // window shows nothing or is left unshaped (with a compositing manager).
    const QRegion& shape() const { return shape_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class PaintedShape;

    // Sets the window's shape to what `drawn` (device pixels, its top left
    // at `origin` in the window) draws near opaquely.
    void setShapeFrom(QImage drawn, QPoint origin);
    void setShape(const QRegion& shape);
    // Qt sends a window's requests to the X server with the next batch it
    // flushes, and it flushes when X events come in. A stacking change made
    // while nothing else moves, as when a card has faded in and stands
    // still, could wait there for seconds: the card stays undrawn and clicks
    // on it reach the window below. Sends them now.
    void sendWindowRequests();
    // The content as it draws now: before the window shows, when nothing is
    // painted yet.
    void shapeFromContent();
    // The window's pixels as this frame's paint leaves them, before they are
    // sent to the display server.
    void shapeFromPaint();
    void applyInputRegion();
    void followCompositor();
    // The work area (y down) of the display that holds most of `wanted`.
    QRect workArea(const QRect& wanted) const;

    const Screens& screens_;
    OverlayWindowing* windowing_;
    PillRect frame_;
    QWidget* content_ = nullptr;
    bool ignoresMouse_ = true;
    std::vector<PillRect> region_;
    // The frame in the window's coordinates: the content's place.
    QRect contentRect_;
    bool shaped_ = false;
    PaintedShape* paintedShape_ = nullptr;
    QRegion shape_;
    bool shapeSent_ = false;
};

}  // namespace quillbox
