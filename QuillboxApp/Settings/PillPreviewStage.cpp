/*
 * Paints a wallpaper swatch and shows one of two children over it: a canvas redrawn by a frame
 * timer, or a still snapshot. Skins stay hidden widgets that are laid out by hand and drawn
 * through renderIn(). configure() builds the skin, then refresh() derives swatch, backdrop, Glass
 * decision, snapshot and status in that order, since each step may read the one before.
 * updateActivity() alone picks the child to show and runs or stops timer and skin clock; window
 * events, appearance changes and the page handle all lead to it.
 */
#include "QuillboxApp/Settings/PillPreviewStage.hpp"

#include <chrono>
#include <cstring>

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QWindow>

#include "QuillboxApp/Pill/HiFiPillAssets.hpp"
#include "QuillboxApp/Pill/HiFiPillView.hpp"
#include "QuillboxApp/Pill/SquirclePillView.hpp"
#include "QuillboxApp/Support/ResourceFolder.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

namespace {

// Monotonic, so differences such as the one taken in tick() are not disturbed when the system time
// is set.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Places a skin that is never shown itself (something else draws it): Qt
// holds back the resize event of a hidden widget, and skins lay out on it.
// The skin's own widgets (the Glass skin's Classic pill) lay out the same way.
void placeUnseen(QWidget& skin, const QRect& geometry) {
    skin.setGeometry(geometry);
    QResizeEvent resized(geometry.size(), QSize());
    QCoreApplication::sendEvent(&skin, &resized);
    // The outer event goes first because its handler may size the children. The search is
    // recursive, so nested widgets are also told the size they have by then.
    for (QWidget* inner : skin.findChildren<QWidget*>()) {
        QResizeEvent innerResized(inner->size(), QSize());
        QCoreApplication::sendEvent(inner, &innerResized);
    }
}

QColor rgb(int r, int g, int b, double alpha = 1) { return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0, alpha); }

// A y-up point of a space `height` tall in Qt's terms.
QPointF qtPoint(double x, double y, double height) { return {x, qtY(y, height)}; }

// The image drawn from `rect` (whole pixels of `source`) stretched into 24 x 8 RGBA and measured.
std::optional<GlassPillPolicy::Backdrop> measureUnder(const QImage& source, const PreviewPixelRect& rect) {
    // RGBA8888 fixes the byte order in memory on any machine, which the plain byte copy below
    // relies on.
    QImage reduced(24, 8, QImage::Format_RGBA8888_Premultiplied);
    if (reduced.isNull()) return std::nullopt;
    reduced.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&reduced);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 24, 8), source, QRectF(rect.x, rect.y, rect.width, rect.height));
    }
    std::vector<std::uint8_t> bytes(24 * 8 * 4);
    // Copied row by row because an image's scan lines may be padded, while measure() gets packed
    // bytes: 24 pixels x 4 bytes = 96 a row, 768 in all.
    for (int row = 0; row < 8; ++row) std::memcpy(&bytes[row * 96], reduced.constScanLine(row), 96);
    return GlassPillPolicy::measure(bytes);
}

}  // namespace

void placeSkinUnseen(QWidget& skin, const QRect& geometry) { placeUnseen(skin, geometry); }

// The skin takes its states at the old clock time and is drawn 30 seconds later, so the order
// matters: moving the clock first would catch the animations at their start. appear() gets true,
// as playEntrance() passes it under Reduce Motion. The skin must already be laid out, since its
// size sets the image's size.
QImage renderSkinAtRest(PillSkinView& skin, double& clock) {
    skin.appear(true);
    skin.setRecording(false);
    skin.setBars(PillPreviewRules::stillBars());
    skin.setElapsed(0.0);
    // Past every entrance and settling animation: the picture shows the final state.
    clock += 30;
    QImage image(skin.size() * 2, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // Set before the painter opens, so the skin draws in points: a 440-point skin fills 880
    // pixels.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    skin.renderIn(painter);
    return image;
}

// The returned factory owns its copy of the path. Hi-Fi is handled here so that its art comes from
// that folder; the other kinds go on to makePreviewSkin(), whose own Hi-Fi case reads the
// application's resources instead. Art is loaded anew on each Hi-Fi build, and an exception passes
// through to the caller.
PreviewSkinFactory previewSkinFactory(std::filesystem::path resources) {
    return [resources = std::move(resources)](PillSkinKind kind, PillScale scale, PillReadoutColour readout,
                                              const PillRect& frame, bool dark, const GlassPillEnvironment& glass,
                                              PillSkinEnvironment environment) -> std::unique_ptr<PillSkinView> {
        if (kind == PillSkinKind::hifi)
            return std::make_unique<HiFiPillView>(PillAssets::load(resources), scale, readout, frame,
                                                  std::move(environment));
        return makePreviewSkin(kind, scale, readout, frame, dark, glass, std::move(environment));
    };
}

std::unique_ptr<PillSkinView> makePreviewSkin(PillSkinKind kind, PillScale scale, PillReadoutColour readout,
                                              const PillRect& frame, bool dark, const GlassPillEnvironment& glass,
                                              PillSkinEnvironment environment) {
    // A fixed value, not a live query: a skin keeps the darkness it was built with, which is why
    // another wallpaper calls for a new skin.
    auto isDark = [dark] { return dark; };
    switch (kind) {
        case PillSkinKind::classic: return std::make_unique<ClassicPillView>(scale, frame, std::move(environment));
        case PillSkinKind::glass: return std::make_unique<GlassPillView>(scale, glass, frame, std::move(environment));
        case PillSkinKind::matrix: return std::make_unique<MatrixPillView>(scale, frame, std::move(environment), isDark);
        case PillSkinKind::minimal:
            return std::make_unique<MinimalPillView>(scale, frame, std::move(environment), isDark);
        case PillSkinKind::hifi:
            return std::make_unique<HiFiPillView>(PillAssets::load(applicationResources()), scale, readout, frame,
                                                  std::move(environment));
    }
    // Reached only by a value outside the enum; the stage treats null like a failed build.
    return nullptr;
}

QImage previewSwatchImage(bool dark, double width, double height, double scale) {
    // At least one pixel each way, so a tiny stage still gets a bitmap. 440 x 156 points at scale
    // 2 give 880 x 312.
    const int pw = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int ph = std::max(1, static_cast<int>(std::lround(height * scale)));
    QImage image(pw, ph, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are points, so the gradients look alike at any pixel scale.
    painter.scale(scale, scale);
    const QRectF all(0, 0, width, height);

    // The points are given y-up and flipped by qtPoint(): for 440 x 156 the line runs from (132,
    // 0) at the top to (308, 156) at the bottom in Qt's terms.
    QLinearGradient base(qtPoint(0.3 * width, height, height), qtPoint(0.7 * width, 0, height));
    base.setColorAt(0, dark ? rgb(59, 74, 107) : rgb(230, 236, 245));
    base.setColorAt(1, dark ? rgb(29, 36, 54) : rgb(201, 214, 232));
    painter.fillRect(all, base);

    // The glows fade to nothing at their rims, so padding past them adds nothing.
    QRadialGradient upper(qtPoint(0.15 * width, 0.9 * height, height), 260);
    // The radius is in points and does not grow with the stage; only the centre moves. For 440 x
    // 156 it lies at (66, 15.6) from the top left.
    upper.setColorAt(0, dark ? rgb(143, 165, 200, 1) : rgb(255, 255, 255, 0.9));
    upper.setColorAt(1, dark ? rgb(143, 165, 200, 0) : rgb(255, 255, 255, 0));
    painter.fillRect(all, upper);

    QRadialGradient lower(qtPoint(0.85 * width, 0.2 * height, height), 220);
    lower.setColorAt(0, dark ? rgb(201, 166, 160, 0.9) : rgb(243, 201, 184, 0.8));
    lower.setColorAt(1, dark ? rgb(201, 166, 160, 0) : rgb(243, 201, 184, 0));
    painter.fillRect(all, lower);
    return image;
}

// The skin's canvas: 440 x 120 points drawn into whatever frame it is given.
class PillPreviewStage::Canvas final : public QWidget {
public:
    Canvas(PillPreviewStage& stage, QWidget* parent) : QWidget(parent), stage_(stage) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // The skin into one reused bitmap at twice the canvas's points (its
    // masks and groups need a bitmap to draw into), then that, scaled.
    void paintEvent(QPaintEvent*) override {
        PillSkinView* skin = stage_.skin();
        if (!skin) return;
        const QSize pixels(static_cast<int>(canvasWidth * 2), static_cast<int>(canvasHeight * 2));
        // Allocated on the first paint only, 880 x 240 pixels; the ratio of 2 lets the skin draw
        // in points.
        if (buffer_.size() != pixels) {
            buffer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            buffer_.setDevicePixelRatio(2);
        }
        if (buffer_.isNull()) return;
        // The bitmap is reused, so without clearing it the previous frame would show through the
        // transparent parts.
        buffer_.fill(Qt::transparent);
        {
            QPainter inner(&buffer_);
            inner.setRenderHint(QPainter::Antialiasing);
            // renderIn() draws from the skin's own top left corner, so the painter is moved to
            // where configure() placed the skin in the canvas.
            inner.translate(skin->x(), skin->y());
            skin->renderIn(inner);
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), buffer_);
    }

private:
    PillPreviewStage& stage_;
    QImage buffer_;
};

// The still picture, scaled with its proportions kept into the canvas's frame.
class PillPreviewStage::Snapshot final : public QWidget {
public:
    Snapshot(PillPreviewStage& stage, QWidget* parent) : QWidget(parent), stage_(stage) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QImage& image = stage_.snapshot();
        // Null when the copy of the skin could not be built; the swatch then shows alone.
        if (image.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF points = image.deviceIndependentSize();
        // The smaller ratio keeps the whole picture inside. A 440 x 60 point image in a 220 x 60
        // widget gives min(0.5, 1) = 0.5, so 220 x 30 is drawn 15 below the top. Centring matches
        // skinFrame(), so the pill keeps its place when canvas and snapshot swap.
        const double k = std::min(width() / points.width(), height() / points.height());
        const QSizeF shown = points * k;
        painter.drawImage(QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                                 shown.height()),
                          image);
    }

private:
    PillPreviewStage& stage_;
};

PillPreviewStage::PillPreviewStage(Parts parts, QWidget* parent)
    : QWidget(parent),
      parts_(std::move(parts)),
      canvas_(new Canvas(*this, this)),
      snapshotView_(new Snapshot(*this, this)),
      skinHolder_(new QWidget(this)) {
    // Must come before the layer clock, which takes its own copy of the function.
    if (!parts_.mediaClock) parts_.mediaClock = steadySeconds;
    layerClock_ = std::make_shared<PreviewLayerClock>(parts_.mediaClock);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The skins live here unseen; the canvas draws them.
    skinHolder_->setGeometry(0, 0, canvasWidth, canvasHeight);
    // Children of a hidden widget are not shown, so a skin parented here cannot appear beside the
    // canvas.
    skinHolder_->hide();
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(33);
    connect(&frames_, &QTimer::timeout, this, [this] { tick(); });
    // The callback arrives through the main queue and may run after the stage is gone, hence the
    // guarded pointer rather than a bare one.
    appearanceWatch_ =
        parts_.appearance.observe(MainQueue::shared(), [guard = QPointer(this)](const AppearanceSettings&) {
            if (guard) guard->updateActivity();
        });
    // Lays the children out before any real resize. laidOutSize_ still differs, so refresh() is
    // called too, but it returns at once without a configuration.
    resizeEvent(nullptr);
}

PillPreviewStage::~PillPreviewStage() {
    frames_.stop();
    appearanceWatch_ = {};
    // Both are guarded pointers, null if the window was deleted first.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
}

PillSkinEnvironment PillPreviewStage::skinEnvironment() {
    Typography typography;
    // The clock is shared, but the appearance and the stage are captured by reference, so a skin
    // must not outlive either.
    return {[clock = layerClock_] { return clock->now(); },
            [&appearance = parts_.appearance] { return appearance.current().reduceMotion; }, typography,
            [this] { return devicePixelRatioF(); }};
}

// Built on first use and then kept, so the returned reference stays valid for the stage's life.
// Checks missing from the parts get defaults: no material, and Reduce Transparency from the
// appearance settings.
const GlassPillEnvironment& PillPreviewStage::glassEnvironment() {
    if (!glassEnvironment_) {
        GlassPillEnvironment environment = parts_.glass;
        if (!environment.materialAvailable) environment.materialAvailable = [] { return false; };
        if (!environment.reduceTransparency)
            environment.reduceTransparency = [&appearance = parts_.appearance] {
                return appearance.current().reduceTransparency;
            };
        // Replaces any backdrop reader passed in: skins see the measured swatch. The holder is
        // shared, so each read gets what refresh() last stored without a new environment.
        environment.backdrop = [source = backdropSource_](const GlassPillView&) { return source->backdrop; };
        environment.prewarm = [] {};
        environment.observeTransparency = nullptr;
        glassEnvironment_ = std::move(environment);
    }
    return *glassEnvironment_;
}

void PillPreviewStage::configure(PillSkinKind kind, PillScale scale, PillReadoutColour readout,
                                 PreviewWallpaper wallpaper) {
    const PreviewConfiguration next{kind, scale, readout, wallpaper};
    std::optional<PreviewConfiguration> current = configured_;
    // configured_ changes only after a successful build, while wallpaper_ follows each attempt, so
    // the comparison uses the latter.
    if (current) current->wallpaper = wallpaper_.value_or(current->wallpaper);
    // Without a skin (its art failed to load) any style is built afresh.
    if (skin_ && !needsRebuild(current, next)) return;

    wallpaper_ = wallpaper;
    skin_.reset();
    const PillRect frame = skinFrame(kind, scale);
    try {
        skin_ = parts_.makeSkin(kind, scale, readout, frame, wallpaper == PreviewWallpaper::dark, glassEnvironment(),
                                skinEnvironment());
    } catch (const std::exception&) {
        skin_.reset();
    }
    if (!skin_) {
        canvas_->update();
        return;
    }
    // Set only now, past the failure return, so a failed build leaves the former configuration,
    // snapshot and status in place.
    configured_ = next;
    // skin_ remains the owner. It is a member, so it is destroyed before QWidget deletes its
    // children, and it leaves the holder's child list as it goes.
    skin_->setParent(skinHolder_);
    placeUnseen(*skin_, QRect(0, static_cast<int>(qtTop(frame, canvasHeight)), static_cast<int>(frame.width),
                              static_cast<int>(frame.height)));
    skin_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A pause may have frozen the clock; updateActivity() below freezes it again if the preview is
    // not live.
    layerClock_->thaw();
    entrancePending_ = true;
    started_ = parts_.mediaClock();
    // Forced, because two styles without a Glass decision look the same to the checks in refresh()
    // and the old picture would stay.
    refresh(true);
    updateActivity();
}

// Both sides must be positive, otherwise both fall back, so a real width is never paired with the
// unlaid height.
double PillPreviewStage::stageWidth() const { return width() > 0 && height() > 0 ? width() : unlaidWidth; }
double PillPreviewStage::stageHeight() const { return width() > 0 && height() > 0 ? height() : unlaidHeight; }

PillRect PillPreviewStage::bodyRect() const {
    if (!configured_) return {};
    // Before the window has a native handle its pixel ratio is not known, so 2 is assumed.
    const double backing = window() && window()->windowHandle() ? devicePixelRatioF() : 2.0;
    PillRect body = GlassPillView::bodyRect(configured_->scale, canvasWidth, backing);
    // The body comes relative to the skin's frame. Only y needs a shift, as the frame spans the
    // canvas's full width.
    body.y += skinFrame(configured_->kind, configured_->scale).y;
    return mapToStage(body, stageWidth(), stageHeight());
}

void PillPreviewStage::refresh(bool force) {
    if (!configured_) return;
    const bool dark = wallpaper_ == PreviewWallpaper::dark;
    const double w = stageWidth(), h = stageHeight();
    swatch_ = previewSwatchImage(dark, w, h, 2);
    // Cleared first, so a failed swatch or measurement leaves no backdrop instead of a stale one.
    backdropSource_->backdrop.reset();
    if (!swatch_.isNull())
        if (const auto pixels = pixelsUnder(bodyRect(), w, h, swatch_.width(), swatch_.height()))
            backdropSource_->backdrop = measureUnder(swatch_, *pixels);

    std::optional<GlassPillPolicy::Decision> decision;
    if (auto* glass = dynamic_cast<GlassPillView*>(skin_.get())) {
        // The new backdrop goes in before the decision is refreshed, and both come before the
        // snapshot, whose copy of the skin reads the same backdrop.
        glass->setBackdrop(glassEnvironment().backdrop(*glass));
        glass->refreshDecision();
        decision = glass->decision();
    }
    const PreviewWallpaper shown = wallpaper_.value_or(PreviewWallpaper::dark);
    // A resize alone does not redraw the picture, since it is made at a fixed size and scaled when
    // painted; only a changed decision or wallpaper, or force, does.
    if (force || !snapshotDrawn_ || decision != lastDecision_ || lastAppearance_ != shown) {
        lastDecision_ = decision;
        lastAppearance_ = shown;
        snapshotDrawn_ = true;
        snapshot_ = drawSnapshot(dark);
        snapshotView_->update();
    }
    const PreviewStatus next{shown, decision, backdropSource_->backdrop};
    update();
    if (!status_ || *status_ != next) {
        // Stored before the callback, so a listener that reads status() sees the new value.
        status_ = next;
        if (onStatusChange) onStatusChange(next);
    }
}

// Renders a second, short-lived skin, so the live one's animation is left alone. Its clock is a
// private number starting at 0 that renderSkinAtRest() moves. Needs a configuration; returns a
// null image if the skin cannot be built.
QImage PillPreviewStage::drawSnapshot(bool dark) {
    const PillRect frame = skinFrame(configured_->kind, configured_->scale);
    PillSkinEnvironment environment = skinEnvironment();
    auto still = std::make_shared<double>(0);
    environment.mediaClock = [still] { return *still; };
    std::unique_ptr<PillSkinView> copy;
    try {
        copy = parts_.makeSkin(configured_->kind, configured_->scale, configured_->readout,
                               {0, 0, frame.width, frame.height}, dark, glassEnvironment(), environment);
    } catch (const std::exception&) {
        return {};
    }
    if (!copy) return {};
    copy->setParent(skinHolder_);
    placeUnseen(*copy, QRect(0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height)));
    return renderSkinAtRest(*copy, *still);
}

// Runs once per built skin, the first time the preview is live; until then the entrance stays
// pending. Resetting started_ makes the simulated recording begin with the entrance, not with
// configure().
void PillPreviewStage::playEntrance() {
    if (!entrancePending_ || !skin_) return;
    entrancePending_ = false;
    ++entrancesPlayed_;
    skin_->appear(parts_.appearance.current().reduceMotion);
    skin_->setRecording(false);
    skin_->setBars(stillBars());
    skin_->setElapsed(0.0);
    started_ = parts_.mediaClock();
}

void PillPreviewStage::tick() {
    if (!skin_) return;
    ++framesDriven_;
    // Measured on the source clock, not the layer clock, so it goes on counting through a pause.
    // Started at 100 and now at 705, t is 605 and the skin shows 5 seconds, because the shown time
    // wraps at 600.
    const double t = std::max(parts_.mediaClock() - started_, 0.0);
    skin_->setBars(demoBars(t));
    skin_->setElapsed(shownElapsed(t));
    canvas_->update();
}

void PillPreviewStage::start() {
    // Starting an active timer would restart its interval, so frequent updateActivity() calls
    // could hold back the next frame.
    if (frames_.isActive()) return;
    layerClock_->thaw();
    frames_.start();
}

void PillPreviewStage::pause() {
    frames_.stop();
    layerClock_->freeze();
}

bool PillPreviewStage::windowOnscreen() const {
    if (closing_ || isHidden()) return false;
    const QWidget* top = window();
    // A stage without a parent is its own window and counts as off screen. isVisibleTo() catches a
    // hidden ancestor between stage and window.
    if (top == this || !isVisibleTo(top) || !top->isVisible()) return false;
    if (top->windowState() & Qt::WindowMinimized) return false;
    const QWindow* handle = top->windowHandle();
    return handle && handle->isExposed();
}

// Can be called at any time and repeatedly: the entrance, timer and clock steps do nothing when
// already done. The entrance precedes start() so that the first frame counts from the new
// started_.
void PillPreviewStage::updateActivity() {
    activity_ = {pageVisible_, windowOnscreen(), parts_.appearance.current().reduceMotion};
    const bool live = activity_.live();
    if (live) {
        playEntrance();
        start();
    } else {
        pause();
    }
    snapshotView_->setVisible(!live);
    canvas_->setVisible(live);
}

void PillPreviewStage::dismantle() {
    // Cleared before updateActivity(), which then pauses and shows the still picture; a later
    // appearance change finds it false too.
    pageVisible_ = false;
    updateActivity();
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedWindow_ = nullptr;
    watchedHandle_ = nullptr;
}

// Asks for the child's own flag, so the answer does not depend on whether the window is shown.
bool PillPreviewStage::canvasShown() const { return !canvas_->isHidden(); }
bool PillPreviewStage::snapshotShown() const { return !snapshotView_->isHidden(); }

// Filters both objects because they get different events: the widget receives close and state
// changes, the native window receives exposure. The handle may not exist before the first show, so
// this is called again then, and does nothing if neither has changed.
void PillPreviewStage::watchWindow() {
    QWidget* top = window() == this ? nullptr : window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    if (top == watchedWindow_ && handle == watchedHandle_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedWindow_ = top;
    watchedHandle_ = handle;
    if (top) top->installEventFilter(this);
    if (handle) handle->installEventFilter(this);
    if (top) closing_ = false;
}

bool PillPreviewStage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Close:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Expose:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
            // Hiding follows closing: the window stays closing until it
            // shows, is exposed or changes state again.
            if (event->type() != QEvent::Hide) closing_ = event->type() == QEvent::Close;
            if (event->type() == QEvent::Show) watchWindow();
            updateActivity();
            // The window's own state is settled after the event: look again then.
            QTimer::singleShot(0, this, [this] { updateActivity(); });
            break;
        default: break;
    }
    // The window's events are only observed; the base version lets them through.
    return QWidget::eventFilter(watched, event);
}

// A new parent can mean a new window, so the filters move along with the stage.
bool PillPreviewStage::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        watchWindow();
        updateActivity();
    }
    return QWidget::event(event);
}

void PillPreviewStage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
    updateActivity();
}

void PillPreviewStage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateActivity();
}

void PillPreviewStage::resizeEvent(QResizeEvent*) {
    const double w = stageWidth(), h = stageHeight();
    const PillRect frame = canvasFrame(w, h);
    const QRect qtFrame(static_cast<int>(frame.x), static_cast<int>(qtTop(frame, h)),
                        static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
    canvas_->setGeometry(qtFrame);
    snapshotView_->setGeometry(qtFrame);
    // Skips the costly redraw of the swatch when the size is the one already laid out.
    if (size() != laidOutSize_) {
        laidOutSize_ = size();
        refresh(false);
    }
}

void PillPreviewStage::paintEvent(QPaintEvent*) {
    if (swatch_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), swatch_);
}

PillPreviewStage* PillPreviewStageView::create(PillPreviewStage::Parts parts, QWidget* parent) {
    return new PillPreviewStage(std::move(parts), parent);
}

// The callback is set before configure() so that a change found there reaches it. The status is
// then sent again in any case, since refresh() reports only differences and a new listener would
// otherwise hear nothing; one update may thus report twice. setPageVisible() only stores the flag,
// so updateActivity() must follow.
void PillPreviewStageView::update(PillPreviewStage& stage) const {
    stage.onStatusChange = onStatus;
    // Only large maps to the large scale; automatic and the rest use standard.
    stage.configure(kind, size == PillSize::large ? PillScale::large : PillScale::standard, readout, wallpaper);
    if (stage.status() && onStatus) onStatus(*stage.status());
    stage.setPageVisible(true);
    stage.updateActivity();
}

}  // namespace quillbox
