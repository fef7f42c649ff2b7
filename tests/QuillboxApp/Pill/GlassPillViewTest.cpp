/*
 * Tests the glass pill's view: how it decides between clear, smoked and solid, how its pane
 * follows the body of the Classic face inside it, and how the pane fades in and out. A rig
 * supplies the environment as callbacks over plain members, so a test changes a member, calls the
 * view and steps the manual clock to see the effect. The backdrop is read at each entrance and
 * kept until the next one. The last test swaps the rig for the live environment, with a real
 * picture, a shared cache and a shown window.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QPainter>

#include <filesystem>

#include <QApplication>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "QuillboxApp/Pill/GlassPillLive.hpp"
#include "QuillboxApp/Pill/GlassPillView.hpp"
#include "QuillboxApp/Pill/PillTestEnvironment.hpp"

namespace quillbox {
namespace {

namespace P = GlassPillPolicy;
using testing::ManualSkinClock;

// Members stand for the system's state, and the view reads them through the callbacks it was
// given. Changing one has no effect until the view asks again, at an entrance or through
// `transparencyChanged`.
struct GlassRig {
    ManualSkinClock clock;
    bool material = true;
    bool reduceTransparency = false;
    std::optional<P::Backdrop> backdrop;
    int prewarms = 0;
    std::function<void()> transparencyChanged;
    // Declared last, because its constructor already calls into the environment (one prewarm is
    // counted by then) and the callbacks touch the members above.
    GlassPillView view;

    explicit GlassRig(PillScale scale = PillScale::standard)
        : clock{50, false, 2},
          view(scale,
               {[this] { return material; }, [this] { return reduceTransparency; },
                [this](const GlassPillView&) { return backdrop; }, [this] { ++prewarms; },
                [this](std::function<void()> changed) {
                    transparencyChanged = std::move(changed);
                    return Observation([this] { transparencyChanged = nullptr; });
                }},
               {0, 0, pillCanvasSize(scale).width, pillCanvasSize(scale).height}, clock.environment()) {}

    // Time moves first, then one step brings the animations to it; nothing runs between calls.
    void advance(double seconds) {
        clock.time += seconds;
        view.stepAnimations();
    }
    QImage image(const QColor& under) {
        // Two image pixels per point. The device pixel ratio lets the view go on painting in
        // points.
        QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(under);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        view.renderIn(painter);
        return image;
    }
    void save(const QImage& image, const char* name) {
        // Pictures are written when the variable is set, into a folder that must exist, as saving
        // creates none.
        if (const char* folder = std::getenv("QB_PILL_SHOT_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/" + name));
    }
};

TEST(GlassPillView, IdleBodyRectAtEveryBackingScale) {
    for (double s : {1.0, 2.0, 3.0}) {
        // The body is centred in the canvas: (368 - 56) / 2 = 156, and for the large pill (688 -
        // 112) / 2 = 288.
        EXPECT_EQ(GlassPillView::bodyRect(PillScale::standard, 368, s), (PillRect{156, 20, 56, 28})) << s;
        EXPECT_EQ(GlassPillView::bodyRect(PillScale::large, 688, s), (PillRect{288, 20, 112, 56})) << s;
    }
    // 57.33 points are 86 device pixels at a scale of 1.5, where 56 points would be 84.
    EXPECT_NEAR(GlassPillView::bodyRect(PillScale::standard, 368, 1.5).width, 57.33, 0.01);
}

TEST(GlassPillView, DecisionSetsThePaneAndTheInks) {
    GlassRig rig;
    // The constructor alone prewarms, before any entrance.
    EXPECT_EQ(rig.prewarms, 1);
    // No backdrop yet: smoked.
    EXPECT_EQ(rig.view.decision(), P::Decision{P::Glass{P::Variant::smoked}});
    EXPECT_FALSE(rig.view.pane().hidden);
    rig.backdrop = P::Backdrop{0.62, 0};
    // An entrance reads the backdrop anew. 0.62 is the lowest luminance that gives clear glass,
    // and 0.6199 below falls just under it.
    rig.view.appear(false);
    EXPECT_EQ(rig.view.decision(), P::Decision{P::Glass{P::Variant::clear}});
    EXPECT_EQ(rig.view.classic().layerNamed("bar0").number("opacity", 1), 1);
    rig.backdrop = P::Backdrop{0.6199, 0};
    rig.view.appear(false);
    EXPECT_EQ(rig.view.decision(), P::Decision{P::Glass{P::Variant::smoked}});
    // Reduce Transparency switched on and off while shown: solid, then back
    // to the stored backdrop at once.
    rig.reduceTransparency = true;
    ASSERT_TRUE(rig.transparencyChanged);
    rig.transparencyChanged();
    EXPECT_EQ(rig.view.decision(), P::Decision{P::Solid{P::Fallback::reduceTransparency}});
    EXPECT_TRUE(rig.view.pane().hidden);
    rig.backdrop = P::Backdrop{0.9, 0};  // not read before the next entrance
    rig.reduceTransparency = false;
    rig.transparencyChanged();
    // Smoked proves that the stored 0.6199 was used: reading 0.9 here would have given clear.
    EXPECT_EQ(rig.view.decision(), P::Decision{P::Glass{P::Variant::smoked}});
    rig.material = false;
    rig.view.appear(false);
    EXPECT_EQ(rig.view.decision(), P::Decision{P::Solid{P::Fallback::materialUnavailable}});
}

TEST(GlassPillView, PaneFollowsTheBody) {
    GlassRig rig;
    rig.view.appear(false);
    rig.view.setRecording(true);
    // Two seconds are enough for the change of size to finish, so the frames compared are at rest.
    rig.advance(2);
    EXPECT_EQ(rig.view.pane().frame(), rig.view.classic().bodyRect());
    // The recording body is 104 wide and stays centred: (368 - 104) / 2 = 132.
    EXPECT_EQ(rig.view.pane().frame(), (PillRect{132, 20, 104, 28}));
    rig.view.setMessage({"A longer message that takes two lines of the pill", std::nullopt, false}, false);
    rig.advance(2);
    EXPECT_EQ(rig.view.pane().frame(), rig.view.classic().bodyRect());
    EXPECT_GE(rig.view.placedBody().height, 28);
    // The radius stays at 14, half of the 28 point height of a single line, whatever height the
    // message needs.
    EXPECT_EQ(rig.view.pane().number("cornerRadius", 0), 14);
    EXPECT_TRUE(rig.view.controlRects().empty());
    rig.view.setRecording(true);
    rig.advance(2);
    EXPECT_EQ(rig.view.controlRects().size(), 2u);  // the Classic's controls
}

// `number` reads the value a layer is set to, `presentationValue` the one it shows at the clock's
// time. The test looks at the shown value in mid-flight and at the set value once an animation is
// over.
TEST(GlassPillView, EntranceAndExitFadeThePane) {
    GlassRig rig;
    rig.view.appear(false);
    rig.advance(0.1);
    // Without a shown opacity this becomes -1, which fails the next check.
    const double early = rig.view.pane().presentationValue("opacity") ? std::get<double>(*rig.view.pane().presentationValue("opacity")) : -1;
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 1);
    EXPECT_NE(std::get<QTransform>(*rig.view.pane().presentationValue("transform")), QTransform());
    rig.advance(0.2);
    EXPECT_EQ(rig.view.pane().number("opacity", -1), 1);
    bool done = false;
    // The callback writes to a local by reference, so the exit has to complete before the test
    // ends.
    rig.view.disappear(false, [&] { done = true; });
    rig.advance(0.2);
    EXPECT_TRUE(done);
    EXPECT_EQ(rig.view.pane().number("opacity", -1), 0);
    // Reduce Motion: no shrink, a 0.15 s fade.
    rig.view.appear(true);
    EXPECT_EQ(std::get<QTransform>(*rig.view.pane().presentationValue("transform")), QTransform());
    // Just past the 0.15 s fade.
    rig.advance(0.16);
    EXPECT_EQ(std::get<double>(*rig.view.pane().presentationValue("opacity")), 1);
}

TEST(GlassPillView, SnapshotsFillTheBodyOnlyUnderGlass) {
    const QColor desk(90, 120, 160);
    // Takes y-up points and turns them into y-down pixels: in a canvas 200 points high, (160, 22)
    // reads pixel (320, 356).
    const auto probe = [](const QImage& image, double x, double yUp) {
        return image.pixelColor(static_cast<int>(x * 2), static_cast<int>((image.height() / 2.0 - yUp) * 2));
    };
    struct Look {
        const char* name;
        std::optional<P::Backdrop> backdrop;
        bool reduceTransparency;
    } looks[] = {{"glass-clear.png", P::Backdrop{0.8, 0}, false},
                 {"glass-smoked.png", P::Backdrop{0.2, 0}, false},
                 {"glass-solid.png", std::nullopt, true}};
    std::vector<QColor> bodies;
    for (const Look& look : looks) {
        GlassRig rig;
        // Set before the entrance, which is when the view reads them. 0.8 and 0.2 lie well to
        // either side of the 0.62 limit, and the third look reaches solid through the setting.
        rig.backdrop = look.backdrop;
        rig.reduceTransparency = look.reduceTransparency;
        rig.view.appear(false);
        rig.view.setRecording(true);
        rig.advance(2);
        PillBars bars;
        for (int i = 0; i < 10; ++i) bars[i] = 0.1f * static_cast<float>(i);
        rig.view.setBars(bars);
        const QImage image = rig.image(desk);
        rig.save(image, look.name);
        // The recording body spans x 132 to 236 and y 20 to 48, so this point is two above its
        // lower edge.
        bodies.push_back(probe(image, 160, 22));   // inside the body, under no bar or disc
        EXPECT_EQ(probe(image, 20, 60), desk);      // outside: untouched
    }
    EXPECT_GT(bodies[0].lightness(), desk.lightness());  // clear: lighter than the desk
    EXPECT_LT(bodies[1].lightness(), desk.lightness());  // smoked: darker
    EXPECT_LT(bodies[2].lightness(), bodies[1].lightness());  // the Classic's own dark body
}

// Names a real file and reports no changes, so measurements in the test come from the view's own
// requests.
struct LiveGlassWallpaper final : WallpaperSource {
    std::string path;
    std::optional<std::string> wallpaperPath(int) const override { return path; }
    Observation observe(Executor&, std::function<void()>) override { return {}; }
};

TEST(GlassPillView, LiveEnvironmentMeasuresThePictureUnderTheShownPill) {
    const auto folder = std::filesystem::temp_directory_path() / ("glass-live-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    QImage picture(144, 90, QImage::Format_RGB32);
    picture.fill(QColor(240, 240, 240));
    LiveGlassWallpaper wallpaper;
    wallpaper.path = (folder / "bright.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(wallpaper.path)));

    FakeScreens screens;
    screens.list = {FakeScreens::display(0, 1440, 900)};
    screens.origin = 900;
    FakeOverlayWindowing windowing;
    FakeAppearance appearance;
    ManualExecutor worker, main;
    std::vector<PillRect> measured;
    // Wraps the real sampling so as to record each rectangle, and leaves the executors in the
    // test's hands: the view has to cope with an answer that comes later.
    auto cache = GlassBackdropCache::make(
        {[&](const std::string& path, const PillRect& frame, const PillRect& rect) {
             measured.push_back(rect);
             return GlassPillPolicy::sampleWallpaper(path, frame, rect);
         },
         GlassBackdropCache::fileModificationTime, worker, main, &wallpaper,
         [&] { return glassScreens(screens); }, nullptr});
    // The live environment finds the cache through this shared slot, so it is installed before the
    // view exists.
    GlassBackdropCache::installShared(cache);

    ManualSkinClock clock;
    GlassPillView view(PillScale::standard, liveGlassEnvironment(screens, &windowing, appearance),
                       {0, 0, 368, 200}, clock.environment());
    view.move(400, 500);
    view.show();
    QApplication::processEvents();
    view.appear(false);  // not measured yet: smoked
    EXPECT_EQ(view.decision(), P::Decision{P::Glass{P::Variant::smoked}});
    // Runs the measurement and files its result. The view does not change by itself; the next
    // entrance picks the result up.
    while (worker.drain() + main.drain() > 0) {
    }
    ASSERT_EQ(measured.size(), 1u);
    // The idle body in the desktop's y-up points: 20 above the view's bottom edge.
    const QPoint topLeft = view.mapToGlobal(QPoint(0, 0));
    // The desktop is 900 points high. With the view's top at 500 its bottom is at 900 - 700 = 200
    // in y-up points, which puts the body at y 220.
    EXPECT_EQ(measured[0], (PillRect{topLeft.x() + 156.0, 900.0 - (topLeft.y() + 200) + 20, 56, 28}));
    view.appear(false);
    // Grey 240 has a luminance of about 0.87, above the 0.62 limit.
    EXPECT_EQ(view.decision(), P::Decision{P::Glass{P::Variant::clear}});
    // The cache still holds the bright backdrop, yet without a compositor there is no glass to
    // choose.
    windowing.compositor = false;
    view.appear(false);
    EXPECT_EQ(view.decision(), P::Decision{P::Solid{P::Fallback::materialUnavailable}});
    // The cache's callbacks refer to locals of this test, so it must leave the shared slot before
    // they are gone.
    GlassBackdropCache::installShared(nullptr);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillbox
