#include "QuillboxApp/Pill/PillPanel.hpp"

#include <cmath>
#include <utility>

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <xcb/xcb.h>

namespace quillbox {

namespace {

// Qt sends a window's requests to the X server with the next batch it
// flushes, and it flushes when X events come in. A shape or a stacking
// change made while nothing else moves, as when a card has faded in and
// stands still, could wait there for seconds: the card stays undrawn and
// clicks on it reach the window below. Sends them now. The offscreen
// platform answers for X11 too, without a connection.
void sendWindowRequests() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) xcb_flush(connection);
}

// With no compositing manager nothing blends the window with what lies
// below: the screen shows its stored, premultiplied colour wherever the
// shape lets it through. A card's soft shadow, half opaque where it meets
// the face, would show there as a black line. Keeps the pixels that show
// close to how they are drawn, clearing the rest.
QImage mostlyOpaque(QImage image) {
    constexpr int shownAlpha = 192;
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) < shownAlpha) line[x] = 0;
    }
    return image;
}

}  // namespace

PillPanel::PillPanel(const Screens& screens, OverlayWindowing* windowing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      screens_(screens),
      windowing_(windowing) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle("Quillbox pill");
    shapeTimer_.setInterval(33);
    connect(&shapeTimer_, &QTimer::timeout, this, [this] { refreshShape(); });
}

void PillPanel::followCompositor() {
    // A compositing manager can start or quit while the application runs:
    // asked each time the window is shown.
    const bool shaped = windowing_ != nullptr && !windowing_->hasCompositor();
    if (shaped == shaped_) return;
    shaped_ = shaped;
    if (!shaped) {
        shapeTimer_.stop();
        shape_ = QRegion();
        clearMask();
    }
}

void PillPanel::refreshShape() {
    if (content_ == nullptr) return;
    // grab(), not render() into an image of our own: rendered that way, the
    // children of a widget with a graphics effect (the merged card, which
    // fades) come out shifted by that widget's offset, and the shape would
    // hold the card's buttons beside it, drawn black, and cut the real ones.
    QImage drawn = content_->grab().toImage();
    // The shape is in the window's own points, the grab in device pixels.
    if (drawn.size() != content_->size())
        drawn = drawn.scaled(content_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QRegion shape =
        QRegion(QBitmap::fromImage(mostlyOpaque(std::move(drawn)).createAlphaMask())).translated(content_->pos()) &
        rect();
    if (shape.isEmpty()) shape = QRegion(0, 0, 1, 1);  // an empty mask would mean no shape at all
    if (shape == shape_) return;
    shape_ = shape;
    setMask(shape);
    sendWindowRequests();
}

QRect PillPanel::workArea(const QRect& wanted) const {
    // The display that holds most of the window.
    QRect best;
    int most = 0;
    for (const DisplayInfo& display : screens_.displays()) {
        const ScreenArea& v = display.visibleFrame;
        const int left = static_cast<int>(std::ceil(v.x));
        const int top = static_cast<int>(std::ceil(screens_.flipOrigin() - (v.y + v.height)));
        const QRect area(left, top, static_cast<int>(std::floor(v.x + v.width)) - left,
                         static_cast<int>(std::floor(screens_.flipOrigin() - v.y)) - top);
        const QRect common = area & wanted;
        if (common.width() * common.height() > most) {
            most = common.width() * common.height();
            best = area;
        }
    }
    return best;
}

void PillPanel::setFrame(const PillRect& frame) {
    frame_ = frame;
    const double top = screens_.flipOrigin() - frame.maxY();
    const QRect wanted(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(top)),
                       static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
    // The window lies on the work area: what of the frame reaches past it
    // (the pill's shadow reaches below the screen's edge) is cut off, and
    // the content keeps its place on the screen.
    const QRect area = workArea(wanted);
    const QRect shown = area.isEmpty() ? wanted : wanted & area;
    contentRect_ = QRect(wanted.topLeft() - shown.topLeft(), wanted.size());
    setGeometry(shown);
    if (content_ != nullptr) content_->setGeometry(contentRect_);
}

void PillPanel::setContentSize(PillExtent size) { setFrame({frame_.x, frame_.y, size.width, size.height}); }

void PillPanel::orderFront() {
    followCompositor();
    if (shaped_) {
        refreshShape();
        shapeTimer_.start();
    }
    if (windowing_ != nullptr && isHidden()) {
        // Before the toolkit maps the window, which keeps the states it
        // finds there; the window manager drops them when it is hidden.
        const std::uint64_t window = windowNumber();
        sendWindowRequests();
        windowing_->keepOutOfTaskList(window);
    }
    show();
    raise();
    applyInputRegion();
    sendWindowRequests();
}

void PillPanel::orderOut() {
    shapeTimer_.stop();
    hide();
    sendWindowRequests();
}

void PillPanel::setIgnoresMouseEvents(bool ignore, const std::vector<PillRect>& region) {
    if (ignore == ignoresMouse_ && (ignore || region == region_)) return;
    ignoresMouse_ = ignore;
    region_ = ignore ? std::vector<PillRect>{} : region;
    applyInputRegion();
}

void PillPanel::applyInputRegion() {
    if (windowing_ == nullptr || !testAttribute(Qt::WA_WState_Created)) return;
    const double ratio = devicePixelRatioF();
    std::vector<OverlayWindowing::PixelRect> pixels;
    for (const PillRect& r : region_) {
        const double left = contentRect_.x() + r.x;
        const double top = contentRect_.y() + contentRect_.height() - r.maxY();
        pixels.push_back({static_cast<int>(std::floor(left * ratio)), static_cast<int>(std::floor(top * ratio)),
                          static_cast<int>(std::ceil(r.width * ratio)), static_cast<int>(std::ceil(r.height * ratio))});
    }
    windowing_->setInputRegion(windowNumber(), pixels);
}

void PillPanel::setContent(QWidget* content) {
    content_ = content;
    content->setParent(this);
    content->setGeometry(contentRect_);
    content->show();
}

void PillPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != nullptr) content_->setGeometry(contentRect_);
    applyInputRegion();
}

void PillPanel::drawNow() {
    if (!QWidget::isVisible()) return;
    // Without a compositing manager the screen shows the window's pixels as
    // they stand: a fade's frame at part opacity stays dimmed there until
    // the next repaint, which a card that waits for the user never gets.
    if (shaped_) refreshShape();
    repaint();
    sendWindowRequests();
}

std::uint64_t PillPanel::windowNumber() const { return static_cast<std::uint64_t>(winId()); }

}  // namespace quillbox
