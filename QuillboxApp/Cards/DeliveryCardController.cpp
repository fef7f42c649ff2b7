/*
 * Puts a card on the screen either in a floating panel or inside a pill that accepts it, and keeps
 * its countdown running. A state passed to show() first tries the merged route when the anchor's
 * style allows it, and otherwise goes to the panel, where a fade and a rise bring it in. Timer
 * callbacks are not cancelled: a fade-out compares its number with generation_ and a tick chain
 * compares its own with ticker_, so raising the number makes older callbacks do nothing. Callbacks
 * reach the controller through weak pointers, which is why it must be owned by a shared_ptr.
 */
#include "QuillboxApp/Cards/DeliveryCardController.hpp"

#include <algorithm>

#include <QEasingCurve>
#include <QTimer>

#include "QuillboxApp/Cards/CardPlacement.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

constexpr double kFadeIn = 0.18;
constexpr double kFadeOut = 0.14;
constexpr double kReducedFade = 0.12;
// The rise outlasts the 0.18 s fade-in, so frame() has to wait for both before it stops the
// frames.
constexpr double kRise = 0.2;
constexpr double kRiseDistance = 10;

bool hostsCards(CardStyle style) { return style == CardStyle::matrix || style == CardStyle::minimal; }

QEasingCurve bezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

}  // namespace

// Construction takes two steps because build() calls weak_from_this(), which gives an empty
// pointer until a shared_ptr owns the object.
std::shared_ptr<DeliveryCardController> DeliveryCardController::make(CardControllerServices services) {
    auto controller = std::shared_ptr<DeliveryCardController>(new DeliveryCardController(std::move(services)));
    controller->build();
    return controller;
}

DeliveryCardController::DeliveryCardController(CardControllerServices services) : services_(std::move(services)) {}

DeliveryCardController::~DeliveryCardController() {
    // Frames stop first, then the pill gives the merged view back, and only then are the views
    // deleted. A view that a parent has already deleted reads as null here, and deleting null does
    // nothing.
    services_.timing.stopFrames();
    if (merged_)
        if (auto merger = merger_.lock()) merger->releaseCard();
    delete mergedView_.data();
    delete view_.data();
}

void DeliveryCardController::build() {
    CardEnvironment environment = services_.environment;
    // These fallbacks capture the service objects by reference, not the controller, so the timing
    // and the appearance must outlive both views.
    if (!environment.mediaTime) environment.mediaTime = [&timing = services_.timing] { return timing.now(); };
    if (!environment.reduceMotion)
        environment.reduceMotion = [&appearance = services_.appearance] { return appearance.current().reduceMotion; };
    if (!environment.dark) environment.dark = [&appearance = services_.appearance] { return appearance.current().dark; };
    if (!environment.reduceTransparency)
        environment.reduceTransparency = [&appearance = services_.appearance] {
            return appearance.current().reduceTransparency;
        };
    view_ = new DeliveryCardView(environment);
    view_->resize(300, 200);
    mergedView_ = new DeliveryCardView(environment);
    opacityEffect_ = new QGraphicsOpacityEffect(view_);
    opacityEffect_->setOpacity(1);
    view_->setGraphicsEffect(opacityEffect_);
    panel_ = services_.makePanel();
    panel_->setContent(view_);

    std::weak_ptr<DeliveryCardController> weak = weak_from_this();
    fontObservation_ = TextFontChange::observe([weak] {
        auto self = weak.lock();
        // The card is unchanged, so this lays it out again in the new font without a new fade.
        if (self && self->current_) self->show(self->current_);
    });
    appearanceObservation_ = services_.appearance.observe(MainQueue::shared(), [weak](const AppearanceSettings&) {
        auto self = weak.lock();
        if (!self) return;
        self->view_->appearanceChanged();
        self->mergedView_->appearanceChanged();
    });
    // After the change's other listeners (the pill takes its new skin
    // when it next loads one).
    const auto relayoutSoon = [weak](const std::string&) {
        auto self = weak.lock();
        if (!self || !self->shown_) return;
        // The view is the timer's context object, so Qt drops the call if the view goes first. The
        // controller is looked up a second time because it may have gone in between.
        QTimer::singleShot(0, self->view_.data(), [weak] {
            if (auto later = weak.lock()) later->relayout();
        });
    };
    skinObservation_ = services_.defaults.observe(std::string(prefs::keys::pillSkin), relayoutSoon);
    sizeObservation_ = services_.defaults.observe(std::string(prefs::keys::pillSize), relayoutSoon);
    readoutObservation_ = services_.defaults.observe(std::string(prefs::keys::pillReadoutColour), [weak](const std::string&) {
        if (auto self = weak.lock()) self->readoutSettingChanged();
    });
}

// Both views get the same callback, so an action is reported alike whichever of them is showing
// the card.
void DeliveryCardController::setOnAction(std::function<void(CardAction)> callback) {
    onAction_ = callback;
    view_->onAction = callback;
    mergedView_->onAction = std::move(callback);
}

void DeliveryCardController::setOnDismiss(std::function<void()> callback) {
    onDismiss_ = callback;
    view_->onDismiss = callback;
    mergedView_->onDismiss = std::move(callback);
}

void DeliveryCardController::show(const std::optional<CardViewState>& state) {
    if (!state) {
        hide();
        return;
    }
    std::optional<DeliveryCardAnchor> first = anchor();
    CardStyle style = first ? first->style : CardStyle::classic;
    PillScale scale = first ? first->scale : PillScale::standard;
    if (first && hostsCards(style)) {
        // A false answer from showMerged() leaves merged_, shown_ and current_ untouched, so the
        // panel route below still sees what was on the screen before.
        if (auto merger = first->merger.lock(); merger && showMerged(*state, *first, style, merger)) return;
        // The merged look falls back to the classic panel card.
        std::optional<DeliveryCardAnchor> fresh = anchor();
        // The anchor is asked again after the failed merge. A style that still hosts cards becomes
        // classic, since the panel would otherwise be given a style meant for the pill.
        style = fresh ? (hostsCards(fresh->style) ? CardStyle::classic : fresh->style) : CardStyle::classic;
        if (fresh) scale = fresh->scale;
        first = fresh;
    }
    showInPanel(*state, first, style, scale);
}

bool DeliveryCardController::showMerged(const CardViewState& state, const DeliveryCardAnchor& anchor, CardStyle style,
                                        const std::shared_ptr<CardMerging>& merger) {
    mergedView_->configure(style, anchor.scale, true, PillReadoutColour::amber);
    mergedView_->setMaxFaceHeight(anchor.maxFaceHeight);
    // This also fills countdown_, so if merging fails the panel card picks up the same start time.
    std::optional<double> start = countdownStart(state.card);
    mergedView_->apply(state, typographyFrom(services_.defaults), start);
    std::optional<CardReadout> readout = mergedView_->readout();
    if (!readout) return false;
    // The view must be configured and applied before this call, because the readout and the face
    // size come from that layout.
    if (!merger->mergeCard(mergedView_, *readout, mergedView_->faceSize())) return false;
    // Worked out before current_ and merged_ are overwritten. Only the card is compared, so a
    // change of the copied flag alone restarts nothing.
    const bool animate = !(current_ && current_->card == state.card && shown_ && merged_);
    current_ = state;
    // Coming from the panel, a fade may still be running. The new generation disarms its delayed
    // ending, and the panel leaves at once.
    if (!merged_) {
        ++generation_;
        services_.timing.stopFrames();
        fade_.reset();
        panel_->orderOut();
    }
    merger_ = merger;
    merged_ = true;
    shown_ = true;
    if (animate) {
        ++generation_;
        startTicker(state.card);
    }
    return true;
}

void DeliveryCardController::showInPanel(const CardViewState& state, const std::optional<DeliveryCardAnchor>& anchor,
                                         CardStyle style, PillScale scale) {
    // Clearing shown_ makes the code below treat this as a first showing, so the panel is ordered
    // front and fades in even for the same card.
    if (merged_) {
        if (auto merger = merger_.lock()) merger->releaseCard();
        merger_.reset();
        merged_ = false;
        shown_ = false;
    }
    const bool animate = !(current_ && current_->card == state.card && shown_);
    current_ = state;
    // A readout colour picked while the card is up wins over the anchor's until hide() clears it.
    const PillReadoutColour readout =
        readoutOverride_.value_or(anchor ? anchor->readout : PillReadoutColour::amber);
    view_->configure(style, scale, false, readout);
    view_->setMaxFaceHeight(std::nullopt);
    const Typography typography = typographyFrom(services_.defaults);
    const QSize size = view_->apply(state, typography, countdownStart(state.card));
    // With an anchor the panel is placed and sized from the face. Without one only its size
    // changes.
    if (anchor) {
        panel_->setFrame(cardPanelFrame(view_->faceSize(), *anchor));
    } else {
        panel_->setContentSize({static_cast<double>(size.width()), static_cast<double>(size.height())});
    }
    // Read back after the resize, so that the mouse area covers the panel at its new size.
    const PillRect frame = panel_->frame();
    panel_->setIgnoresMouseEvents(false, {PillRect{0, 0, frame.width, frame.height}});
    if (!animate) return;
    // A fade-out still running will not order the panel out.
    ++generation_;
    if (!shown_) {
        panel_->orderFront();
        shown_ = true;
    }
    animateIn();
    startTicker(state.card);
}

// Returns one start time for as long as an equal card stays up. A 5 s card first shown at 100 and
// shown again at 102 still starts at 100, so 3 s are left. hide() forgets the start, so the same
// card shown later counts down afresh.
std::optional<double> DeliveryCardController::countdownStart(const DeliveryCard& card) {
    if (!card.countdown) {
        countdown_.reset();
        return std::nullopt;
    }
    if (countdown_ && countdown_->card == card) return countdown_->start;
    countdown_ = Countdown{card, services_.timing.now()};
    return countdown_->start;
}

void DeliveryCardController::startTicker(const DeliveryCard& card) {
    // Ends any earlier chain first; two live chains would tick the view twice as often.
    stopTicker();
    if (!card.countdown) return;
    tickerRunning_ = true;
    scheduleTick(ticker_);
}

void DeliveryCardController::stopTicker() {
    // The pending callback still fires, but finds a different number and neither ticks nor
    // schedules again.
    ++ticker_;
    tickerRunning_ = false;
}

// Each callback schedules the next, so the chain runs until the number changes or the controller
// is gone. merged_ is read on every tick, which lets one chain serve whichever view is in use.
void DeliveryCardController::scheduleTick(std::uint64_t ticker) {
    std::weak_ptr<DeliveryCardController> weak = weak_from_this();
    services_.timing.after(kTick, [weak, ticker] {
        auto self = weak.lock();
        if (!self || self->ticker_ != ticker) return;
        if (self->merged_) {
            self->mergedView_->tick();
            auto merger = self->merger_.lock();
            if (auto readout = self->mergedView_->readout(); readout && merger) merger->updateCardReadout(*readout);
        } else {
            self->view_->tick();
        }
        self->scheduleTick(ticker);
    });
}

void DeliveryCardController::hide() {
    if (!shown_) return;
    // Kept for the delayed end of the fade-out: a show() during the fade raises generation_ again,
    // and the panel then stays.
    const std::uint64_t generation = ++generation_;
    shown_ = false;
    current_.reset();
    countdown_.reset();
    readoutOverride_.reset();
    stopTicker();
    // A merged card is handed back at once; only the panel card fades out.
    if (merged_) {
        merged_ = false;
        if (auto merger = merger_.lock()) merger->releaseCard();
        merger_.reset();
        return;
    }
    animateOut(generation);
}

void DeliveryCardController::followAnchor() {
    if (!shown_ || merged_ || !current_) return;
    const std::optional<DeliveryCardAnchor> now = anchor();
    // A card in the panel while the pill's style hosts cards is left where it is.
    if (!now || hostsCards(now->style)) return;
    panel_->setFrame(cardPanelFrame(view_->faceSize(), *now));
}

void DeliveryCardController::relayout() {
    if (!shown_ || !current_) return;
    // Copies, because the members are cleared before show() runs.
    const CardViewState state = *current_;
    const std::optional<Countdown> countdown = countdown_;
    // Gone at once, without a fade, from the pill or the panel.
    ++generation_;
    stopTicker();
    services_.timing.stopFrames();
    fade_.reset();
    if (merged_) {
        merged_ = false;
        if (auto merger = merger_.lock()) merger->releaseCard();
        merger_.reset();
    }
    panel_->orderOut();
    shown_ = false;
    current_.reset();
    // Put back so that countdownStart() finds the equal card and returns the old start. With
    // current_ empty and shown_ false, show() still animates it as a new card.
    countdown_ = countdown;
    show(state);
}

void DeliveryCardController::animateIn() {
    const bool reduced = reduceMotion();
    fade_ = Fade{services_.timing.now(), reduced ? kReducedFade : kFadeIn, 0, 1, !reduced};
    // Draws the starting state now, opacity 0 and 10 points low, without waiting for the first
    // frame.
    frame(services_.timing.now());
    std::weak_ptr<DeliveryCardController> weak = weak_from_this();
    services_.timing.startFrames([weak](double t) {
        if (auto self = weak.lock()) self->frame(t);
    });
}

void DeliveryCardController::animateOut(std::uint64_t generation) {
    const double duration = reduceMotion() ? kReducedFade : kFadeOut;
    // Starts from the present opacity, so a card hidden at 0.4 fades from 0.4 and does not jump to
    // full first.
    fade_ = Fade{services_.timing.now(), duration, opacity_, 0, false};
    rise_ = 0;
    std::weak_ptr<DeliveryCardController> weak = weak_from_this();
    services_.timing.startFrames([weak](double t) {
        if (auto self = weak.lock()) self->frame(t);
    });
    // This timer ends a fade-out, as frame() ends only fade-ins. If the generation has moved on, a
    // newer showing owns the panel and the frames.
    services_.timing.after(duration, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->services_.timing.stopFrames();
        self->fade_.reset();
        self->panel_->orderOut();
    });
}

// Sets opacity and offset for time t. At 0.1 s into a 0.18 s fade-in, p is about 0.56 and the
// ease-out gives an opacity of about 0.8, while the rise is at half its time.
void DeliveryCardController::frame(double t) {
    if (!fade_) return;
    const Fade& fade = *fade_;
    // A frame time earlier than the start counts as no time passed.
    const double elapsed = std::max(0.0, t - fade.start);
    const double p = fade.duration > 0 ? std::min(1.0, elapsed / fade.duration) : 1.0;
    const bool fadingIn = fade.to > fade.from;
    static const QEasingCurve easeOut(QEasingCurve::OutQuad);
    static const QEasingCurve easeIn = bezier({0.55, 0.055}, {0.675, 0.19});
    // The control value 1.15 carries the curve slightly past 1 before it settles, so rise_ dips
    // just below zero near the end.
    static const QEasingCurve riseCurve = bezier({0.2, 0.9}, {0.3, 1.15});
    const double eased = fadingIn ? easeOut.valueForProgress(p) : easeIn.valueForProgress(p);
    opacity_ = fade.from + (fade.to - fade.from) * eased;
    bool riseDone = true;
    if (fade.rises) {
        const double q = std::min(1.0, elapsed / kRise);
        rise_ = kRiseDistance * (1 - riseCurve.valueForProgress(q));
        riseDone = q >= 1;
    } else {
        rise_ = 0;
    }
    opacityEffect_->setOpacity(opacity_);
    view_->move(0, static_cast<int>(std::lround(rise_)));
    // At 0.18 s the fade is complete but the rise is only at 0.9 of its time, so frames go on
    // until 0.2 s.
    if (p >= 1 && riseDone && fadingIn) {
        fade_.reset();
        services_.timing.stopFrames();
        panel_->drawNow();
    }
}

double DeliveryCardController::opacity() const { return opacity_; }
double DeliveryCardController::riseOffset() const { return rise_; }

void DeliveryCardController::readoutSettingChanged() {
    if (!shown_ || merged_ || !current_ || view_->style() != CardStyle::hifi) return;
    const PillReadoutColour colour = loadPillReadoutColour(services_.defaults);
    // An unchanged colour needs no new layout. Otherwise the override is set before show(), which
    // reads it in showInPanel().
    if (colour == view_->hifiReadout()) return;
    readoutOverride_ = colour;
    show(current_);
}

std::optional<PillPoint> DeliveryCardController::screenPoint(CardAction action) const {
    if (!shown_) return std::nullopt;
    if (merged_) {
        auto centre = mergedView_->buttonCenter(action);
        return centre ? mergedScreenPoint(*centre) : std::nullopt;
    }
    auto centre = view_->buttonCenter(action);
    if (!centre) return std::nullopt;
    return panelScreenPoint(*centre);
}

std::optional<PillPoint> DeliveryCardController::dismissScreenPoint() const {
    if (merged_) return mergedView_ ? mergedScreenPoint(mergedView_->dismissButtonCenter()) : std::nullopt;
    return panelScreenPoint(view_->dismissButtonCenter());
}

std::optional<PillPoint> DeliveryCardController::mergedScreenPoint(QPointF centre) const {
    // A widget that is its own window has no parent, so the view is not in a pill and has no place
    // on the screen.
    if (mergedView_->window() == mergedView_) return std::nullopt;
    const QPointF global = mergedView_->mapToGlobal(centre);
    // Qt counts y downwards and the result counts upwards: with a flip origin of 900, a global y
    // of 850 becomes 50.
    return PillPoint{global.x(), services_.screens.flipOrigin() - global.y()};
}

// Measures down from the panel's top edge. For a frame at (100, 200) sized 300 by 120, the view
// point (40, 30) becomes (140, 290).
PillPoint DeliveryCardController::panelScreenPoint(QPointF centre) const {
    const PillRect frame = panel_->frame();
    // The view fills the panel; its rise offset is over once it has settled.
    return PillPoint{frame.x + centre.x(), frame.maxY() - centre.y()};
}

}  // namespace quillbox
