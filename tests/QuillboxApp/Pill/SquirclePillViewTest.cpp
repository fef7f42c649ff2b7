/*
 * Drives the squircle skin's view without a window. A test calls the view as the controller would,
 * moves the rig's clock by hand, and reads named layers, the view's own getters or a rendered
 * picture. What a layer is set to and what it shows in the middle of an animation are read
 * separately, which is how fades and blinks are checked at exact times. The view's geometry is y
 * up and images are y down, so probes convert. Tests that depend on the bundled fonts skip
 * themselves when those are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <QPainter>

#include "QuillboxApp/Pill/PillTestEnvironment.hpp"
#include "QuillboxApp/Pill/SquirclePillView.hpp"

namespace quillbox {
namespace {

using testing::ManualSkinClock;
namespace ML = MatrixPillLayout;

// Matrix labels are JetBrains Mono from the checkout's fonts when they are there.
bool squircleTestFonts() {
    // A static initialiser, so the fonts are registered once per process and later calls reuse the
    // answer. A missing variable or a folder without the family gives false.
    static const bool registered = [] {
        const char* source = std::getenv("QB_TEST_SOURCE_DIR");
        if (source == nullptr) return false;
        const auto folder = std::filesystem::path(source) / "resources" / "Fonts";
        const auto families = registerBundledFonts(folder);
        return std::find(families.begin(), families.end(), "JetBrains Mono") != families.end();
    }();
    return registered;
}

// The view's callbacks read clock and dark through pointers into this object. Both are declared
// before the view so that they exist when its constructor runs, and a rig has to stay where it was
// built: a copy's view would still read the first rig.
struct SquircleRig {
    ManualSkinClock clock;
    bool dark;
    SquirclePillView view;

    // The comma expression in the view's arguments registers the fonts before the environment is
    // made, so the view never measures text without them when they can be had. The frame is the
    // whole canvas for the scale, at the origin.
    explicit SquircleRig(SquircleFlavor flavor = SquircleFlavor::matrix, bool isDark = true,
                         PillScale scale = PillScale::standard)
        : clock{50, false, 2},
          dark(isDark),
          view(flavor, scale, {0, 0, pillCanvasSize(scale).width, pillCanvasSize(scale).height},
               (squircleTestFonts(), clock.environment()), [this] { return dark; }) {}

    void advance(double seconds) {
        // The clock moves first, because the step samples the animations at the time it reads.
        clock.time += seconds;
        view.stepAnimations();
    }
    // Shown and settled on a face.
    void settle() { advance(2); }
    // The fallback of -1 keeps a missing value from passing as an opacity of 0 or 1.
    double opacity(const std::string& layer) const { return view.layerNamed(layer).number("opacity", -1); }
    QRectF bodyPathBounds() const {
        // Measures the outline as it shows at this moment, which differs from the one being
        // animated to until the rig has settled.
        return std::get<QPainterPath>(*view.layerNamed("bodyMask").presentationValue("path")).boundingRect();
    }
    QColor colour(const std::string& layer, const std::string& key) const {
        return std::get<QColor>(*view.layerNamed(layer).value(key));
    }
    QImage image() {
        // Twice the pixels with a ratio of 2, so painting is in points while probes see the finer
        // grid. The transparent fill lets alpha 0 mean that nothing was drawn there.
        QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        view.renderIn(painter);
        return image;
    }
    void save(const QImage& image, const std::string& name) {
        // Pictures are written just when the variable names a folder, so an ordinary run leaves no
        // files.
        if (const char* folder = std::getenv("QB_PILL_SHOT_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/" + name));
    }
};

// A point given in the view's y-up points, probed in the y-down image.
QColor squircleProbe(const QImage& image, double x, double yUp) {
    // Flips y in points before scaling to pixels. In a view 200 high at a ratio of 2, y 35 becomes
    // row (200 - 35) x 2 = 330.
    const double s = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * s), static_cast<int>((image.height() / s - yUp) * s));
}

// Where a layer's picture has ink (alpha above a half), in points from its top left.
QRectF squircleInkBounds(const Layer& layer) {
    // The threshold leaves out soft glow and faint edges, so the box fits the marks themselves. A
    // picture without ink gives an empty rectangle at the origin, which callers test with
    // isEmpty().
    const QImage& image = layer.image;
    const double s = image.devicePixelRatio();
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alphaF() > 0.5f) box |= QRect(x, y, 1, 1);
    return QRectF(box.x() / s, box.y() / s, box.width() / s, box.height() / s);
}

PillBars squircleLevels(float value) {
    PillBars bars;
    bars.fill(value);
    return bars;
}

TEST(SquirclePillView, FacesAtBothSizes) {
    // The large pill's lengths are twice the standard ones.
    for (auto [scale, f] : {std::pair{PillScale::standard, 1.0}, std::pair{PillScale::large, 2.0}}) {
        // Minimal is used so that the numbers are plain body lengths; the factor f carries them to
        // the large size.
        SquircleRig rig(SquircleFlavor::minimal, true, scale);
        const double canvas = pillCanvasSize(scale).width;
        rig.view.appear(false);
        // Before any state is set the body has the hold width, centred on the canvas and 20 above
        // its bottom edge.
        EXPECT_EQ(rig.view.bodyRect(), (PillRect{(canvas - 108 * f) / 2, 20, 108 * f, 30 * f}));
        rig.view.setRecording(true);
        rig.settle();
        // Locking widens the body about its centre. The outline is animated, so it is read after
        // settling.
        EXPECT_EQ(rig.bodyPathBounds(), QRectF((canvas - 155 * f) / 2, 20, 155 * f, 30 * f));
        const auto rects = rig.view.controlRects();
        ASSERT_EQ(rects.size(), 2u);
        // Measured from the body's right end, half the canvas plus half the body. The row is 30
        // high and the disc 20, hence the 5 below it.
        EXPECT_EQ(rects[1].second, (PillRect{(canvas + 155 * f) / 2 - 25 * f, 20 + 5 * f, 20 * f, 20 * f}));
        // While locked the lips take the lamp's place.
        EXPECT_EQ(rig.opacity("lips"), 1);
        EXPECT_EQ(rig.opacity("lampGroup"), 0);
        EXPECT_EQ(rig.opacity("clock"), 1);
        EXPECT_EQ(rig.opacity("cancel"), 1);
        rig.view.showProcessing();
        rig.settle();
        EXPECT_EQ(rig.view.bodyRect().width, 108 * f);
        EXPECT_EQ(rig.opacity("processing"), 1);
        EXPECT_EQ(rig.opacity("lips"), 0);
        // Processing offers nothing to press, so the discs' rects must go along with the picture.
        EXPECT_TRUE(rig.view.controlRects().empty());
    }
}

TEST(SquirclePillView, MeterFollowsTheLevelsOnlyWhileRecording) {
    SquircleRig minimal(SquircleFlavor::minimal);
    minimal.view.setRecording(false);
    EXPECT_TRUE(minimal.view.controlRects().empty());
    // A level of 0.01 lies under the lowest step, so it counts as silence.
    minimal.view.setBars(squircleLevels(0.01f));  // silence: ten idle marks, nothing lit
    EXPECT_EQ(minimal.view.halfRows(), std::vector<int>(10, 0));
    EXPECT_TRUE(squircleInkBounds(minimal.view.layerNamed("lit")).isEmpty());
    const QRectF marks = squircleInkBounds(minimal.view.layerNamed("idle"));
    EXPECT_EQ(marks.width(), 38);  // 29 ... 67 in the face
    EXPECT_EQ(marks.height(), 2);
    // The picture sits where the meter is: its marks' left edge at 29 in the face.
    const Layer& idle = minimal.view.layerNamed("idle");
    // The picture may have a margin around its marks, so the ink's offset inside it is added to
    // the layer's position.
    EXPECT_EQ(std::get<PillPoint>(*idle.value("position")).x + marks.x(), 29);
    minimal.view.setBars(squircleLevels(1));
    EXPECT_EQ(minimal.view.halfRows(), std::vector<int>(10, 4));
    EXPECT_EQ(squircleInkBounds(minimal.view.layerNamed("lit")).height(), 20);  // the tallest capsule
    // With all ten columns lit no idle mark is left to draw.
    EXPECT_TRUE(squircleInkBounds(minimal.view.layerNamed("idle")).isEmpty());

    SquircleRig matrix(SquircleFlavor::matrix);
    matrix.view.setRecording(true);
    matrix.view.setBars(squircleLevels(0.5f));
    EXPECT_EQ(matrix.view.halfRows(), std::vector<int>(13, 2));
    const QRectF lit = squircleInkBounds(matrix.view.layerNamed("lit"));
    EXPECT_EQ(lit.height(), 8);  // three dots of 2 at a pitch of 3
    // Thirteen columns at a pitch of 3, the last one 2 wide: 12 x 3 + 2 = 38, the same span as
    // Minimal's ten marks.
    EXPECT_EQ(lit.width(), 38);

    // Processing, messages and card readouts ignore the levels.
    matrix.view.showProcessing();
    // Kept as the reference: the levels sent after this must leave the sweep as it is, in
    // processing and also under a message, which does not reset the meter.
    const std::vector<int> sweep = matrix.view.halfRows();
    matrix.view.setBars(squircleLevels(1));
    EXPECT_EQ(matrix.view.halfRows(), sweep);
    matrix.view.setMessage({"Hi", std::nullopt, false}, false);
    matrix.view.setBars(squircleLevels(0));
    EXPECT_EQ(matrix.view.halfRows(), sweep);
    matrix.view.showCardReadout({"Copied", false, CardReadout::Tone::quiet, std::nullopt});
    EXPECT_EQ(matrix.view.halfRows(), std::vector<int>(13, 0));  // a readout shows idle marks
    matrix.view.setBars(squircleLevels(1));
    EXPECT_EQ(matrix.view.halfRows(), std::vector<int>(13, 0));
}

TEST(SquirclePillView, ClockText) {
    SquircleRig rig;
    rig.view.setRecording(true);
    // The cases run in order on one view, so the empty value has to keep the 1:05 set before it.
    // Fractions are dropped, 700 stops at the last text the slot can show, and negative or
    // non-finite times read as zero. The 42 in between gives the infinite case a different text to
    // replace.
    const struct {
        std::optional<double> seconds;
        const char* shown;
    } cases[] = {{65.9, "1:05"}, {std::nullopt, "1:05"}, {700, "9:59"}, {-3, "0:00"}, {12, "0:12"},
                 {NAN, "0:00"},  {42, "0:42"},          {INFINITY, "0:00"}, {-INFINITY, "0:00"}};
    for (const auto& c : cases) {
        rig.view.setElapsed(c.seconds);
        EXPECT_EQ(rig.view.clockText(), c.shown) << (c.seconds ? *c.seconds : -1);
        EXPECT_EQ(rig.view.layerNamed("clock").text.toStdString(), c.shown);
    }
}

TEST(SquirclePillView, ProcessingDots) {
    SquircleRig rig;
    rig.view.showProcessing();
    // Three periods of 0.22 light all three dots.
    rig.view.setProcessing(0.66);
    EXPECT_EQ(rig.view.dotsLit(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.opacity("dot" + std::to_string(i)), 1);
    // Processing has to be left and entered again here, since it is the fresh entry that puts the
    // dots back to dim.
    rig.view.setRecording(false);
    rig.view.showProcessing();  // the count starts again: all three dim
    EXPECT_EQ(rig.view.dotsLit(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.opacity("dot" + std::to_string(i)), 0.18);
    rig.view.setProcessing(0.45);
    // 0.45 / 0.22 is a little over 2, so two dots are lit. At the same moment the sweep's head of
    // 0.95 in the last column rounds up to the full step 4.
    EXPECT_EQ(rig.view.dotsLit(), 2);
    EXPECT_EQ(rig.view.halfRows()[12], 4);  // the sweep is at the right end
}

TEST(SquirclePillView, MessagesSizeTheBodyAndScroll) {
    SquircleRig rig(SquircleFlavor::minimal);
    rig.view.setMessage({"Ok", std::nullopt, false}, false);
    // A short text never makes the pill smaller than its hold size, and what fits has nothing to
    // scroll.
    EXPECT_EQ(rig.view.bodyRect().height, 30);
    EXPECT_EQ(rig.view.bodyRect().width, 108);
    EXPECT_EQ(rig.view.messageScrollDistance(), 0);
    EXPECT_EQ(rig.opacity("text"), 1);
    EXPECT_EQ(rig.opacity("meter"), 0);

    // Sixty words are far more than the tallest body can show, which forces the overflow the rest
    // of the test needs.
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word ";
    rig.view.setMessage({"Speech engine unavailable", words, true}, false);
    const auto& block = rig.view.block();
    // The body stops growing at 160; the lines beyond that become overflow.
    EXPECT_EQ(block.height, 160);
    EXPECT_EQ(rig.view.bodyRect().height, 160);
    EXPECT_GT(block.overflow, 0);
    // Rounded up to whole points, so that scrolling the full distance also uncovers the last
    // fraction of a line.
    EXPECT_EQ(rig.view.messageScrollDistance(), static_cast<int>(std::ceil(block.overflow)));
    EXPECT_LE(block.width, 29 + 150 + 12 + 1);
    EXPECT_EQ(rig.view.layerNamed("line0").textColor, rig.view.palette().error);
    // Line layers are numbered in the order of the block's lines, so the place of the first detail
    // line gives its layer's name.
    const auto detail = std::find_if(block.lines.begin(), block.lines.end(), [](const auto& l) { return l.isDetail; });
    ASSERT_NE(detail, block.lines.end());
    const std::string detailLayer = "line" + std::to_string(detail - block.lines.begin());
    // The detail is set apart from the headline by a lower alpha.
    EXPECT_NEAR(rig.view.layerNamed(detailLayer).textColor.alphaF(), 0.62, 0.001);
    const auto scroll = [&] { return std::get<PillPoint>(*rig.view.layerNamed("text").value("position")).y; };
    // The text layer is placed by its middle. With y up, half the overflow below centre puts the
    // top lines in view, and scrolling raises it to half the overflow above.
    EXPECT_EQ(scroll(), -block.overflow / 2);  // the first lines in view
    rig.view.setMarquee(0);
    EXPECT_EQ(scroll(), -block.overflow / 2);
    // The marquee offset runs negative; a value far beyond the distance is clamped instead of
    // pushing the text out of the body.
    rig.view.setMarquee(-10000);  // past the end: stops at the last lines
    EXPECT_EQ(scroll(), block.overflow / 2);
    // The lamp sits beside the first line.
    const double lampY = std::get<PillPoint>(*rig.view.layerNamed("lampGroup").value("position")).y;
    // In a one-row pill the lamp sits at half the row height. In the 160-high body the first line
    // is near the top, so the lamp has to be well above that.
    EXPECT_GT(lampY, rig.view.rowHeight() / 2 + 40);
}

TEST(SquirclePillView, MessageOverRecordingKeepsTheLockForLater) {
    SquircleRig rig;
    rig.view.setRecording(true);
    // The last argument says that the message interrupts a take. The discs are gone while it
    // shows, and the next setRecording(true) brings both back.
    rig.view.setMessage({"Hold on", std::nullopt, false}, true);
    EXPECT_TRUE(rig.view.controlRects().empty());
    rig.view.setRecording(true);
    EXPECT_EQ(rig.view.controlRects().size(), 2u);
    rig.view.setMessage({"Done", std::nullopt, false}, false);
    // A message that does not interrupt a take ends it, so the lock is dropped.
    EXPECT_FALSE(rig.view.isLocked());
}

TEST(SquirclePillView, LampMotionAndReduceMotion) {
    using Motion = SquirclePillView::LampMotion;
    SquircleRig rig;
    rig.view.appear(false);
    rig.view.setRecording(false);
    EXPECT_EQ(rig.view.lampMotion(), Motion::breathing);
    EXPECT_EQ(rig.colour("lamp", "fillColor"), rig.view.palette().rec);
    rig.view.showProcessing();
    EXPECT_EQ(rig.view.lampMotion(), Motion::pulsing);
    rig.view.setMessage({"Failed", std::nullopt, true}, false);
    EXPECT_EQ(rig.view.lampMotion(), Motion::flashing);
    EXPECT_EQ(rig.colour("lamp", "fillColor"), rig.view.palette().error);
    // Three blinks, then steady at 1.
    rig.advance(0.2);
    // At 0.2 the flash is in a dark phase, and at 0.4 it is bright again. These are presented
    // values, since the blink is an animation on top of the layer's own opacity.
    EXPECT_EQ(std::get<double>(*rig.view.layerNamed("lamp").presentationValue("opacity")), 0.15);
    rig.advance(0.2);
    EXPECT_EQ(std::get<double>(*rig.view.layerNamed("lamp").presentationValue("opacity")), 1);
    rig.advance(1);
    // By 1.4 the blinks are over, and the finished animation must have been taken off the layer.
    EXPECT_FALSE(rig.view.layerNamed("lamp").hasAnimation("motion"));

    // Reduce Motion turned on while processing: the next frame holds the lamp at 0.7.
    rig.view.showProcessing();
    // Makes sure there is a running animation, without which its removal below would prove
    // nothing.
    ASSERT_TRUE(rig.view.layerNamed("lamp").hasAnimation("motion"));
    rig.clock.reduceMotion = true;
    // Changing the clock's flag tells the view nothing; it is the next frame that reads the
    // setting again.
    rig.view.setProcessing(0.1);
    EXPECT_EQ(rig.view.lampMotion(), Motion::steady);
    EXPECT_FALSE(rig.view.layerNamed("lamp").hasAnimation("motion"));
    EXPECT_EQ(rig.opacity("lamp"), 0.7);
    rig.view.setMessage({"Failed", std::nullopt, true}, false);
    EXPECT_EQ(rig.view.lampMotion(), Motion::steady);
    // The steady lamp rests at a level that depends on the state: 0.7 in processing, full under a
    // message.
    EXPECT_EQ(rig.opacity("lamp"), 1);
    // The override wins over the setting.
    rig.view.reduceMotionOverride = false;
    rig.view.setRecording(false);
    EXPECT_EQ(rig.view.lampMotion(), Motion::breathing);
}

TEST(SquirclePillView, GlowByFlavourAndAppearance) {
    const struct {
        SquircleFlavor flavor;
        bool dark;
        double lampGlow;
        bool meterGlow;
    } cases[] = {{SquircleFlavor::matrix, true, 1, true},
                 {SquircleFlavor::matrix, false, 1, false},
                 {SquircleFlavor::minimal, true, 0, false},
                 {SquircleFlavor::minimal, false, 0, false}};
    for (const auto& c : cases) {
        SquircleRig rig(c.flavor, c.dark);
        rig.view.setRecording(false);
        // The lamp glows in both Matrix appearances, but the meter does so just in the dark one.
        // Minimal has neither.
        EXPECT_EQ(rig.view.layerNamed("lamp").number("shadowOpacity", -1), c.lampGlow);
        EXPECT_EQ(rig.view.layerNamed("lamp").shadowColor, rig.view.palette().rec);  // its own colour
        // Between two idle marks of the silent meter: the glow, or nothing.
        const QImage& idle = rig.view.layerNamed("idle").image;
        const QRectF marks = squircleInkBounds(rig.view.layerNamed("idle"));
        // Matrix dots are 2 wide at a pitch of 3, so the first gap runs from 2 to 3 and 2.5 is its
        // middle. Minimal's marks lie further apart, and 3 falls between its first two.
        const double gapX = marks.x() + (c.flavor == SquircleFlavor::matrix ? 2.5 : 3);
        // Ink bounds are in points and the picture has two pixels to the point.
        const QColor gap = idle.pixelColor(static_cast<int>(gapX * 2), static_cast<int>(marks.center().y() * 2));
        EXPECT_EQ(gap.alpha() > 0, c.meterGlow) << gap.alpha();
        if (c.meterGlow) {
            // Colour channels of a faint pixel come back rounded, hence the tolerance.
            EXPECT_NEAR(gap.red(), rig.view.palette().glow->red(), 8);
            EXPECT_NEAR(gap.green(), rig.view.palette().glow->green(), 8);
        }
        // Minimal's palettes have a ghost alpha of 0, so the layer is hidden outright. The window
        // belongs to light Matrix alone.
        EXPECT_EQ(rig.view.layerNamed("ghost").hidden, c.flavor == SquircleFlavor::minimal);
        EXPECT_EQ(rig.view.layerNamed("window").hidden, !(c.flavor == SquircleFlavor::matrix && !c.dark));
    }
}

TEST(SquirclePillView, AppearanceChangeRecolours) {
    SquircleRig rig(SquircleFlavor::minimal, true);
    EXPECT_EQ(rig.view.palette(), SquirclePalette(SquircleFlavor::minimal, true));
    // The flag is read through a callback, so the view keeps its old colours until something makes
    // it ask again.
    rig.dark = false;
    rig.view.appear(false);  // an entrance reads the appearance again
    EXPECT_EQ(rig.view.palette(), SquirclePalette(SquircleFlavor::minimal, false));
    EXPECT_EQ(rig.view.layerNamed("body").colors.back(), SquirclePalette::lightBody().bottom);
    rig.dark = true;
    QEvent paletteChange(QEvent::PaletteChange);  // what a new desktop palette sends
    // sendEvent() delivers before it returns, so the new palette can be checked at once.
    QCoreApplication::sendEvent(&rig.view, &paletteChange);
    EXPECT_EQ(rig.view.palette(), SquirclePalette(SquircleFlavor::minimal, true));
}

TEST(SquirclePillView, ExitAndEntrance) {
    SquircleRig rig;
    rig.view.appear(false);
    // The standard canvas is 368 wide, which puts the body at (368 - 108) / 2 = 130. Other tests
    // add this offset to positions in the face.
    EXPECT_EQ(rig.bodyPathBounds(), QRectF(130, 20, 108, 30));
    // An entrance from invisible shows the bare body; the parts stay hidden until a state is set.
    for (const char* face : {"lampGroup", "meter", "rec", "text", "cancel"}) EXPECT_EQ(rig.opacity(face), 0) << face;
    rig.view.setRecording(false);
    rig.settle();
    EXPECT_EQ(rig.opacity("container"), 1);
    EXPECT_EQ(rig.opacity("rec"), 1);

    int completions = 0;
    rig.view.disappear(false, [&] { ++completions; });
    // Half of the fade's 0.16, so the container must be neither full nor gone.
    rig.advance(0.08);
    const double midway = std::get<double>(*rig.view.layerNamed("container").presentationValue("opacity"));
    EXPECT_GT(midway, 0.1);
    EXPECT_LT(midway, 1);
    // The static curve, given the starting opacity, the time passed and the duration, has to agree
    // with what the layer shows.
    EXPECT_NEAR(SquirclePillView::fadeOutOpacity(1, 0.08, 0.16), midway, 0.01);
    // Back within the fade: the face stays and the pill rises from where it is.
    rig.view.appear(false);
    EXPECT_EQ(rig.opacity("rec"), 1);
    const double resumed = std::get<double>(*rig.view.layerNamed("container").presentationValue("opacity"));
    // The new entrance starts from the opacity on screen, so the pill does not jump.
    EXPECT_NEAR(resumed, midway, 0.01);
    rig.settle();
    EXPECT_EQ(rig.opacity("container"), 1);
    // Whoever asked for the exit waits for this call, so an interrupted fade must not lose it, nor
    // run it twice.
    EXPECT_EQ(completions, 1);  // the exit's completion still runs once

    rig.view.disappear(true, [&] { ++completions; });
    rig.settle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(rig.opacity("container"), 0);
    // An invisible pill keeps no lamp animation going.
    EXPECT_EQ(rig.view.lampMotion(), SquirclePillView::LampMotion::steady);
    rig.view.appear(false);  // from invisible: the face starts hidden again
    EXPECT_EQ(rig.opacity("rec"), 0);
    EXPECT_EQ(rig.view.clockText(), "0:00");

    // The curve starts at the given opacity and ends at zero. A duration of 0 counts as finished,
    // so there is nothing to divide by.
    EXPECT_NEAR(SquirclePillView::fadeOutOpacity(0.8, 0, 0.16), 0.8, 1e-6);
    EXPECT_NEAR(SquirclePillView::fadeOutOpacity(0.8, 0.16, 0.16), 0, 1e-6);
    EXPECT_EQ(SquirclePillView::fadeOutOpacity(0.8, 0.1, 0), 0);
}

TEST(SquirclePillView, DiscsAnswerHoverAndPress) {
    SquircleRig rig(SquircleFlavor::matrix, true);
    rig.view.setRecording(true);
    const SquirclePalette& p = rig.view.palette();
    // Cancel is a faint disc whose alpha rises on hover, from 0.10 to 0.17; the finish disc is
    // opaque and changes its lightness instead.
    EXPECT_NEAR(rig.colour("cancelShape", "fillColor").alphaF(), 0.10, 1e-3);
    rig.view.setHovered(PillControl::cancel);
    // Hover and press are eased, so the colours are compared after settling.
    rig.settle();
    EXPECT_NEAR(rig.colour("cancelShape", "fillColor").alphaF(), 0.17, 1e-3);
    rig.view.setPressed(PillControl::stop);
    rig.settle();
    // A press darkens the disc and shrinks it to 0.93, where a hover makes it lighter.
    EXPECT_LT(rig.colour("stopShape", "fillColor").lightness(), p.finishFill.lightness());
    EXPECT_EQ(std::get<QTransform>(*rig.view.layerNamed("stop").value("transform")), QTransform::fromScale(0.93, 0.93));
    // The press is cleared first so that the lighter fill can be put down to the hover alone.
    rig.view.setPressed(std::nullopt);
    rig.view.setHovered(PillControl::stop);
    rig.settle();
    EXPECT_GT(rig.colour("stopShape", "fillColor").lightness(), p.finishFill.lightness());
    // The glyphs keep their palette colours throughout; just the discs react.
    EXPECT_EQ(rig.colour("stopGlyph", "fillColor"), p.finishGlyph);
    EXPECT_EQ(rig.colour("cancelGlyph", "strokeColor"), p.cancelGlyph);
}

TEST(SquirclePillView, LipsPicture) {
    const QColor ink(200, 100, 50);
    const QImage lips = SquirclePillView::lipsImage(ink);
    // One pixel per cell of the drawing. A wrong size stops the test before pixels outside the
    // picture are read.
    ASSERT_EQ(lips.size(), QSize(9, 9));
    EXPECT_EQ(lips.pixelColor(0, 0).alpha(), 0);                // top row: . . K K . K K . .
    // In the rows noted alongside, K cells have an alpha of 0.32, S cells 0.92 and dots nothing.
    // The colour is the given ink throughout.
    EXPECT_NEAR(lips.pixelColor(2, 0).alphaF(), 0.32, 0.01);
    EXPECT_NEAR(lips.pixelColor(4, 0).alphaF(), 0, 0.01);
    EXPECT_NEAR(lips.pixelColor(4, 1).alphaF(), 0.92, 0.01);     // . K S S S S S K .
    EXPECT_NEAR(lips.pixelColor(8, 2).alphaF(), 0.32, 0.01);     // mirrored
    EXPECT_NEAR(lips.pixelColor(4, 8).alphaF(), 0.32, 0.01);     // bottom row: . . K K K K K . .
    EXPECT_NEAR(lips.pixelColor(4, 1).red(), 200, 2);
}

TEST(SquirclePillView, MatrixLabelsInJetBrainsMono) {
    // Without the bundled family the system would substitute another, and neither its name nor the
    // letter spacing would say anything about the skin.
    if (!squircleTestFonts()) GTEST_SKIP() << "resources/Fonts is not filled (scripts/install-fonts)";
    SquircleRig matrix(SquircleFlavor::matrix);
    matrix.view.setRecording(false);
    EXPECT_EQ(matrix.view.layerNamed("rec").font.family(), "JetBrains Mono");
    EXPECT_EQ(matrix.view.layerNamed("clock").font.family(), "JetBrains Mono");
    EXPECT_NEAR(matrix.view.layerNamed("rec").font.letterSpacing(), 0.9, 0.02);
    SquircleRig minimal(SquircleFlavor::minimal);
    EXPECT_NE(minimal.view.layerNamed("rec").font.family(), "JetBrains Mono");
}

// Minimal's messages are set in the application's sans face, as the other
// skins' are, and take no more lines than Matrix's at either size.
TEST(SquirclePillView, MinimalMessagesInTheApplicationsFontAsNarrowAsMatrixs) {
    if (!squircleTestFonts()) GTEST_SKIP() << "resources/Fonts is not filled (scripts/install-fonts)";
    for (PillScale scale : {PillScale::standard, PillScale::large}) {
        SquircleRig minimal(SquircleFlavor::minimal, true, scale);
        SquircleRig matrix(SquircleFlavor::matrix, true, scale);
        for (const char* headline : {"Nothing to paste yet", "Nothing to copy yet", "Automation is off",
                                     "Couldn't update the dictionary", "dictionary.json has an error",
                                     "Speech engine unavailable", "Copied"}) {
            // The assertions are shared by all the headlines, so the trace is what names the
            // failing one.
            SCOPED_TRACE(headline);
            minimal.view.setMessage({headline, std::nullopt, false}, false);
            matrix.view.setMessage({headline, std::nullopt, false}, false);
            EXPECT_EQ(minimal.view.layerNamed("line0").font.family(), "Instrument Sans");
            // The faces differ in width, so equal wrapping is not a given: this holds Minimal's
            // measure to Matrix's line by line count.
            EXPECT_LE(minimal.view.block().lines.size(), matrix.view.block().lines.size());
        }
    }
}

// The body (shadows, fills, rim, window) is one cached bitmap: the meter,
// the clock and the lamp's breathing do not redraw it.
TEST(SquirclePillView, TheBodyIsRedrawnOnlyWhenItChanges) {
    for (SquircleFlavor flavor : {SquircleFlavor::matrix, SquircleFlavor::minimal}) {
        SquircleRig rig(flavor, false, PillScale::large);
        rig.view.appear(false);
        rig.view.setRecording(true);
        // Locking changes the outline, so the widening has to be over before redraws are counted.
        rig.settle();
        const Layer& body = rig.view.layerNamed("bodyGroup");
        rig.image();
        // The second picture of an unchanged body must come from the cache, which leaves the count
        // at 1 after two renderings.
        rig.image();
        const int drawn = body.rasterRedraws();
        EXPECT_EQ(drawn, 1);
        for (int i = 0; i < 5; ++i) {
            // The levels rise by 0.2 a round and the clock by one second, so the meter and the
            // time do change between pictures.
            rig.view.setBars(squircleLevels(0.2f * static_cast<float>(i)));
            rig.view.setElapsed(i);
            rig.advance(0.1);
            rig.image();
        }
        EXPECT_EQ(body.rasterRedraws(), drawn);
        rig.view.attachCard({"Copied", false, CardReadout::Tone::quiet, 0.5}, true, 400, 100);
        rig.settle();
        rig.image();
        rig.image();
        // The grown body costs one redraw for the first picture, and the second reuses it.
        EXPECT_EQ(body.rasterRedraws(), drawn + 1);
    }
}

// --- the merged card ---

TEST(SquirclePillView, CardGrowsTheBodyAndCentresTheReadout) {
    SquircleRig rig(SquircleFlavor::matrix, true);
    EXPECT_FALSE(rig.view.cardHitRect());
    EXPECT_FALSE(rig.view.cardFrame());
    EXPECT_TRUE(rig.view.layerNamed("rowClip").hidden);
    rig.view.appear(false);
    const CardReadout copied{"Copied", false, CardReadout::Tone::quiet, std::nullopt};
    rig.view.attachCard(copied, true, 320, 120);
    rig.settle();
    const PillRect body = rig.view.bodyRect();
    // Centred on the canvas, (368 - 320) / 2 = 24, and as high as the pill's row and the card
    // together, 30 + 120. The bottom stays at 20, so the pill grows upward.
    EXPECT_EQ(body, (PillRect{24, 20, 320, 150}));
    // The card begins where the row ends, at 20 + 30 = 50.
    EXPECT_EQ(rig.view.cardFrame(), (PillRect{24, 50, 320, 120}));
    EXPECT_EQ(rig.view.cardHitRect(), body);
    EXPECT_FALSE(rig.view.layerNamed("rowClip").hidden);
    // Corners of 16 instead of 30 x 0.4488.
    const auto outline = std::get<QPainterPath>(*rig.view.layerNamed("bodyMask").value("path"));
    // The outline's first element is the lower end of the top right corner: the body's top is at
    // 20 + 150 = 170, and the corner reaches 16 down from there.
    EXPECT_NEAR(outline.elementAt(0).y, 170 - 16, 1e-9);
    // The status face, from the lamp slot to the label's end, is centred on the body.
    const double width = rig.view.readoutWidth(copied);
    const double o = rig.view.faceOffset();
    EXPECT_GT(o, 0);
    // The face's content runs from 12 to its width, so its middle is 12 + (width - 12) / 2.
    // Shifted by the offset, that must be half of the body's 320.
    EXPECT_NEAR(o + 12 + (width - 12) / 2, 160, 0.5);
    EXPECT_EQ(rig.opacity("rec"), 1);
    EXPECT_EQ(rig.view.layerNamed("rec").text.toStdString(), "Copied");
    EXPECT_EQ(rig.opacity("clock"), 0);
    EXPECT_EQ(rig.opacity("lips"), 0);
    // The label gets its measured width.
    EXPECT_NEAR(rig.view.layerNamed("rec").frame().width, width - 74, 1);
    // The lamp's centre is 17 into the face and has to move by the same offset as the label.
    EXPECT_EQ(std::get<PillPoint>(*rig.view.layerNamed("lampGroup").value("position")).x, o + 17);

    // A countdown shows in the clock slot.
    rig.view.showCardReadout({"0:04", true, CardReadout::Tone::quiet, 0.5});
    rig.settle();
    EXPECT_EQ(rig.opacity("clock"), 1);
    EXPECT_EQ(rig.view.layerNamed("clock").text.toStdString(), "0:04");
    // A countdown's width is a fixed 100 here instead of the measured width of a label.
    EXPECT_EQ(rig.view.readoutWidth({"0:04", true, CardReadout::Tone::quiet, 0.5}), 100);

    rig.view.detachCard();
    rig.settle();
    EXPECT_FALSE(rig.view.cardFrame());
    // Detaching gives back the card's height and leaves the one row.
    EXPECT_EQ(rig.view.bodyRect().height, 30);
    EXPECT_TRUE(rig.view.layerNamed("rowClip").hidden);
}

TEST(SquirclePillView, ReadoutToneAndProgressBar) {
    SquircleRig rig(SquircleFlavor::minimal, true);
    rig.view.appear(false);
    const SquirclePalette& p = rig.view.palette();
    rig.view.attachCard({"Paste failed", false, CardReadout::Tone::alert, 1.4}, true, 300, 90);
    EXPECT_EQ(rig.colour("lamp", "fillColor"), p.error);
    EXPECT_EQ(rig.view.lampMotion(), SquirclePillView::LampMotion::flashing);
    // The reference is read again after later calls, so those calls must change this layer and not
    // replace it.
    const Layer& bar = rig.view.layerNamed("cardBar");
    EXPECT_FALSE(bar.hidden);
    EXPECT_EQ(bar.bounds().width, rig.view.bodyRect().width);  // 1.4 fills the width
    EXPECT_EQ(bar.bounds().height, 3);
    QColor alertBar = p.error;
    alertBar.setAlphaF(0.7f);
    EXPECT_EQ(rig.colour("cardBar", "backgroundColor"), alertBar);

    const struct {
        std::optional<double> progress;
        bool hidden;
        double width;
    } bars[] = {{-0.2, false, 0}, {0.5, false, 150}, {std::nullopt, true, 0}, {NAN, false, 0}};
    for (const auto& c : bars) {
        rig.view.updateCardReadout({"Copied", false, CardReadout::Tone::quiet, c.progress});
        EXPECT_EQ(bar.hidden, c.hidden);
        if (!c.hidden) {
            EXPECT_EQ(bar.bounds().width, c.width);
        }
    }
    rig.view.showCardReadout({"Copied", false, CardReadout::Tone::question, 0.5});
    // A question uses the ink colour and a steady lamp, so it does not look like an alert.
    EXPECT_EQ(rig.colour("lamp", "fillColor"), p.ink);
    EXPECT_EQ(rig.view.lampMotion(), SquirclePillView::LampMotion::steady);
    QColor inkBar = p.ink;
    inkBar.setAlphaF(0.7f);
    EXPECT_EQ(rig.colour("cardBar", "backgroundColor"), inkBar);

    // Over a message only the stored readout and the bar move.
    rig.view.setMessage({"Saved", std::nullopt, false}, false);
    // A copy, to show that an update under a message does not bring the readout's face forward.
    const ML::Mode before = rig.view.mode();
    rig.view.updateCardReadout({"0:03", true, CardReadout::Tone::quiet, 0.25});
    EXPECT_EQ(rig.view.mode(), before);
    EXPECT_EQ(rig.view.cardReadout()->label, "0:03");
    // The bar still follows the update: 0.25 x 300 = 75.
    EXPECT_EQ(bar.bounds().width, 75);
    EXPECT_EQ(rig.view.bodyRect().height, 30 + 90);  // the card keeps its room
}

TEST(SquirclePillView, LightMinimalSwapsItsBottomColourWhileHostingACard) {
    const CardReadout readout{"Copied", false, CardReadout::Tone::quiet, std::nullopt};
    const struct {
        SquircleFlavor flavor;
        bool dark;
        bool swaps;
    } cases[] = {{SquircleFlavor::minimal, false, true},
                 {SquircleFlavor::minimal, true, false},
                 {SquircleFlavor::matrix, false, false},
                 {SquircleFlavor::matrix, true, false}};
    for (const auto& c : cases) {
        SquircleRig rig(c.flavor, c.dark);
        // Taken before the card is attached, as the colour that detaching has to restore.
        const QColor bottom = rig.view.layerNamed("body").colors.back();
        rig.view.attachCard(readout, false, 300, 90);
        // Compares a truth value with the table, so the three looks that must not swap are checked
        // as well.
        EXPECT_EQ(rig.view.layerNamed("body").colors.back() == SquirclePalette::minimalCardBottom(), c.swaps);
        rig.view.detachCard();
        EXPECT_EQ(rig.view.layerNamed("body").colors.back(), bottom);
    }
}

TEST(SquirclePillView, LongLabelOnANarrowCard) {
    SquircleRig rig(SquircleFlavor::minimal, true);
    const CardReadout readout{"Not saved to history: the disk is full", false, CardReadout::Tone::alert, std::nullopt};
    rig.view.attachCard(readout, true, 120, 60);
    // The label is wider than the card, and centring it would start the face left of the body, so
    // the offset stops at 0.
    EXPECT_EQ(rig.view.faceOffset(), 0);
    const Layer& label = rig.view.layerNamed("rec");
    // Cut at the body's right margin, and clipped there.
    EXPECT_EQ(label.frame().maxX(), rig.view.bodyRect().width - 12);
    EXPECT_TRUE(label.masksToBounds);
}

TEST(SquirclePillView, RecordingFaceStaysWhenACardMergesMidTake) {
    SquircleRig rig;
    rig.view.appear(false);
    rig.view.setRecording(true);
    rig.view.attachCard({"Copied", false, CardReadout::Tone::quiet, std::nullopt}, false, 320, 120);
    rig.settle();
    // The card is attached without a readout, so the take keeps its face and its lock.
    EXPECT_EQ(rig.view.mode(), ML::Mode{ML::Locked{}});
    EXPECT_EQ(rig.view.bodyRect(), (PillRect{24, 20, 320, 150}));
    // The discs stay in the pill's own row, at the body's right end.
    EXPECT_EQ(rig.view.controlRects()[1].second, (PillRect{344 - 25, 25, 20, 20}));
}

TEST(SquirclePillView, OffscreenLooks) {
    const struct {
        const char* name;
        SquircleFlavor flavor;
        bool dark;
    } looks[] = {{"matrix-dark", SquircleFlavor::matrix, true},
                 {"matrix-light", SquircleFlavor::matrix, false},
                 {"minimal-dark", SquircleFlavor::minimal, true},
                 {"minimal-light", SquircleFlavor::minimal, false}};
    PillBars bars;
    // A ramp from 0.08 to 0.8, so the saved pictures show the meter at different heights.
    for (int i = 0; i < 10; ++i) bars[static_cast<std::size_t>(i)] = 0.08f * static_cast<float>(i + 1);
    for (const auto& look : looks) {
        const std::string name = look.name;
        SquircleRig rig(look.flavor, look.dark);
        const SquirclePalette& p = rig.view.palette();
        rig.view.reduceMotionOverride = true;  // a steady lamp to probe
        rig.view.appear(false);
        rig.view.setRecording(false);
        rig.settle();
        rig.view.setBars(bars);
        QImage image = rig.image();
        rig.save(image, "squircle-" + name + "-hold.png");
        // The body's fill (or the Matrix window's) halfway between its top and
        // bottom colours, right of the label slot.
        const QColor fill = squircleProbe(image, 130 + 100, 35);
        const QColor top = p.window ? p.window->top : p.bodyTop, bottom = p.window ? p.window->bottom : p.bodyBottom;
        // Compared by lightness against the middle of the gradient, with room for rounding and for
        // the finish laid over the fill.
        EXPECT_NEAR(fill.lightness(), (top.lightness() + bottom.lightness()) / 2, 14) << name;
        EXPECT_EQ(squircleProbe(image, 20, 150).alpha(), 0) << name;  // outside: untouched
        // The lamp in the rec colour at (12 + 5, 15).
        const QColor lamp = squircleProbe(image, 130 + 17, 35);
        EXPECT_NEAR(lamp.red(), p.rec.red(), 12) << name;
        EXPECT_NEAR(lamp.green(), p.rec.green(), 12) << name;

        rig.view.setRecording(true);
        rig.view.setElapsed(83);
        rig.settle();
        rig.view.setBars(bars);
        rig.save(rig.image(), "squircle-" + name + "-locked.png");
        rig.view.showProcessing();
        rig.view.setProcessing(0.5);
        rig.settle();
        rig.save(rig.image(), "squircle-" + name + "-processing.png");
        rig.view.setMessage({"Speech engine unavailable", "Quillbox could not load the speech model.", true}, false);
        rig.settle();
        rig.save(rig.image(), "squircle-" + name + "-message.png");
        rig.view.attachCard({"Paste failed", false, CardReadout::Tone::alert, 0.6}, true, 300, 90);
        rig.settle();
        image = rig.image();
        rig.save(image, "squircle-" + name + "-card.png");
        // The alert's progress bar along the bottom edge, in the error colour.
        const QColor barColour = squircleProbe(image, 34 + 20, 21.5);
        EXPECT_GT(barColour.red(), barColour.green() + 30) << name;
        // At 0.6 the bar ends at 34 + 180 = 214, and this probe at 284 meets the bare body, where
        // red and green are nearly equal.
        const QColor past = squircleProbe(image, 34 + 250, 21.5);  // past 60 %: no bar
        EXPECT_LT(std::abs(past.red() - past.green()), 12) << name;
    }
}

}  // namespace
}  // namespace quillbox
