#pragma once

// A small retained layer tree painted with QPainter: solid, shape, gradient,
// text and image content, masks, cached shadows, group opacity, affine
// transforms and rasterized (cached) subtrees, with keyed property
// animations read at the media clock's time.
// Geometry is y-up like the rest of the overlay; text and images are drawn
// upright. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include "QuillboxApp/Pill/LayerTiming.hpp"
#include "QuillboxApp/Pill/PillGeometry.hpp"

class QPainter;

namespace quillbox {

using LayerValue = std::variant<double, PillPoint, PillRect, QColor, QTransform, QPainterPath>;

// Blends two values of the same kind; a path blends point by point when both
// have the same elements, else it shows `to` from the start.
LayerValue interpolate(const LayerValue& from, const LayerValue& to, double fraction);

// A rounded rectangle with the same elements whatever its size and radius
// (four sides, four quarter arcs), so that two of them blend smoothly.
QPainterPath roundedRectPath(const PillRect& rect, double radius);

namespace detail {
struct LayerClockState;
struct TransactionGroup;
}  // namespace detail

struct LayerAnimation {
    enum class Curve { bezier, spring };

    std::string keyPath;
    std::optional<LayerValue> from;  // absent: from the model value
    LayerValue to = 0.0;
    // Keyframes replace from/to when present: values at keyTimes (0...1).
    std::vector<LayerValue> values;
    std::vector<double> keyTimes;
    Curve curve = Curve::bezier;
    const CubicBezierTiming* bezier = &CubicBezierTiming::linear();
    const SpringTiming* spring = nullptr;
    double duration = 0.25;
    // In the layer's local time; absent: the moment it is added.
    std::optional<double> beginTime;
    bool fillBackwards = false;
    double repeatCount = 1;  // infinity repeats for ever
    bool autoreverses = false;
};

class LayerContext;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    explicit Layer(LayerContext& context);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static std::shared_ptr<Layer> make(LayerContext& context) { return std::make_shared<Layer>(context); }

    // Animatable properties by key path: "opacity", "position", "bounds",
    // "transform", "backgroundColor", "cornerRadius", "path", "fillColor",
    // "strokeColor", "lineWidth", "shadowPath", "shadowOpacity",
    // "shadowRadius", "shadowOffset".
    std::optional<LayerValue> value(const std::string& keyPath) const;
    void setValue(const std::string& keyPath, LayerValue value);
    void removeValue(const std::string& keyPath);
    // The value on screen now: the model value under a running animation.
    std::optional<LayerValue> presentationValue(const std::string& keyPath) const;

    double number(const std::string& keyPath, double fallback) const;
    PillRect bounds() const;
    PillPoint position() const;
    void setFrame(const PillRect& frame);  // bounds size and position, for the anchor point
    PillRect frame() const;
    // From this layer's coordinates to those its tree is painted in, as
    // presented now; a mask's reach those of the layer it masks.
    QTransform transformToRoot() const;

    // Adds (or replaces) the animation under `key`.
    void addAnimation(LayerAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    bool hasAnimation(const std::string& key) const { return animations_.contains(key); }
    bool hasAnimations() const { return !animations_.empty(); }
    // The local time: the media time through the speeds of this layer and its ancestors.
    double localTime() const;

    // Tree.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, const Layer* above);
    void removeFromSuperlayer();
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }

    // The plain fields below are what Layer::Look (Layer.cpp) compares for a
    // rasterized ancestor: a new one that changes the drawing belongs there too.
    PillPoint anchorPoint{0.5, 0.5};
    bool hidden = false;
    bool masksToBounds = false;
    double speed = 1;
    double contentsScale = 2;
    std::shared_ptr<Layer> mask;  // its alpha masks this layer
    // Shape.
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    // Gradient: colours at locations along start to end, in unit coordinates of the bounds.
    std::vector<QColor> colors;
    std::vector<double> locations;
    PillPoint startPoint{0.5, 0};
    PillPoint endPoint{0.5, 1};
    // Text: one line, centred in the bounds' width (or at the side the
    // alignment names), baseline-free (the bounds' top is the line's top).
    QString text;
    QFont font;
    QColor textColor = Qt::white;
    Qt::Alignment textAlignment = Qt::AlignHCenter;
    // Image, scaled to the bounds.
    QImage image;
    bool nearestFilter = false;
    QColor shadowColor = Qt::black;
    // Paints this layer and its sublayers from one cached bitmap, composited
    // as a group, while nothing in the subtree animates and the painter
    // draws into a QImage at full opacity. The bitmap is made on the second
    // paint alike and made again after any property, field or sublayer of
    // the subtree, the painter's transform or hints, or the target's size or
    // pixel ratio change.
    bool shouldRasterize = false;

    // Paints this layer and its sublayers at the presentation values.
    void paint(QPainter& painter) const;
    // How many times the rasterized bitmap has been drawn, for the tests.
    int rasterRedraws() const;

    LayerContext& context() const { return context_; }

    struct Running;  // an animation as added, with its begin time

private:
    friend class LayerContext;
    struct Look;
    struct RasterCache;

    void paintLayer(QPainter& painter, double opacity) const;
    // The translate, transform and translate paintLayer applies: from this
    // layer's coordinates to its superlayer's.
    QTransform transformToSuperlayer() const;
    // Where paintSelf can draw, in this layer's coordinates: never short of
    // it, at times beyond (joins, the blur's margin).
    QRectF paintedExtent() const;
    bool paintRasterized(QPainter& painter, double opacity) const;
    void collectLooks(std::vector<Look>& looks) const;
    bool subtreeAnimates() const;
    void paintSelf(QPainter& painter) const;
    void paintShadow(QPainter& painter) const;
    // Where the shadow's image is moved to from its path ("shadowOffset").
    PillPoint shadowOffset() const;
    void paintContent(QPainter& painter) const;
    void paintSublayers(QPainter& painter) const;
    // Drops ended animations; returns whether any are left.
    bool sweep(double mediaTime);

    LayerContext& context_;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::map<std::string, LayerValue> values_;
    std::map<std::string, std::unique_ptr<Running>> animations_;
    mutable struct ShadowCache {
        QPainterPath path;
        double radius = -1;
        double scale = 0;
        QColor color;
        QImage image;    // rows in y-up order
        QImage flipped;  // the same, rows top to bottom
        PillPoint origin;
    } shadowCache_;
    mutable std::unique_ptr<RasterCache> raster_;
};

// The clock, the open transactions and the animated layers of one tree.
class LayerContext {
public:
    explicit LayerContext(std::function<double()> mediaClock);
    ~LayerContext();
    LayerContext(const LayerContext&) = delete;
    LayerContext& operator=(const LayerContext&) = delete;

    double now() const { return clock_(); }

    // A transaction groups the animations added while it is open; its
    // completion runs once, after all of them have ended or been removed (at
    // the next step after commit when it has none). Transactions nest.
    void begin();
    void setCompletion(std::function<void()> completion);
    void commit();

    // Ends the animations that are over and runs due completions; returns
    // whether anything still moves. Called on every frame.
    bool step();
    bool isAnimating() const;

private:
    friend class Layer;
    std::function<double()> clock_;
    std::shared_ptr<detail::LayerClockState> state_;
    std::vector<std::shared_ptr<detail::TransactionGroup>> open_;
    std::vector<std::weak_ptr<Layer>> animated_;
};

// Sets values without animation inside a transaction; a plain helper for
// code that reads as the layer code it stands for.
class LayerTransaction {
public:
    explicit LayerTransaction(LayerContext& context) : context_(context) { context_.begin(); }
    ~LayerTransaction() { context_.commit(); }
    LayerTransaction(const LayerTransaction&) = delete;
    LayerTransaction& operator=(const LayerTransaction&) = delete;
    void setCompletion(std::function<void()> completion) { context_.setCompletion(std::move(completion)); }

private:
    LayerContext& context_;
};

}  // namespace quillbox
