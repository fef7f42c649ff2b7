/*
 * Draws the Squircle pill as a tree of layers built once and then moved, faded and recoloured. A
 * change of face goes through setMode, which sizes the body first, lays out lamp, meter, labels
 * and text inside it, and then crossfades the parts. The inputs that arrive during a face, such as
 * levels, time and scroll, update just the pieces they affect. Layout works in points with y up,
 * and most content is placed relative to the body's bottom-left corner. The stored mode, card
 * size, body size and message block feed these steps, so they must be current before a layout step
 * runs.
 */
#include "QuillboxApp/Pill/SquirclePillView.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include "QuillboxApp/Design/DesignFont.hpp"

namespace quillbox {

namespace ML = MatrixPillLayout;

namespace {

const CubicBezierTiming& squircleEaseInEaseOut() {
    // Static because the lamp animation keeps a pointer to the curve, which must outlive it.
    static const CubicBezierTiming curve(0.42, 0, 0.58, 1);
    return curve;
}

QColor squircleAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// `amount` of `toward` squircleMix into `colour`, alpha included.
QColor squircleMix(const QColor& colour, const QColor& toward, double amount) {
    const auto mix = [amount](float a, float b) { return static_cast<float>(a + (b - a) * amount); };
    return QColor::fromRgbF(mix(colour.redF(), toward.redF()), mix(colour.greenF(), toward.greenF()),
                            mix(colour.blueF(), toward.blueF()), mix(colour.alphaF(), toward.alphaF()));
}

std::shared_ptr<Layer> makeSquircleLayer(LayerContext& context, Layer& parent) {
    auto layer = Layer::make(context);
    parent.addSublayer(layer);
    return layer;
}

// A layer at the origin of its superlayer that draws in the superlayer's
// coordinates (its bounds are empty).
std::shared_ptr<Layer> makeSquircleOverlay(LayerContext& context, Layer& parent) {
    auto layer = makeSquircleLayer(context, parent);
    layer->anchorPoint = {0, 0};
    layer->setValue("bounds", PillRect{});
    layer->setValue("position", PillPoint{});
    return layer;
}

// x and y give the corner of the dot's box, not its centre: the lamp passes -3f, -3f and 6f to be
// centred on its origin.
QPainterPath squircleDot(double x, double y, double diameter) {
    QPainterPath path;
    path.addEllipse(QRectF(x, y, diameter, diameter));
    return path;
}

// The hands-free picture: nine rows of the left half and the centre column,
// mirrored. r, p, R and w are strong pixels, k faint ones, . empty.
constexpr std::array<const char*, 9> squircleLipsArt{"..kk.", ".krrr", "krrrr", "kkkww", "kkkkw",
                                             "kkkww", "krrrr", ".krrr", "..kkk"};

// The reversed copy skips its first character, the centre column, so that it appears once: "..kk."
// gives "..kk.kk..", nine characters.
std::string squircleLipsRow(int row) {
    std::string half = squircleLipsArt[static_cast<std::size_t>(row)];
    std::string mirrored(half.rbegin() + 1, half.rend());
    return half + mirrored;
}

// Whether a registered JetBrains Mono has its medium face.
bool squircleHasJetBrainsMono() {
    const auto available = registerBundledFonts(bundledFontsFolder());
    return std::find(available.begin(), available.end(), "JetBrains Mono") != available.end() &&
           QFontDatabase::styles("JetBrains Mono").contains("Medium");
}

QFont squircleMatrixLabelFont(double points) {
    if (squircleHasJetBrainsMono()) return bundledFace("JetBrains Mono", "Medium", points);
    return SystemFonts::mono(points, QFont::Medium);
}

QFont squircleKerned(QFont font, double kerning) {
    if (kerning != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    return font;
}

// Rounded up to a whole point, so a line of 15.2 points takes 16.
double squircleLineHeight(const QFontMetricsF& metrics) {
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

}  // namespace

void SquirclePillView::GradientShape::setColors(const std::vector<QColor>& colours) { layer->colors = colours; }

void SquirclePillView::GradientShape::layout(const PillRect& frame, double from, double to) {
    layer->setFrame(frame);
    // The mask draws in the gradient layer's coordinates; its own bounds stay
    // empty, so that only its path counts as what it covers.
    mask->anchorPoint = {0, 0};
    mask->setValue("bounds", PillRect{});
    mask->setValue("position", PillPoint{});
    // Start and end are fractions of the frame's height. In a frame 200 high, a body from y 50
    // down to 20 gives 0.25 and 0.1. The minimum of 1 avoids a division by zero for an empty
    // frame.
    const double h = std::max(frame.height, 1.0);
    layer->startPoint = {0.5, from / h};
    layer->endPoint = {0.5, to / h};
}

// Builds the layer tree in its hidden state. The palette and the scale are provisional in the
// initialisers: the real appearance is read below, and refreshBackingScale at the end reads the
// real scale and lays everything out. The size of halfRows_ set here fixes the number of meter
// columns, 10 or 13, for the life of the view.
SquirclePillView::SquirclePillView(SquircleFlavor flavor, PillScale scale, const PillRect& frame,
                                   PillSkinEnvironment environment, std::function<bool()> dark, QWidget* parent)
    : PillSkinView(parent),
      flavor_(flavor),
      pillScale_(scale),
      metrics_(ML::metricsFor(scale)),
      environment_(std::move(environment)),
      dark_(std::move(dark)),
      context_(environment_.mediaClock),
      canvas_(*this, context_, environment_.backingScale),
      palette_(flavor, true),
      typography_(environment_.typography),
      halfRows_(flavor == SquircleFlavor::minimal ? 10 : 13, 0) {
    // The widget lets mouse events through; hover and press arrive by setHovered and setPressed,
    // with the places given by controlRects.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
    const double f = this->f();
    width_ = 108 * f;
    height_ = rowHeight_ = 30 * f;
    // An empty block, so that layout before the first message finds no lines and no overflow.
    block_ = {0, 30 * f, {}, 0};
    paletteDark_ = isDark();
    palette_ = SquirclePalette(flavor_, paletteDark_);

    root_ = Layer::make(context_);
    root_->anchorPoint = {0, 0};
    root_->setFrame(bounds());
    container_ = makeSquircleLayer(context_, *root_);
    container_->setFrame(bounds());
    // The whole pill stays invisible until appear fades the container in.
    container_->setValue("opacity", 0.0);
    // The body (shadows, fills, rim, window, card rows) changes only with the
    // face's size, the card and the palette: one cached bitmap.
    // Empty bounds: its bitmap covers what the body draws, not the canvas.
    bodyGroup_ = makeSquircleOverlay(context_, *container_);
    bodyGroup_->shouldRasterize = true;
    ambient_ = makeSquircleLayer(context_, *bodyGroup_);
    ambient_->setValue("shadowRadius", 6 * f);
    ambient_->setValue("shadowOffset", PillPoint{0, -4 * f});
    contact_ = makeSquircleLayer(context_, *bodyGroup_);
    contact_->setValue("shadowRadius", f);
    contact_->setValue("shadowOffset", PillPoint{0, -0.8 * f});
    const auto gradientShape = [this] {
        GradientShape shape{makeSquircleLayer(context_, *bodyGroup_), Layer::make(context_)};
        // The mask's fill has to be opaque; its colour isn't what is seen. The gradient layer
        // supplies the colour and the mask's path cuts it to shape.
        shape.mask->setValue("fillColor", QColor(Qt::black));
        shape.layer->mask = shape.mask;
        return shape;
    };
    bodyShape_ = gradientShape();
    highlightShape_ = gradientShape();
    rowClip_ = makeSquircleLayer(context_, *bodyGroup_);
    rowClip_->hidden = true;
    rowClipMask_ = Layer::make(context_);
    rowClipMask_->setValue("fillColor", QColor(Qt::black));
    rowClip_->mask = rowClipMask_;
    rowShade_ = makeSquircleLayer(context_, *rowClip_);
    rowRule_ = makeSquircleLayer(context_, *rowClip_);
    cardBar_ = makeSquircleLayer(context_, *rowClip_);
    // Anchored at the bottom-left corner, because placeRows gives their positions as corners of
    // the body.
    for (Layer* row : {rowShade_.get(), rowRule_.get(), cardBar_.get()}) row->anchorPoint = {0, 0};
    rim_ = makeSquircleLayer(context_, *bodyGroup_);
    windowShape_ = gradientShape();
    windowEdge_ = makeSquircleLayer(context_, *bodyGroup_);

    content_ = makeSquircleLayer(context_, *container_);
    // The anchor and the position at the body's corner make the children's coordinates relative to
    // the body, so they needn't change when it is recentred.
    content_->anchorPoint = {0, 0};
    lampGroup_ = makeSquircleOverlay(context_, *content_);
    lamp_ = makeSquircleOverlay(context_, *lampGroup_);
    lamp_->setValue("path", squircleDot(-3 * f, -3 * f, 6 * f));
    lamp_->setValue("shadowPath", squircleDot(-3 * f, -3 * f, 6 * f));
    lamp_->setValue("shadowOffset", PillPoint{0, 0});
    lamp_->setValue("shadowRadius", 2 * f);
    lips_ = makeSquircleLayer(context_, *content_);
    // The picture is 9 x 9 pixels, so each covers f points. The nearest filter keeps their edges
    // hard when enlarged.
    lips_->setValue("bounds", PillRect{0, 0, 9 * f, 9 * f});
    lips_->nearestFilter = true;
    lips_->setValue("opacity", 0.0);
    meterGroup_ = makeSquircleOverlay(context_, *content_);
    // The meter's three parts are pictures stamped from small sprites: a
    // path of 91 dots costs milliseconds to fill on every frame.
    ghost_ = makeSquircleOverlay(context_, *meterGroup_);
    lit_ = makeSquircleOverlay(context_, *meterGroup_);
    idle_ = makeSquircleOverlay(context_, *meterGroup_);
    // Idle columns use the same bright sprite as lit ones in Matrix; this opacity is what dims
    // them.
    idle_->setValue("opacity", 0.45);
    for (Layer* meter : {ghost_.get(), lit_.get(), idle_.get()}) meter->nearestFilter = true;
    recLabel_ = makeSquircleLayer(context_, *content_);
    clockLabel_ = makeSquircleLayer(context_, *content_);
    for (Layer* label : {recLabel_.get(), clockLabel_.get()}) {
        label->textAlignment = Qt::AlignLeft;
        label->setValue("opacity", 0.0);
    }
    processingGroup_ = makeSquircleOverlay(context_, *content_);
    processingGroup_->setValue("opacity", 0.0);
    for (int i = 0; i < 3; ++i) {
        auto dot = makeSquircleLayer(context_, *processingGroup_);
        dot->setValue("bounds", PillRect{0, 0, 3 * f, 3 * f});
        dot->setValue("path", squircleDot(0, 0, 3 * f));
        dot->setValue("opacity", 0.18);
        processingDots_.push_back(dot);
    }
    textClip_ = makeSquircleLayer(context_, *content_);
    textClip_->anchorPoint = {0, 0};
    textClip_->masksToBounds = true;
    textGroup_ = makeSquircleOverlay(context_, *textClip_);
    textGroup_->setValue("opacity", 0.0);

    for (PillControl control : {PillControl::cancel, PillControl::stop}) {
        Disc disc;
        const PillRect box{0, 0, 20 * f, 20 * f};
        disc.group = makeSquircleLayer(context_, *container_);
        disc.group->shouldRasterize = true;  // it changes only with hover and press
        disc.group->setValue("bounds", box);
        disc.group->setValue("opacity", 0.0);
        disc.shape = makeSquircleOverlay(context_, *disc.group);
        // The box's half size is 10f, but 0.4488 x 20f gives a corner reach of about 8.98f, so
        // short straight edges remain between the corners.
        disc.shape->setValue("path", ML::squirclePath(box, 20 * f));
        disc.glyph = makeSquircleOverlay(context_, *disc.group);
        const double mx = box.midX(), my = box.midY();
        QPainterPath glyph;
        // The stop square is a filled shape and the cancel cross two open strokes. applyPalette
        // therefore gives the first a fill colour and the second a stroke colour.
        if (control == PillControl::stop) {
            glyph.addRoundedRect(QRectF(mx - 4 * f, my - 4 * f, 8 * f, 8 * f), 1.2 * f, 1.2 * f);
        } else {
            glyph.moveTo(mx - 3 * f, my - 3 * f);
            glyph.lineTo(mx + 3 * f, my + 3 * f);
            glyph.moveTo(mx - 3 * f, my + 3 * f);
            glyph.lineTo(mx + 3 * f, my - 3 * f);
        }
        disc.glyph->setValue("path", glyph);
        disc.glyph->setValue("lineWidth", 1.5 * f);
        disc.glyph->lineCap = Qt::RoundCap;
        discs_[control] = disc;
    }

    applyPalette();
    refreshLamp();
    // Records the current setting, so that noteReduceMotion reacts to a later change of it and not
    // to the first frame.
    lampReducedMotion_ = reduceMotion();
    refreshBackingScale();
}

SquirclePillView::~SquirclePillView() = default;

bool SquirclePillView::isDark() const { return dark_ && dark_(); }

// The override wins over the environment; without either, motion isn't reduced.
bool SquirclePillView::reduceMotion() const {
    if (reduceMotionOverride) return *reduceMotionOverride;
    return environment_.reduceMotion && environment_.reduceMotion();
}

PillRect SquirclePillView::bounds() const {
    return {0, 0, static_cast<double>(width()), static_cast<double>(height())};
}

// Centred in the canvas, with the left edge rounded to a device pixel. A 155-point body in a
// 368-point canvas would start at 106.5: that becomes 107 at scale 1 and stays 106.5 at scale 2.
PillRect SquirclePillView::bodyRect() const {
    return {std::round(scale_ * (bounds().width - width_) / 2) / scale_, 20, width_, height_};
}

// The pill's own row at the bottom of the body. When a card is attached, the rest of the body
// above it belongs to the card.
PillRect SquirclePillView::firstRow() const {
    const PillRect body = bodyRect();
    return {body.minX(), body.minY(), body.width, rowHeight_};
}

// Besides the fixed names, "dot" or "line" followed by an index from 0 reaches a processing dot or
// a message line. An unknown name or an index past the end throws std::out_of_range, and a prefix
// without a number throws std::invalid_argument from stoul.
const Layer& SquirclePillView::layerNamed(const std::string& name) const {
    const std::map<std::string, const std::shared_ptr<Layer>*> named{
        {"container", &container_},
        {"bodyGroup", &bodyGroup_},
        {"ambient", &ambient_},
        {"contact", &contact_},
        {"body", &bodyShape_.layer},
        {"bodyMask", &bodyShape_.mask},
        {"highlight", &highlightShape_.layer},
        {"rim", &rim_},
        {"window", &windowShape_.layer},
        {"windowMask", &windowShape_.mask},
        {"windowEdge", &windowEdge_},
        {"rowClip", &rowClip_},
        {"rowShade", &rowShade_},
        {"rowRule", &rowRule_},
        {"cardBar", &cardBar_},
        {"content", &content_},
        {"lampGroup", &lampGroup_},
        {"lamp", &lamp_},
        {"lips", &lips_},
        {"meter", &meterGroup_},
        {"ghost", &ghost_},
        {"lit", &lit_},
        {"idle", &idle_},
        {"rec", &recLabel_},
        {"clock", &clockLabel_},
        {"processing", &processingGroup_},
        {"textClip", &textClip_},
        {"text", &textGroup_},
        {"cancel", &discs_.at(PillControl::cancel).group},
        {"stop", &discs_.at(PillControl::stop).group},
        {"cancelShape", &discs_.at(PillControl::cancel).shape},
        {"stopShape", &discs_.at(PillControl::stop).shape},
        {"cancelGlyph", &discs_.at(PillControl::cancel).glyph},
        {"stopGlyph", &discs_.at(PillControl::stop).glyph}};
    if (auto found = named.find(name); found != named.end()) return **found->second;
    if (name.rfind("dot", 0) == 0) return *processingDots_.at(std::stoul(name.substr(3)));
    if (name.rfind("line", 0) == 0) return *lineLayers_.at(std::stoul(name.substr(4)));
    throw std::out_of_range("no layer " + name);
}

// Rounded up so that whole-point scrolling reaches the end: an overflow of 12.4 gives 13, and
// setMarquee clamps the surplus back to 12.4.
int SquirclePillView::messageScrollDistance() const { return static_cast<int>(std::ceil(block_.overflow)); }

PillControlRects SquirclePillView::controlRects() const {
    // Both tests are needed: a message shown over a hands-free recording leaves isLocked_ true
    // while the discs are faded out, and then nothing may be hit.
    if (!isLocked_ || !std::holds_alternative<ML::Locked>(mode_)) return {};
    return ML::controlRects(firstRow(), metrics_);
}

void SquirclePillView::setRecording(bool locked) {
    isLocked_ = locked;
    setMode(locked ? ML::Mode{ML::Locked{}} : ML::Mode{ML::Hold{}});
}

void SquirclePillView::showProcessing() {
    isLocked_ = false;
    setMode(ML::Processing{});
    // Has to follow setMode, because setProcessing returns early in any other mode. Time 0 puts
    // the sweep at the left column with no dot lit.
    setProcessing(0);
}

QFont SquirclePillView::messageFont(bool detail) const {
    const double f = this->f();
    // Minimal's messages are in the application's own sans face, as the
    // other skins' are (the desktop's font runs wider and wraps them).
    if (flavor_ == SquircleFlavor::minimal)
        return detail ? DesignFont::sans(DesignFont::Weight::regular, 11.5 * f)
                      : DesignFont::sans(DesignFont::Weight::semibold, 13 * f);
    return typography_.font(detail ? Typography::Role::detail : Typography::Role::headline, f).font;
}

// Wraps and measures the message, stores the result in block_ and then switches the face. setMode
// reads block_ through layoutFace and layoutText, so the block must be complete before that call.
void SquirclePillView::setMessage(const PillMessage& message, bool overRecording) {
    namespace C = ClassicPillLayout;
    // A message over a recording keeps the hands-free flag; one that replaces the recording clears
    // it.
    if (!overRecording) isLocked_ = false;
    message_ = message;
    messageOverRecording_ = overRecording;
    messageScroll_ = 0;
    const double f = this->f();
    const double s = scale_;
    const QFont headlineFont = messageFont(false), detailFont = messageFont(true);
    const QFontMetricsF headlineMetrics(headlineFont), detailMetrics(detailFont);
    const double lh = squircleLineHeight(headlineMetrics), ld = squircleLineHeight(detailMetrics);
    const auto measureIn = [](const QFontMetricsF& metrics) {
        return [&metrics](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); };
    };
    const std::vector<std::string> headlines = C::wrap(message.headline, 150 * f, measureIn(headlineMetrics));
    std::vector<std::string> details;
    if (message.detail && !message.detail->empty()) details = C::wrap(*message.detail, 150 * f, measureIn(detailMetrics));
    double widest = 0;
    for (const auto& line : headlines) widest = std::max(widest, measureIn(headlineMetrics)(line));
    for (const auto& line : details) widest = std::max(widest, measureIn(detailMetrics)(line));
    const auto nH = static_cast<double>(headlines.size()), nD = static_cast<double>(details.size());
    const double textH = nH * lh + nD * ld + (details.empty() ? 0 : f);
    // A single line keeps the ordinary row height. Otherwise the text gets 7f above and below: at
    // factor 1, a 16-point headline, a gap of 1 and a 14-point detail make 31, so 45 before
    // rounding. The next line caps the height at about 160f, and the rest is scrolled.
    double height = headlines.size() + details.size() == 1 ? 30 * f : std::max(30 * f, C::pairRoundedUp(14 * f + textH, s));
    height = std::min(height, std::max(30 * f, C::pairRoundedDown(160 * f, s)));

    C::MessageBlock block;
    // Line centres are measured downwards from the middle of the text. For the same 31 points, the
    // headline's centre is at -15.5 + 8 = -7.5 and the detail's at 8.5. Code that draws with y up
    // has to subtract them.
    double top = -textH / 2;
    for (const auto& line : headlines) {
        block.lines.push_back({line, false, top + lh / 2, lh});
        top += lh;
    }
    if (!details.empty()) top += f;
    for (const auto& line : details) {
        block.lines.push_back({line, true, top + ld / 2, ld});
        top += ld;
    }
    // 29f on the left holds the margin, the lamp and its gap, and 12f is the right margin. At
    // factor 1 a widest line of 100.3 needs 29 + 101 + 12 = 142 before rounding; the floor is the
    // ordinary width of 108f.
    block.width = C::pairRoundedUp(std::max(108 * f, 29 * f + std::ceil(widest) + 12 * f), s);
    block.height = height;
    // How far the text exceeds its room. At factor 1, 171 points of text in a 160-point row
    // overflow by 171 + 14 - 160 = 25.
    block.overflow = std::max(0.0, textH + 14 * f - height);
    block_ = std::move(block);
    setMode(ML::MessageMode{block_.width, block_.height});
}

// Only Matrix messages take their fonts from the typography. New fonts change the wrapping and the
// body size, so the message is measured again from its source, which also returns its scroll to
// the start.
void SquirclePillView::apply(const Typography& typography) {
    typography_ = typography;
    if (flavor_ == SquircleFlavor::matrix && std::holds_alternative<ML::MessageMode>(mode_) && message_)
        setMessage(*message_, messageOverRecording_);
}

void SquirclePillView::setBars(const PillBars& levels) {
    noteReduceMotion();
    if (!std::holds_alternative<ML::Hold>(mode_) && !std::holds_alternative<ML::Locked>(mode_)) return;
    const std::vector<float> values(levels.begin(), levels.end());
    std::vector<int> rows = flavor_ == SquircleFlavor::minimal ? ML::minimalHalfRows(values) : ML::matrixHalfRows(values);
    // Levels are reduced to five steps first, so small changes end here: 0.50 and 0.55 both give 2
    // half-rows. That saves stamping the meter's pictures again.
    if (rows == halfRows_) return;
    halfRows_ = std::move(rows);
    layoutMeter();
    update();
}

void SquirclePillView::setProcessing(double elapsed) {
    noteReduceMotion();
    if (!std::holds_alternative<ML::Processing>(mode_)) return;
    std::vector<int> rows;
    // The sweep is made for as many columns as the meter has and quantised like real levels, so
    // layoutMeter draws both the same way.
    for (float level : ML::sweepLevels(static_cast<int>(halfRows_.size()), elapsed)) rows.push_back(ML::halfRowStep(level));
    if (rows != halfRows_) {
        halfRows_ = std::move(rows);
        layoutMeter();
    }
    const int lit = ML::litDots(elapsed);
    // setMode sets dotsLit_ to -1, a count that litDots can't return, so the first call after a
    // face change writes all three opacities.
    if (lit != dotsLit_) {
        dotsLit_ = lit;
        for (int i = 0; i < 3; ++i) processingDots_[static_cast<std::size_t>(i)]->setValue("opacity", i < lit ? 1.0 : 0.18);
    }
    update();
}

void SquirclePillView::setElapsed(std::optional<double> seconds) {
    noteReduceMotion();
    // Without a time the last text stays.
    if (!seconds) return;
    // Cut to whole seconds and held within what one minute digit can show: 75.9 reads 1:15,
    // anything from 599 up reads 9:59. Negative or non-finite values read 0:00; the test comes
    // first because clamp can't repair a NaN.
    const double value = std::isfinite(*seconds) ? std::clamp(std::trunc(*seconds), 0.0, 599.0) : 0;
    const int whole = static_cast<int>(value);
    const std::string text = std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60);
    if (text == clockText_) return;
    clockText_ = text;
    restyleLabels();
    update();
}

void SquirclePillView::setMarquee(int offset) {
    // Offsets are negative as the text moves on, so the sign is turned and the result held between
    // 0 and the overflow.
    const double scroll = std::min(std::max(-static_cast<double>(offset), 0.0), block_.overflow);
    if (scroll == messageScroll_) return;
    messageScroll_ = scroll;
    // The block is laid out about the row's centre, with half of the overflow past each end. With
    // an overflow of 25, scroll 0 puts the group at -12.5, which shows the first line, and scroll
    // 25 at +12.5, which shows the last.
    textGroup_->setValue("position", PillPoint{0, messageScroll_ - block_.overflow / 2});
    update();
}

void SquirclePillView::setHovered(std::optional<PillControl> control) {
    if (control == hovered_) return;
    hovered_ = control;
    refreshDiscs();
}

void SquirclePillView::setPressed(std::optional<PillControl> control) {
    if (control == pressed_) return;
    pressed_ = control;
    refreshDiscs();
}

// Pressed takes precedence over hovered. The cancel disc changes in opacity, while the opaque stop
// disc is mixed towards black or white.
QColor SquirclePillView::discFill(PillControl control) const {
    if (control == PillControl::cancel)
        return squircleAlpha(palette_.controlForeground, pressed_ == control ? 0.26 : hovered_ == control ? 0.17 : 0.10);
    if (pressed_ == control) return squircleMix(palette_.finishFill, Qt::black, 0.22);
    if (hovered_ == control) return squircleMix(palette_.finishFill, Qt::white, 0.20);
    return palette_.finishFill;
}

void SquirclePillView::refreshDiscs() {
    const LayerMotion motion = LayerMotion::easeOut(0.1);
    // Updates both discs, since moving the pointer from one to the other changes the look of each.
    for (auto& [control, disc] : discs_) {
        animateLayer(*disc.shape, "fillColor", discFill(control), motion);
        animateLayer(*disc.group, "transform", pressed_ == control ? QTransform::fromScale(0.93, 0.93) : QTransform(),
                     motion);
    }
    framesNeeded();
}

// The order must match the targets array in setMode, which pairs opacities with these layers by
// index.
std::vector<Layer*> SquirclePillView::faceLayers() {
    return {lampGroup_.get(),
            lips_.get(),
            meterGroup_.get(),
            recLabel_.get(),
            clockLabel_.get(),
            textGroup_.get(),
            processingGroup_.get(),
            discs_.at(PillControl::cancel).group.get(),
            discs_.at(PillControl::stop).group.get()};
}

// Switches the face, also when only its card or content has changed; the argument may be mode_
// itself, as detachCard passes it. The mode and row height are stored first because the layout
// steps read them, and the body is placed before labels and text because those read its width and
// height.
void SquirclePillView::setMode(const ML::Mode& mode) {
    const double f = this->f();
    mode_ = mode;
    const auto* message = std::get_if<ML::MessageMode>(&mode_);
    rowHeight_ = message ? message->height : 30 * f;
    LayerMotion fadeIn = LayerMotion::none(), fadeOut = LayerMotion::none(), bodyMotion = LayerMotion::none();
    // While the pill isn't presented, changes take effect at once. With reduced motion the parts
    // still fade, but the body takes its new size without the spring.
    if (presented_) {
        const bool reduce = reduceMotion();
        fadeIn = reduce ? LayerMotion::easeOut(0.15) : LayerMotion::easeOut(0.12, 0.07);
        fadeOut = reduce ? LayerMotion::easeOut(0.15) : LayerMotion::easeOut(0.05);
        bodyMotion = reduce ? LayerMotion::none() : LayerMotion::spring();
    }
    // The body is at least as wide as the card and holds the card above the row: a 108-point face
    // under a 320-point card gives 320.
    placeBody(std::max(ML::width(mode_, metrics_), cardWidth_.value_or(0)), cardHeight_ + rowHeight_, bodyMotion);
    const auto* readout = std::get_if<ML::ReadoutMode>(&mode_);
    // A card's status has no sound to show, so the columns fall back to their idle marks.
    if (readout) std::fill(halfRows_.begin(), halfRows_.end(), 0);
    layoutFace(rowHeight_ / 2);
    layoutMeter();
    restyleLabels();
    layoutText();

    const bool hold = std::holds_alternative<ML::Hold>(mode_);
    const bool locked = std::holds_alternative<ML::Locked>(mode_);
    const bool processing = std::holds_alternative<ML::Processing>(mode_);
    const bool readoutLabel = readout && !readout->readout.isClock && !readout->readout.label.empty();
    const bool readoutClock = readout && readout->readout.isClock;
    // One entry for each layer of faceLayers, in the same order: lamp, lips, meter, label, clock,
    // text, processing dots, cancel, stop.
    const bool targets[] = {!locked,
                            locked,
                            message == nullptr,
                            hold || readoutLabel,
                            locked || readoutClock,
                            message != nullptr,
                            processing,
                            locked,
                            locked};
    const std::vector<Layer*> layers = faceLayers();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = *layers[i];
        const double target = targets[i] ? 1.0 : 0.0;
        const auto shown = layer.presentationValue("opacity");
        // A part that already rests at its target is left alone. One that is still moving, or has
        // no shown value, is animated again so that it ends at the new target.
        const bool settled = !layer.hasAnimation("opacity") && shown && std::holds_alternative<double>(*shown) &&
                             std::get<double>(*shown) == target;
        if (!settled) animateLayer(layer, "opacity", target, targets[i] ? fadeIn : fadeOut);
    }
    dotsLit_ = -1;
    updateLampMotion();
    framesNeeded();
}

// Stores the new size and moves everything that follows the body's outline. bodyRect and firstRow
// read the stored size, so it is set before they are called.
void SquirclePillView::placeBody(double width, double height, const LayerMotion& motion) {
    const double f = this->f();
    width_ = width;
    height_ = height;
    const PillRect body = bodyRect();
    const PillRect row = firstRow();
    // squirclePath multiplies the corner by 0.4488. Dividing by that here gives a body with a card
    // a reach of exactly 16f, while the plain pill gets 0.4488 x 30f, about 13.5f.
    const double corner = cardWidth_ ? 16 * f / 0.4488 : 30 * f;
    const QPainterPath outline = ML::squirclePath(body, corner);
    const PillRect canvas = container_->bounds();
    // The gradient layers span the whole canvas, so outlines can be given in canvas coordinates
    // and animated as paths. The gradient's own range changes at once.
    bodyShape_.layout(canvas, body.maxY(), body.minY());
    highlightShape_.layout(canvas, body.maxY(), body.maxY() - 1.5 * f);
    windowShape_.layout(canvas, row.maxY() - 3 * f, row.minY() + 3 * f);
    rowClip_->setFrame(canvas);
    rowClipMask_->anchorPoint = {0, 0};
    rowClipMask_->setValue("bounds", PillRect{});
    rowClipMask_->setValue("position", PillPoint{});
    // Fill, highlight, clip and the two shadows below take the same outline and motion, which
    // keeps them together while the spring runs.
    for (Layer* masked : {bodyShape_.mask.get(), highlightShape_.mask.get(), rowClipMask_.get()})
        animateLayer(*masked, "path", outline, motion);
    animateLayer(*ambient_, "shadowPath", outline, motion);
    animateLayer(*contact_, "shadowPath", outline, motion);
    animateLayer(*rim_, "path", ML::squirclePath(body.insetBy(0.25 * f, 0.25 * f), corner), motion);
    PillRect window = ML::windowRect(body, width_ == 155 * f, metrics_);
    // Under a card the window covers the pill's own row instead of the whole body. For a centred
    // status it also moves by faceOffset, as the lamp and meter do.
    if (cardWidth_) {
        window = ML::windowRect(row, !std::holds_alternative<ML::MessageMode>(mode_), metrics_);
        window.x += faceOffset();
    }
    const QPainterPath windowOutline = ML::squirclePath(window, window.height);
    animateLayer(*windowShape_.mask, "path", windowOutline, motion);
    animateLayer(*windowEdge_, "path", windowOutline, motion);
    animateLayer(*content_, "position", PillPoint{body.minX(), 20}, motion);
    content_->setValue("bounds", PillRect{0, 0, width_, height_});
    placeRows(body, motion);
    // The discs are placed in every mode, even while faded out, so that they fade in where they
    // belong.
    for (const auto& [control, rect] : ML::controlRects(row, metrics_))
        animateLayer(*discs_[control].group, "position", rect.center(), motion);
}

// The shade fills the pill's row, the rule lies on its top edge, and the progress bar starts at
// the body's bottom-left corner. The bar's size comes from refreshRows, as it depends on the
// card's progress.
void SquirclePillView::placeRows(const PillRect& body, const LayerMotion& motion) {
    rowClip_->hidden = !cardWidth_;
    animateLayer(*rowShade_, "position", PillPoint{body.minX(), body.minY()}, motion);
    animateLayer(*rowShade_, "bounds", PillRect{0, 0, body.width, rowHeight_}, motion);
    animateLayer(*rowRule_, "position", PillPoint{body.minX(), body.minY() + rowHeight_}, motion);
    animateLayer(*rowRule_, "bounds", PillRect{0, 0, body.width, 0.5 * f()}, motion);
    animateLayer(*cardBar_, "position", PillPoint{body.minX(), body.minY()}, motion);
    refreshRows();
}

void SquirclePillView::refreshRows() {
    const bool dark = isDark();
    // In light appearance the row is shaded only where there is no display window, which leaves
    // Matrix unshaded.
    rowShade_->setValue("backgroundColor", QColor::fromRgbF(0, 0, 0, dark ? 0.25f : palette_.window ? 0.f : 0.04f));
    rowRule_->setValue("backgroundColor", dark ? QColor::fromRgbF(1, 1, 1, 0.12f) : QColor::fromRgbF(0, 0, 0, 0.08f));
    if (cardReadout_ && cardReadout_->progress) {
        // Progress outside 0 to 1 is clamped and a non-finite one counts as 0. A quarter on a
        // 320-point body draws 80 points.
        const double p = std::isfinite(*cardReadout_->progress) ? std::clamp(*cardReadout_->progress, 0.0, 1.0) : 0;
        const QColor base = cardReadout_->tone == CardReadout::Tone::alert ? palette_.error : palette_.ink;
        cardBar_->hidden = false;
        cardBar_->setValue("backgroundColor", squircleAlpha(base, 0.7));
        cardBar_->setValue("bounds", PillRect{0, 0, p * width_, 3 * f()});
    } else {
        cardBar_->hidden = true;
    }
}

// 67f is the margin of 12, the lamp slot of 10, a gap of 7 and the meter of 38. A clock adds a gap
// of 7 and its 26, which makes 100f; a label adds the gap and its measured width. Kerning has to
// match restyleLabels, or the status would be off centre.
double SquirclePillView::readoutWidth(const CardReadout& readout) const {
    const double f = this->f();
    if (readout.isClock) return 100 * f;
    if (readout.label.empty()) return 67 * f;
    const QFontMetricsF metrics(squircleKerned(recFont(), 0.9 * f));
    return 67 * f + 7 * f + metrics.horizontalAdvance(QString::fromStdString(readout.label));
}

// Shifts lamp, meter and label so that a status is centred under its card; it is 0 for other
// faces. A clock at factor 1 is 88 points wide without its left margin, so under a 320-point card
// the shift is (320 - 88) / 2 - 12 = 104. A status wider than the card keeps the normal margin.
double SquirclePillView::faceOffset() const {
    const auto* readout = std::get_if<ML::ReadoutMode>(&mode_);
    if (!cardWidth_ || readout == nullptr) return 0;
    const double f = this->f();
    const double room = std::max(*cardWidth_, 108 * f);
    const double o = std::round(scale_ * ((room - (readoutWidth(readout->readout) - 12 * f)) / 2 - 12 * f)) / scale_;
    return std::max(o, 0.0);
}

// centerY is the middle of the row in the body's coordinates.
void SquirclePillView::layoutFace(double centerY) {
    const double f = this->f();
    const double o = faceOffset();
    // In a message the lamp sits beside the first line as it is at scroll 0. In a 45-point row
    // with a headline offset of -7.5, that is 22.5 + 7.5 = 30. It doesn't follow the scroll, which
    // moves the text group alone.
    double lampY = centerY;
    if (std::holds_alternative<ML::MessageMode>(mode_) && !block_.lines.empty())
        lampY = centerY - block_.lines.front().centerOffset - block_.overflow / 2;
    lampGroup_->setValue("position", PillPoint{o + 17 * f, lampY});
    lips_->setValue("position", PillPoint{o + 17 * f, centerY});
    // The dots use the label slot, which starts at 74f, with centres at 75.5f, 81.5f and 87.5f.
    for (std::size_t i = 0; i < processingDots_.size(); ++i)
        processingDots_[i]->setValue("position", PillPoint{74 * f + f * (6.0 * static_cast<double>(i) + 1.5), centerY});
}

// The 38f x 20f meter, widened on each side by the sprite margin so that the glow of the outer
// marks isn't cut off.
PillRect SquirclePillView::meterArea() const {
    const double f = this->f();
    const double m = sprites_.margin;
    return {faceOffset() + 29 * f - m, rowHeight_ / 2 - 10 * f - m, 38 * f + 2 * m, 20 * f + 2 * m};
}

// Draws one mark with its glow into a bitmap at device resolution, so that a frame only has to
// copy it. At factor 1 and scale 2, a 2-point dot with a margin of 7 takes (2 + 14) x 2 = 32
// pixels each way.
QImage SquirclePillView::meterSprite(const QPainterPath& shape, const QColor& fill, bool glows) {
    const double m = sprites_.margin;
    const QRectF box = shape.boundingRect();
    QImage sprite(static_cast<int>(std::ceil((box.width() + 2 * m) * scale_)),
                  static_cast<int>(std::ceil((box.height() + 2 * m) * scale_)), QImage::Format_ARGB32_Premultiplied);
    sprite.setDevicePixelRatio(scale_);
    sprite.fill(Qt::transparent);
    auto layer = Layer::make(context_);
    layer->anchorPoint = {0, 0};
    layer->contentsScale = scale_;
    const QPainterPath placed = shape.translated(m - box.x(), m - box.y());
    layer->setValue("path", placed);
    layer->setValue("fillColor", fill);
    if (glows && palette_.glow) {
        // The glow of the lit and idle marks, as the layer shadow it stands for.
        layer->setValue("shadowPath", placed);
        layer->shadowColor = *palette_.glow;
        layer->setValue("shadowOpacity", 0.9);
        layer->setValue("shadowRadius", 2.4 * f());
        layer->setValue("shadowOffset", PillPoint{0, 0});
    }
    QPainter painter(&sprite);
    painter.setRenderHint(QPainter::Antialiasing);
    // Layers draw with y up and images with y down, so the painter is flipped about the sprite's
    // height.
    painter.translate(0, sprite.height() / scale_);
    painter.scale(1, -1);
    layer->paint(painter);
    return sprite;
}

void SquirclePillView::refreshMeterSprites() {
    const double f = this->f();
    // Leaves room for the blur of the 2.4f glow: 7 points at factor 1, 12 at factor 2. It has to
    // be set before the sprites are drawn, as meterSprite and stamped both read it.
    sprites_.margin = palette_.glow ? std::ceil(2 * 2.4 * f + 2) : 1;
    sprites_.marks.clear();
    QPainterPath dot;
    dot.addEllipse(QRectF(0, 0, 2 * f, 2 * f));
    if (flavor_ == SquircleFlavor::matrix) {
        sprites_.idle = meterSprite(dot, palette_.ink, true);
        sprites_.marks.assign(5, sprites_.idle);
    } else {
        QPainterPath idle;
        idle.addRoundedRect(QRectF(0, 0, 2 * f, 2 * f), f, f);
        sprites_.idle = meterSprite(idle, palette_.ink, true);
        sprites_.marks.push_back(sprites_.idle);
        // The index is the number of half-rows. The capsules are 2f, 8f, 14f and 20f high, the
        // last filling the meter, and entry 0 is the idle dot.
        for (int k = 1; k <= 4; ++k) {
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(0, 0, 2 * f, f * (6 * k - 4)), f, f);
            sprites_.marks.push_back(meterSprite(capsule, palette_.ink, true));
        }
    }
    // The unlit grid of the Matrix meter never changes with the levels.
    if (flavor_ == SquircleFlavor::matrix) {
        const QImage ghostDot = meterSprite(dot, squircleAlpha(palette_.ink, palette_.ghostAlpha), false);
        std::vector<Stamp> grid;
        // Thirteen columns and seven rows 3f apart, with dots of 2f, fill the 38f x 20f meter
        // exactly. The stamps point at the local ghostDot, so the picture is made before it goes
        // out of scope.
        for (int i = 0; i < 13; ++i)
            for (int j = 0; j < 7; ++j) grid.push_back({&ghostDot, 3 * f * i, -10 * f + 3 * f * j});
        ghost_->image = stamped(grid);
    } else {
        ghost_->image = QImage();
    }
}

// A picture of the meter area holding each sprite with its shape's
// bottom-left corner at the given place, in points from the meter's origin
// (x0, cy) with y up.
QImage SquirclePillView::stamped(const std::vector<Stamp>& stamps) const {
    const PillRect area = meterArea();
    const double m = sprites_.margin;
    QImage picture(static_cast<int>(std::ceil(area.width * scale_)), static_cast<int>(std::ceil(area.height * scale_)),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale_);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const double top = 10 * f() + m;  // the meter's origin from the picture's top
    for (const Stamp& stamp : stamps) {
        const double spriteHeight = stamp.sprite->height() / scale_;
        // The margin is part of the sprite, so it cancels out in x and is taken off in y. At
        // factor 1 with a margin of 7, a dot at y -1 is drawn from 17 + 8 - 16 = 9; its middle
        // lands at 17, halfway down the 34-point picture.
        painter.drawImage(QPointF(stamp.x, top - (stamp.y - m) - spriteHeight), *stamp.sprite);
    }
    return picture;
}

// Turns the half-rows into stamps, idle marks and lit ones in separate pictures because their
// layers differ in opacity. In Minimal a column is one capsule centred on the middle line; in
// Matrix it is a run of dots.
void SquirclePillView::layoutMeter() {
    const double f = this->f();
    std::vector<Stamp> idle, lit;
    for (std::size_t i = 0; i < halfRows_.size(); ++i) {
        const int k = std::clamp(halfRows_[i], 0, 4);
        const auto column = static_cast<double>(i);
        if (flavor_ == SquircleFlavor::minimal) {
            const double x = 4 * f * column;
            if (k == 0) idle.push_back({&sprites_.idle, x, -f});
            else lit.push_back({&sprites_.marks[static_cast<std::size_t>(k)], x, -f * (6 * k - 4) / 2});
        } else {
            const double x = 3 * f * column;
            const auto dot = [&](std::vector<Stamp>& stamps, int j) { stamps.push_back({&sprites_.idle, x, -10 * f + 3 * f * j}); };
            if (k == 0) dot(idle, 3);
            // Lights 2k - 1 dots around the middle row 3: k = 1 lights row 3 alone, k = 2 rows 2
            // to 4, and k = 4 all seven.
            for (int j = 4 - k; k > 0 && j <= k + 2; ++j) dot(lit, j);
        }
    }
    const PillRect area = meterArea();
    for (Layer* meter : {ghost_.get(), lit_.get(), idle_.get()}) {
        meter->setValue("position", PillPoint{area.x, area.y});
        // Rounded up just as stamped rounds its picture, so picture pixels and device pixels match
        // and nothing is resampled.
        meter->setValue("bounds", PillRect{0, 0, std::ceil(area.width * scale_) / scale_, std::ceil(area.height * scale_) / scale_});
    }
    lit_->image = stamped(lit);
    idle_->image = stamped(idle);
}

QFont SquirclePillView::recFont() const {
    const double f = this->f();
    if (flavor_ == SquircleFlavor::minimal) return SystemFonts::general(9.5 * f, QFont::DemiBold);
    return squircleMatrixLabelFont(9 * f);
}

QFont SquirclePillView::clockFont() const {
    const double f = this->f();
    if (flavor_ == SquircleFlavor::minimal) return SystemFonts::general(12 * f, QFont::Medium);
    return squircleMatrixLabelFont(11 * f);
}

void SquirclePillView::layoutLabel(Layer& label, const QString& text, const QFont& font, const QColor& colour,
                                   double kerning, double x, double width, double centerY, bool clip) {
    label.font = squircleKerned(font, kerning);
    const QFontMetricsF metrics(label.font);
    label.text = text;
    label.textColor = colour;
    // Centres the capital letters, not the whole line box, on centerY and rounds to a device
    // pixel. With centre 15, cap height 7, descent 2.4 and scale 2, 9.1 becomes 9.
    const double y = std::round(scale_ * (centerY - metrics.capHeight() / 2 - metrics.descent())) / scale_;
    // A text layer shows its whole line: only a label cut at its room is
    // held to its slot (drawn text stops at the layer's bounds).
    const double shown = clip ? width : std::max(width, std::ceil(metrics.horizontalAdvance(text)));
    label.setFrame({x, y, shown, squircleLineHeight(metrics)});
    label.masksToBounds = clip;
}

void SquirclePillView::restyleLabels() {
    const double f = this->f();
    const double o = faceOffset();
    const double x = o + 74 * f;
    const double cy = rowHeight_ / 2;
    const auto* readout = std::get_if<ML::ReadoutMode>(&mode_);
    const bool statusLabel = readout && !readout->readout.isClock;
    const QString recText = statusLabel ? QString::fromStdString(readout->readout.label) : QStringLiteral("REC");
    const QFont rec = recFont();
    double recWidth = 22 * f;
    bool cut = false;
    if (statusLabel) {
        // Its measured width, up to the body's right margin, where a longer one is cut.
        const double measured = QFontMetricsF(squircleKerned(rec, 0.9 * f)).horizontalAdvance(recText);
        // At factor 1, a 300-point label under a 320-point card starts at 74 and has 320 - 12 - 74
        // = 234 points before the margin, so it is cut there.
        recWidth = std::min(measured, std::max(0.0, width_ - 12 * f - x));
        cut = measured > recWidth;
    }
    const QColor recColour = flavor_ == SquircleFlavor::minimal ? squircleAlpha(palette_.ink, 0.9) : palette_.ink;
    layoutLabel(*recLabel_, recText, rec, recColour, 0.9 * f, x, recWidth, cy, cut);
    // A clock status shows the card's text and leaves clockText_ alone, so the recording time is
    // still there for the next face.
    const QString clockText = QString::fromStdString(readout && readout->readout.isClock ? readout->readout.label : clockText_);
    layoutLabel(*clockLabel_, clockText, clockFont(), palette_.ink, 0, x, 26 * f, cy, false);
}

void SquirclePillView::layoutText() {
    const double f = this->f();
    // Line layers are added as needed and then kept; the loop below hides those that a shorter
    // message doesn't use.
    while (lineLayers_.size() < block_.lines.size()) {
        auto line = makeSquircleLayer(context_, *textGroup_);
        line->anchorPoint = {0, 0};
        line->textAlignment = Qt::AlignLeft;
        line->contentsScale = scale_;
        lineLayers_.push_back(line);
    }
    const bool isError = message_ && message_->isError;
    // Bounds and position share the same origin, so the lines inside keep the body's coordinates.
    // The clip leaves 7f free at the top and bottom, and scrolled text disappears there.
    textClip_->setValue("bounds", PillRect{0, 7 * f, width_, std::max(height_ - 14 * f, 0.0)});
    textClip_->setValue("position", PillPoint{0, 7 * f});
    textGroup_->setValue("position", PillPoint{0, messageScroll_ - block_.overflow / 2});
    const QFont headline = messageFont(false), detail = messageFont(true);
    for (std::size_t i = 0; i < lineLayers_.size(); ++i) {
        Layer& layer = *lineLayers_[i];
        if (i >= block_.lines.size()) {
            layer.hidden = true;
            continue;
        }
        const ClassicPillLayout::MessageLine& line = block_.lines[i];
        layer.font = line.isDetail ? detail : headline;
        const QFontMetricsF metrics(layer.font);
        layer.text = QString::fromStdString(line.text);
        layer.textColor = line.isDetail ? squircleAlpha(palette_.text, 0.62) : isError ? palette_.error : palette_.text;
        // The line's centre offset points downwards, hence the subtraction. Cap height and descent
        // centre the capitals as in layoutLabel.
        const double y =
            std::round(scale_ * (-metrics.descent() + rowHeight_ / 2 - line.centerOffset - metrics.capHeight() / 2)) / scale_;
        layer.setFrame({29 * f, y, std::max(width_ - 29 * f - 12 * f, 0.0), squircleLineHeight(metrics)});
        layer.hidden = false;
    }
}

void SquirclePillView::refreshLamp() {
    QColor colour = palette_.ink;
    if (std::holds_alternative<ML::MessageMode>(mode_)) {
        if (message_ && message_->isError) colour = palette_.error;
    } else if (const auto* readout = std::get_if<ML::ReadoutMode>(&mode_)) {
        if (readout->readout.tone == CardReadout::Tone::alert) colour = palette_.error;
    } else if (std::holds_alternative<ML::Hold>(mode_)) {
        colour = palette_.rec;
    }
    lamp_->setValue("fillColor", colour);
    // Matrix lamps glow in their own colour; Minimal ones have no shadow.
    lamp_->shadowColor = colour;
}

// Restarts the lamp for the current face: the old animation is removed and the colour refreshed
// before a new motion is chosen. It has to run after mode_ and message_ are set.
void SquirclePillView::updateLampMotion() {
    const bool reduce = reduceMotion();
    lampReducedMotion_ = reduce;
    lamp_->removeAnimation("motion");
    refreshLamp();
    LampMotion motion = LampMotion::steady;
    if (std::holds_alternative<ML::MessageMode>(mode_)) {
        if (message_ && message_->isError) motion = LampMotion::flashing;
    } else if (const auto* readout = std::get_if<ML::ReadoutMode>(&mode_)) {
        if (readout->readout.tone == CardReadout::Tone::alert) motion = LampMotion::flashing;
    } else if (std::holds_alternative<ML::Hold>(mode_)) {
        motion = LampMotion::breathing;
    } else if (std::holds_alternative<ML::Processing>(mode_)) {
        motion = LampMotion::pulsing;
    }
    // With motion reduced the lamp holds still, and processing is told apart by a steady 0.7.
    if (motion == LampMotion::steady || reduce) {
        lampMotion_ = LampMotion::steady;
        lamp_->setValue("opacity", std::holds_alternative<ML::Processing>(mode_) ? 0.7 : 1.0);
        return;
    }
    lampMotion_ = motion;
    LayerAnimation animation;
    animation.keyPath = "opacity";
    if (motion == LampMotion::flashing) {
        // Three short blinks, each value held until the next key time.
        const double values[] = {1, 0.15, 1, 0.15, 1, 0.15, 1};
        const double times[] = {0, 0.164, 0.327, 0.491, 0.655, 0.818, 0.98};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            animation.values.emplace_back(values[i]);
            animation.keyTimes.push_back(times[i]);
            // Entering each value a second time just before the next key makes the blink jump
            // instead of ramp, and nextafter keeps the key times increasing. The first dark phase
            // runs from 0.164 to 0.327 of 1.1 s, about 0.18 to 0.36 s.
            const double next = i + 1 < std::size(times) ? times[i + 1] : 1.0;
            animation.values.emplace_back(values[i]);
            animation.keyTimes.push_back(std::nextafter(next, 0.0));
        }
        animation.duration = 1.1;
    } else {
        const bool breathing = motion == LampMotion::breathing;
        // Each run is played back in reverse, so a full breath takes 2 s and a full pulse 0.62 s.
        animation.from = breathing ? 1.0 : 0.5;
        animation.to = breathing ? 0.78 : 1.0;
        animation.duration = breathing ? 1.0 : 0.31;
        animation.autoreverses = true;
        animation.repeatCount = std::numeric_limits<double>::infinity();
        animation.bezier = &squircleEaseInEaseOut();
    }
    lamp_->setValue("opacity", 1.0);
    lamp_->addAnimation(std::move(animation), "motion");
    framesNeeded();
}

// Picks up a change of the setting while a face is shown. The level, processing and time inputs
// call it before their early returns, so it works even when their value is ignored.
void SquirclePillView::noteReduceMotion() {
    if (reduceMotion() != lampReducedMotion_) updateLampMotion();
}

// Depends on cardWidth_, so the colours must be set again when a card comes or goes, as attachCard
// and detachCard do.
std::vector<QColor> SquirclePillView::bodyColors() const {
    const bool cardBottom = cardWidth_ && flavor_ == SquircleFlavor::minimal && !paletteDark_;
    return {palette_.bodyTop, cardBottom ? SquirclePalette::minimalCardBottom() : palette_.bodyBottom};
}

// Writes the palette into the layers without animation. The lamp's final colour depends on the
// face, so refreshLamp has to follow.
void SquirclePillView::applyPalette() {
    const double f = this->f();
    const SquirclePalette& p = palette_;
    // At least one device pixel wide: at factor 1 it is 1 point at scale 1 and 0.5 at scale 2.
    const double hairline = std::max(0.5 * f, 1 / scale_);
    ambient_->setValue("shadowOpacity", p.ambientShadow);
    contact_->setValue("shadowOpacity", p.contactShadow);
    bodyShape_.setColors(bodyColors());
    highlightShape_.setColors({p.highlight, squircleAlpha(p.highlight, 0)});
    rim_->setValue("strokeColor", p.hairline);
    rim_->setValue("lineWidth", hairline);
    windowShape_.layer->hidden = windowEdge_->hidden = !p.window;
    if (p.window) {
        windowShape_.setColors({p.window->top, p.window->bottom});
        windowEdge_->setValue("strokeColor", QColor::fromRgbF(1, 1, 1, 0.7f));
        windowEdge_->setValue("lineWidth", hairline);
    }
    lamp_->shadowColor = p.rec;
    lamp_->setValue("shadowOpacity", flavor_ == SquircleFlavor::matrix ? 1.0 : 0.0);
    ghost_->hidden = flavor_ == SquircleFlavor::minimal;
    // The sprites, like the lips picture below, have their colour painted in, so a new palette
    // means drawing them again.
    refreshMeterSprites();
    for (auto& dot : processingDots_) dot->setValue("fillColor", p.ink);
    lips_->image = lipsImage(p.text);
    for (auto& [control, disc] : discs_) {
        disc.shape->setValue("fillColor", discFill(control));
        if (control == PillControl::stop) {
            disc.glyph->setValue("fillColor", p.finishGlyph);
            disc.glyph->removeValue("strokeColor");
        } else {
            disc.glyph->removeValue("fillColor");
            disc.glyph->setValue("strokeColor", p.cancelGlyph);
        }
    }
}

// palette_ is replaced first because the steps after it read their colours from there.
void SquirclePillView::refreshPalette() {
    paletteDark_ = isDark();
    palette_ = SquirclePalette(flavor_, paletteDark_);
    applyPalette();
    refreshLamp();
    restyleLabels();
    layoutText();
    refreshRows();
    update();
}

QImage SquirclePillView::lipsImage(const QColor& colour) {
    QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QColor rgb = colour.toRgb();
    for (int row = 0; row < 9; ++row) {
        const std::string pixels = squircleLipsRow(row);
        for (int column = 0; column < 9; ++column) {
            const char c = pixels[static_cast<std::size_t>(column)];
            const bool strong = c == 'r' || c == 'p' || c == 'R' || c == 'w';
            if (strong || c == 'k') image.setPixelColor(column, row, squircleAlpha(rgb, strong ? 0.92 : 0.32));
        }
    }
    return image;
}

// Computes the exit fade's opacity from the elapsed time, so that an interruption can continue
// from it. The curve gives x and y from a parameter u, so u is searched for the given time and
// then y is taken: halfway through, about 0.85 of the starting opacity is left. A duration that
// isn't positive counts as finished.
double SquirclePillView::fadeOutOpacity(double from, double elapsed, double duration) {
    if (!(duration > 0)) return 0;
    const double t = std::clamp(elapsed / duration, 0.0, 1.0);
    const auto x = [](double u) { return 3 * u * (1 - u) * (1 - u) * 0.55 + 3 * u * u * (1 - u) * 0.675 + u * u * u; };
    const auto y = [](double u) { return 3 * u * (1 - u) * (1 - u) * 0.055 + 3 * u * u * (1 - u) * 0.19 + u * u * u; };
    // x rises with u, so halving the interval 24 times closes in on the value.
    double low = 0, high = 1;
    for (int i = 0; i < 24; ++i) {
        const double middle = (low + high) / 2;
        if (x(middle) < t) low = middle;
        else high = middle;
    }
    return from * (1 - y((low + high) / 2));
}

// Shrinks the pill about the body's centre, not the canvas's, and lowers it by drop. With k = 0.9,
// a body centre at 35 and a canvas centre at 100, the shift is 0.1 x (35 - 100) = -6.5 before the
// drop.
QTransform SquirclePillView::shrunkTransform(double k, double drop) const {
    const PillRect b = bounds();
    const PillRect body = bodyRect();
    return QTransform(k, 0, 0, k, (1 - k) * (body.midX() - b.midX()), (1 - k) * (body.midY() - b.midY()) - drop);
}

// Puts the pill in its starting state for an entrance. The face's parts stay at 0 until setMode
// raises those it shows, so the face has to be set after appear.
void SquirclePillView::resetFace(bool reduceMotion) {
    container_->removeAnimation("opacity");
    container_->removeAnimation("transform");
    container_->setValue("opacity", 0.0);
    container_->setValue("transform", reduceMotion ? QTransform() : shrunkTransform(0.9, 5 * f()));
    for (Layer* layer : faceLayers()) {
        layer->removeAnimation("opacity");
        layer->setValue("opacity", 0.0);
    }
}

void SquirclePillView::appear(bool reduceMotion) {
    const double f = this->f();
    // Catches an appearance that changed without the view having refreshed its colours.
    if (isDark() != paletteDark_) refreshPalette();
    std::optional<double> running;
    if (fadeOut_) running = fadeOutOpacity(fadeOut_->from, context_.now() - fadeOut_->start, fadeOut_->duration);
    presented_ = true;
    fadeOut_.reset();
    // A finished exit computes to about 0, so it falls below the limit and starts afresh even
    // though its record was still there.
    if (running && *running > 0.01) {
        // Picked up within the exit: the face stays, the fade turns back.
        appearStartOpacity_ = *running;
    } else {
        appearStartOpacity_ = 0;
        resetFace(reduceMotion);
        clockText_ = "0:00";
        rowHeight_ = 30 * f;
        // A fresh entrance starts from the plain hold size, widened and raised for an attached
        // card, and without motion, so no earlier body is seen changing shape.
        placeBody(std::max(cardWidth_.value_or(0), 108 * f), 30 * f + cardHeight_, LayerMotion::none());
        layoutFace(rowHeight_ / 2);
        layoutMeter();
        restyleLabels();
        layoutText();
    }
    animateLayer(*container_, "opacity", 1.0, LayerMotion::easeOut(reduceMotion ? 0.15 : 0.26));
    animateLayer(*container_, "transform", QTransform(), reduceMotion ? LayerMotion::none() : LayerMotion::easeOut(0.26));
    framesNeeded();
}

void SquirclePillView::disappear(bool reduceMotion, std::function<void()> completion) {
    const double now = context_.now();
    std::optional<double> running;
    if (fadeOut_) running = fadeOutOpacity(fadeOut_->from, now - fadeOut_->start, fadeOut_->duration);
    // The starting opacity comes from the stored value, then from what is on screen, and last from
    // a running exit, each replacing the one before when available. A second call during an exit
    // therefore goes on from the current fade.
    double start = container_->number("opacity", 1);
    if (const auto shown = container_->presentationValue("opacity"); shown && std::holds_alternative<double>(*shown))
        start = std::get<double>(*shown);
    if (running && *running > 0.01) start = *running;
    const double duration = reduceMotion ? 0.12 : 0.16;
    // Kept so that a later appear or disappear can work out how far this fade has come.
    fadeOut_ = FadeOut{now, duration, start};
    // From here setMode applies changes without motion until the next appear.
    presented_ = false;
    lamp_->removeAnimation("motion");
    lampMotion_ = LampMotion::steady;
    // Opened before the animations are added, so that the completion belongs to them.
    LayerTransaction transaction(context_);
    transaction.setCompletion(std::move(completion));
    animateLayer(*container_, "opacity", 0.0, LayerMotion::easeIn(duration));
    if (!reduceMotion) animateLayer(*container_, "transform", shrunkTransform(0.9, 5 * f()), LayerMotion::easeIn(0.16));
    framesNeeded();
}

bool SquirclePillView::stepAnimations() { return context_.step(); }

// Hands the device scale to the layers and redraws what depends on it: the one-pixel minimum of
// the hairlines and the meter sprites, which are bitmaps at device resolution.
void SquirclePillView::applyContentsScale() {
    for (Layer* layer :
         {root_.get(), container_.get(), bodyGroup_.get(), ambient_.get(), contact_.get(), bodyShape_.layer.get(),
          highlightShape_.layer.get(), windowShape_.layer.get(), rim_.get(), windowEdge_.get(), lamp_.get(),
          ghost_.get(), lit_.get(), idle_.get(), recLabel_.get(), clockLabel_.get(), textClip_.get(),
          textGroup_.get(), lips_.get()})
        layer->contentsScale = scale_;
    for (auto& layer : lineLayers_) layer->contentsScale = scale_;
    for (auto& layer : processingDots_) layer->contentsScale = scale_;
    for (auto& [control, disc] : discs_)
        for (Layer* layer : {disc.group.get(), disc.shape.get(), disc.glyph.get()}) layer->contentsScale = scale_;
    const double hairline = std::max(0.5 * f(), 1 / scale_);
    rim_->setValue("lineWidth", hairline);
    if (palette_.window) windowEdge_->setValue("lineWidth", hairline);
    refreshMeterSprites();
}

// The new scale comes first, then the sprites, then the layout, which stamps those sprites and
// rounds positions to the new pixel size.
void SquirclePillView::refreshBackingScale() {
    scale_ = canvas_.backingScale();
    applyContentsScale();
    relayout();
}

// Places everything again at the stored size without motion. The mode, the fades and the lamp's
// animation are left as they are.
void SquirclePillView::relayout() {
    root_->setFrame(bounds());
    container_->setFrame(bounds());
    placeBody(width_, height_, LayerMotion::none());
    layoutFace(rowHeight_ / 2);
    layoutMeter();
    restyleLabels();
    layoutText();
    update();
}

void SquirclePillView::resizeEvent(QResizeEvent* event) {
    PillSkinView::resizeEvent(event);
    relayout();
}

void SquirclePillView::showEvent(QShowEvent* event) {
    PillSkinView::showEvent(event);
    canvas_.watchScreen([this] { refreshBackingScale(); });
    // Read again on showing, as the widget may appear on a screen other than the one it was built
    // for.
    refreshBackingScale();
}

// The palette is rebuilt only if the dark setting differs from the one in use, since these events
// also report other colour changes.
void SquirclePillView::changeEvent(QEvent* event) {
    PillSkinView::changeEvent(event);
    // The desktop's dark or light setting reaches the toolkit as a new palette.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) &&
        isDark() != paletteDark_)
        refreshPalette();
}

// Paints the same layer tree into a painter supplied by the caller, while paintEvent goes through
// the canvas.
void SquirclePillView::renderIn(QPainter& painter) { PillLayerCanvas::paintLayers(painter, height(), *root_); }

void SquirclePillView::paintEvent(QPaintEvent*) { canvas_.paint(*root_); }

}  // namespace quillbox
