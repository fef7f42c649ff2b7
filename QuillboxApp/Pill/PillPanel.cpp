#include "QuillboxApp/Pill/PillPanel.hpp"

#include <cmath>
#include <utility>

#include <QBackingStore>
#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>

namespace quillbox {

namespace {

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

// The topmost child of the panel, over the content, that draws nothing and
// takes no input. Qt paints a window's widgets bottom to top into its
// backing store and sends the frame to the display server after the last:
// painted last, this one finds the frame whole and shapes the window to it
// before it goes, so that the shape never lags behind what the content
// draws (a shrinking body left inside a wider shape shows a black rim).
class PillPanel::PaintedShape final : public QWidget {
public:
    explicit PaintedShape(PillPanel& panel) : QWidget(&panel), panel_(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override { panel_.shapeFromPaint(); }

private:
    PillPanel& panel_;
};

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
}

void PillPanel::followCompositor() {
    // A compositing manager can start or quit while the application runs:
    // asked each time the window is shown.
    const bool shaped = windowing_ != nullptr && !windowing_->hasCompositor();
    if (shaped == shaped_) return;
    shaped_ = shaped;
    if (shaped) {
        paintedShape_ = new PaintedShape(*this);
        paintedShape_->setGeometry(rect());
        paintedShape_->show();
        paintedShape_->raise();
    } else {
        delete std::exchange(paintedShape_, nullptr);
        shape_ = QRegion();
        shapeSent_ = false;
        if (windowHandle() != nullptr) windowing_->clearShape(windowNumber());
    }
}

void PillPanel::shapeFromContent() {
    if (content_ == nullptr) return;
    // grab(), not render() into an image of our own: rendered that way, the
    // children of a widget with a graphics effect (the merged card, which
    // fades) come out shifted by that widget's offset, and the shape would
    // hold the card's buttons beside it, drawn black, and cut the real ones.
    setShapeFrom(content_->grab().toImage(), content_->pos());
}

void PillPanel::shapeFromPaint() {
    QBackingStore* store = backingStore();
    QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
    const auto* frame = device != nullptr && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    // A frame without alpha (a display without a visual for it, the
    // offscreen platform) tells nothing of where the content draws.
    if (frame == nullptr || !frame->hasAlphaChannel()) {
        shapeFromContent();
        return;
    }
    // The frame as it stands, all of it: what this paint left unchanged is
    // on the screen from the frames before.
    setShapeFrom(frame->copy(QRect(QPoint(0, 0), size() * devicePixelRatioF())), QPoint(0, 0));
}

void PillPanel::setShapeFrom(QImage drawn, QPoint origin) {
    // The shape is in the window's own points, the image in device pixels.
    const QSize points(static_cast<int>(std::lround(drawn.width() / devicePixelRatioF())),
                       static_cast<int>(std::lround(drawn.height() / devicePixelRatioF())));
    if (drawn.size() != points) drawn = drawn.scaled(points, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setShape(QRegion(QBitmap::fromImage(mostlyOpaque(std::move(drawn)).createAlphaMask())).translated(origin) & rect());
}

void PillPanel::setShape(const QRegion& shape) {
    if (windowing_ == nullptr || windowHandle() == nullptr || (shapeSent_ && shape == shape_)) return;
    shape_ = shape;
    shapeSent_ = true;
    // The shape in the window's pixels; an empty one shows nothing.
    const double ratio = devicePixelRatioF();
    std::vector<OverlayWindowing::PixelRect> pixels;
    for (const QRect& r : shape) {
        const int left = static_cast<int>(std::floor(r.x() * ratio)), top = static_cast<int>(std::floor(r.y() * ratio));
        pixels.push_back({left, top, static_cast<int>(std::ceil((r.x() + r.width()) * ratio)) - left,
                          static_cast<int>(std::ceil((r.y() + r.height()) * ratio)) - top});
    }
    windowing_->setShape(windowNumber(), pixels);
}

void PillPanel::sendWindowRequests() {
    if (windowing_ != nullptr) windowing_->sendToolkitRequests();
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
    if (windowing_ != nullptr && isHidden()) {
        const std::uint64_t window = windowNumber();
        // Until the first frame is painted, the shape of what the content
        // draws now.
        if (shaped_) shapeFromContent();
        // Before the toolkit maps the window, which keeps the states it
        // finds there; the window manager drops them when it is hidden.
        sendWindowRequests();
        windowing_->keepOutOfTaskList(window);
        windowing_->neverTakesFocus(window);
    }
    show();
    raise();
    applyInputRegion();
    sendWindowRequests();
}

void PillPanel::orderOut() {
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
    if (paintedShape_ != nullptr) paintedShape_->raise();
}

void PillPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != nullptr) content_->setGeometry(contentRect_);
    if (paintedShape_ != nullptr) paintedShape_->setGeometry(rect());
    applyInputRegion();
}

void PillPanel::drawNow() {
    if (!QWidget::isVisible()) return;
    // Without a compositing manager the screen shows the window's pixels as
    // they stand: a fade's frame at part opacity stays dimmed there until
    // the next repaint, which a card that waits for the user never gets.
    repaint();
    sendWindowRequests();
}

std::vector<PillRect> PillPanel::docks() const {
    std::vector<PillRect> found;
    if (windowing_ == nullptr) return found;
    const double ratio = devicePixelRatioF();
    for (const OverlayWindowing::PixelRect& r : windowing_->docks()) {
        found.push_back({r.x / ratio, screens_.flipOrigin() - (r.y + r.height) / ratio, r.width / ratio,
                         r.height / ratio});
    }
    return found;
}

std::uint64_t PillPanel::windowNumber() const { return static_cast<std::uint64_t>(winId()); }

}  // namespace quillbox
