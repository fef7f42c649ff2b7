/*
 * Draws the pill as a tinted pane layer beneath a child Classic view and keeps the two in step.
 * The pane is no widget: classic_ calls back through paintUnder to have it painted and through
 * onBodyPlaced when its body takes a new place. refreshDecision() turns the environment's answers
 * and backdrop_ into decision_, which sets the pane's tint and visibility and the Classic's body
 * and ink. Pane animations live in context_, apart from the Classic's own, so both have to be
 * stepped.
 */
#include "QuillboxApp/Pill/GlassPillView.hpp"

#include <cmath>

#include <QPainter>

namespace quillbox {

namespace L = ClassicPillLayout;

namespace {

bool isGlass(const GlassPillPolicy::Decision& decision) {
    return std::holds_alternative<GlassPillPolicy::Glass>(decision);
}

bool isClear(const GlassPillPolicy::Decision& decision) {
    return decision == GlassPillPolicy::Decision{GlassPillPolicy::Glass{GlassPillPolicy::Variant::clear}};
}

// Held in a static because fadePane() stores the curve's address in the animation; a local curve
// would be gone before the fade ends.
const CubicBezierTiming& fadeInCurve() {
    static const CubicBezierTiming curve(0.215, 0.61, 0.355, 1.0);
    return curve;
}

const CubicBezierTiming& fadeOutCurve() {
    static const CubicBezierTiming curve(0.55, 0.055, 0.675, 0.19);
    return curve;
}

void fadePane(Layer& pane, double to, double duration, const CubicBezierTiming& curve) {
    LayerAnimation fade;
    fade.keyPath = "opacity";
    // Starting from the presented opacity lets a fade that interrupts another go on from what is
    // on screen. The end value is also stored on the layer, so it holds once the animation is
    // over.
    fade.from = pane.presentationValue("opacity").value_or(LayerValue{0.0});
    fade.to = to;
    fade.bezier = &curve;
    fade.duration = duration;
    pane.setValue("opacity", to);
    pane.addAnimation(std::move(fade), "opacity");
}

}  // namespace

GlassPillView::GlassPillView(PillScale scale, GlassPillEnvironment environment, const PillRect& frame,
                             PillSkinEnvironment skin, QWidget* parent)
    : PillSkinView(parent), environment_(std::move(environment)), context_(skin.mediaClock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
    pane_ = Layer::make(context_);
    pane_->setValue("opacity", 0.0);
    pane_->hidden = true;
    classic_ = new ClassicPillView(scale, {0, 0, frame.width, frame.height}, std::move(skin), this);
    classic_->setGeometry(rect());
    paneFrames_.emplace(*classic_, context_, nullptr);
    classic_->paintUnder = [this](QPainter& painter) { paintPane(painter); };
    classic_->onBodyPlaced = [this](bool animated, const PillRect& body) { bodyPlaced(animated, body); };
    // The Classic was built before onBodyPlaced was set, so its first body is passed on by hand;
    // otherwise the pane would have no frame until the next report.
    bodyPlaced(false, classic_->bodyRect());
    if (environment_.observeTransparency)
        appearanceWatch_ = environment_.observeTransparency([this] { refreshDecision(); });
    refreshDecision();
    if (environment_.prewarm) environment_.prewarm();
}

PillRect GlassPillView::bodyRect(PillScale scale, double canvasWidth, double backingScale) {
    const L::Metrics metrics{static_cast<double>(factor(scale))};
    const double width = L::bodyWidth(L::Hold{}, metrics, backingScale);
    // The left edge is rounded to a device pixel: a canvas of 300, a body of 101 and a backing
    // scale of 2 give 199 / 2 = 99.5, a whole pixel on that screen.
    const double x = std::round(backingScale * (canvasWidth - width) / 2) / backingScale;
    return {x, 20, width, L::bodyHeight(L::Hold{}, metrics)};
}

const QColor& GlassPillView::clearInk() {
    static const QColor ink(29, 29, 31);
    return ink;
}

const QColor& GlassPillView::clearErrorInk() {
    static const QColor ink(215, 0, 21);
    return ink;
}

void GlassPillView::refreshDecision() {
    const bool material = environment_.materialAvailable && environment_.materialAvailable();
    const bool reduce = environment_.reduceTransparency && environment_.reduceTransparency();
    decision_ = GlassPillPolicy::decide(material, reduce, backdrop_);
    classic_->setGlassBody(isGlass(decision_));
    if (isClear(decision_)) {
        pane_->setValue("backgroundColor", QColor::fromRgbF(1, 1, 1, 0.12f));
        classic_->setInk(clearInk(), clearErrorInk());
    } else {
        // The solid body shares the smoked glass's light ink but leaves the pane's tint alone, as
        // the pane is hidden below.
        if (isGlass(decision_)) pane_->setValue("backgroundColor", QColor(18, 18, 22, static_cast<int>(0.55 * 255 + 0.5)));
        classic_->setInk(QColor(255, 255, 235), QColor(255, 107, 94));
    }
    pane_->hidden = !isGlass(decision_);
    classic_->refresh();
}

void GlassPillView::bodyPlaced(bool animated, const PillRect& rect) {
    bodyRect_ = rect;
    const double f = factor(classic_->pillScale());
    LayerTransaction transaction(context_);
    // A body up to 28 f high gets fully round ends and a taller one keeps a radius of 14 f: with f
    // = 1, a height of 20 gives 10 and a height of 60 gives 14.
    pane_->setValue("cornerRadius", std::min(rect.height, 28 * f) / 2);
    const PillRect before = pane_->bounds();
    const PillPoint positionBefore = pane_->position();
    pane_->setFrame(rect);
    if (!animated) {
        pane_->removeAnimation("bounds");
        pane_->removeAnimation("position");
        return;
    }
    // setFrame() has already put the pane at its goal, so the old bounds and position are put back
    // before the springs towards the new ones are asked for.
    pane_->setValue("bounds", before);
    pane_->setValue("position", positionBefore);
    animateLayer(*pane_, "bounds", PillRect{0, 0, rect.width, rect.height}, LayerMotion::spring());
    animateLayer(*pane_, "position",
                 PillPoint{rect.minX() + pane_->anchorPoint.x * rect.width,
                           rect.minY() + pane_->anchorPoint.y * rect.height},
                 LayerMotion::spring());
    framesNeeded();
}

QTransform GlassPillView::glassTransform(double k, double drop) const {
    const PillRect b = pane_->bounds();
    const PillPoint a = pane_->anchorPoint;
    QTransform transform;
    // Makes up for an anchor that is off centre, so that the scaled pane stays centred: width 100,
    // k = 0.9 and anchor x = 0 give a shift of 5, half of the 10 lost in width.
    transform.translate(b.width * (1 - k) * (0.5 - a.x), b.height * (1 - k) * (0.5 - a.y) - drop);
    transform.scale(k, k);
    return transform;
}

void GlassPillView::appear(bool reduceMotion) {
    if (environment_.backdrop) backdrop_ = environment_.backdrop(*this);
    refreshDecision();
    classic_->appear(reduceMotion);
    const double f = factor(classic_->pillScale());
    {
        LayerTransaction transaction(context_);
        pane_->setValue("transform", reduceMotion ? QTransform() : glassTransform(0.9, 5 * f));
    }
    animateLayer(*pane_, "transform", QTransform(),
                 reduceMotion ? LayerMotion::none() : LayerMotion::easeOut(0.26));
    fadePane(*pane_, 1.0, reduceMotion ? 0.15 : 0.26, fadeInCurve());
    framesNeeded();
}

void GlassPillView::disappear(bool reduceMotion, std::function<void()> completion) {
    if (!reduceMotion)
        animateLayer(*pane_, "transform", glassTransform(0.9, 5 * factor(classic_->pillScale())),
                     LayerMotion::easeIn(0.16));
    fadePane(*pane_, 0.0, reduceMotion ? 0.12 : 0.16, fadeOutCurve());
    framesNeeded();
    classic_->disappear(reduceMotion, std::move(completion));
}

bool GlassPillView::stepAnimations() {
    // Both are stepped before the results are joined; a direct || would skip the body for as long
    // as the pane moves.
    const bool pane = context_.step();
    const bool body = classic_->stepAnimations();
    return pane || body;
}

void GlassPillView::framesNeeded() { paneFrames_->framesNeeded(); }

void GlassPillView::paintPane(QPainter& painter) {
    // A snapshot paints flat glass at bodyRect_, the place the body is heading for, and ignores
    // the pane's opacity, transform and running springs.
    if (snapshot_) {
        if (!isGlass(decision_)) return;
        const double f = factor(classic_->pillScale());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(bodyRect_.x, bodyRect_.y, bodyRect_.width, bodyRect_.height), 14 * f, 14 * f);
        painter.fillPath(shape, isClear(decision_) ? QColor::fromRgbF(1, 1, 1, 0.36f)
                                                   : QColor(34, 34, 40, static_cast<int>(0.45 * 255 + 0.5)));
        painter.restore();
        return;
    }
    pane_->paint(painter);
}

void GlassPillView::renderIn(QPainter& painter) {
    snapshot_ = true;
    classic_->renderIn(painter);
    snapshot_ = false;
}

void GlassPillView::resizeEvent(QResizeEvent* event) {
    PillSkinView::resizeEvent(event);
    classic_->setGeometry(rect());
}

}  // namespace quillbox
