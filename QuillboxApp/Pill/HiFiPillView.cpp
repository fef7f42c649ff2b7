/*
 * Shows the pill as a tree of layers that is built once in the constructor and then altered by the
 * setters. The root holds a container that fades and slides, the container holds the chassis, and
 * the chassis carries the segments, sprites, clock and message. The window has two faces, chosen
 * by mode_: setMessage brings up the message, while setBars and setProcessing return to the meter
 * through applyLit. Lock, lamp, talk key and clock keep their own state, so the meter face can be
 * restored after a message. Layout positions count y downwards and pass through place, which flips
 * them for layers whose y grows upwards.
 */
#include "QuillboxApp/Pill/HiFiPillView.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <QPainter>

namespace quillbox {

namespace {

// For layers that carry an image: nearest filtering keeps the art's pixel edges hard when it is
// enlarged. The plain coloured layers do without it.
std::shared_ptr<Layer> artLayer(LayerContext& context) {
    auto layer = Layer::make(context);
    layer->nearestFilter = true;
    return layer;
}

// The readout colours that replace the layout's under cool white and red.
struct FixedReadout {
    // The first three follow the row tiers of the meter; text serves the clock and messages that
    // are not errors.
    const char* normal;
    const char* hot;
    const char* peak;
    const char* text;
};

// Null means that the layout's own colours apply. The structs are static, so the pointers stay
// valid after the call.
const FixedReadout* fixedReadout(PillReadoutColour readout) {
    static const FixedReadout coolWhite{"#e8f1ff", "#9cc0ff", "#ffffff", "#e8f1ff"};
    static const FixedReadout red{"#ff3d32", "#ff8a7d", "#ffd9d4", "#ff3d32"};
    switch (readout) {
        case PillReadoutColour::amber: return nullptr;
        case PillReadoutColour::coolWhite: return &coolWhite;
        case PillReadoutColour::red: return &red;
    }
    return nullptr;
}

}  // namespace

HiFiPillView::HiFiPillView(PillAssets assets, PillScale scale, PillReadoutColour readout, const PillRect& frame,
                           PillSkinEnvironment environment, QWidget* parent)
    : PillSkinView(parent),
      environment_(std::move(environment)),
      context_(environment_.mediaClock),
      artScale_(factor(scale)),
      assets_(std::move(assets)),
      layout_(assets_.layout),
      readout_(readout),
      canvas_(*this, context_, environment_.backingScale) {
    // Mouse events pass through to whatever lies beneath, so this widget never handles a click
    // itself; controlRects tells where the buttons are.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
    const double s = artScale_;
    const PillRect bounds{0, 0, frame.width, frame.height};
    LayerTransaction transaction(context_);

    root_ = Layer::make(context_);
    root_->anchorPoint = {0, 0};
    root_->setFrame(bounds);
    container_ = Layer::make(context_);
    container_->setFrame(bounds);
    // The whole pill stays invisible until appear fades the container in.
    container_->setValue("opacity", 0.0);
    root_->addSublayer(container_);

    pill_ = artLayer(context_);
    // Centred across the frame and rounded down to a whole unit: with a frame 501 wide and scale
    // 2, (501 - 292) * 0.5 = 104.5 becomes 104. The height of 32 is fixed here while place flips
    // with layout_.size.h, so the two have to agree.
    pill_->setFrame({std::floor((frame.width - s * 146) * 0.5), 20, s * 146, s * 32});
    pill_->image = assets_.chassis;
    container_->addSublayer(pill_);

    cover_ = Layer::make(context_);
    cover_->setValue("backgroundColor", hifiColor(layout_.colors.windowBackground));
    cover_->setFrame(place(layout_.window));
    cover_->hidden = true;
    pill_->addSublayer(cover_);

    for (const auto& column : layout_.meter.segments) {
        auto& layers = segments_.emplace_back();
        for (std::size_t j = 0; j < column.size(); ++j) {
            auto segment = Layer::make(context_);
            // A row beyond the end of rowTiers gets an empty tier, which segmentColour treats as
            // normal.
            const std::string tier = j < layout_.meter.rowTiers.size() ? layout_.meter.rowTiers[j] : std::string();
            segment->setValue("backgroundColor", segmentColour(tier));
            segment->setFrame(place(column[j]));
            segment->hidden = true;
            pill_->addSublayer(segment);
            layers.push_back(std::move(segment));
        }
    }

    // The layer is made before the early return, so the member is never null even when the art
    // lacks the sprite. Such a layer just stays out of the tree, and later code can set its
    // properties without a check.
    const auto placeSprite = [&](std::shared_ptr<Layer>& layer, const char* name) {
        layer = artLayer(context_);
        const QImage* image = sprite(name);
        const auto rect = spriteRect(name);
        if (image == nullptr || !rect) return;
        layer->image = *image;
        layer->setFrame(place(*rect));
        pill_->addSublayer(layer);
    };
    placeSprite(glow_, "led_glow");
    placeSprite(led_, "led_off");
    placeSprite(talk_, "talk_up");
    placeSprite(cancel_, "cancel");
    placeSprite(stop_, "stop");
    placeSprite(padlock_, "padlock");
    glow_->hidden = true;
    padlock_->hidden = true;

    timer_ = artLayer(context_);
    timer_->hidden = true;
    pill_->addSublayer(timer_);

    const PillLayout::TextSlot& slot = layout_.text.message;
    const auto font = assets_.fonts.find(slot.font);
    // The 7 only sizes the clip when the layout names a font that was not loaded; setMessage then
    // returns before it shows any text.
    const std::int64_t clipHeight = font != assets_.fonts.end() ? font->second.metrics.cellHeight : 7;
    messageClip_ = Layer::make(context_);
    messageClip_->setFrame(place(slot.x, slot.y, slot.maxWidth, clipHeight));
    messageClip_->masksToBounds = true;
    messageClip_->hidden = true;
    pill_->addSublayer(messageClip_);
    messageText_ = artLayer(context_);
    messageText_->anchorPoint = {0, 0};
    messageClip_->addSublayer(messageText_);
}

HiFiPillView::~HiFiPillView() = default;

int HiFiPillView::litCount(float level) {
    double v = std::isfinite(level) && level > 0 ? std::min(static_cast<double>(level), 1.0) : 0.0;
    const int count = static_cast<int>(std::ceil(v * 5 - 0.01));
    return std::clamp(count, 1, 5);
}

// Runs back and forth over columns 0 to 9, 12 steps a second and 18 steps a round: 0 up to 9, then
// 8 down to 1, so neither end is shown twice in a row. Step 10 gives 18 - 10 = 8, step 17 gives 1.
// A negative or non-finite time counts as 0.
int HiFiPillView::sweepColumn(double elapsed) {
    const double t = std::isfinite(elapsed) ? std::max(elapsed, 0.0) : 0.0;
    const auto k = static_cast<long long>(std::floor(t * 12));
    int c = static_cast<int>(k % 18);
    if (c >= 10) c = 18 - c;
    return c;
}

// Converts art pixels to the chassis layer's coordinates, with the origin at the bottom. At scale
// 2 and an art height of 32, a piece with y 5 and h 7 lands at 2 * (32 - 5 - 7) = 40.
PillRect HiFiPillView::place(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const {
    const double s = artScale_;
    const double height = static_cast<double>(layout_.size.h);
    return {s * static_cast<double>(x), s * (height - static_cast<double>(y) - static_cast<double>(h)),
            s * static_cast<double>(w), s * static_cast<double>(h)};
}

PillRect HiFiPillView::place(const PillLayout::Rect& rect) const { return place(rect.x, rect.y, rect.w, rect.h); }

// The pointer refers into assets_, so it must not outlive the view; null when the art has no such
// sprite.
const QImage* HiFiPillView::sprite(const std::string& name) const {
    const auto found = assets_.sprites.find(name);
    return found == assets_.sprites.end() ? nullptr : &found->second;
}

std::optional<PillLayout::Rect> HiFiPillView::spriteRect(const std::string& name) const {
    const auto found = layout_.sprites.find(name);
    if (found == layout_.sprites.end()) return std::nullopt;
    const PillLayout::Sprite& s = found->second;
    return PillLayout::Rect{s.x, s.y, s.w, s.h};
}

QColor HiFiPillView::segmentColour(const std::string& tier) const {
    const FixedReadout* fixed = fixedReadout(readout_);
    if (tier == "hot") return hifiColor(fixed ? fixed->hot : layout_.colors.segmentHot);
    if (tier == "peak") return hifiColor(fixed ? fixed->peak : layout_.colors.segmentPeak);
    return hifiColor(fixed ? fixed->normal : layout_.colors.segmentNormal);
}

QColor HiFiPillView::textColour() const {
    const FixedReadout* fixed = fixedReadout(readout_);
    return hifiColor(fixed ? fixed->text : layout_.colors.text);
}

// Under the red readout ordinary text is already red, so errors take the pale text colour of cool
// white to stand apart. The other readouts use the layout's error colour.
QColor HiFiPillView::errorColour() const {
    return readout_ == PillReadoutColour::red ? hifiColor("#e8f1ff") : hifiColor(layout_.colors.error);
}

const Layer& HiFiPillView::layerNamed(const std::string& name) const {
    const std::map<std::string, const std::shared_ptr<Layer>*> named{
        {"container", &container_}, {"pill", &pill_},       {"cover", &cover_},     {"glow", &glow_},
        {"led", &led_},             {"talk", &talk_},       {"cancel", &cancel_},   {"stop", &stop_},
        {"padlock", &padlock_},     {"timer", &timer_},     {"messageClip", &messageClip_},
        {"messageText", &messageText_}};
    if (auto found = named.find(name); found != named.end()) return **found->second;
    // "segment3.2" is row 2 of column 3, both counted from 0. An index past the end throws
    // out_of_range from at(), and a name without a number throws invalid_argument from stoul.
    if (name.rfind("segment", 0) == 0) {
        const auto dot = name.find('.');
        return *segments_.at(std::stoul(name.substr(7, dot - 7))).at(std::stoul(name.substr(dot + 1)));
    }
    throw std::out_of_range("no layer " + name);
}

// The list is empty unless the pill is locked and shows the meter. The chassis origin is added
// because place gives positions inside the chassis. The rectangles are those of the buttons at
// rest, so a press does not move them.
PillControlRects HiFiPillView::controlRects() const {
    PillControlRects rects;
    if (!isLocked_ || mode_ != Mode::meter) return rects;
    const PillPoint origin = pill_->frame().origin();
    for (const auto& [control, name] : {std::pair{PillControl::cancel, "cancel"}, std::pair{PillControl::stop, "stop"}}) {
        const auto rect = spriteRect(name);
        if (!rect) continue;
        const PillRect placed = place(*rect);
        rects.emplace_back(control, PillRect{placed.x + origin.x, placed.y + origin.y, placed.width, placed.height});
    }
    return rects;
}

// The talk key is drawn down only for an unlocked recording; locking releases it.
void HiFiPillView::setRecording(bool locked) {
    setLock(locked);
    setTalk(!locked);
}

// Returns lock, talk key, lamp and clock to idle but leaves mode_ and the segments alone; the
// callers change those next.
void HiFiPillView::resetFace() {
    setLock(false);
    setTalk(false);
    setLamp(false);
    if (timerSeconds_) {
        timerSeconds_.reset();
        redrawClock();
    }
}

void HiFiPillView::showProcessing() {
    resetFace();
    setProcessing(0);
}

void HiFiPillView::setMessage(const PillMessage& message, bool overRecording) {
    // Over a recording, the lock, lamp and clock keep their state, so the next setBars can bring
    // the meter face back as it was.
    if (!overRecording) resetFace();
    std::string text = message.headline;
    if (message.detail && !message.detail->empty()) text += " - " + *message.detail;
    const auto font = assets_.fonts.find(layout_.text.message.font);
    if (font == assets_.fonts.end()) return;
    messageString_ = text;
    messageIsError_ = message.isError;
    const QColor colour = message.isError ? errorColour() : textColour();
    messageColor_ = colour;
    const std::optional<QImage> image = font->second.render(text, colour);
    // When nothing could be rendered, width 0 and an empty image replace the previous text.
    messageWidth_ = image ? image->width() : 0;
    LayerTransaction transaction(context_);
    messageText_->image = image.value_or(QImage());
    mode_ = Mode::message;
    switchFace(Mode::message);
    const auto w = static_cast<int>(layout_.text.message.maxWidth);
    int x = 0;
    // Widths here are in art pixels. With maxWidth 90, a text 200 wide starts at the left edge and
    // has 110 to scroll; one 60 wide is centred at x = 15 and does not scroll.
    if (messageWidth_ > w) {
        messageScrollDistance_ = messageWidth_ - w;
    } else {
        messageScrollDistance_ = 0;
        x = (w - messageWidth_) / 2;
    }
    const double s = artScale_;
    messageText_->setFrame({s * x, 0, s * messageWidth_, messageClip_->bounds().height});
    update();
}

// Columns without a level go dark, whereas a level of 0 still lights one row. Levels beyond the
// last column are ignored.
void HiFiPillView::setBars(const PillBars& levels) {
    LitPattern pattern;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const int count = i < levels.size() ? litCount(levels[i]) : 0;
        auto& column = pattern.emplace_back(segments_[i].size(), false);
        for (std::size_t j = 0; j < column.size(); ++j) column[j] = static_cast<int>(j) < count;
    }
    applyLit(std::move(pattern));
}

void HiFiPillView::setProcessing(double elapsed) {
    const int c = sweepColumn(elapsed);
    const std::size_t rows = segments_.empty() ? 0 : segments_.front().size();
    const std::size_t middle = rows / 2;
    LitPattern pattern;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        auto& column = pattern.emplace_back(segments_[i].size(), false);
        const bool lit = static_cast<int>(i) >= std::max(c - 1, 0) && static_cast<int>(i) <= std::min(c + 1, 9);
        if (lit && middle < column.size()) column[middle] = true;
    }
    applyLit(std::move(pattern));
}

void HiFiPillView::applyLit(LitPattern pattern) {
    // Must come before the comparison below. Coming back from a message, the layers are dark and
    // the cache is empty, so even the levels shown before the message are drawn again.
    if (mode_ == Mode::message) {
        mode_ = Mode::meter;
        switchFace(Mode::meter);
    }
    if (pattern == litCache_) return;
    litCache_ = std::move(pattern);
    LayerTransaction transaction(context_);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        for (std::size_t j = 0; j < segments_[i].size(); ++j) {
            const bool lit = i < litCache_.size() && j < litCache_[i].size() && litCache_[i][j];
            segments_[i][j]->hidden = !lit;
            ++segmentWrites_;
        }
    }
    update();
}

// Changes visibility only; the callers set mode_ themselves beforehand.
void HiFiPillView::switchFace(Mode to) {
    LayerTransaction transaction(context_);
    if (to == Mode::message) {
        cover_->hidden = false;
        messageClip_->hidden = false;
        // Matches the segments hidden just below; a kept pattern would make applyLit take an equal
        // one as already shown.
        litCache_.clear();
        for (auto& column : segments_)
            for (auto& segment : column) segment->hidden = true;
        padlock_->hidden = true;
        timer_->hidden = true;
    } else {
        cover_->hidden = true;
        messageClip_->hidden = true;
        // Worked out from the current state, since the lock or the clock may have changed while
        // the message was up.
        padlock_->hidden = !isLocked_;
        timer_->hidden = !timerSeconds_;
    }
    update();
}

void HiFiPillView::setLamp(bool on) {
    // setElapsed calls this on each update, so an unchanged lamp must cost no repaint.
    if (on == ledOn_) return;
    ledOn_ = on;
    LayerTransaction transaction(context_);
    const QImage* image = sprite(on ? "led_on" : "led_off");
    led_->image = image ? *image : QImage();
    glow_->hidden = !on;
    update();
}

void HiFiPillView::setTalk(bool down) {
    if (down == talkDown_) return;
    talkDown_ = down;
    LayerTransaction transaction(context_);
    const QImage* image = sprite(down ? "talk_down" : "talk_up");
    talk_->image = image ? *image : QImage();
    update();
}

// The buttons and the clock are redrawn as well, because locking lights the buttons and gives the
// clock another slot and font. During a message the padlock stays hidden until switchFace returns
// to the meter.
void HiFiPillView::setLock(bool locked) {
    if (locked == isLocked_) return;
    isLocked_ = locked;
    {
        LayerTransaction transaction(context_);
        padlock_->hidden = !(locked && mode_ == Mode::meter);
    }
    redrawControls();
    redrawClock();
}

void HiFiPillView::setPressed(std::optional<PillControl> control) {
    if (control == pressedControl_) return;
    pressedControl_ = control;
    redrawControls();
}

void HiFiPillView::redrawControls() {
    LayerTransaction transaction(context_);
    for (const auto& [control, name] : {std::pair{PillControl::cancel, "cancel"}, std::pair{PillControl::stop, "stop"}}) {
        Layer& layer = control == PillControl::cancel ? *cancel_ : *stop_;
        const bool pressed = pressedControl_ == control;
        // A locked, unpressed button uses "cancel_lit" or "stop_lit"; a pressed or unlocked one
        // uses the plain sprite.
        const QImage* image = sprite(isLocked_ && !pressed ? std::string(name) + "_lit" : std::string(name));
        layer.image = image ? *image : QImage();
        if (const auto rect = spriteRect(name)) {
            PillRect frame = place(*rect);
            // Lower y is further down, so a pressed button sinks by one art pixel. The frame is
            // worked out afresh each time, so repeated presses do not add up.
            if (pressed) frame.y -= artScale_;
            layer.setFrame(frame);
        }
    }
    update();
}

// No value leaves clock and lamp as they are. NaN and negative times count as 0, and the cap of
// 1e9 keeps the conversion to int defined even for infinity.
void HiFiPillView::setElapsed(std::optional<double> seconds) {
    if (!seconds) return;
    const double t = std::isnan(*seconds) ? 0.0 : std::max(*seconds, 0.0);
    const int whole = static_cast<int>(std::min(std::floor(t), 1e9));
    if (timerSeconds_ != whole) {
        timerSeconds_ = whole;
        redrawClock();
    }
    // Steady while unlocked. While locked it blinks, half a second on and half off: 1.2 gives
    // floor(2.4) = 2, even and lit; 1.7 gives 3, odd and dark.
    setLamp(!isLocked_ || static_cast<long long>(std::floor(std::min(2 * t, 2e9))) % 2 == 0);
}

void HiFiPillView::redrawClock() {
    LayerTransaction transaction(context_);
    if (!timerSeconds_) {
        timer_->hidden = true;
        update();
        return;
    }
    const PillLayout::TextSlot& slot = isLocked_ ? layout_.text.timerLocked : layout_.text.timer;
    const auto font = assets_.fonts.find(slot.font);
    if (font == assets_.fonts.end()) return;
    // The clock stops at 9:59, which keeps the minutes to one digit; 75 seconds reads 1:15.
    const int n = std::clamp(*timerSeconds_, 0, 599);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", n / 60, n % 60);
    const std::optional<QImage> image = font->second.render(text, textColour());
    if (!image) return;
    timer_->image = *image;
    timer_->setFrame(place(slot.x, slot.y, image->width(), image->height()));
    // The clock is still drawn during a message but kept hidden, so it is current when the meter
    // returns.
    timer_->hidden = mode_ != Mode::meter;
    update();
}

// The offset is in art pixels and negative values move the text left; minus messageScrollDistance_
// brings its end to the right edge of the clip.
void HiFiPillView::setMarquee(int offset) {
    LayerTransaction transaction(context_);
    const double s = artScale_;
    messageText_->setFrame({s * offset, 0, s * messageWidth_, messageClip_->bounds().height});
    update();
}

// The start state is set, and running animations removed, in a transaction of its own that closes
// before the new animations are added. The pill rises from 6 art pixels below its place; with
// reduced motion the transform starts at its end value, so only the fade is seen.
void HiFiPillView::appear(bool reduceMotion) {
    const double s = artScale_;
    {
        LayerTransaction transaction(context_);
        container_->setValue("opacity", 0.0);
        container_->removeAnimation("opacity");
        container_->setValue("transform", reduceMotion ? QTransform() : QTransform::fromTranslate(0, -6 * s));
        container_->removeAnimation("transform");
    }
    animateLayer(*container_, "opacity", 1.0, LayerMotion::easeOut(0.12));
    animateLayer(*container_, "transform", QTransform(), LayerMotion::easeOut(0.12));
    framesNeeded();
}

// The completion is set before the animations so that it belongs to the transaction holding them.
// Nothing is reset first, unlike in appear, and the pill drifts 3 art pixels upwards unless motion
// is reduced.
void HiFiPillView::disappear(bool reduceMotion, std::function<void()> completion) {
    context_.begin();
    context_.setCompletion(std::move(completion));
    animateLayer(*container_, "opacity", 0.0, LayerMotion::easeIn(0.16));
    if (!reduceMotion)
        animateLayer(*container_, "transform", QTransform::fromTranslate(0, 3 * artScale_), LayerMotion::easeIn(0.16));
    context_.commit();
    framesNeeded();
}

bool HiFiPillView::stepAnimations() { return context_.step(); }

void HiFiPillView::framesNeeded() { canvas_.framesNeeded(); }

// Paints the same tree as paintEvent, but with the caller's painter and without going through
// canvas_.
void HiFiPillView::renderIn(QPainter& painter) { PillLayerCanvas::paintLayers(painter, height(), *root_); }

void HiFiPillView::paintEvent(QPaintEvent*) { canvas_.paint(*root_); }

}  // namespace quillbox
