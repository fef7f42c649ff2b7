/*
 * Keeps one floating panel in step with what the app is doing, by way of a host widget that holds
 * the skin, the preview bubble and, at times, a borrowed card. The show calls go through setState,
 * which brings a pill that was not on screen to the front, and then start the frame timer; tick
 * reads the state and pushes levels, clock, wave or marquee into the skin. Delayed work compares a
 * counter taken when it was queued: generation_ for changes of the pill's face, growEpoch_ for
 * changes of card. The pill may be hidden while a merged card still holds the panel on screen, so
 * visibility is judged from both state_ and cardView_.
 */
#include "QuillboxApp/Pill/PillController.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/GlassBackdropCache.hpp"
#include "QuillboxApp/Pill/HiFiPillView.hpp"
#include "QuillboxApp/Pill/SquirclePillView.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/Support/ResourceFolder.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

namespace {

PillRect toPillRect(const ScreenArea& a) { return {a.x, a.y, a.width, a.height}; }

std::vector<PillScreen> pillScreens(const Screens& screens) {
    std::vector<PillScreen> result;
    for (const DisplayInfo& display : screens.displays())
        result.push_back({toPillRect(display.frame), toPillRect(display.visibleFrame)});
    return result;
}

PillPoint pillPoint(const ScreenLocation& at) { return {at.x, at.y}; }

// Shrinks about the panel's centre and keeps its bottom edge, so the pill stays where it stood.
// The left edge is rounded down to a whole unit: a centre of 500.5 and a base width of 400 give x
// = 300.
PillRect baseFrame(const PillRect& panel, PillScale scale) {
    const PillExtent base = pillCanvasSize(scale);
    return {std::floor(panel.midX() - base.width / 2), panel.minY(), base.width, base.height};
}

// A merged card's fade, drawn only within the outline `within` gives (the
// card's coordinates) when it gives one: the pill's body as the skin draws
// it in the same frame, so that while the body springs to a new size, or
// shrinks as the card goes, nothing of the card shows past it.
class MergedCardEffect final : public QGraphicsOpacityEffect {
public:
    // `within` is asked again at each draw, so the clip follows a body that is still moving.
    MergedCardEffect(QWidget* card, std::function<std::optional<QPainterPath>()> within)
        : QGraphicsOpacityEffect(card), within_(std::move(within)) {}

protected:
    void draw(QPainter* painter) override {
        const std::optional<QPainterPath> outline = within_();
        if (!outline) {
            QGraphicsOpacityEffect::draw(painter);
            return;
        }
        // An outline is at hand here, but at zero opacity there is nothing to draw, so the pixmap
        // is not fetched.
        if (opacity() <= 0) return;
        // The card's pixels as the plain fade draws them below full opacity,
        // at full opacity too, through the outline.
        QPoint offset;
        const QPixmap drawn = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (drawn.isNull()) return;
        painter->save();
        // The outline is in the card's coordinates, so it is set while the painter still has the
        // card's transform. The pixmap is in device coordinates, so the transform is reset before
        // it is drawn; the other way round, the clip would land in the wrong place.
        painter->setClipPath(*outline, Qt::IntersectClip);
        painter->setOpacity(opacity());
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(offset, drawn);
        painter->restore();
    }

private:
    std::function<std::optional<QPainterPath>()> within_;
};

}  // namespace

// A card that already has an opacity effect keeps it, and with it the opacity it has reached,
// which fadeCard starts from. A new effect belongs to the card once setGraphicsEffect takes it.
QGraphicsOpacityEffect* PillController::opacityOf(QWidget* card) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
    if (effect == nullptr) {
        QPointer<QWidget> view = card;
        // The effect lives as long as the card, which can outlast the controller or move to
        // another parent, so both are held weakly and checked at each draw. When either check
        // fails there is no outline and the card draws as a plain fade.
        effect = new MergedCardEffect(card, [weak = weak_from_this(), view]() -> std::optional<QPainterPath> {
            const auto self = weak.lock();
            if (!self || !view || view->parentWidget() != self->host_.get()) return std::nullopt;
            const std::optional<QPainterPath> body = self->skin_->drawnBody();
            if (!body) return std::nullopt;
            // Moves the body from the skin's coordinates to the card's: with the skin at (0, 0)
            // and the card at (16, 40), the body's point (16, 40) becomes the card's (0, 0).
            return body->translated(self->skin_->pos() - view->pos());
        });
        effect->setOpacity(1);
        card->setGraphicsEffect(effect);
    }
    return effect;
}

// Reads the choice and the overrides anew at each call, so a caller that wants changed settings
// has to call again and hand the result on.
Typography typographyFrom(const Preferences& defaults) {
    Typography typography;
    typography.choice = TextFontChoice::load(defaults);
    typography.overrides = TextFontOverrides::load(defaults);
    typography.isInstalled = isFamilyInstalled;
    typography.designFaces = designFacesAvailable;
    return typography;
}

// Wraps `f` for callbacks that may fire after the controller is gone: it is locked for the length
// of the call, and otherwise `f` is skipped and a default value returned. It works only once a
// shared_ptr owns the controller. Its return type is deduced, so it has to be defined above its
// uses.
template <class F>
auto PillController::weakly(F f) {
    return [weak = weak_from_this(), f = std::move(f)](auto&&... args) {
        if (auto self = weak.lock()) return f(*self, std::forward<decltype(args)>(args)...);
        using Result = decltype(f(std::declval<PillController&>(), std::forward<decltype(args)>(args)...));
        if constexpr (!std::is_void_v<Result>) return Result{};
    };
}

// Two steps, because build() registers callbacks through weakly(), and weak_from_this() is empty
// until the shared_ptr exists. Building inside the constructor would leave those callbacks dead.
std::shared_ptr<PillController> PillController::make(std::function<LevelReading()> level,
                                                     PillControllerServices services) {
    std::shared_ptr<PillController> controller(new PillController(std::move(level), std::move(services)));
    controller->build();
    return controller;
}

// Fills in the sources that the caller may replace later; a makePanel that was passed in is kept.
// No widget is made yet.
PillController::PillController(std::function<LevelReading()> level, PillControllerServices services)
    : levelSource_(std::move(level)), services_(std::move(services)) {
    screensSource = [this] { return pillScreens(services_.screens); };
    pointerSource = [this] { return pillPoint(services_.screens.pointer()); };
    if (!services_.makePanel) {
        services_.makePanel = [this] { return std::make_unique<PillPanel>(services_.screens, nullptr); };
    }
}

// The host belongs to host_, so it is taken out of whatever widget holds it before the members are
// destroyed.
PillController::~PillController() {
    stopLink();
    if (host_) host_->setParent(nullptr);
}

// The order matters: the settings give the scale, the scale gives the canvas, and the host must
// exist before the preview and the skin that become its children.
void PillController::build() {
    if (const auto glass = GlassBackdropCache::shared()) glass->start(services_.defaults);
    skinKind_ = loadPillSkinKind(services_.defaults);
    pillSize_ = loadPillSize(services_.defaults);
    readout_ = loadPillReadoutColour(services_.defaults);
    pillScale_ = resolvePillScale(pillSize_, systemScreenUnderPointer());

    const PillExtent canvas = pillCanvasSize(pillScale_);
    host_ = std::make_unique<PillHostView>();
    host_->resize(static_cast<int>(canvas.width), static_cast<int>(canvas.height));
    const Typography typography = typographyFrom(services_.defaults);
    previewView_ = new PillPreviewView(typography.font(Typography::Role::body, 1).font, host_.get());

    panel_ = services_.makePanel();
    panel_->setFrame({0, 0, canvas.width, canvas.height});
    // The panel starts click-through; trackPointer makes it take the mouse when the pointer is
    // over something that wants it.
    panel_->setIgnoresMouseEvents(true);
    panel_->setContent(host_.get());

    host_->controlAt = weakly([](PillController& self, PillPoint point) {
        return nearestControl(self.skin_->controlRects(), point);
    });
    // A press replaces the hover, so a control is not shown as both. pressedControl_ also keeps
    // the panel from turning click-through while the button is down.
    host_->onPress = weakly([](PillController& self, std::optional<PillControl> control) {
        self.pressedControl_ = control;
        self.skin_->setPressed(control);
        if (control) self.skin_->setHovered(std::nullopt);
    });
    host_->onActivate = weakly([](PillController& self, PillControl control) {
        if (self.onControl) self.onControl(control);
    });

    installSkin(makeSkin(skinKind_, pillScale_, readout_));
    const QRectF bubble = host_->toWidget(bubbleFrame());
    previewView_->setGeometry(bubble.toRect());
    // The skin went in last, so the preview is raised to lie above it.
    previewView_->raise();

    typographyObservation_ = TextFontChange::observe(weakly([](PillController& self) {
        const Typography fresh = typographyFrom(self.services_.defaults);
        self.skin_->apply(fresh);
        self.previewView_->setWordsFont(fresh.font(Typography::Role::body, 1).font);
        // The visible words are set once more, so that they are laid out after the font has
        // changed.
        self.previewView_->setText(self.previewView_->visibleText());
    }));
}

// In the pill's coordinates, which count up from the bottom. Each scale step lifts the bubble by
// 28: step 0 puts its bottom at 94, step 1 at 122. The width is 320 times the factor, while the
// height stays 100.
PillRect PillController::bubbleFrame() const {
    const int s = step(pillScale_);
    return {24, 94.0 + 28 * s, factor(pillScale_) * 320.0, 100};
}

// Glass is tried first, and needs its environment. Next, a supplied maker takes every remaining
// kind; without one, matrix, minimal and Hi-Fi have their own views and the rest get Classic.
std::unique_ptr<PillSkinView> PillController::makeSkin(PillSkinKind kind, PillScale scale, PillReadoutColour readout) {
    const PillExtent canvas = pillCanvasSize(scale);
    const PillRect frame{0, 0, canvas.width, canvas.height};
    // The skins' layer trees hang below the host: their time runs at its speed.
    PillSkinEnvironment environment{[this] { return now() * layerSpeed_; }, [this] { return reduceMotion(); },
                                    typographyFrom(services_.defaults), nullptr};
    auto classic = [&] { return std::make_unique<ClassicPillView>(scale, frame, environment); };
    if (kind == PillSkinKind::glass && services_.glass)
        return std::make_unique<GlassPillView>(scale, *services_.glass, frame, environment);
    const auto dark = [this] { return services_.appearance.current().dark; };
    if (!services_.makeSkin && kind == PillSkinKind::matrix)
        return std::make_unique<MatrixPillView>(scale, frame, environment, dark);
    if (!services_.makeSkin && kind == PillSkinKind::minimal)
        return std::make_unique<MinimalPillView>(scale, frame, environment, dark);
    // Loading the Hi-Fi art or running a supplied maker may throw. Classic then stands in, while
    // skinKind_ keeps the kind that was asked for.
    try {
        if (!services_.makeSkin) {
            if (kind == PillSkinKind::hifi)
                return std::make_unique<HiFiPillView>(PillAssets::load(applicationResources()), scale, readout, frame,
                                                      environment);
            return classic();
        }
        return services_.makeSkin(kind, scale, frame, readout);
    } catch (const std::exception& error) {
        appLog()->error("pill skin {} unavailable, using Classic: {}", rawValue(kind), error.what());
        return classic();
    }
}

// Deletes the old skin, if there is one, and hands the new one to the host as its Qt parent. A
// widget is hidden by setParent, hence show(); lower() puts it beneath the preview and a merged
// card.
void PillController::installSkin(std::unique_ptr<PillSkinView> skin) {
    delete std::exchange(skin_, skin.release());
    skin_->setParent(host_.get());
    skin_->setGeometry(host_->rect());
    skin_->apply(typographyFrom(services_.defaults));
    skin_->show();
    skin_->lower();
    // The host forgets a press that began on the skin just removed.
    host_->pressed.reset();
}

// Asks the screen service directly, not the replaceable pointerSource and screensSource that
// placePanel uses.
std::optional<PillScreen> PillController::systemScreenUnderPointer() const {
    return PillPlacement::screen(pillPoint(services_.screens.pointer()), pillScreens(services_.screens));
}

// Takes up changed settings. The size and colour are read from the preferences, but the kind
// changes only through pendingSkin, which is used once and then cleared.
void PillController::reloadSkin() {
    const PillSkinKind kind = pendingSkin.value_or(skinKind_);
    pendingSkin.reset();
    pillSize_ = loadPillSize(services_.defaults);
    const PillScale scale = resolvePillScale(pillSize_, systemScreenUnderPointer());
    const PillReadoutColour colour = loadPillReadoutColour(services_.defaults);
    // The readout colour counts for Hi-Fi alone, so a new colour does not rebuild another skin. A
    // later switch to Hi-Fi differs in kind, gets past this test and uses the colour just read.
    if (kind == skinKind_ && scale == pillScale_ && (kind != PillSkinKind::hifi || colour == readout_)) return;
    // A hidden pill may still be fading out of the skin that goes.
    if (isHidden() && !cardView_ && panel_->isVisible()) panel_->orderOut();
    readout_ = colour;
    skinKind_ = kind;
    // Set before bubbleFrame() is called below, which reads it.
    pillScale_ = scale;
    panel_->setContentSize(pillCanvasSize(scale));
    host_->resize(static_cast<int>(pillCanvasSize(scale).width), static_cast<int>(pillCanvasSize(scale).height));
    previewView_->setGeometry(host_->toWidget(bubbleFrame()).toRect());
    installSkin(makeSkin(kind, scale, colour));
}

// Without a screen the panel keeps its old frame.
void PillController::placePanel() {
    const auto screen = PillPlacement::screen(pointerSource(), screensSource());
    if (!screen) return;
    const PillExtent canvas = pillCanvasSize(pillScale_);
    const PillRect v = placementArea(*screen);
    // The body stands 20 above the canvas's bottom and 12 above the area's edge. With the area's
    // bottom at 40 the panel goes to 32 and the body to 52. cardAnchor repeats this sum and has to
    // match it.
    panel_->setFrame({std::floor(v.midX() - canvas.width / 2), std::floor(v.minY() + 12 - 20), canvas.width,
                      canvas.height});
}

PillRect PillController::placementArea(const PillScreen& screen) const {
    return PillPlacement::clearOfDocks(screen.visibleFrame, panel_->docks());
}

void PillController::orderFrontAndAppear() {
    panel_->orderFront();
    skin_->appear(reduceMotion());
}

// Raising generation_ makes delayed work queued under the former state do nothing. A pill or card
// already on screen stays where it is; otherwise the skin is refreshed and placed before it
// appears. hide() sets state_ itself, as this path would bring the panel to the front.
void PillController::setState(const State& state) {
    ++generation_;
    cardHeld_ = false;
    // Taken before state_ changes, since isHidden() reads it.
    const bool wasVisible = !isHidden() || cardView_;
    state_ = state;
    if (!isRecording() && !isHandsFree()) previewView_->setText("");
    if (!isHandsFree()) clearHoverAndPress();
    if (wasVisible) return;
    reloadSkin();
    placePanel();
    orderFrontAndAppear();
}

void PillController::showRecording() {
    setState(State::recording());
    // Each recording restarts the clock, where showHandsFree keeps one that is running, so going
    // hands-free does not lose the time so far. It is set before resetBars, which shows the
    // elapsed time from it.
    recordingStart_ = now();
    skin_->setRecording(false);
    resetBars();
}

void PillController::showHandsFree() {
    setState(State::handsFree());
    if (!recordingStart_) recordingStart_ = now();
    skin_->setRecording(true);
    resetBars();
}

void PillController::showHandsFreeNotice(const std::string& text, double seconds) {
    if (!isHandsFree()) return;
    const PillMessage notice{text, std::nullopt, false};
    setState(State::message(notice));
    // recordingStart_ is left alone, so the clock runs on beneath the notice. setState comes
    // first, so that present captures the new generation and the return to hands-free still counts
    // as current.
    present(notice, true, seconds, false, [](PillController& self) {
        self.setState(State::handsFree());
        if (!self.recordingStart_) self.recordingStart_ = self.now();
        self.skin_->setRecording(true);
        self.resetBars();
    });
}

void PillController::showProcessing() {
    setState(State::processing());
    recordingStart_.reset();
    skin_->showProcessing();
    processingStart_ = now();
    startLink();
}

void PillController::showTimedMessage(const PillMessage& message, double hold) {
    setState(State::message(message));
    recordingStart_.reset();
    present(message, false, hold, false, [](PillController& self) { self.hide(); });
}

// For a distance of 45, 1.65 s gives floor(1.05 × 30) = 31, so -31; past 2.1 s it rests at -45.
// With reduced motion it jumps from 0 to the full distance at 0.6 s.
int PillController::marqueeOffset(int distance, bool reduceMotion, double elapsed) {
    if (reduceMotion) return elapsed < 0.6 ? 0 : -distance;
    return -std::min(distance, static_cast<int>(std::floor(std::max(elapsed - 0.6, 0.0) * 30)));
}

// The first frame counts as 1/60 s. Later steps are held between 0.001 and 0.1 s, so a repeated or
// backward timestamp still gives a positive step, and a 2 s stall counts as 0.1 s.
double PillController::frameDelta(std::optional<double> last, double t) {
    if (!last) return 1.0 / 60;
    return std::min(std::max(t - *last, 0.001), 0.1);
}

double PillController::messageHold(double hold, int distance, bool reduceMotion) {
    if (distance <= 0) return hold;
    return std::max(hold, reduceMotion ? 1.5 : distance / 30.0 + 0.6 + 0.6 + 0.3);
}

void PillController::replaceCardView() {
    if (!cardView_) return;
    if (const auto frame = skin_->cardFrame()) {
        const QRectF at = host_->toWidget(*frame);
        // The skin's frame counts up from the bottom and widgets count down from the top. In a
        // host 300 high, a card 120 high with its frame at y = 80 goes to 300 - 80 - 120 = 100.
        // The card's own height is used, so its bottom edge is what lines up.
        cardView_->move(static_cast<int>(at.x()), static_cast<int>(host_->height() - frame->y - cardView_->height()));
    }
}

// Callers set the state first; this shows the message and, unless it is sticky, queues `then`.
void PillController::present(const PillMessage& message, bool overRecording, double hold, bool sticky,
                             std::function<void(PillController&)> then) {
    skin_->setMessage(message, overRecording);
    replaceCardView();
    messageStart_ = now();
    const int distance = skin_->messageScrollDistance();
    // Frames are needed to scroll the text, advance a running clock or track the pointer over a
    // card; with none of these the link rests.
    if (distance > 0 || recordingStart_ || cardView_) startLink();
    else stopLink();
    if (sticky) return;
    const double wait = messageHold(hold, distance, reduceMotion());
    // Any later setState, or a hide that takes effect, raises generation_, so a message that has
    // been replaced cannot run its follow-up.
    const int captured = generation_;
    services_.timing.after(wait, weakly([captured, then = std::move(then)](PillController& self) {
        if (self.generation_ == captured && then) then(self);
    }));
}

// Queues no end, so the message stays until another call replaces it.
void PillController::showMessage(const PillMessage& message) {
    setState(State::message(message));
    // After setState, which clears it. mergeCard passes it on to the skin.
    cardHeld_ = true;
    recordingStart_.reset();
    // With a card merged, the pill shows the card's readout in place of the message, and
    // onBodyChanged is not called.
    if (cardView_ && cardReadout_) {
        skin_->showCardReadout(*cardReadout_);
        replaceCardView();
        startLink();
        return;
    }
    skin_->setMessage(message, false);
    replaceCardView();
    messageStart_ = now();
    if (skin_->messageScrollDistance() > 0 || cardView_) startLink();
    else stopLink();
    if (onBodyChanged) onBodyChanged();
}

void PillController::hide() {
    previewView_->setText("");
    // The card keeps the panel up, so only the pill's state becomes hidden. The frames go on,
    // because the pointer must still be tracked over the card.
    if (cardView_ && cardReadout_) {
        ++generation_;
        cardHeld_ = false;
        state_ = State::hidden();
        recordingStart_.reset();
        skin_->showCardReadout(*cardReadout_);
        replaceCardView();
        startLink();
        trackPointer(pointerSource());
        return;
    }
    // A second hide leaves the first one's disappearance and its generation alone.
    if (isHidden()) return;
    ++generation_;
    cardHeld_ = false;
    state_ = State::hidden();
    recordingStart_.reset();
    stopLink();
    clearHoverAndPress();
    // Taken after the increment. If the pill is shown again during the fade, the numbers differ
    // and the panel is not ordered out from under it.
    const int captured = generation_;
    skin_->disappear(reduceMotion(), weakly([captured](PillController& self) {
        if (self.generation_ == captured) self.panel_->orderOut();
    }));
}

// Clears the model and the last timestamp, so the next frame takes the default 1/60 s step, and
// pushes the heights for silence at once instead of leaving the old ones up until that frame.
void PillController::resetBars() {
    bars_.reset();
    lastTimestamp_.reset();
    PillBars levels;
    const auto& heights = bars_.update(LevelReading::silence(), 0);
    std::copy(heights.begin(), heights.end(), levels.begin());
    skin_->setBars(levels);
    if (onLevel) onLevel(0);
    if (recordingStart_) skin_->setElapsed(std::max(now() - *recordingStart_, 0.0));
    startLink();
}

// Calling this while frames run does nothing, so callers need not check.
void PillController::startLink() {
    if (services_.timing.framesRunning()) return;
    services_.timing.startFrames(weakly([](PillController& self, double t) { self.tick(t); }));
}

void PillController::stopLink() { services_.timing.stopFrames(); }

// `t` has to be on the same clock as now(), since the start times subtracted from it come from
// there. Each state returns from its own branch; what is left at the end is a message.
void PillController::tick(double t) {
    if (isRecording() || isHandsFree()) {
        const double dt = frameDelta(lastTimestamp_, t);
        lastTimestamp_ = t;
        const auto& heights = bars_.update(levelSource_(), dt);
        PillBars levels;
        std::copy(heights.begin(), heights.end(), levels.begin());
        skin_->setBars(levels);
        if (onLevel) onLevel(*std::max_element(levels.begin(), levels.end()));
        if (recordingStart_) skin_->setElapsed(std::max(t - *recordingStart_, 0.0));
        // Tracking runs here for the hands-free controls or a merged card; a plain recording
        // without a card stays click-through.
        if (isHandsFree() || cardView_) trackPointer(pointerSource());
        return;
    }
    if (std::holds_alternative<State::Processing>(state_.value)) {
        skin_->setProcessing(t - processingStart_);
        if (cardView_) trackPointer(pointerSource());
        return;
    }
    if (isHidden()) {
        // Hidden with no card leaves nothing to update, so the link ends itself.
        if (!cardView_) stopLink();
        else trackPointer(pointerSource());
        return;
    }
    const int d = skin_->messageScrollDistance();
    const bool reduce = reduceMotion();
    const double e = t - messageStart_;
    if (d > 0) skin_->setMarquee(marqueeOffset(d, reduce, e));
    if (recordingStart_) skin_->setElapsed(std::max(t - *recordingStart_, 0.0));
    if (cardView_) trackPointer(pointerSource());
    // Frames stop once the text has scrolled and rested: 90 units take 3 + 1.2 = 4.2 s, just
    // before the 4.5 s hold ends. A running clock or a card keeps them going.
    if (!recordingStart_ && !cardView_ && (d == 0 || (reduce ? e > 1.2 : e > d / 30.0 + 0.6 + 0.6))) stopLink();
}

std::vector<PillRect> PillController::inputRegion() const {
    std::vector<PillRect> region;
    for (const auto& [control, rect] : skin_->controlRects()) {
        // Small controls get at least 24 by 24 around the same centre: one 16 wide and 30 high
        // becomes 24 by 30 and starts 4 further left.
        const double w = std::max(rect.width, 24.0), h = std::max(rect.height, 24.0);
        region.push_back({rect.midX() - w / 2, rect.midY() - h / 2, w, h});
    }
    if (cardView_) {
        if (const auto hit = skin_->cardHitRect()) region.push_back(*hit);
    }
    return region;
}

// Decides whether the panel takes the mouse or lets it through, and which control is lit. The
// point is made relative to the panel, as the skin's rectangles are.
void PillController::trackPointer(PillPoint screenPoint) {
    const PillRect frame = panel_->frame();
    const PillPoint point{screenPoint.x - frame.x, screenPoint.y - frame.y};
    std::optional<PillControl> hovered;
    bool ignore;
    const auto hitRect = skin_->cardHitRect();
    if (hitRect && cardView_) {
        if (isHandsFree()) hovered = nearestControl(skin_->controlRects(), point);
        ignore = true;
        // While the panel takes the mouse and the primary button is down, it goes on taking it, so
        // a drag that leaves the card is not cut off. A panel already click-through stays so until
        // the pointer is over the card.
        if (!panel_->ignoresMouseEvents()) ignore = !services_.screens.primaryButtonDown();
        ignore = hitRect->contains(point) ? false : ignore && !pressedControl_;
    } else {
        if (!isHandsFree()) {
            // Clearing with a merged card would track again: without a card
            // hit rect there is nothing to track, so end click-through here.
            pressedControl_.reset();
            skin_->setPressed(std::nullopt);
            skin_->setHovered(std::nullopt);
            panel_->setIgnoresMouseEvents(true);
            return;
        }
        hovered = nearestControl(skin_->controlRects(), point);
        ignore = !hovered && !pressedControl_;
    }
    panel_->setIgnoresMouseEvents(ignore, inputRegion());
    // No control is lit as hovered while one is pressed.
    skin_->setHovered(pressedControl_ ? std::nullopt : hovered);
}

// With a card, trackPointer decides about the mouse, as the pointer may be over it; otherwise the
// panel becomes click-through.
void PillController::clearHoverAndPress() {
    pressedControl_.reset();
    skin_->setPressed(std::nullopt);
    skin_->setHovered(std::nullopt);
    if (cardView_) trackPointer(pointerSource());
    else panel_->setIgnoresMouseEvents(true);
}

std::optional<DeliveryCardAnchor> PillController::cardAnchor() {
    // Nothing is on screen, so new settings can be taken up now and the anchor describes the skin
    // that will appear.
    if (isHidden() && !cardView_) reloadSkin();
    const auto screen = PillPlacement::screen(pointerSource(), screensSource());
    if (!screen) return std::nullopt;
    const bool visible = !isHidden() || cardView_;
    // A visible pill keeps its scale, whatever the settings say now; a hidden one gets the scale
    // for the screen under the pointer.
    const PillScale scale = visible ? pillScale_ : resolvePillScale(loadPillSize(services_.defaults), screen);
    const int k = factor(scale);
    const PillRect v = placementArea(*screen);
    const double width = pillCanvasSize(scale).width;
    const double bottom = std::floor(v.minY() + 12 - 20);
    double bodyHeight = baseBodyHeight(skinKind_) * k;
    // A message may make the body taller than its base, and a card placed above has to clear it.
    if (isMessage() && !cardView_) bodyHeight = std::max(bodyHeight, skin_->messageBlockSize().height);
    DeliveryCardAnchor anchor;
    // Rounded as placePanel rounds, so the card is centred on the real panel: width 360 and a
    // centre of 720.5 give 180 + 540 = 720.
    anchor.midX = width / 2 + std::floor(v.midX() - width / 2);
    anchor.top = bottom + 20 + bodyHeight;
    anchor.visible = v;
    anchor.style = cardStyle(skinKind_);
    anchor.scale = scale;
    // The room from the body's bottom to the area's top, less 46 per factor: with the area from 0
    // to 900 and factor 1, bottom is -8 and this is 900 + 8 - 20 - 46 = 842.
    anchor.maxFaceHeight = v.maxY() - bottom - 20 - 46.0 * k;
    anchor.readout = readout_;
    anchor.merger = weak_from_this();
    return anchor;
}

void PillController::fadeCard(QWidget* card, double to, double duration) {
    QGraphicsOpacityEffect* effect = opacityOf(card);
    // Stops a running fade of this same effect, so that two animations do not write one opacity. A
    // fade on another card runs on.
    if (cardFade_ && cardFade_->targetObject() == effect) cardFade_->stop();
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    cardFade_ = animation;
    animation->setDuration(static_cast<int>(duration * 1000));
    // Starts from the opacity reached so far, so reversing a fade midway does not jump.
    animation->setStartValue(effect->opacity());
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The settled card reaches the screen at once, at full opacity.
    QObject::connect(animation, &QAbstractAnimation::finished, animation, weakly([](PillController& self) {
        self.panel_->drawNow();
    }));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns false, leaving the card untouched, when the skin cannot host cards. On success the card
// becomes the host's child until releaseCard or another card takes it out.
bool PillController::mergeCard(QWidget* card, const CardReadout& readout, PillExtent size) {
    if (isHidden() && !cardView_) reloadSkin();
    if (!skin_->hostsCards()) return false;
    // Makes the hiding and shrinking still queued by an earlier releaseCard do nothing.
    ++growEpoch_;
    const bool wasVisible = !isHidden() || cardView_;
    cardReadout_ = readout;
    if (card != cardView_) {
        if (cardView_ && cardView_->parent() == host_.get()) cardView_->setParent(nullptr);
        cardView_ = card;
        card->setParent(host_.get());
        host_->cardView = card;
    }
    const bool reduce = reduceMotion();
    if (wasVisible) {
        growPanel(size);
    } else {
        // A disappearance still running would otherwise order the panel out. The panel is placed
        // before it grows, because growPanel widens it about its present centre.
        ++generation_;
        placePanel();
        growPanel(size);
        orderFrontAndAppear();
    }
    // Comes before replaceCardView, which asks the skin where the card goes.
    skin_->attachCard(readout, isHidden() ? true : cardHeld_, size.width, size.height);
    card->resize(static_cast<int>(size.width), static_cast<int>(size.height));
    replaceCardView();
    card->show();
    // A card merged again as it goes (laid out anew for a change of skin or
    // size) is still fading out: it fades back in from where it stands, as
    // that fade would leave it drawn at no opacity, taking no click.
    QGraphicsOpacityEffect* effect = opacityOf(card);
    const bool fadingOut =
        cardFade_ && cardFade_->targetObject() == effect && cardFade_->endValue().toDouble() < 1;
    if (fadingOut && wasVisible) {
        fadeCard(card, 1, reduce ? 0.15 : 0.12);
    } else if (!(wasVisible && effect->opacity() >= 1)) {
        // A new card fades in from nothing, in 0.12 s over a visible pill and 0.26 s when the
        // panel appears along with it.
        effect->setOpacity(0);
        fadeCard(card, 1, reduce ? 0.15 : wasVisible ? 0.12 : 0.26);
    }
    startLink();
    trackPointer(pointerSource());
    return true;
}

// Widens the panel about its centre and raises its top to fit the card, within the placement area.
// At factor 1 a card 300 by 200 asks for a width of 332 and a height of 326, and takes no less
// than 266 in height.
void PillController::growPanel(PillExtent card) {
    const int k = factor(pillScale_);
    const PillExtent base = pillCanvasSize(pillScale_);
    const PillRect panel = panel_->frame();
    double width = std::max(card.width + 32.0 * k, base.width);
    const double wanted = std::max(card.height + 20 + 106.0 * k, base.height);
    const double minimum = card.height + 20 + 46.0 * k;
    const auto screen = [&]() -> std::optional<PillScreen> {
        // The panel's bottom edge may lie below the screen, so the screen is looked up from the
        // body's bottom, 20 higher.
        const PillPoint probe{panel.midX(), panel.minY() + 20};
        for (const PillScreen& s : screensSource()) {
            if (s.frame.contains(probe)) return s;
        }
        return std::nullopt;
    }();
    if (!screen) {
        panel_->setFrame({std::floor(panel.midX() - width / 2), panel.minY(), width, wanted});
        fitHostToPanel();
        return;
    }
    const PillRect v = placementArea(*screen);
    width = std::min(width, v.width);
    const double x = std::min(std::max(std::floor(panel.midX() - width / 2), v.minX()), std::max(v.minX(), v.maxX() - width));
    const double height = std::max(minimum, std::min(v.maxY() - panel.minY(), wanted));
    double y = panel.minY();
    // When even the minimum height passes the top, the panel moves down, at most to 20 below the
    // area. With an area from 0 to 250, a bottom of -8 and a height of 266, the top would be 258,
    // so y becomes -16.
    if (y + height > v.maxY()) y = std::max(v.minY() - 20, v.maxY() - height);
    panel_->setFrame({x, y, width, height});
    fitHostToPanel();
}

void PillController::shrinkPanel() {
    panel_->setFrame(baseFrame(panel_->frame(), pillScale_));
    fitHostToPanel();
}

// The card is placed again last, because its position is counted from the host's new height.
void PillController::fitHostToPanel() {
    // A hidden panel tells its content of a new size only when it shows:
    // the host and the skin take it now, so that the skin draws its body
    // where the merged card is placed.
    const PillRect frame = panel_->frame();
    host_->resize(static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
    skin_->setGeometry(host_->rect());
    replaceCardView();
}

void PillController::releaseCard() {
    if (!cardView_) return;
    const int epoch = ++growEpoch_;
    // Kept apart from cardView_, which is cleared at once so that the rest of the controller sees
    // no card while this one fades.
    QPointer<QWidget> view = cardView_;
    cardView_ = nullptr;
    cardReadout_.reset();
    host_->cardView = nullptr;
    const bool reduce = reduceMotion();
    const double fade = reduce ? 0.12 : 0.08;
    fadeCard(view, 0, fade);
    services_.timing.after(fade, weakly([epoch, view](PillController& self) {
        // The card is let go only if no merge or release came since and it is still the host's
        // child; a new owner may have taken it meanwhile.
        if (self.growEpoch_ == epoch && view && view->parent() == self.host_.get()) {
            view->hide();
            view->setParent(nullptr);
        }
    }));
    skin_->detachCard();
    clearHoverAndPress();
    if (!isHidden()) {
        // The panel keeps its larger frame for cardSettle seconds, giving the body room to spring
        // back before the frame shrinks around it.
        services_.timing.after(cardSettle, weakly([epoch](PillController& self) {
            if (self.growEpoch_ == epoch && !self.cardView_) self.shrinkPanel();
        }));
        return;
    }
    // The pill was hidden already and the card alone held the panel up, so the panel now goes too.
    // It shrinks after it is ordered out, where the change of size is not seen.
    ++generation_;
    stopLink();
    const int captured = generation_;
    skin_->disappear(reduce, weakly([captured](PillController& self) {
        if (self.generation_ != captured) return;
        self.panel_->orderOut();
        self.shrinkPanel();
    }));
}

void PillController::updateCardReadout(const CardReadout& readout) {
    if (!cardView_) return;
    // Kept as well as shown, because hide and showMessage bring the readout back from here.
    cardReadout_ = readout;
    skin_->updateCardReadout(readout);
}

}  // namespace quillbox
