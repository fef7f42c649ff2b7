/*
 * Draws a tree of layers with QPainter and animates their keyed values against a clock passed in.
 * A layer keeps model values by key path, and painting and geometry read them through
 * presentationValue, which lays running animations over the model. A transaction runs from begin
 * through setCompletion and addAnimation to commit; later calls to step drop ended animations and
 * run the completions that came due. Painting descends from paint, using offscreen images for
 * masks and faded groups and a kept bitmap for rasterized subtrees that hold still. Layers refer
 * to their context, so it has to outlive their use of it.
 */
#include "QuillboxApp/Pill/Layer.hpp"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>

namespace quillbox {

namespace detail {

// Completions whose transactions are over, waiting for the next step. The context owns this state
// and the groups hold it weakly, so a group that settles after the context is gone finds no queue
// and its completion does not run.
struct LayerClockState {
    std::vector<std::function<void()>> due;
};

// One transaction. The context's stack holds it while it is open; after commit only the tokens of
// its animations keep it alive. A nested begin makes a group of its own, and an animation counts
// only in the innermost one.
struct TransactionGroup {
    int pending = 0;
    bool committed = false;
    std::function<void()> completion;
    std::weak_ptr<LayerClockState> clock;

    void settle() {
        // Both conditions are needed: before commit the count may touch zero between two
        // animations, and more may still be added. A committed group without animations passes
        // straight away, so its completion is due at the next step.
        if (!committed || pending > 0 || !completion) return;
        // The exchange empties the completion, so settling again cannot queue it twice. It is
        // queued rather than called because settle can run from a token's destructor, in the
        // middle of erasing from a layer's animation map.
        if (auto state = clock.lock()) state->due.push_back(std::exchange(completion, {}));
    }
};

// Held by an animation of a transaction: the group's count drops when the
// animation ends, is replaced or removed, or its layer goes away.
struct GroupToken {
    std::shared_ptr<TransactionGroup> group;
    explicit GroupToken(std::shared_ptr<TransactionGroup> g) : group(std::move(g)) { ++group->pending; }
    ~GroupToken() {
        --group->pending;
        group->settle();
    }
    // A copied token would lower the count twice for one raise, and the group would settle while
    // animations still run.
    GroupToken(const GroupToken&) = delete;
    GroupToken& operator=(const GroupToken&) = delete;
};

}  // namespace detail

// An animation in progress. The begin time is in the layer's local time, so it may only be
// compared with that layer's localTime, not with the context's clock.
struct Layer::Running {
    LayerAnimation animation;
    double begin = 0;
    std::unique_ptr<detail::GroupToken> token;

    double activeDuration() const {
        // Autoreversing doubles the length of each repeat: a duration of 2 repeated 3 times lasts
        // 6, or 12 with the way back. A duration of zero has ended at its begin time.
        return animation.duration * animation.repeatCount * (animation.autoreverses ? 2 : 1);
    }
    bool ended(double t) const { return t - begin >= activeDuration(); }
};

// Everything one layer of a rasterized subtree draws with while nothing in
// the subtree animates (the model values are then the presentation values).
struct Layer::Look {
    // The layer, sublayer and mask pointers are compared, not followed: they make a replaced or
    // reordered layer count as a different look even when its values match.
    const Layer* layer = nullptr;
    std::map<std::string, LayerValue> values;
    std::vector<const Layer*> sublayers;
    const Layer* mask = nullptr;
    PillPoint anchorPoint;
    bool hidden = false;
    bool masksToBounds = false;
    double contentsScale = 0;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    std::vector<QColor> colors;
    std::vector<double> locations;
    PillPoint startPoint, endPoint;
    QString text;
    QFont font;
    QColor textColor;
    Qt::Alignment textAlignment;
    QImage image;
    bool nearestFilter = false;
    QColor shadowColor;

    // Memberwise equality decides whether the bitmap may be reused. A new Layer property that
    // changes the drawing has to be added here and in collectLooks, or the old bitmap stays on
    // screen after the property changes.
    bool operator==(const Look&) const = default;
};

// The bitmap of a rasterized subtree, in the target's device pixels, cropped
// to what it covers, and what it is drawn from: the look and painter of the
// last paint. The bitmap is made on the second paint of the same look, so a
// subtree whose ancestor moves (a new transform on every frame) is drawn
// directly rather than into a new bitmap each time.
struct Layer::RasterCache {
    // Two stages: seen means the key below describes the last paint, drawn means the bitmap for
    // that key has been made. A null image with drawn set is a valid result, a subtree that covers
    // no pixel.
    bool seen = false;
    bool drawn = false;
    std::vector<Look> looks;
    QTransform world;
    QSize targetSize;
    qreal targetRatio = 0;
    QPainter::RenderHints hints;
    QImage image;
    QPoint origin;
    int redraws = 0;
};

namespace {

double lerp(double a, double b, double f) { return a + (b - a) * f; }

// How far a shadow's image reaches past its path: the blur's spread.
double shadowMargin(double radius) { return 2 * radius + 2; }

// The smallest rectangle holding every pixel that is not fully transparent
// (premultiplied: a pixel of alpha 0 is all zero).
QRect coveredRect(const QImage& image) {
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && line[first] == 0) ++first;
        if (first == image.width()) continue;
        // This loop needs no bound: the row is known to hold a nonzero pixel, so it stops at first
        // at the latest.
        int last = image.width() - 1;
        while (line[last] == 0) --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The part of the painter's QImage target that a drawing within `extent`
// (the painter's coordinates) can reach, in device pixels, with a margin
// for antialiasing.
QRect reachedArea(const QPainter& painter, const QImage& target, const QRectF& extent) {
    const qreal ratio = target.devicePixelRatio();
    const QTransform toDevice = painter.transform() * QTransform::fromScale(ratio, ratio);
    // The rectangle is rounded outwards before the margin is added, then cut to the target. A
    // drawing wholly outside gives an empty rectangle, which the callers test before they allocate
    // an image.
    return toDevice.mapRect(extent).toAlignedRect().adjusted(-2, -2, 2, 2) & target.rect();
}

// That part of a target of the given pixel ratio, drawn offscreen with the
// painter's transform and hints: the same pixels as drawn into the target.
QImage drawnOffscreen(const QPainter& painter, const QRect& area, qreal ratio,
                      const std::function<void(QPainter&)>& draw) {
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter inner(&image);
    inner.setRenderHints(painter.renderHints());
    // The area is in device pixels but the transform works in logical units, hence the division:
    // at a ratio of 2 an area starting at x = 100 is shifted by -50. Whole device pixels stay
    // whole, so antialiasing falls as it would in the target.
    inner.setTransform(painter.transform() * QTransform::fromTranslate(-area.x() / ratio, -area.y() / ratio));
    draw(inner);
    inner.end();
    return image;
}

// Draws an image of device pixels at a device position.
void drawDevicePixels(QPainter& painter, qreal ratio, const QPoint& at, const QImage& image) {
    // This replaces the painter's whole transform, so callers save and restore around it. The
    // scale cancels the target's pixel ratio, and with an image ratio of 1 each image pixel lands
    // on exactly one device pixel.
    painter.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.drawImage(at, image);
}

QTransform lerp(const QTransform& a, const QTransform& b, double f) {
    return QTransform(lerp(a.m11(), b.m11(), f), lerp(a.m12(), b.m12(), f), lerp(a.m13(), b.m13(), f),
                      lerp(a.m21(), b.m21(), f), lerp(a.m22(), b.m22(), f), lerp(a.m23(), b.m23(), f),
                      lerp(a.m31(), b.m31(), f), lerp(a.m32(), b.m32(), f), lerp(a.m33(), b.m33(), f));
}

// Paths blend point by point, which only makes sense when both have the same sequence of element
// types. Otherwise the target path shows at once. Starting from a copy of b keeps its element
// types and fill rule.
QPainterPath lerp(const QPainterPath& a, const QPainterPath& b, double f) {
    if (a.elementCount() != b.elementCount()) return b;
    for (int i = 0; i < a.elementCount(); ++i) {
        if (a.elementAt(i).type != b.elementAt(i).type) return b;
    }
    QPainterPath result = b;
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto& from = a.elementAt(i);
        const auto& to = b.elementAt(i);
        result.setElementPositionAt(i, lerp(from.x, to.x, f), lerp(from.y, to.y, f));
    }
    return result;
}

// The animation's value at local time t, or nothing when it has no say: before its begin without
// fillBackwards, or once it has ended. The caller then shows the model value, so a layer meant to
// stay at the end state needs that state in its model.
std::optional<LayerValue> evaluate(const Layer::Running& running, double t,
                                   const std::optional<LayerValue>& model) {
    const LayerAnimation& a = running.animation;
    double fraction;
    if (t < running.begin) {
        if (!a.fillBackwards) return std::nullopt;
        fraction = 0;
    } else {
        if (running.ended(t)) return std::nullopt;
        const double duration = a.duration > 0 ? a.duration : 1e-9;
        const double cycles = (t - running.begin) / duration;
        const double index = std::floor(cycles);
        double within = cycles - index;
        // Odd cycles run backwards. With a begin of 10, a duration of 2 and t = 13.5, cycles is
        // 1.75, so the index is 1 and 0.75 within the cycle becomes 0.25.
        if (a.autoreverses && static_cast<long long>(index) % 2 == 1) within = 1 - within;
        // The spring is asked in seconds, the bezier in the fraction of the cycle. Either result
        // is used as the progress between values and is not clamped here.
        fraction = a.curve == LayerAnimation::Curve::spring && a.spring != nullptr ? a.spring->value(within * duration)
                                                                                   : a.bezier->value(within);
    }
    if (!a.values.empty()) {
        const std::size_t n = a.values.size();
        if (n == 1) return a.values.front();
        std::vector<double> times = a.keyTimes;
        // Key times that do not match the values in number are replaced by even spacing: four
        // values get 0, 1/3, 2/3 and 1.
        if (times.size() != n) {
            times.clear();
            for (std::size_t i = 0; i < n; ++i) times.push_back(static_cast<double>(i) / static_cast<double>(n - 1));
        }
        // Keyframes hold their first and last value outside the key times, so an overshooting
        // curve does not go past them. Between, the segment is found by its end: with times 0, 0.5
        // and 1 a fraction of 0.75 lies halfway from the second value to the third.
        if (fraction <= times.front()) return a.values.front();
        for (std::size_t i = 1; i < n; ++i) {
            if (fraction <= times[i]) {
                const double span = times[i] - times[i - 1];
                return interpolate(a.values[i - 1], a.values[i], span > 0 ? (fraction - times[i - 1]) / span : 1);
            }
        }
        return a.values.back();
    }
    // Without a start value the animation leaves from the current model value, read on every
    // evaluation, so changing the model midway moves the start too. With no model value either,
    // the end value shows at once.
    const std::optional<LayerValue> from = a.from ? a.from : model;
    if (!from) return a.to;
    return interpolate(*from, a.to, fraction);
}

// Three box blurs of the alpha channel approximate a Gaussian. The passes
// run on a plane of alpha values, row by row (the vertical one keeps a
// running sum per column), and the image is written back once.
void blurAlpha(QImage& image, int radius) {
    if (radius <= 0) return;
    const int w = image.width(), h = image.height();
    if (w == 0 || h == 0) return;
    const auto at = [w](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    };
    std::vector<int> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)), scratch(plane.size());
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) plane[at(x, y)] = qAlpha(line[x]);
    }
    const int span = 2 * radius + 1;
    // sum / span by table: a division per pixel would cost more than the rest.
    std::vector<int> quotient(static_cast<std::size_t>(255 * span + 1));
    // A window holds at most span pixels of alpha 255, so 255 * span is the largest sum and the
    // table has an entry for every sum that can occur.
    for (std::size_t sum = 0; sum < quotient.size(); ++sum) quotient[sum] = static_cast<int>(sum) / span;
    auto horizontal = [&](const std::vector<int>& from, std::vector<int>& to) {
        for (int y = 0; y < h; ++y) {
            const int* src = &from[at(0, y)];
            int* dst = &to[at(0, y)];
            int sum = 0;
            // The sum starts as the window around x = 0: pixels 0 to radius. Pixels beyond the
            // edges count as zero while the divisor stays span, so the alpha fades out towards the
            // border.
            for (int i = 0; i <= radius && i < w; ++i) sum += src[i];
            for (int x = 0; x < w; ++x) {
                dst[x] = quotient[static_cast<std::size_t>(sum)];
                if (x - radius >= 0) sum -= src[x - radius];
                if (x + radius + 1 < w) sum += src[x + radius + 1];
            }
        }
    };
    std::vector<int> sums(static_cast<std::size_t>(w));
    // The same sliding window turned by 90 degrees, but with one sum for every column, so that
    // memory is still read row by row. The sums must be cleared first because the passes share the
    // vector.
    auto vertical = [&](const std::vector<int>& from, std::vector<int>& to) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = 0; y <= radius && y < h; ++y)
            for (int x = 0; x < w; ++x) sums[static_cast<std::size_t>(x)] += from[at(x, y)];
        for (int y = 0; y < h; ++y) {
            int* dst = &to[at(0, y)];
            const int* leaving = y - radius >= 0 ? &from[at(0, y - radius)] : nullptr;
            const int* entering = y + radius + 1 < h ? &from[at(0, y + radius + 1)] : nullptr;
            for (int x = 0; x < w; ++x) {
                int& sum = sums[static_cast<std::size_t>(x)];
                dst[x] = quotient[static_cast<std::size_t>(sum)];
                if (leaving != nullptr) sum -= leaving[x];
                if (entering != nullptr) sum += entering[x];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        horizontal(plane, scratch);
        vertical(scratch, plane);
    }
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Black with some alpha is a valid premultiplied pixel, so only the alpha carries
        // information from here on; paintShadow puts the colour in afterwards.
        for (int x = 0; x < w; ++x) line[x] = qRgba(0, 0, 0, plane[at(x, y)]);
    }
}

}  // namespace

// Blends two values of the same kind. The fraction may lie outside 0 to 1 when a curve overshoots,
// and numbers, points and rectangles are then extrapolated. Values of different kinds cannot be
// blended, so the end value is taken.
LayerValue interpolate(const LayerValue& from, const LayerValue& to, double f) {
    if (from.index() != to.index()) return to;
    return std::visit(
        [&](const auto& a) -> LayerValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, f);
            } else if constexpr (std::is_same_v<T, PillPoint>) {
                return PillPoint{lerp(a.x, b.x, f), lerp(a.y, b.y, f)};
            } else if constexpr (std::is_same_v<T, PillRect>) {
                return PillRect{lerp(a.x, b.x, f), lerp(a.y, b.y, f), lerp(a.width, b.width, f),
                                lerp(a.height, b.height, f)};
            } else if constexpr (std::is_same_v<T, QColor>) {
                // Alpha is clamped because an overshooting fraction would otherwise carry it out
                // of range: from 0 to 1 at a fraction of 1.1 gives 1.1.
                return QColor::fromRgbF(static_cast<float>(lerp(a.redF(), b.redF(), f)),
                                        static_cast<float>(lerp(a.greenF(), b.greenF(), f)),
                                        static_cast<float>(lerp(a.blueF(), b.blueF(), f)),
                                        static_cast<float>(std::clamp(lerp(a.alphaF(), b.alphaF(), f), 0.0, 1.0)));
            } else {
                return lerp(a, b, f);
            }
        },
        from);
}

// A rounded rectangle whose path has the same sequence of elements for any size and radius, which
// lets the path lerp blend two of them smoothly instead of jumping to the second.
QPainterPath roundedRectPath(const PillRect& r, double radius) {
    // Qt drops a side or an arc of no length, so every side keeps a trace of
    // length and every arc a trace of radius.
    const double trace = 1e-3;
    // The radius stays just under half of the shorter side: a radius of 50 on a 40 by 20 rectangle
    // becomes 9.999. For a side near zero the inner maximum keeps the upper limit from falling
    // below the lower one, which clamp requires.
    const double k = std::clamp(radius, trace, std::max(trace, std::min(r.width, r.height) / 2 - trace));
    const double c = k * 0.5522847498;  // a quarter circle as one cubic
    QPainterPath path;
    path.moveTo(r.minX() + k, r.minY());
    path.lineTo(r.maxX() - k, r.minY());
    path.cubicTo(r.maxX() - k + c, r.minY(), r.maxX(), r.minY() + k - c, r.maxX(), r.minY() + k);
    path.lineTo(r.maxX(), r.maxY() - k);
    path.cubicTo(r.maxX(), r.maxY() - k + c, r.maxX() - k + c, r.maxY(), r.maxX() - k, r.maxY());
    path.lineTo(r.minX() + k, r.maxY());
    path.cubicTo(r.minX() + k - c, r.maxY(), r.minX(), r.maxY() - k + c, r.minX(), r.maxY() - k);
    path.lineTo(r.minX(), r.minY() + k);
    path.cubicTo(r.minX(), r.minY() + k - c, r.minX() + k - c, r.minY(), r.minX() + k, r.minY());
    path.closeSubpath();
    return path;
}

Layer::Layer(LayerContext& context) : context_(context) {}
// Sublayers can outlive this layer through other shared pointers, so their raw back pointers are
// cleared; localTime and transformToRoot would otherwise walk into freed memory.
Layer::~Layer() {
    for (auto& sublayer : sublayers_) sublayer->superlayer_ = nullptr;
}

std::optional<LayerValue> Layer::value(const std::string& keyPath) const {
    if (auto found = values_.find(keyPath); found != values_.end()) return found->second;
    return std::nullopt;
}

void Layer::setValue(const std::string& keyPath, LayerValue value) { values_[keyPath] = std::move(value); }
void Layer::removeValue(const std::string& keyPath) { values_.erase(keyPath); }

// Every animation on the key path is evaluated against the model, not against the result of the
// one before, so they do not add up: the last in the container's order that is active wins.
std::optional<LayerValue> Layer::presentationValue(const std::string& keyPath) const {
    std::optional<LayerValue> model = value(keyPath);
    if (animations_.empty()) return model;
    const double t = localTime();
    std::optional<LayerValue> shown = model;
    for (const auto& [key, running] : animations_) {
        if (running->animation.keyPath != keyPath) continue;
        if (auto animated = evaluate(*running, t, model)) shown = animated;
    }
    return shown;
}

double Layer::number(const std::string& keyPath, double fallback) const {
    const auto v = presentationValue(keyPath);
    if (v && std::holds_alternative<double>(*v)) return std::get<double>(*v);
    return fallback;
}

PillRect Layer::bounds() const {
    const auto v = presentationValue("bounds");
    return v && std::holds_alternative<PillRect>(*v) ? std::get<PillRect>(*v) : PillRect{};
}

PillPoint Layer::position() const {
    const auto v = presentationValue("position");
    return v && std::holds_alternative<PillPoint>(*v) ? std::get<PillPoint>(*v) : PillPoint{};
}

// Sets the size and position so that the layer fills the frame, leaving the bounds origin alone.
// With an anchor of (0.5, 0.5), the frame (10, 20, 40, 30) gives the position (30, 35). Changing
// anchorPoint later moves the layer.
void Layer::setFrame(const PillRect& frame) {
    PillRect b = bounds();
    b.width = frame.width;
    b.height = frame.height;
    setValue("bounds", b);
    setValue("position", PillPoint{frame.x + anchorPoint.x * frame.width, frame.y + anchorPoint.y * frame.height});
}

PillRect Layer::frame() const {
    const PillRect b = bounds();
    const PillPoint p = position();
    return {p.x - anchorPoint.x * b.width, p.y - anchorPoint.y * b.height, b.width, b.height};
}

// The clock scaled by the speeds of this layer and all its ancestors: at a speed of 0.5 a clock of
// 10 reads as 5. The whole clock is scaled, not the time since some start, so changing a speed
// makes local time jump.
double Layer::localTime() const {
    double rate = 1;
    for (const Layer* layer = this; layer != nullptr; layer = layer->superlayer_) rate *= layer->speed;
    return context_.now() * rate;
}

// Starts the animation now unless it names a begin time, and replaces one under the same key,
// whose token is thereby released. The model value is not touched. The layer must be owned by a
// shared pointer, since the context finds it again through a weak one.
void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    auto running = std::make_unique<Running>();
    running->begin = animation.beginTime.value_or(localTime());
    if (animation.curve == LayerAnimation::Curve::spring && animation.spring == nullptr)
        animation.spring = &SpringTiming::standard();
    running->animation = std::move(animation);
    if (!context_.open_.empty()) running->token = std::make_unique<detail::GroupToken>(context_.open_.back());
    animations_[key] = std::move(running);
    context_.animated_.push_back(weak_from_this());
}

// Erasing also destroys the token, so removing the last pending animation of a committed
// transaction makes its completion due.
void Layer::removeAnimation(const std::string& key) { animations_.erase(key); }

// Drops ended animations, releasing their tokens, and tells whether others remain. The time passed
// in goes unused because ends are measured in this layer's own local time.
bool Layer::sweep(double) {
    const double t = localTime();
    std::erase_if(animations_, [t](const auto& entry) { return entry.second->ended(t); });
    return !animations_.empty();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.empty() ? nullptr : sublayers_.back().get()); }

// Sublayers paint in list order, so a later one lies on top. A null reference puts the layer at
// the bottom; a reference that is not in the list puts it on top, which also covers addSublayer
// with the layer that is already topmost.
void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, const Layer* above) {
    layer->removeFromSuperlayer();
    auto at = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == above; });
    sublayers_.insert(at == sublayers_.end() ? (above == nullptr ? sublayers_.begin() : sublayers_.end()) : at + 1,
                      layer);
    layer->superlayer_ = this;
}

void Layer::removeFromSuperlayer() {
    if (superlayer_ == nullptr) return;
    // The superlayer's list may hold the last reference, so this one keeps the layer alive until
    // its back pointer has been cleared.
    auto self = shared_from_this();
    std::erase(superlayer_->sublayers_, self);
    superlayer_ = nullptr;
}

void Layer::paint(QPainter& painter) const {
    if (hidden) return;
    const double opacity = std::clamp(number("opacity", 1), 0.0, 1.0);
    if (opacity <= 0) return;
    if (shouldRasterize && paintRasterized(painter, opacity)) return;
    paintLayer(painter, opacity);
}

int Layer::rasterRedraws() const { return raster_ ? raster_->redraws : 0; }

// Includes the mask and all descendants, because one moving layer anywhere makes the recorded
// model values differ from what is shown.
bool Layer::subtreeAnimates() const {
    if (hasAnimations() || (mask && mask->subtreeAnimates())) return true;
    return std::any_of(sublayers_.begin(), sublayers_.end(), [](const auto& l) { return l->subtreeAnimates(); });
}

void Layer::collectLooks(std::vector<Look>& looks) const {
    Look look{.layer = this,
              .values = values_,
              .sublayers = {},
              .mask = mask.get(),
              .anchorPoint = anchorPoint,
              .hidden = hidden,
              .masksToBounds = masksToBounds,
              .contentsScale = contentsScale,
              .lineCap = lineCap,
              .colors = colors,
              .locations = locations,
              .startPoint = startPoint,
              .endPoint = endPoint,
              .text = text,
              .font = font,
              .textColor = textColor,
              .textAlignment = textAlignment,
              .image = image,
              .nearestFilter = nearestFilter,
              .shadowColor = shadowColor};
    for (const auto& sublayer : sublayers_) look.sublayers.push_back(sublayer.get());
    looks.push_back(std::move(look));
    if (mask) mask->collectLooks(looks);
    for (const auto& sublayer : sublayers_) sublayer->collectLooks(looks);
}

// The bitmap is drawn with the painter's transform over the part of the
// target the subtree can reach, cropped to what it covers and put back at
// whole device pixels: over a transparent area it is the subtree drawn
// directly, pixel for pixel; over something drawn before, the subtree
// composited as one group.
bool Layer::paintRasterized(QPainter& painter, double opacity) const {
    auto* target = dynamic_cast<QImage*>(painter.device());
    // The bitmap is only right for plain drawing at full painter opacity. When that or the
    // stillness fails, the cache is dropped and the caller draws directly, so after an animation
    // one more direct paint passes before a bitmap is made.
    if (target == nullptr || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || subtreeAnimates()) {
        if (raster_) {
            raster_->seen = raster_->drawn = false;
            raster_->image = QImage();
        }
        return false;
    }
    if (!raster_) raster_ = std::make_unique<RasterCache>();
    RasterCache& cache = *raster_;
    std::vector<Look> looks;
    collectLooks(looks);
    const qreal ratio = target->devicePixelRatio();
    if (!cache.seen || cache.looks != looks || cache.world != painter.transform() ||
        cache.targetSize != target->size() || cache.targetRatio != ratio || cache.hints != painter.renderHints()) {
        cache.looks = std::move(looks);
        cache.world = painter.transform();
        cache.targetSize = target->size();
        cache.targetRatio = ratio;
        cache.hints = painter.renderHints();
        cache.seen = true;
        cache.drawn = false;
        cache.image = QImage();
        return false;
    }
    if (!cache.drawn) {
        // The painter does not yet carry this layer's own transform here, so the extent is mapped
        // to the superlayer first; paintLayer applies the transform itself, also inside the
        // offscreen image.
        const QRect area = reachedArea(painter, *target, transformToSuperlayer().mapRect(paintedExtent()));
        cache.image = QImage();
        if (!area.isEmpty()) {
            const QImage part =
                drawnOffscreen(painter, area, ratio, [&](QPainter& inner) { paintLayer(inner, opacity); });
            const QRect covered = coveredRect(part);
            if (!covered.isEmpty()) cache.image = part.copy(covered);
            cache.image.setDevicePixelRatio(1);
            cache.origin = area.topLeft() + covered.topLeft();
        }
        cache.drawn = true;
        ++cache.redraws;
    }
    if (!cache.image.isNull()) {
        painter.save();
        drawDevicePixels(painter, ratio, cache.origin, cache.image);
        painter.restore();
    }
    return true;
}

void Layer::paintLayer(QPainter& painter, double opacity) const {
    painter.save();
    painter.setTransform(transformToSuperlayer(), true);

    auto* target = dynamic_cast<QImage*>(painter.device());
    // A faded layer with sublayers is composed first and faded as one, or overlapping parts would
    // show through each other. This needs the pixels of a QImage; on another device the layer is
    // drawn directly, with the opacity passed down through the painter and the mask not applied.
    const bool group = target != nullptr && (mask || (opacity < 1 && !sublayers_.empty()));
    if (!group) {
        painter.setOpacity(painter.opacity() * opacity);
        paintSelf(painter);
        painter.restore();
        return;
    }
    // Offscreen over only the part of the target the group can reach.
    const qreal ratio = target->devicePixelRatio();
    const QRect area = reachedArea(painter, *target, paintedExtent());
    if (area.isEmpty()) {
        painter.restore();
        return;
    }
    QImage buffer = drawnOffscreen(painter, area, ratio, [this](QPainter& inner) { paintSelf(inner); });
    if (mask) {
        const QImage alpha = drawnOffscreen(painter, area, ratio, [this](QPainter& inner) { mask->paint(inner); });
        QPainter inner(&buffer);
        // DestinationIn keeps the drawn pixels in proportion to the mask's alpha; the mask's
        // colours do not matter. The mask is placed in this layer's coordinates, as a sublayer
        // would be, and a hidden one leaves nothing visible.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        inner.drawImage(QPointF(0, 0), alpha);
    }
    buffer.setDevicePixelRatio(1);
    painter.setOpacity(painter.opacity() * opacity);
    drawDevicePixels(painter, ratio, area.topLeft(), buffer);
    painter.restore();
}

QTransform Layer::transformToSuperlayer() const {
    const PillPoint p = position();
    const PillRect b = bounds();
    // Qt applies the left factor first: the anchor point moves to the origin, the transform acts
    // around it, and the result moves to the position. Scaling and rotation therefore pivot on the
    // anchor.
    QTransform m = QTransform::fromTranslate(-anchorPoint.x * b.width - b.x, -anchorPoint.y * b.height - b.y);
    if (const auto t = presentationValue("transform"); t && std::holds_alternative<QTransform>(*t))
        m *= std::get<QTransform>(*t);
    return m * QTransform::fromTranslate(p.x, p.y);
}

QTransform Layer::transformToRoot() const {
    QTransform m = transformToSuperlayer();
    for (const Layer* up = superlayer_; up != nullptr; up = up->superlayer_) m *= up->transformToSuperlayer();
    return m;
}

// A box, in this layer's coordinates, around all it can paint; it sizes the offscreen images, so
// whatever falls outside is cut off. Its rules and defaults, such as a line width of 1 and a
// shadow radius of 3, must stay in step with the paint methods.
QRectF Layer::paintedExtent() const {
    const PillRect b = bounds();
    const QRectF box(b.x, b.y, b.width, b.height);
    QRectF inside = box;  // a background, gradient, text or image stays within the bounds
    if (const auto v = presentationValue("path"); v && std::holds_alternative<QPainterPath>(*v)) {
        // A whole line width on each side: joins reach past half of it.
        const double pen = presentationValue("strokeColor") ? std::max(0.0, number("lineWidth", 1)) : 0;
        inside |= std::get<QPainterPath>(*v).boundingRect().adjusted(-pen, -pen, pen, pen);
    }
    for (const auto& sublayer : sublayers_) {
        if (sublayer->hidden || sublayer->number("opacity", 1) <= 0) continue;
        inside |= sublayer->transformToSuperlayer().mapRect(sublayer->paintedExtent());
    }
    if (masksToBounds) inside &= box;
    const auto shadowPath = presentationValue("shadowPath");
    if (number("shadowOpacity", 0) > 0 && shadowPath && std::holds_alternative<QPainterPath>(*shadowPath)) {
        // As paintShadow places its image: the blur's margin, a pixel of rounding.
        const double margin = shadowMargin(std::max(0.0, number("shadowRadius", 3))) + 1;
        const PillPoint offset = shadowOffset();
        const QRectF shadow = std::get<QPainterPath>(*shadowPath).boundingRect();
        inside |= shadow.adjusted(-margin, -margin, margin, margin).translated(offset.x, offset.y);
    }
    // Nothing shows outside the mask: a gradient over the whole canvas masked
    // to a small shape is drawn offscreen over the shape only.
    if (mask) inside &= mask->transformToSuperlayer().mapRect(mask->paintedExtent());
    return inside;
}

void Layer::paintSelf(QPainter& painter) const {
    // The shadow comes before the clip is set, since it lies mostly outside the bounds and
    // masksToBounds would cut it away. paintedExtent adds it after its own clipping for the same
    // reason.
    paintShadow(painter);
    painter.save();
    if (masksToBounds) painter.setClipRect(QRectF(bounds().x, bounds().y, bounds().width, bounds().height), Qt::IntersectClip);
    paintContent(painter);
    paintSublayers(painter);
    painter.restore();
}

PillPoint Layer::shadowOffset() const {
    if (const auto v = presentationValue("shadowOffset"); v && std::holds_alternative<PillPoint>(*v))
        return std::get<PillPoint>(*v);
    return {0, -3};
}

void Layer::paintShadow(QPainter& painter) const {
    const double opacity = number("shadowOpacity", 0);
    const auto pathValue = presentationValue("shadowPath");
    if (opacity <= 0 || !pathValue || !std::holds_alternative<QPainterPath>(*pathValue)) return;
    const QPainterPath& path = std::get<QPainterPath>(*pathValue);
    const double radius = std::max(0.0, number("shadowRadius", 3));
    const double scale = std::max(1.0, contentsScale);
    ShadowCache& cache = shadowCache_;
    // Opacity and offset are not part of the key because they are applied when the image is drawn;
    // animating them costs no new blur, while a changing path or radius costs one per paint.
    if (cache.image.isNull() || cache.radius != radius || cache.scale != scale || cache.color != shadowColor ||
        cache.path != path) {
        const QRectF box = path.boundingRect();
        const double margin = shadowMargin(radius);
        const QSize size(static_cast<int>(std::ceil((box.width() + 2 * margin) * scale)),
                         static_cast<int>(std::ceil((box.height() + 2 * margin) * scale)));
        cache.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        cache.image.fill(Qt::transparent);
        {
            QPainter raster(&cache.image);
            raster.setRenderHint(QPainter::Antialiasing);
            raster.scale(scale, scale);
            raster.translate(margin - box.x(), margin - box.y());
            raster.fillPath(path, Qt::black);
        }
        // For a 100 by 40 path with radius 4 at scale 2, the margin is 10 and the image 240 by 120
        // pixels. The box radius is then 4 pixels, so three passes reach 12, within the margin's
        // 20.
        blurAlpha(cache.image, static_cast<int>(std::lround(radius * scale / 2)));
        {
            QPainter tint(&cache.image);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(cache.image.rect(), shadowColor);
        }
        cache.flipped = cache.image.mirrored(false, true);
        cache.color = shadowColor;
        cache.path = path;
        cache.radius = radius;
        cache.scale = scale;
        cache.origin = {box.x() - margin, box.y() - margin};
    }
    const PillPoint offset = shadowOffset();
    const QRectF target(cache.origin.x + offset.x, cache.origin.y + offset.y, cache.image.width() / scale,
                        cache.image.height() / scale);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    const QTransform world = painter.transform();
    if (world.type() <= QTransform::TxScale && world.m11() == 1 && world.m22() == -1) {
        // The usual y-up canvas: blit the upright copy without a transformed draw.
        painter.resetTransform();
        // Drawing the upright image through a y-flip would turn it over, so the copy flipped
        // beforehand gives the same picture at the mapped rectangle.
        painter.drawImage(world.mapRect(target), cache.flipped);
    } else {
        painter.drawImage(target, cache.image);
    }
    painter.restore();
}

void Layer::paintContent(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const PillRect b = bounds();
    const QRectF box(b.x, b.y, b.width, b.height);
    if (const auto v = presentationValue("backgroundColor"); v && std::holds_alternative<QColor>(*v)) {
        QPainterPath background;
        background.addRoundedRect(box, number("cornerRadius", 0), number("cornerRadius", 0));
        painter.fillPath(background, std::get<QColor>(*v));
    }
    if (!colors.empty()) {
        QLinearGradient gradient(QPointF(b.x + startPoint.x * b.width, b.y + startPoint.y * b.height),
                                 QPointF(b.x + endPoint.x * b.width, b.y + endPoint.y * b.height));
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Colours without a location of their own are spaced evenly by index: three colours
            // and no locations give 0, 0.5 and 1. A single colour sits at 0, which also avoids
            // dividing by zero.
            const double at = i < locations.size() ? locations[i]
                              : colors.size() > 1 ? static_cast<double>(i) / static_cast<double>(colors.size() - 1)
                                                  : 0;
            gradient.setColorAt(std::clamp(at, 0.0, 1.0), colors[i]);
        }
        painter.fillRect(box, gradient);
    }
    if (const auto v = presentationValue("path"); v && std::holds_alternative<QPainterPath>(*v)) {
        const QPainterPath& path = std::get<QPainterPath>(*v);
        if (const auto fill = presentationValue("fillColor"); fill && std::holds_alternative<QColor>(*fill))
            painter.fillPath(path, std::get<QColor>(*fill));
        if (const auto stroke = presentationValue("strokeColor"); stroke && std::holds_alternative<QColor>(*stroke)) {
            QPen pen(std::get<QColor>(*stroke), number("lineWidth", 1));
            pen.setCapStyle(lineCap);
            painter.strokePath(path, pen);
        }
    }
    if (!text.isEmpty() || !image.isNull()) {
        painter.save();
        // Layer coordinates run upwards but text and images run downwards, so the origin goes to
        // the top edge and y is turned over: with bounds of height 20 at 0, a local y of 0 lands
        // at 20 and 20 lands at 0.
        painter.translate(b.x, b.y + b.height);
        painter.scale(1, -1);
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !nearestFilter);
            painter.drawImage(QRectF(0, 0, b.width, b.height), image);
        }
        if (!text.isEmpty()) {
            painter.setFont(font);
            painter.setPen(textColor);
            painter.drawText(QRectF(0, 0, b.width, b.height), textAlignment | Qt::AlignTop | Qt::TextSingleLine,
                             text);
        }
        painter.restore();
    }
}

void Layer::paintSublayers(QPainter& painter) const {
    for (const auto& sublayer : sublayers_) sublayer->paint(painter);
}

LayerContext::LayerContext(std::function<double()> mediaClock)
    : clock_(std::move(mediaClock)), state_(std::make_shared<detail::LayerClockState>()) {}

LayerContext::~LayerContext() = default;

void LayerContext::begin() {
    auto group = std::make_shared<detail::TransactionGroup>();
    group->clock = state_;
    open_.push_back(std::move(group));
}

// Applies to the innermost open transaction and replaces a completion set earlier. Outside begin
// and commit there is no group to hold it, and it is discarded without being called.
void LayerContext::setCompletion(std::function<void()> completion) {
    if (!open_.empty()) open_.back()->completion = std::move(completion);
}

void LayerContext::commit() {
    if (open_.empty()) return;
    auto group = std::move(open_.back());
    open_.pop_back();
    // Animations started in this transaction may already have ended or been replaced, so settling
    // is tried here as well as when a token is released.
    group->committed = true;
    group->settle();
}

// Meant to be called for each frame: sweeps the animated layers, then runs what came due, and
// returns whether another call is needed.
bool LayerContext::step() {
    std::vector<std::weak_ptr<Layer>> layers;
    layers.swap(animated_);
    for (auto& weak : layers) {
        auto layer = weak.lock();
        if (!layer) continue;
        // The list gets an entry for every animation added, so a layer can be in it several times;
        // the search keeps one entry for the next step.
        if (layer->sweep(now()) &&
            std::none_of(animated_.begin(), animated_.end(), [&](const auto& w) { return w.lock() == layer; }))
            animated_.push_back(layer);
    }
    // Completions may start new animations and transactions.
    auto due = std::exchange(state_->due, {});
    // The queue was emptied before the loop, so a completion that commits another transaction adds
    // to a fresh list rather than the one being walked. That work waits for the next step, and
    // isAnimating reports it.
    for (auto& completion : due) completion();
    return isAnimating();
}

bool LayerContext::isAnimating() const {
    return !state_->due.empty() ||
           std::any_of(animated_.begin(), animated_.end(), [](const auto& w) {
               auto layer = w.lock();
               return layer && layer->hasAnimations();
           });
}

}  // namespace quillbox
