/*
 * Drives the classic pill view through its modes on a hand-moved clock and inspects the named
 * layers it builds. Mode calls such as setRecording, showProcessing and setMessage change the
 * layers, advance() moves time and steps the animations, and the tests then read layer values or
 * probe pixels of a rendered image. Nothing moves between two advance() calls, so a test can stop
 * in the middle of a transition. Each test builds its own clock and view, while steps within a
 * test build on one another.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/PillTestEnvironment.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using testing::ManualSkinClock;
namespace L = ClassicPillLayout;

// The clock must be declared before the view: members are initialised in declaration order, and
// the view is built from the clock's environment.
struct Classic {
    ManualSkinClock clock;
    ClassicPillView view;

    explicit Classic(PillScale scale = PillScale::standard, double backingScale = 2)
        : clock{50, false, backingScale},
          view(scale, {0, 0, pillCanvasSize(scale).width, pillCanvasSize(scale).height}, clock.environment()) {}

    // Time jumps in one go and the animations are stepped once at the new time, so no intermediate
    // frames occur. Setting clock.time alone would leave the animations where they were.
    void advance(double seconds) {
        clock.time += seconds;
        view.stepAnimations();
    }
    // The fallback of -1 lies outside the opacity range, so it can't pass for a hidden (0) or
    // shown (1) layer.
    double opacity(const std::string& layer) const { return view.layerNamed(layer).number("opacity", -1); }
    // Reads the presentation value, the shape at this moment of an animation, and not the one it
    // is heading for.
    QRectF bodyPathBounds() const {
        return std::get<QPainterPath>(*view.layerNamed("body").presentationValue("path")).boundingRect();
    }
    // The image in Qt's y-down pixels at the backing scale.
    QImage image() {
        // The pixel size is the view size times the backing scale. The ratio is set before the
        // painter is opened, so drawing happens in points, and the transparent fill lets alpha
        // probes tell drawn from empty places.
        QImage image(view.size() * clock.backingScale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(clock.backingScale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.renderIn(painter);
        return image;
    }
};

// A point given in the view's y-up points, probed in the y-down image.
QColor probe(const QImage& image, double x, double yUp) {
    // pixelColor counts device pixels, so both coordinates are scaled, and y is flipped first. In
    // an image 400 pixels high at ratio 2, the point (159, 34) is read at x = 318 and y = (200 -
    // 34) * 2 = 332.
    const double s = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * s), static_cast<int>((image.height() / s - yUp) * s));
}

TEST(ClassicPillView, AppearShowsARoundBodyThatSpringsToTheMeter) {
    Classic c;
    c.view.appear(false);
    // The pill starts as a circle as wide as it is high, centred on the 368 point canvas: (368 -
    // 28) / 2 = 170.
    EXPECT_EQ(c.bodyPathBounds(), QRectF(170, 20, 28, 28));
    for (const char* hidden : {"bars", "text", "cancel", "stop"}) EXPECT_EQ(c.opacity(hidden), 0) << hidden;
    c.view.setRecording(false);
    c.advance(0.05);
    EXPECT_EQ(c.opacity("bars"), 0);  // the fade-in waits 0.07 s
    // The body is already growing while the bars still wait, so they don't show outside a body too
    // narrow for them.
    EXPECT_GT(c.bodyPathBounds().width(), 28);
    EXPECT_LT(c.bodyPathBounds().width(), 56);
    c.advance(0.1);
    EXPECT_GT(c.opacity("bars"), 0);
    c.advance(1);
    EXPECT_EQ(c.bodyPathBounds(), QRectF(156, 20, 56, 28));
    EXPECT_EQ(c.opacity("bars"), 1);
    EXPECT_EQ(c.opacity("container"), 1);
    // stepAnimations returns false once nothing is left to animate.
    EXPECT_FALSE(c.view.stepAnimations());
}

TEST(ClassicPillView, BeforeAppearModeChangesAreImmediate) {
    Classic c;
    c.view.setRecording(true);
    // Without appear() the full 104 point width is there at once, at (368 - 104) / 2 = 132, with
    // no step of the clock.
    EXPECT_EQ(c.bodyPathBounds(), QRectF(132, 20, 104, 28));
    EXPECT_EQ(c.opacity("cancel"), 1);
    EXPECT_FALSE(c.view.stepAnimations());
}

TEST(ClassicPillView, LockedTwiceKeepsTheDiscsWithoutANewFade) {
    Classic c;
    c.view.appear(false);
    c.view.setRecording(true);
    c.advance(1);
    ASSERT_EQ(c.opacity("stop"), 1);
    // Repeating the current mode must leave the discs alone; a restarted fade would make them
    // flicker.
    c.view.setRecording(true);
    EXPECT_EQ(c.opacity("stop"), 1);
    EXPECT_FALSE(c.view.layerNamed("stop").hasAnimation("opacity"));
}

TEST(ClassicPillView, ControlsAreLiveOnlyOnTheLockedMeter) {
    Classic c;
    EXPECT_TRUE(c.view.controlRects().empty());
    c.view.setRecording(true);
    const auto rects = c.view.controlRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], std::pair(PillControl::cancel, PillRect{137, 25, 18, 18}));
    c.view.setMessage({"Hold on", std::nullopt, false}, true);  // over the recording: still locked
    // The message hides the controls although the recording goes on; returning to the locked meter
    // brings them back.
    EXPECT_TRUE(c.view.controlRects().empty());
    c.view.setRecording(true);
    EXPECT_EQ(c.view.controlRects().size(), 2u);
    c.view.setMessage({"Done", std::nullopt, false}, false);
    c.view.setRecording(false);
    EXPECT_TRUE(c.view.controlRects().empty());
    c.view.showProcessing();
    EXPECT_TRUE(c.view.controlRects().empty());
}

TEST(ClassicPillView, BarsAndWaveApplyOnlyInTheirModes) {
    Classic c;
    c.view.setRecording(false);
    PillBars full;
    full.fill(1);
    c.view.setBars(full);
    // Level 1 gives the highest bar, 14 points, a value that later shows whether a call was
    // ignored.
    EXPECT_EQ(c.view.layerNamed("bar0").frame().height, 14);
    c.view.setProcessing(0.5);  // not processing: ignored
    EXPECT_EQ(c.view.layerNamed("bar0").frame().height, 14);
    c.view.showProcessing();
    c.view.setBars(PillBars{});  // ignored while processing
    // Entering processing leaves the bars at their last height until the first setProcessing call.
    EXPECT_EQ(c.view.layerNamed("bar0").frame().height, 14);
    c.view.setProcessing(0);
    // At time 0 the wave gives bar 0 exactly 0.2, because its sine term is zero.
    EXPECT_EQ(c.view.layerNamed("bar0").frame().height, L::barHeight(0.2f, {1}, 2));
    c.view.setMessage({"x", std::nullopt, false}, false);
    c.view.setBars(full);
    c.view.setProcessing(1);
    // A message accepts neither bars nor wave, so bar 0 keeps the height from the last processing
    // step.
    EXPECT_EQ(c.view.layerNamed("bar0").frame().height, L::barHeight(0.2f, {1}, 2));
}

TEST(ClassicPillView, MarqueeScrollsAnOverflowingMessageWithinItsRange) {
    Classic c;
    std::string longText;
    for (int i = 0; i < 120; ++i) longText += "word ";
    c.view.setMessage({longText, std::nullopt, false}, false);
    const double overflow = c.view.block().overflow;
    // The overflow has to exceed the 12 used below, or that case would be clamped and prove
    // nothing about free scrolling.
    ASSERT_GT(overflow, 20);
    // The distance is a whole number, rounded up so that the last fraction of a point can still be
    // reached.
    EXPECT_EQ(c.view.messageScrollDistance(), static_cast<int>(std::ceil(overflow)));
    EXPECT_EQ(c.view.messageBlockSize().height, 160);
    struct Case {
        int offset;
        double scroll;
    } cases[] = {{5, 0}, {-12, 12}, {-1000, overflow}, {-1000, overflow}, {0, 0}};
    // The scroll is the negated offset, held between 0 and the overflow: 5 gives 0, -12 gives 12
    // and -1000 stops at the overflow. The text position therefore runs from minus to plus half
    // the overflow. The repeated -1000 checks that staying at the end doesn't drift, and the final
    // 0 that the text returns.
    for (const auto& k : cases) {
        c.view.setMarquee(k.offset);
        EXPECT_EQ(c.view.layerNamed("text").position().y, k.scroll - overflow / 2) << k.offset;
    }
}

TEST(ClassicPillView, ErrorHeadlinesUseTheErrorInkAndDetailsTheDimmedInk) {
    Classic c;
    c.view.setMessage({"Paste failed", std::string("Copied instead"), true}, false);
    EXPECT_EQ(c.view.layerNamed("line0").textColor, QColor(255, 107, 94));
    // The detail keeps its dimmed ink even when the message is an error; only the headline turns
    // red.
    QColor dimmed(255, 255, 235);
    dimmed.setAlphaF(0.62f);
    EXPECT_EQ(c.view.layerNamed("line1").textColor, dimmed);
    c.view.apply(ManualSkinClock::systemTypography());  // re-lays the message out: still two lines
    EXPECT_FALSE(c.view.layerNamed("line1").hidden);
}

TEST(ClassicPillView, DisappearCompletesOnceWhenTheExitEnds) {
    Classic c;
    c.view.appear(false);
    c.view.setRecording(false);
    c.advance(1);
    int completions = 0;
    // The callback runs from within a step of the animations. The exit ends between 0.1 and 0.2
    // seconds, and the later step of a full second shows that it isn't called again.
    c.view.disappear(false, [&] { ++completions; });
    c.advance(0.1);
    EXPECT_EQ(completions, 0);
    EXPECT_GT(c.opacity("container"), 0);
    c.advance(0.1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(c.opacity("container"), 0);
    c.advance(1);
    EXPECT_EQ(completions, 1);
}

TEST(ClassicPillView, GlassBodySwapsTheRimForTheSpecular) {
    Classic c;
    c.view.setGlassBody(true);
    EXPECT_TRUE(c.view.layerNamed("body").hidden);
    // The rim is detached rather than hidden, yet it can still be looked up by name, so it can be
    // put back later.
    EXPECT_EQ(c.view.layerNamed("rim").superlayer(), nullptr);
    EXPECT_EQ(c.view.layerNamed("specular").superlayer(), &c.view.layerNamed("container"));
    // Switching on twice must not disturb the state that switching off restores.
    c.view.setGlassBody(true);
    c.view.setGlassBody(false);
    const auto& siblings = c.view.layerNamed("bodyGroup").sublayers();
    // The position counts because sublayers are drawn in order: the rim has to return to its old
    // index and not to the end of the list.
    EXPECT_EQ(siblings[3].get(), &c.view.layerNamed("rim"));  // just above the body
    EXPECT_EQ(std::get<QColor>(*c.view.layerNamed("rim").value("strokeColor")), QColor(77, 74, 66));
}

TEST(ClassicPillView, HoverAndPressColourAndScaleTheDiscs) {
    Classic c;
    c.view.setRecording(true);
    c.view.setHovered(PillControl::stop);
    c.view.setPressed(PillControl::stop);
    // 0.2 seconds is enough for both the colour and the scale to reach their final values.
    c.advance(0.2);
    EXPECT_EQ(std::get<QColor>(*c.view.layerNamed("stopDisc").presentationValue("fillColor")).name(), "#d2d2cf");
    EXPECT_EQ(std::get<QTransform>(*c.view.layerNamed("stop").presentationValue("transform")),
              QTransform::fromScale(0.92, 0.92));
    // Setting the same hover again has to be a no-op, since pointer moves may report one control
    // many times.
    c.view.setHovered(PillControl::stop);  // unchanged: no new animation
    EXPECT_FALSE(c.view.layerNamed("stopDisc").hasAnimation("fillColor"));
}

TEST(ClassicPillView, FacesRenderAtBothScales) {
    struct Face {
        const char* name;
        std::function<void(ClassicPillView&)> show;
    } faces[] = {
        {"hold", [](ClassicPillView& v) {
             v.setRecording(false);
             PillBars bars{0.1f, 0.3f, 0.5f, 0.8f, 1, 1, 0.8f, 0.5f, 0.3f, 0.1f};
             v.setBars(bars);
         }},
        {"locked", [](ClassicPillView& v) { v.setRecording(true); }},
        {"processing", [](ClassicPillView& v) { v.showProcessing(); v.setProcessing(0.4); }},
        {"message", [](ClassicPillView& v) { v.setMessage({"Pasted into Notes", std::string("12 words"), false}, false); }},
        {"error", [](ClassicPillView& v) { v.setMessage({"Microphone unavailable", std::nullopt, true}, false); }},
    };
    // Five faces at two pill scales and three backing scales are rendered; 1.5 is there because
    // points then don't always land on whole pixels.
    FakeAppearance appearance;
    for (PillScale scale : {PillScale::standard, PillScale::large}) {
        for (double backing : {1.0, 1.5, 2.0}) {
            for (const auto& face : faces) {
                Classic c(scale, backing);
                c.view.appear(true);
                face.show(c.view);
                // Two seconds let the opening and mode transitions settle, so the probes see the
                // final picture.
                c.advance(2);
                const QImage image = c.image();
                const PillRect body = c.view.bodyRect();
                // Names the combination in a failure message, since the same checks run 30 times.
                const std::string what = std::string(face.name) + " x" + std::to_string(factor(scale)) + " @" +
                                         QString::number(backing).toStdString();
                // The body's fill near its left end, inside the rim.
                const QColor fill = probe(image, body.minX() + 3 * factor(scale), body.midY());
                // The tolerance of 3 leaves room for rounding in premultiplied, slightly
                // translucent colour.
                EXPECT_NEAR(fill.red(), 26, 3) << what;
                EXPECT_GT(fill.alpha(), 230) << what;
                // Outside the body, above it: nothing drawn.
                EXPECT_EQ(probe(image, body.midX(), body.maxY() + 20).alpha(), 0) << what;
                // A soft shadow just under the body.
                EXPECT_GT(probe(image, body.midX(), body.minY() - 2).alpha(), 20) << what;
                if (std::string(face.name) == "locked") {
                    const PillRect stop = c.view.controlRects()[1].second;
                    // Probes near the left edge of the disc, away from its middle, and expects a
                    // light colour against the dark body.
                    EXPECT_GT(probe(image, stop.minX() + 2 * factor(scale), stop.midY()).red(), 240) << what;
                }
                if (std::string(face.name) == "hold") {
                    // Bar 4 has level 1 in this face, so it is at full height and its centre is
                    // well inside the ink.
                    const PillRect bar = c.view.layerNamed("bar4").frame();
                    EXPECT_GT(probe(image, bar.midX(), bar.midY()).red(), 240) << what;
                }
                if (backing == 2) {
                    // Screenshots are written at backing scale 2 only, with the size fixed first
                    // so that the view keeps the canvas it was tested with.
                    c.view.setFixedSize(c.view.size());
                    testing::writeScreenshots(c.view, appearance, "pill-classic",
                                              QString("%1-x%2").arg(face.name).arg(factor(scale)));
                }
            }
        }
    }
}

// The capsule (shadows, body, rim) is one cached bitmap: the meter's bars do
// not redraw it, and every change of what it shows does, once settled.
TEST(ClassicPillView, TheCapsuleIsRedrawnOnlyWhenItChanges) {
    Classic c(PillScale::large, 2);
    c.view.appear(false);
    c.view.setRecording(false);
    c.advance(2);
    const Layer& capsule = c.view.layerNamed("bodyGroup");
    c.image();
    c.image();
    // The bitmap is made on the first render and reused by the second, so the count is 1. The
    // transitions before it cost nothing because advance() steps without rendering.
    const int drawn = capsule.rasterRedraws();
    EXPECT_EQ(drawn, 1);
    for (int i = 0; i < 5; ++i) {
        PillBars bars;
        bars.fill(0.2f * static_cast<float>(i));
        c.view.setBars(bars);
        c.image();
    }
    // Five renders with different bar levels must leave the count as it was.
    EXPECT_EQ(capsule.rasterRedraws(), drawn);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool bodyShown;
    } cases[] = {
        {"the locked meter", [&] { c.view.setRecording(true); c.advance(2); }, true},
        {"a message",
         [&] {
             c.view.setMessage({"Pasted into Notes", std::nullopt, false}, false);
             c.advance(2);
         },
         true},
        {"the backing scale", [&] { c.clock.backingScale = 1.5; c.view.refreshBackingScale(); }, true},
        {"the canvas size", [&] { c.view.resize(c.view.width() + 40, c.view.height()); }, true},
        {"the glass body", [&] { c.view.setGlassBody(true); }, false},
        {"the classic body again", [&] { c.view.setGlassBody(false); }, true},
    };
    // The cases run in order on one view and each starts from what the last one left, so the glass
    // body has to come before the return to the classic one.
    for (const auto& k : cases) {
        const int before = capsule.rasterRedraws();
        // A change that animates is advanced to its end before anything is rendered; a render on
        // the way could add redraws and break the exact count.
        k.change();
        const QImage image = c.image();
        c.image();
        // Two renders but one redraw: the first refreshes the bitmap, the second has to reuse it.
        EXPECT_EQ(capsule.rasterRedraws(), before + 1) << k.what;
        // Drawn where the body is now, not where it was.
        const PillRect body = c.view.bodyRect();
        // Six points are the same place as in the faces test, 3 times the factor of 2 for the
        // large pill.
        const QColor fill = probe(image, body.minX() + 6, body.midY());
        if (k.bodyShown) {
            EXPECT_NEAR(fill.red(), 26, 3) << k.what;
            EXPECT_GT(fill.alpha(), 230) << k.what;
        } else {
            EXPECT_LT(fill.alpha(), 20) << k.what;
        }
        // A bitmap left over from a wider or differently placed body would show here, 20 points to
        // the right of the current one.
        EXPECT_EQ(probe(image, body.maxX() + 20, body.midY()).alpha(), 0) << k.what;
    }
}

}  // namespace
}  // namespace quillbox
