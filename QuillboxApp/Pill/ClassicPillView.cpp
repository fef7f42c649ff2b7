/*
 * Draws the pill as a tree of layers under a container whose opacity and transform bring the whole
 * pill in and out. Mode changes go through setMode, which has placeBody fix the new body rectangle
 * and then lays out bars and text inside it; level, wave, scroll, hover and press updates touch
 * just their own layers. For an animated entrance, appear comes before the mode call: it shrinks
 * the body to a small circle and hides the contents, and the next setMode fades them in.
 */
#include "QuillboxApp/Pill/ClassicPillView.hpp"

#include <cmath>
#include <stdexcept>

#include <QFontMetricsF>
#include <QPainter>

namespace quillbox {

namespace L = ClassicPillLayout;

namespace {

QColor rgb(int r, int g, int b, double alpha = 1) { return QColor::fromRgbF(r / 255.f, g / 255.f, b / 255.f, static_cast<float>(alpha)); }

const QColor bodyFill = rgb(26, 26, 26, 0.96);
const QColor rimStroke = rgb(77, 74, 66);

struct DiscColours {
    QColor normal, hovered, pressed;
};
const DiscColours& discColours(PillControl control) {
    static const DiscColours cancel{rgb(113, 113, 110), rgb(133, 133, 130), rgb(92, 92, 90)};
    static const DiscColours stop{rgb(252, 252, 251), rgb(237, 237, 235), rgb(210, 210, 207)};
    return control == PillControl::cancel ? cancel : stop;
}

QPainterPath roundedRect(const PillRect& r, double radius) { return roundedRectPath(r, radius); }

std::shared_ptr<Layer> makeLayer(LayerContext& context, Layer& parent) {
    auto layer = Layer::make(context);
    parent.addSublayer(layer);
    return layer;
}

}  // namespace

// QFontMetricsF gives the descent as a positive number, while LineFont wants it negative. The
// closure holds its own QFont, so measure stays valid after the argument is gone.
L::LineFont lineFont(const TextFont& font) {
    const QFontMetricsF metrics(font.font);
    const QFont qfont = font.font;
    return {metrics.ascent(), -metrics.descent(), metrics.leading(), [qfont](const std::string& text) {
                return QFontMetricsF(qfont).horizontalAdvance(QString::fromStdString(text));
            }};
}

// Members initialise in declaration order: context_, canvas_ and typography_ read environment_,
// and block_ reads metrics_, so those two must be declared ahead of their readers. The container
// starts at opacity 0 and stays hidden until appear.
ClassicPillView::ClassicPillView(PillScale scale, const PillRect& frame, PillSkinEnvironment environment,
                                 QWidget* parent)
    : PillSkinView(parent),
      environment_(std::move(environment)),
      context_(environment_.mediaClock),
      canvas_(*this, context_, environment_.backingScale),
      pillScale_(scale),
      metrics_{static_cast<double>(factor(scale))},
      typography_(environment_.typography),
      block_(L::MessageBlock::empty(metrics_)),
      heights_(10, 2.0 * factor(scale)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Qt holds back the resize event of a widget that is not yet visible until it is shown, so
    // resizeEvent, which needs the layers built below, does not run here.
    resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
    const double f = metrics_.factor;
    width_ = height_ = 28 * f;

    root_ = Layer::make(context_);
    root_->anchorPoint = {0, 0};
    root_->setFrame(bounds());
    container_ = makeLayer(context_, *root_);
    container_->setFrame(bounds());
    container_->setValue("opacity", 0.0);
    bodyGroup_ = makeLayer(context_, *container_);
    bodyGroup_->setFrame(bounds());
    bodyGroup_->shouldRasterize = true;
    ambient_ = makeLayer(context_, *bodyGroup_);
    ambient_->setValue("shadowOpacity", 0.5);
    ambient_->setValue("shadowRadius", 6 * f);
    ambient_->setValue("shadowOffset", PillPoint{0, -4 * f});
    contact_ = makeLayer(context_, *bodyGroup_);
    contact_->setValue("shadowOpacity", 0.35);
    contact_->setValue("shadowRadius", f);
    contact_->setValue("shadowOffset", PillPoint{0, -0.8 * f});
    body_ = makeLayer(context_, *bodyGroup_);
    body_->setValue("fillColor", bodyFill);
    rim_ = makeLayer(context_, *bodyGroup_);
    rim_->setValue("strokeColor", rimStroke);
    rim_->setValue("lineWidth", f);
    specular_ = Layer::make(context_);
    specular_->shouldRasterize = true;  // its masked gradient changes only with the body
    barsLayer_ = makeLayer(context_, *container_);
    for (int i = 0; i < 10; ++i) {
        auto bar = makeLayer(context_, *barsLayer_);
        bar->anchorPoint = {0, 0};
        bar->setValue("fillColor", inkColor_);
        bars_.push_back(bar);
    }
    textClip_ = makeLayer(context_, *container_);
    textClip_->anchorPoint = {0, 0};
    textClip_->masksToBounds = true;
    textGroup_ = makeLayer(context_, *textClip_);
    textGroup_->anchorPoint = {0, 0};
    textGroup_->setValue("opacity", 0.0);
    for (PillControl control : {PillControl::cancel, PillControl::stop}) {
        Disc disc;
        disc.group = makeLayer(context_, *container_);
        // placeBody positions this group by the centre of its rectangle, so the press scale
        // shrinks the disc about its middle. The children have corner anchors and draw in local
        // coordinates from 0 to 18 f.
        disc.group->setValue("bounds", PillRect{0, 0, 18 * f, 18 * f});
        disc.group->setValue("opacity", 0.0);
        disc.disc = makeLayer(context_, *disc.group);
        disc.disc->anchorPoint = {0, 0};
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(0, 0, 18 * f, 18 * f));
        disc.disc->setValue("path", ellipse);
        disc.disc->setValue("fillColor", discColours(control).normal);
        disc.glyph = makeLayer(context_, *disc.group);
        disc.glyph->anchorPoint = {0, 0};
        const double c = 9 * f;
        QPainterPath glyph;
        if (control == PillControl::cancel) {
            const double d = 3.1 * f;
            glyph.moveTo(c - d, c - d);
            glyph.lineTo(c + d, c + d);
            glyph.moveTo(c - d, c + d);
            glyph.lineTo(c + d, c - d);
            disc.glyph->setValue("strokeColor", rgb(252, 252, 251));
            disc.glyph->setValue("lineWidth", 1.5 * f);
            disc.glyph->lineCap = Qt::RoundCap;
        } else {
            glyph.addRoundedRect(QRectF(c - 3.5 * f, c - 3.5 * f, 7 * f, 7 * f), 1.5 * f, 1.5 * f);
            disc.glyph->setValue("fillColor", rgb(26, 26, 26));
        }
        disc.glyph->setValue("path", glyph);
        discs_[control] = disc;
    }
    refreshBackingScale();
}

ClassicPillView::~ClassicPillView() = default;

PillRect ClassicPillView::bounds() const { return {0, 0, static_cast<double>(width()), static_cast<double>(height())}; }

// Uses the target size in width_ and height_, so during a body animation this is already the final
// rectangle.
PillRect ClassicPillView::bodyRect() const { return L::bodyRect(width_, height_, bounds(), scale_); }

// The fixed names are tried first, which keeps "bars" from being parsed as a bar index. "bar3" and
// "line0" index their lists, where at() throws when the index is out of range; a line exists once
// layoutText has made it.
const Layer& ClassicPillView::layerNamed(const std::string& name) const {
    const std::map<std::string, const std::shared_ptr<Layer>*> named{
        {"container", &container_}, {"bodyGroup", &bodyGroup_}, {"body", &body_},         {"rim", &rim_},
        {"bars", &barsLayer_},      {"text", &textGroup_},      {"specular", &specular_}, {"ambient", &ambient_},
        {"cancel", &discs_.at(PillControl::cancel).group},    {"stop", &discs_.at(PillControl::stop).group},
        {"cancelDisc", &discs_.at(PillControl::cancel).disc}, {"stopDisc", &discs_.at(PillControl::stop).disc}};
    if (auto found = named.find(name); found != named.end()) return **found->second;
    if (name.rfind("bar", 0) == 0) return *bars_.at(std::stoul(name.substr(3)));
    if (name.rfind("line", 0) == 0) return *lineLayers_.at(std::stoul(name.substr(4)));
    throw std::out_of_range("no layer " + name);
}

// Rounded up so that whole offsets can reach the end: an overflow of 23.4 gives 24, and setMarquee
// clamps the last step back to 23.4.
int ClassicPillView::messageScrollDistance() const { return static_cast<int>(std::ceil(block_.overflow)); }

PillControlRects ClassicPillView::controlRects() const {
    // A message over a locked recording keeps isLocked_ but hides the discs, so the mode is tested
    // as well and no rectangles are offered then.
    if (!isLocked_ || !std::holds_alternative<L::Locked>(mode_)) return {};
    return L::controlRects(bodyRect(), metrics_);
}

void ClassicPillView::setRecording(bool locked) {
    isLocked_ = locked;
    setMode(locked ? L::Mode{L::Locked{}} : L::Mode{L::Hold{}});
}

void ClassicPillView::showProcessing() {
    isLocked_ = false;
    setMode(L::Processing{});
}

// block_ has to be measured before setMode, which lays out its lines. With overRecording the
// locked flag survives the message, and the argument is stored so that apply can repeat the call
// with new fonts.
void ClassicPillView::setMessage(const PillMessage& message, bool overRecording) {
    if (!overRecording) isLocked_ = false;
    message_ = message;
    messageOverRecording_ = overRecording;
    messageScroll_ = 0;
    const TextFont headline = typography_.font(Typography::Role::headline, metrics_.factor);
    const TextFont detail = typography_.font(Typography::Role::detail, metrics_.factor);
    block_ = L::messageBlock(message, metrics_, scale_, lineFont(headline), lineFont(detail));
    setMode(L::MessageMode{block_.width, block_.height});
}

void ClassicPillView::apply(const Typography& typography) {
    typography_ = typography;
    if (std::holds_alternative<L::MessageMode>(mode_) && message_) setMessage(*message_, messageOverRecording_);
}

void ClassicPillView::setBars(const PillBars& levels) {
    if (!std::holds_alternative<L::Hold>(mode_) && !std::holds_alternative<L::Locked>(mode_)) return;
    std::vector<double> heights;
    for (float level : levels) heights.push_back(L::barHeight(level, metrics_, scale_));
    // Heights are compared after rounding to the pixel grid, so small level changes cost no layout
    // or repaint: at factor 1 and scale 2, levels 0.50 and 0.52 both give 8.
    if (heights == heights_) return;
    heights_ = std::move(heights);
    layoutBars();
    update();
}

void ClassicPillView::setProcessing(double elapsed) {
    if (!std::holds_alternative<L::Processing>(mode_)) return;
    std::vector<double> heights;
    for (float level : L::processingLevels(10, elapsed)) heights.push_back(L::barHeight(level, metrics_, scale_));
    if (heights == heights_) return;
    heights_ = std::move(heights);
    layoutBars();
    update();
}

void ClassicPillView::setMarquee(int offset) {
    // The offset goes negative as the text moves, so -5 means a scroll of 5. Positive offsets give
    // 0, and a message that fits has overflow 0 and stays put.
    const double scroll = std::min(std::max(-static_cast<double>(offset), 0.0), block_.overflow);
    if (scroll == messageScroll_) return;
    messageScroll_ = scroll;
    textGroup_->setValue("position", PillPoint{0, messageScroll_ - block_.overflow / 2});
    update();
}

void ClassicPillView::setHovered(std::optional<PillControl> control) {
    if (control == hovered_) return;
    hovered_ = control;
    refreshDiscs();
}

void ClassicPillView::setPressed(std::optional<PillControl> control) {
    if (control == pressed_) return;
    pressed_ = control;
    refreshDiscs();
}

// Both discs are refreshed, so the one just left returns to its normal look. Pressed wins over
// hovered.
void ClassicPillView::refreshDiscs() {
    for (auto& [control, disc] : discs_) {
        const bool pressed = control == pressed_;
        const bool hovered = control == hovered_;
        const DiscColours& colours = discColours(control);
        const LayerMotion motion = LayerMotion::easeOut(0.1);
        animateLayer(*disc.disc, "fillColor", pressed ? colours.pressed : hovered ? colours.hovered : colours.normal,
                     motion);
        animateLayer(*disc.group, "transform", pressed ? QTransform::fromScale(0.92, 0.92) : QTransform(), motion);
    }
    framesNeeded();
}

// Bars and text take their final place at once while the body path animates towards it. placeBody
// must run first, because layoutBars and layoutText read the rectangle it stores. block_ is not
// cleared when a message ends, so the old text is still there to fade out.
void ClassicPillView::setMode(const L::Mode& mode) {
    const L::Mode previous = std::exchange(mode_, mode);
    LayerMotion fadeIn = LayerMotion::none(), fadeOut = LayerMotion::none(), bodyMotion = LayerMotion::none();
    // Before appear and after disappear the motions stay none, so a new mode applies without
    // animation.
    if (presented_) {
        const bool reduce = environment_.reduceMotion && environment_.reduceMotion();
        fadeIn = reduce ? LayerMotion::easeOut(0.15) : LayerMotion::easeOut(0.12, 0.07);
        fadeOut = reduce ? LayerMotion::easeOut(0.15) : LayerMotion::easeOut(0.05);
        bodyMotion = reduce ? LayerMotion::none() : LayerMotion::spring();
    }
    placeBody(L::bodyWidth(mode, metrics_, scale_), L::bodyHeight(mode, metrics_), bodyMotion);
    const bool message = std::holds_alternative<L::MessageMode>(mode);
    const bool locked = std::holds_alternative<L::Locked>(mode);
    animateLayer(*barsLayer_, "opacity", message ? 0.0 : 1.0, message ? fadeOut : fadeIn);
    const LayerMotion discMotion =
        locked ? (std::holds_alternative<L::Locked>(previous) ? LayerMotion::none() : fadeIn) : fadeOut;
    for (auto& [control, disc] : discs_) animateLayer(*disc.group, "opacity", locked ? 1.0 : 0.0, discMotion);
    animateLayer(*textGroup_, "opacity", message ? 1.0 : 0.0, message ? fadeIn : fadeOut);
    layoutBars();
    layoutText();
    framesNeeded();
}

void ClassicPillView::placeBody(double width, double height, const LayerMotion& motion) {
    width_ = width;
    height_ = height;
    const double f = metrics_.factor;
    const PillRect body = bodyRect();
    // At 28 f high the radius is half the height and the body a capsule; a taller message keeps
    // corners of 14 f. The shadows get the same path and motion, so they stay with the body.
    const QPainterPath bodyPath = roundedRect(body, std::min(height / 2, 14 * f));
    animateLayer(*body_, "path", bodyPath, motion);
    animateLayer(*ambient_, "shadowPath", bodyPath, motion);
    animateLayer(*contact_, "shadowPath", bodyPath, motion);
    // The stroke is centred on its path, so moving in by half the line width f keeps it inside the
    // body; the radius shrinks by the same f / 2 to keep the corners concentric.
    const PillRect inset = body.insetBy(f / 2, f / 2);
    animateLayer(*rim_, "path", roundedRect(inset, std::min(inset.height / 2, 14 * f - f / 2)), motion);
    if (glassBody_) {
        specular_->setFrame(bounds());
        const double w = std::max(bounds().width, 1.0), h = std::max(bounds().height, 1.0);
        specular_->startPoint = {body.minX() / w, body.maxY() / h};
        specular_->endPoint = {body.maxX() / w, body.minY() / h};
    }
    if (onBodyPlaced) onBodyPlaced(!motion.isNone(), body);
    // Calls the layout function and not the member controlRects, which is empty outside a locked
    // recording: hidden discs follow the body too and are in place when they fade in.
    for (const auto& [control, rect] : L::controlRects(body, metrics_))
        animateLayer(*discs_[control].group, "position", rect.center(), motion);
}

void ClassicPillView::layoutBars() {
    const auto frames = L::barFrames(heights_, bodyRect(), metrics_, scale_);
    for (std::size_t i = 0; i < bars_.size() && i < frames.size(); ++i) {
        bars_[i]->setFrame(frames[i]);
        // barFrames keeps the height at or above the bar width, so this is half the width and a
        // silent bar is a circle.
        const double radius = std::min(frames[i].width, frames[i].height) / 2;
        bars_[i]->setValue("path", roundedRect({0, 0, frames[i].width, frames[i].height}, radius));
    }
}

void ClassicPillView::layoutText() {
    const double f = metrics_.factor;
    // Line layers are reused between messages: the list grows to the longest message so far, and
    // surplus layers are hidden below. New ones take scale_ here, as refreshBackingScale reaches
    // just those that exist.
    while (lineLayers_.size() < block_.lines.size()) {
        auto line = makeLayer(context_, *textGroup_);
        line->anchorPoint = {0, 0};
        line->contentsScale = scale_;
        lineLayers_.push_back(line);
    }
    const bool isError = message_ && message_->isError;
    const PillRect body = bodyRect();
    const double inset = block_.overflow > 0 ? 7 * f : 0;
    textClip_->setValue("bounds", PillRect{body.minX(), body.minY() + inset, body.width, std::max(0.0, body.height - 2 * inset)});
    textClip_->setValue("position", PillPoint{body.minX(), body.minY() + inset});
    // The text is centred in the body, so half the overflow sticks out at either end. With
    // overflow 24, scroll 0 shifts it by -12 to show the first line, and scroll 24 by +12 to show
    // the last. setMarquee must use the same formula.
    textGroup_->setValue("position", PillPoint{0, messageScroll_ - block_.overflow / 2});
    const TextFont headline = typography_.font(Typography::Role::headline, f);
    const TextFont detail = typography_.font(Typography::Role::detail, f);
    for (std::size_t i = 0; i < lineLayers_.size(); ++i) {
        Layer& layer = *lineLayers_[i];
        if (i >= block_.lines.size()) {
            layer.hidden = true;
            continue;
        }
        const L::MessageLine& line = block_.lines[i];
        const TextFont& font = line.isDetail ? detail : headline;
        const QFontMetricsF metrics(font.font);
        QColor colour = inkColor_;
        if (line.isDetail) colour.setAlphaF(0.62f);
        else if (isError) colour = errorInkColor_;
        layer.text = QString::fromStdString(line.text);
        layer.font = font.font;
        layer.textColor = colour;
        const double lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
        // Puts the middle of the capitals on the line's centre, then rounds to a device pixel.
        // With midY 34, offset 0, cap height 9, descent 3 and scale 2, y is 34 - 4.5 - 3 = 26.5;
        // the baseline lies at 29.5 and the capitals' middle at 34.
        const double y = std::round(scale_ * (-metrics.descent() + body.midY() - line.centerOffset - metrics.capHeight() / 2)) / scale_;
        layer.setFrame({body.minX() + 16 * f, y, body.width - 32 * f, lineHeight});
        layer.hidden = false;
    }
}

// Makes the body's centre the fixed point of a scale about the container's centre: at k = 0.9 a
// point 10 away goes to 9, and the shift of 0.1 * 10 brings it back. The drop is then taken off y.
QTransform ClassicPillView::shrunkTransform(double k, double drop) const {
    const PillRect b = bounds();
    const PillRect body = bodyRect();
    return QTransform(k, 0, 0, k, (1 - k) * (body.midX() - b.midX()), (1 - k) * (body.midY() - b.midY()) - drop);
}

// Sets the start state without motion and removes animations left by an earlier disappear, then
// animates the container alone. Bars, text and discs stay at opacity 0 until setMode raises them,
// so a mode call has to follow.
void ClassicPillView::appear(bool reduceMotion) {
    presented_ = true;
    const double f = metrics_.factor;
    container_->setValue("opacity", 0.0);
    container_->removeAnimation("opacity");
    placeBody(28 * f, 28 * f, LayerMotion::none());
    container_->setValue("transform", reduceMotion ? QTransform() : shrunkTransform(0.9, 5 * f));
    container_->removeAnimation("transform");
    for (Layer* layer : {barsLayer_.get(), textGroup_.get(), discs_[PillControl::cancel].group.get(),
                         discs_[PillControl::stop].group.get()}) {
        layer->setValue("opacity", 0.0);
        layer->removeAnimation("opacity");
    }
    animateLayer(*container_, "opacity", 1.0, LayerMotion::easeOut(reduceMotion ? 0.15 : 0.26));
    animateLayer(*container_, "transform", QTransform(), reduceMotion ? LayerMotion::none() : LayerMotion::easeOut(0.26));
    framesNeeded();
}

// presented_ goes false first, so mode changes during the fade are not animated. The completion is
// set inside the begin and commit pair, ahead of the animations it belongs to.
void ClassicPillView::disappear(bool reduceMotion, std::function<void()> completion) {
    presented_ = false;
    context_.begin();
    context_.setCompletion(std::move(completion));
    animateLayer(*container_, "opacity", 0.0, LayerMotion::easeIn(reduceMotion ? 0.12 : 0.16));
    if (!reduceMotion)
        animateLayer(*container_, "transform", shrunkTransform(0.9, 5 * metrics_.factor), LayerMotion::easeIn(0.16));
    context_.commit();
    framesNeeded();
}

// With glass on, the rim leaves the tree and becomes the gradient's mask, so its stroke decides
// where specular_ shows; turning it off restores the classic rim. The flag has to change before
// the closing relayout, since placeBody sets the gradient's frame and end points only while it is
// on.
void ClassicPillView::setGlassBody(bool on) {
    if (on == glassBody_) return;
    glassBody_ = on;
    const double f = metrics_.factor;
    ambient_->hidden = contact_->hidden = body_->hidden = on;
    if (on) {
        rim_->removeFromSuperlayer();
        rim_->setValue("strokeColor", QColor(Qt::white));
        rim_->setValue("lineWidth", 0.8 * f);
        specular_->colors = {QColor::fromRgbF(1, 1, 1, 0.95f), QColor::fromRgbF(1, 1, 1, 0.35f),
                             QColor::fromRgbF(1, 1, 1, 0.08f), QColor::fromRgbF(1, 1, 1, 0.42f)};
        specular_->locations = {0, 0.28, 0.6, 1};
        specular_->mask = rim_;
        container_->insertSublayer(specular_, bodyGroup_.get());
    } else {
        specular_->removeFromSuperlayer();
        specular_->mask.reset();
        rim_->setValue("strokeColor", rimStroke);
        rim_->setValue("lineWidth", f);
        bodyGroup_->insertSublayer(rim_, body_.get());
    }
    relayout();
}

// Line colours are chosen in layoutText, hence the call; the discs keep their fixed colours.
void ClassicPillView::setInk(const QColor& ink, const QColor& errorInk) {
    inkColor_ = ink;
    errorInkColor_ = errorInk;
    for (auto& bar : bars_) bar->setValue("fillColor", ink);
    layoutText();
    update();
}

bool ClassicPillView::stepAnimations() { return context_.step(); }

// Bar sizes and positions round to the pixel grid, so a new scale needs a fresh layout and not
// just new contentsScale values.
void ClassicPillView::refreshBackingScale() {
    scale_ = canvas_.backingScale();
    for (Layer* layer : {root_.get(), container_.get(), bodyGroup_.get(), ambient_.get(), contact_.get(), body_.get(),
                         rim_.get(), specular_.get(), textClip_.get(), textGroup_.get()})
        layer->contentsScale = scale_;
    for (auto& layer : bars_) layer->contentsScale = scale_;
    for (auto& layer : lineLayers_) layer->contentsScale = scale_;
    relayout();
}

// Reapplies the current body size without motion when the bounds, scale or look change but the
// mode does not.
void ClassicPillView::relayout() {
    root_->setFrame(bounds());
    container_->setFrame(bounds());
    bodyGroup_->setFrame(bounds());
    placeBody(width_, height_, LayerMotion::none());
    layoutBars();
    layoutText();
    update();
}

void ClassicPillView::resizeEvent(QResizeEvent* event) {
    PillSkinView::resizeEvent(event);
    relayout();
}

void ClassicPillView::showEvent(QShowEvent* event) {
    PillSkinView::showEvent(event);
    // The scale can differ from the one at construction, and can change again with the screen, so
    // it is read now and on the watcher's call.
    canvas_.watchScreen([this] { refreshBackingScale(); });
    refreshBackingScale();
}

// Paints the same tree and paintUnder as paintEvent, but into the caller's painter.
void ClassicPillView::renderIn(QPainter& painter) { PillLayerCanvas::paintLayers(painter, height(), *root_, paintUnder); }

void ClassicPillView::paintEvent(QPaintEvent*) { canvas_.paint(*root_, paintUnder); }

}  // namespace quillbox
