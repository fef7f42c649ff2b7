#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "QuillboxApp/Pill/LayerMotion.hpp"

namespace quillbox {
namespace {

// A layer tree on a clock the test moves by hand.
struct ManualLayers {
    double time = 100;
    LayerContext context{[this] { return time; }};

    std::shared_ptr<Layer> layer(double opacity = 1) {
        auto l = Layer::make(context);
        l->setValue("opacity", opacity);
        return l;
    }
    double opacity(const Layer& l) const { return l.number("opacity", -1); }
    std::shared_ptr<Layer> framed(const PillRect& frame) {
        auto l = layer();
        l->setFrame(frame);
        return l;
    }
};

void castShadow(Layer& layer, const QPainterPath& path, double opacity, double radius, PillPoint offset) {
    layer.setValue("shadowPath", path);
    layer.setValue("shadowOpacity", opacity);
    layer.setValue("shadowRadius", radius);
    layer.setValue("shadowOffset", offset);
}

// The layer painted y-up into a transparent image of `points` at the pixel
// ratio, antialiased, with the painter at the given opacity and shift.
QImage paintYUp(const Layer& layer, QSize points, double ratio, double painterOpacity = 1,
                const QTransform& shift = {}) {
    QImage image(points * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, points.height());
    painter.scale(1, -1);
    painter.setTransform(shift, true);
    painter.setOpacity(painterOpacity);
    layer.paint(painter);
    return image;
}

TEST(LayerEngine, EaseOutDelayHoldsTheOldValueUntilItStarts) {
    ManualLayers t;
    auto layer = t.layer(0.2);
    animateLayer(*layer, "opacity", 1.0, LayerMotion::easeOut(0.12, 0.2));
    EXPECT_EQ(std::get<double>(*layer->value("opacity")), 1.0);  // the model value is set at once
    for (double at : {0.0, 0.1, 0.199}) {
        t.time = 100 + at;
        EXPECT_DOUBLE_EQ(t.opacity(*layer), 0.2) << at;
    }
    t.time = 100.26;
    EXPECT_GT(t.opacity(*layer), 0.2);
    EXPECT_LT(t.opacity(*layer), 1.0);
    t.time = 100.33;
    EXPECT_TRUE(t.context.step() == false);
    EXPECT_EQ(t.opacity(*layer), 1.0);
    EXPECT_FALSE(layer->hasAnimations());
}

TEST(LayerEngine, ANewAnimationStartsFromThePresentationValue) {
    ManualLayers t;
    auto layer = t.layer(0);
    animateLayer(*layer, "opacity", 1.0, LayerMotion::easeIn(1));
    t.time += 0.5;
    const double midway = t.opacity(*layer);
    EXPECT_NEAR(midway, CubicBezierTiming::easeIn().value(0.5), 1e-9);
    animateLayer(*layer, "opacity", 0.0, LayerMotion::easeIn(1));
    EXPECT_NEAR(t.opacity(*layer), midway, 1e-9);  // no jump
    t.time += 0.5;
    EXPECT_NEAR(t.opacity(*layer), midway * (1 - CubicBezierTiming::easeIn().value(0.5)), 1e-9);

    // none removes the running animation and shows the value at once.
    animateLayer(*layer, "opacity", 0.7, LayerMotion::none());
    EXPECT_FALSE(layer->hasAnimation("opacity"));
    EXPECT_EQ(t.opacity(*layer), 0.7);
}

TEST(LayerEngine, SpringSettlesWithoutOvershoot) {
    const SpringTiming& spring = SpringTiming::standard();
    EXPECT_GT(spring.settlingDuration(), 0.2);
    EXPECT_LT(spring.settlingDuration(), 0.6);
    double previous = 0;
    for (double at = 0; at <= spring.settlingDuration() + 0.1; at += 0.005) {
        const double v = spring.value(at);
        ASSERT_GE(v, previous - 1e-12) << at;
        ASSERT_LE(v, 1.0 + 1e-9) << at;
        previous = v;
    }
    EXPECT_GT(spring.value(spring.settlingDuration() - 0.002), 0.999 - 1e-4);
    EXPECT_LT(spring.value(spring.settlingDuration() - 0.05), 0.999);

    ManualLayers t;
    auto layer = t.layer();
    layer->setValue("position", PillPoint{0, 0});
    animateLayer(*layer, "position", PillPoint{100, 50}, LayerMotion::spring());
    t.time += 0.1;
    const PillPoint p = layer->position();
    EXPECT_GT(p.x, 10);
    EXPECT_LT(p.x, 100);
    EXPECT_NEAR(p.y, p.x / 2, 1e-9);
    t.time += spring.settlingDuration();
    EXPECT_EQ(layer->position(), (PillPoint{100, 50}));
}

TEST(LayerEngine, BezierCurvesMatchTheirControlPoints) {
    const auto& out = CubicBezierTiming::easeOut();
    const auto& in = CubicBezierTiming::easeIn();
    EXPECT_EQ(out.value(0), 0);
    EXPECT_EQ(out.value(1), 1);
    EXPECT_GT(out.value(0.25), 0.5);  // fast start
    EXPECT_LT(in.value(0.5), 0.2);    // slow start
    EXPECT_NEAR(CubicBezierTiming::linear().value(0.3), 0.3, 1e-6);
}

TEST(LayerEngine, ATransactionCompletesOnceAfterAllItsAnimations) {
    ManualLayers t;
    auto a = t.layer(0);
    auto b = t.layer(0);
    int completions = 0;
    t.context.begin();
    t.context.setCompletion([&] { ++completions; });
    animateLayer(*a, "opacity", 1.0, LayerMotion::easeIn(0.16));
    animateLayer(*b, "opacity", 1.0, LayerMotion::easeOut(0.1, 0.3));
    t.context.commit();
    t.time += 0.2;
    EXPECT_TRUE(t.context.step());
    EXPECT_EQ(completions, 0);
    t.time += 0.3;
    t.context.step();
    EXPECT_EQ(completions, 1);
    t.time += 1;
    t.context.step();
    EXPECT_EQ(completions, 1);

    // An empty transaction completes at the next step; a replaced animation
    // counts as ended.
    { LayerTransaction empty(t.context); empty.setCompletion([&] { ++completions; }); }
    EXPECT_EQ(completions, 1);
    t.context.step();
    EXPECT_EQ(completions, 2);
    t.context.begin();
    t.context.setCompletion([&] { ++completions; });
    animateLayer(*a, "opacity", 0.0, LayerMotion::easeIn(10));
    t.context.commit();
    animateLayer(*a, "opacity", 0.5, LayerMotion::none());
    t.context.step();
    EXPECT_EQ(completions, 3);
}

TEST(LayerEngine, SpeedStretchesASubtreesTime) {
    ManualLayers t;
    auto parent = t.layer();
    auto child = t.layer(0);
    parent->addSublayer(child);
    parent->speed = 0.25;
    animateLayer(*child, "opacity", 1.0, LayerMotion::easeIn(1));
    t.time += 2;  // half of the stretched four seconds
    EXPECT_NEAR(t.opacity(*child), CubicBezierTiming::easeIn().value(0.5), 1e-9);
    t.time += 1.9;
    EXPECT_LT(t.opacity(*child), 1);
    t.time += 0.2;
    EXPECT_EQ(t.opacity(*child), 1);
}

TEST(LayerEngine, KeyframesRepeatAndAutoreverse) {
    ManualLayers t;
    auto layer = t.layer();
    LayerAnimation pulse;
    pulse.keyPath = "opacity";
    pulse.values = {0.0, 1.0, 0.5};
    pulse.keyTimes = {0, 0.5, 1};
    pulse.duration = 1;
    pulse.repeatCount = 2;
    pulse.autoreverses = true;
    layer->addAnimation(pulse, "pulse");
    const double start = t.time;
    struct Probe {
        double at;
        double opacity;
    } probes[] = {{0.25, 0.5}, {0.5, 1.0}, {0.75, 0.75}, {1.25, 0.75}, {1.75, 0.5}, {2.25, 0.5}, {3.75, 0.5}};
    for (const auto& p : probes) {
        t.time = start + p.at;
        EXPECT_NEAR(t.opacity(*layer), p.opacity, 1e-9) << p.at;
    }
    t.time = start + 4;
    EXPECT_EQ(t.opacity(*layer), 1);  // over: the model value again
}

TEST(LayerEngine, PaintsShapesMasksOpacityAndShadowsYUp) {
    ManualLayers t;
    auto root = t.layer();
    root->setFrame({0, 0, 40, 20});
    auto shape = t.layer();
    shape->setFrame({0, 0, 40, 20});
    QPainterPath lowerHalf;
    lowerHalf.addRect(0, 0, 40, 10);  // y up: the bottom half of the image
    shape->setValue("path", lowerHalf);
    shape->setValue("fillColor", QColor(255, 0, 0));
    root->addSublayer(shape);

    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(0, 20);
        painter.scale(1, -1);
        root->paint(painter);
    };
    paint();
    EXPECT_EQ(image.pixelColor(5, 15), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);

    // A mask keeps only the left half; a group opacity of a half halves it.
    auto mask = t.layer();
    mask->setFrame({0, 0, 20, 20});
    mask->setValue("backgroundColor", QColor(Qt::white));
    root->mask = mask;
    root->setValue("opacity", 0.5);
    paint();
    EXPECT_NEAR(image.pixelColor(5, 15).alphaF(), 0.5, 0.01);
    EXPECT_EQ(image.pixelColor(30, 15).alpha(), 0);

    // A shadow shows below a shape (offset down in y-up space), soft at its edge.
    root->mask.reset();
    root->setValue("opacity", 1.0);
    shape->setValue("path", QPainterPath());
    auto shadowed = t.layer();
    shadowed->contentsScale = 1;
    QPainterPath square;
    square.addRect(15, 8, 10, 8);
    shadowed->setValue("shadowPath", square);
    shadowed->setValue("shadowOpacity", 1.0);
    shadowed->setValue("shadowRadius", 2.0);
    shadowed->setValue("shadowOffset", PillPoint{0, -4});
    root->addSublayer(shadowed);
    paint();
    EXPECT_GT(image.pixelColor(20, 14).alpha(), 200);  // under the middle of the shifted square
    EXPECT_LT(image.pixelColor(20, 19).alpha(), 40);   // far above it
}

// A rasterized group over a shape and a shadow, painted y-up into an image of
// the given pixel ratio; every case compares the cached drawing with the same
// tree drawn directly, bit for bit.
TEST(LayerEngine, ARasterizedSubtreeRedrawsWhenAnythingItShowsChanges) {
    ManualLayers t;
    const PillRect canvas{0, 0, 60, 30};
    auto root = t.framed(canvas);
    auto group = t.framed(canvas);
    group->shouldRasterize = true;
    root->addSublayer(group);
    auto shape = t.framed(canvas);
    QPainterPath capsule = roundedRectPath({10.25, 8.5, 40, 14}, 7);
    shape->setValue("path", capsule);
    shape->setValue("fillColor", QColor(26, 26, 26, 240));
    auto shadow = t.framed(canvas);
    castShadow(*shadow, capsule, 0.5, 3, {0, -3});
    group->addSublayer(shadow);
    group->addSublayer(shape);

    double ratio = 2;
    double painterOpacity = 1;
    QTransform shift;
    auto draw = [&] { return paintYUp(*root, {60, 30}, ratio, painterOpacity, shift); };
    auto direct = [&] {
        group->shouldRasterize = false;
        QImage image = draw();
        group->shouldRasterize = true;
        return image;
    };
    ASSERT_EQ(draw(), direct());
    EXPECT_EQ(group->rasterRedraws(), 0);  // the first paint of a look is drawn directly
    ASSERT_EQ(draw(), direct());
    ASSERT_EQ(group->rasterRedraws(), 1);

    struct Case {
        const char* what;
        std::function<void()> change;
        int redraws;  // of the bitmap on the next two paints
    } cases[] = {
        {"nothing", [] {}, 0},
        {"a value", [&] { shape->setValue("fillColor", QColor(200, 40, 40)); }, 1},
        {"a path", [&] { shape->setValue("path", roundedRectPath({12, 8, 30, 14}, 7)); }, 1},
        {"a shadow's radius", [&] { shadow->setValue("shadowRadius", 5.0); }, 1},
        {"a plain field", [&] { shadow->shadowColor = QColor(90, 0, 0); }, 1},
        {"hidden", [&] { shape->hidden = true; }, 1},
        {"shown again", [&] { shape->hidden = false; }, 1},
        {"contents scale", [&] { shadow->contentsScale = 1; }, 1},
        {"a new sublayer", [&] {
             auto dot = t.framed(canvas);
             dot->setValue("backgroundColor", QColor(0, 0, 255));
             dot->setValue("bounds", PillRect{0, 0, 4, 4});
             group->addSublayer(dot);
         }, 1},
        {"a mask", [&] {
             auto half = t.framed({0, 0, 30, 30});
             half->setValue("backgroundColor", QColor(Qt::white));
             group->mask = half;
         }, 1},
        {"no mask", [&] { group->mask.reset(); }, 1},
        {"the pixel ratio", [&] { ratio = 1.5; }, 1},
        {"the painter's transform", [&] { shift = QTransform::fromTranslate(3, 1); }, 1},
        // A fading ancestor with sublayers draws them as a group: the bitmap serves.
        {"an ancestor's group opacity", [&] { root->setValue("opacity", 0.5); }, 0},
        {"a painter at half opacity (drawn directly)",
         [&] {
             root->setValue("opacity", 1.0);
             painterOpacity = 0.5;
         },
         0},
        {"full opacity again", [&] { painterOpacity = 1; }, 1},
    };
    for (const auto& k : cases) {
        const int before = group->rasterRedraws();
        k.change();
        const QImage cached = draw();
        EXPECT_EQ(cached, direct()) << k.what;
        EXPECT_EQ(draw(), cached) << k.what;
        EXPECT_EQ(group->rasterRedraws() - before, k.redraws) << k.what;
    }

    // While a sublayer animates, or the painter moves on every frame, every
    // frame is drawn directly; once it stands still, the bitmap is drawn once
    // more and kept.
    const int before = group->rasterRedraws();
    for (int frame = 0; frame < 3; ++frame) {
        shift = QTransform::fromTranslate(frame, 0.5 * frame);
        EXPECT_EQ(draw(), direct()) << frame;
    }
    EXPECT_EQ(group->rasterRedraws(), before);
    animateLayer(*shape, "fillColor", QColor(40, 200, 40), LayerMotion::easeOut(0.2));
    for (int frame = 0; frame < 3; ++frame) {
        t.time += 0.05;
        EXPECT_EQ(draw(), direct()) << frame;
    }
    EXPECT_EQ(group->rasterRedraws(), before);
    t.time += 0.2;
    t.context.step();
    EXPECT_EQ(draw(), direct());
    draw();
    EXPECT_EQ(group->rasterRedraws(), before + 1);
}

// A group (half opacity) is drawn offscreen over only the part of the target
// it can reach: a far shadow, a thick mitred stroke, a rotated and a moved
// sublayer all stay whole, the same as the tree drawn at full opacity and
// then faded as one image.
TEST(LayerEngine, AGroupsOffscreenHoldsAllItsSublayersDraw) {
    ManualLayers t;
    auto group = t.framed({30, 15, 20, 20});
    auto shadowed = t.framed({0, 0, 20, 20});
    QPainterPath square;
    square.addRect(2, 2, 16, 16);
    castShadow(*shadowed, square, 1, 4, {14, -9});
    auto stroked = t.framed({0, 0, 20, 20});
    QPainterPath spike;
    spike.moveTo(0, 0);
    spike.lineTo(10, 30);
    spike.lineTo(20, 0);
    stroked->setValue("path", spike);
    stroked->setValue("strokeColor", QColor(0, 200, 0));
    stroked->setValue("lineWidth", 5.0);
    auto turned = t.framed({-28, 0, 12, 12});
    turned->setValue("backgroundColor", QColor(0, 0, 255));
    turned->setValue("transform", QTransform().rotate(30));
    for (const auto& l : {shadowed, stroked, turned}) group->addSublayer(l);

    for (double ratio : {1.0, 1.5, 2.0}) {
        group->setValue("opacity", 1.0);
        QImage whole = paintYUp(*group, {80, 50}, ratio);
        // Something of each: the shadow, the stroke's tip, the turned square.
        for (const auto& [x, yUp] : {std::pair{60.0, 12.0}, {40.0, 46.0}, {8.0, 20.0}})
            EXPECT_GT(whole.pixelColor(static_cast<int>(x * ratio), static_cast<int>((50 - yUp) * ratio)).alpha(), 0)
                << x << " " << ratio;
        whole.setDevicePixelRatio(1);  // composited pixel for pixel
        QImage faded(whole.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        {
            QPainter painter(&faded);
            painter.setOpacity(0.5);
            painter.drawImage(0, 0, whole);
        }
        faded.setDevicePixelRatio(ratio);
        group->setValue("opacity", 0.5);
        EXPECT_EQ(paintYUp(*group, {80, 50}, ratio), faded) << ratio;
    }
}

}  // namespace
}  // namespace quillbox
