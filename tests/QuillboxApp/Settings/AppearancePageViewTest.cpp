/*
 * Runs the appearance widgets in shown Qt windows: the preview stage alone, the tile art and
 * picker, and then the whole page over a model. The rigs replace the desktop's appearance with a
 * fake and the clock with a number the test moves, while the skins drawn are mostly the real ones
 * from the source tree. A test changes one input, lets queued events run with
 * settleAppearanceView(), and then reads the widgets. On the page, a model change reaches the
 * stage, whose status comes back to the model and feeds the glass caption, so settling is needed
 * before reading. The art cache outlives single tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Settings/AppearanceStylePicker.hpp"
#include "QuillboxApp/Settings/PillPreviewStage.hpp"
#include "QuillboxApp/Settings/SettingsAppearancePage.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

// Handling one event can post others, as when the stage's status reaches the model on a later
// turn, so a single round is not enough. The fixed number of rounds ends even while a frame clock
// keeps producing events.
void settleAppearanceView() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// The static's initializer runs once per process, so every rig may call this without registering
// the fonts again. If QB_TEST_SOURCE_DIR is not set, nothing is registered and no error is raised.
void appearanceViewFonts() {
    static const bool once = [] {
        if (const char* source = std::getenv("QB_TEST_SOURCE_DIR"))
            registerBundledFonts(std::filesystem::path(source) / "resources" / "Fonts");
        return true;
    }();
    (void)once;
}

// The real skins, with the Hi-Fi art of the source tree.
const PreviewSkinFactory& appearanceViewSkins() {
    // Built on the first call and then shared by all tests. QB_TEST_SOURCE_DIR must be set by
    // then, because the resource path is made from it here.
    static const PreviewSkinFactory skins =
        previewSkinFactory(std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources");
    return skins;
}

// The real skins, counted; Hi-Fi can be made to fail. The stage builds
// its live skin in a frame above the canvas's bottom, its still copy at 0.
struct CountingSkins {
    int liveBuilds = 0;
    int stillBuilds = 0;
    bool hifiFails = false;

    // The returned function captures this, so the counters must outlive any stage that uses it.
    // hifiFails is read at each build, which lets a test flip it between two updates of the same
    // stage.
    PreviewSkinFactory factory() {
        return [this](PillSkinKind kind, PillScale scale, PillReadoutColour readout, const PillRect& frame, bool dark,
                      const GlassPillEnvironment& glass, PillSkinEnvironment environment) {
            // Counted before the possible throw, so a failed Hi-Fi build still counts as an
            // attempt. A frame with y above 0 is the live skin; the still copy is built at 0.
            ++(frame.y > 0 ? liveBuilds : stillBuilds);
            if (kind == PillSkinKind::hifi && hifiFails) throw std::runtime_error("no art");
            return appearanceViewSkins()(kind, scale, readout, frame, dark, glass, std::move(environment));
        };
    }
};

// Both answers are fixed, so the glass decision does not depend on the machine the tests run on.
GlassPillEnvironment appearanceViewGlass() {
    GlassPillEnvironment glass;
    glass.materialAvailable = [] { return true; };
    glass.reduceTransparency = [] { return false; };
    return glass;
}

// A stage alone in a shown window, on a clock the test moves.
struct StageRig {
    // The appearance, the skins and the time are declared before the window, so they are destroyed
    // after it. The stage is the window's child and holds references and callbacks into all three.
    FakeAppearance appearance;
    CountingSkins skins;
    // The stage reads this through a callback, so its time moves only when a test adds to it.
    double time = 1000;
    QWidget window;
    // Owned by the window as its Qt child; the rig does not delete it.
    PillPreviewStage* stage;
    std::vector<PreviewStatus> reports;

    explicit StageRig(AppearanceSettings look = {}) : appearance(look) {
        appearanceViewFonts();
        DesignEnvironment::setAppearance(window, appearance);
        stage = new PillPreviewStage({appearance, appearanceViewGlass(), skins.factory(), [this] { return time; }},
                                     &window);
        stage->setGeometry(0, 0, 440, 190);
        window.resize(440, 190);
        window.show();
        settleAppearanceView();
    }
    // Each call applies a new view value to the same stage. Calling it twice with equal arguments
    // therefore shows what the stage leaves alone.
    void update(PillSkinKind kind, PillSize size = PillSize::standard,
                PillReadoutColour readout = PillReadoutColour::amber,
                PreviewWallpaper wallpaper = PreviewWallpaper::dark) {
        PillPreviewStageView{kind, size, readout, wallpaper, [this](const PreviewStatus& s) { reports.push_back(s); }}
            .update(*stage);
    }
};

TEST(PillPreviewStage, RebuildsOnlyWhatChanged) {
    StageRig rig;
    rig.update(PillSkinKind::classic);
    ASSERT_NE(rig.stage->skin(), nullptr);
    EXPECT_EQ(rig.skins.liveBuilds, 1);
    EXPECT_TRUE(rig.stage->isLive());
    EXPECT_EQ(rig.stage->entrancesPlayed(), 1);

    // Same style, scale and wallpaper; a readout colour means nothing to Classic.
    rig.update(PillSkinKind::classic);
    // Automatic is previewed at the standard scale, so this call changes neither the scale nor
    // anything Classic draws with.
    rig.update(PillSkinKind::classic, PillSize::automatic, PillReadoutColour::red);
    EXPECT_EQ(rig.skins.liveBuilds, 1);
    EXPECT_EQ(rig.stage->entrancesPlayed(), 1);

    rig.update(PillSkinKind::hifi);
    rig.update(PillSkinKind::hifi, PillSize::standard, PillReadoutColour::red);
    // One build for Classic, one for Hi-Fi and one for its new readout colour: Hi-Fi does draw
    // with the colour.
    EXPECT_EQ(rig.skins.liveBuilds, 3);
    rig.update(PillSkinKind::hifi, PillSize::standard, PillReadoutColour::red);
    EXPECT_EQ(rig.skins.liveBuilds, 3);

    // A new wallpaper builds afresh and plays the entrance again.
    const int entrances = rig.stage->entrancesPlayed();
    rig.update(PillSkinKind::hifi, PillSize::standard, PillReadoutColour::red, PreviewWallpaper::light);
    EXPECT_EQ(rig.skins.liveBuilds, 4);
    EXPECT_EQ(rig.stage->entrancesPlayed(), entrances + 1);
    // Large is a different scale, so this size change does need a new skin.
    rig.update(PillSkinKind::hifi, PillSize::large, PillReadoutColour::red, PreviewWallpaper::light);
    EXPECT_EQ(rig.skins.liveBuilds, 5);
}

// An exception from the skin factory must not leave update(); the stage ends up with a null skin
// instead. The failed state is not taken as up to date either, so the same arguments lead to
// another attempt, and the count goes 1, 2, 3.
TEST(PillPreviewStage, HiFiArtThatFailsLeavesNoSkinAndIsTriedAgain) {
    StageRig rig;
    rig.skins.hifiFails = true;
    rig.update(PillSkinKind::hifi);
    EXPECT_EQ(rig.stage->skin(), nullptr);
    EXPECT_EQ(rig.skins.liveBuilds, 1);
    rig.update(PillSkinKind::hifi);
    EXPECT_EQ(rig.skins.liveBuilds, 2);
    rig.skins.hifiFails = false;
    rig.update(PillSkinKind::hifi);
    EXPECT_NE(rig.stage->skin(), nullptr);
    EXPECT_EQ(rig.skins.liveBuilds, 3);

    // Back to the style shown before the art failed: the canvas gets its skin again.
    rig.update(PillSkinKind::classic);
    rig.skins.hifiFails = true;
    rig.update(PillSkinKind::hifi);
    ASSERT_EQ(rig.stage->skin(), nullptr);
    // Classic was the last style built successfully. A stage that compared only with that would
    // see nothing to do here and stay empty.
    rig.update(PillSkinKind::classic);
    EXPECT_NE(rig.stage->skin(), nullptr);
}

TEST(PillPreviewStage, ReduceMotionShowsTheStillPictureUntilItGoesOff) {
    AppearanceSettings look;
    look.reduceMotion = true;
    StageRig rig(look);
    // The rig passes the look in at construction, so the stage is under reduced motion from its
    // first update and never starts live.
    rig.update(PillSkinKind::matrix);
    EXPECT_FALSE(rig.stage->isLive());
    EXPECT_TRUE(rig.stage->snapshotShown());
    EXPECT_FALSE(rig.stage->canvasShown());
    EXPECT_FALSE(rig.stage->frameClockRunning());
    // The entrance is postponed, not dropped: it stays pending under the still picture and is
    // played once when motion is allowed again.
    EXPECT_TRUE(rig.stage->entrancePending());
    EXPECT_FALSE(rig.stage->snapshot().isNull());
    // Compared in device-independent units, so the check holds whatever pixel ratio the picture
    // was drawn at.
    EXPECT_EQ(rig.stage->snapshot().deviceIndependentSize(), QSizeF(440, 70));

    look.reduceMotion = false;
    rig.appearance.set(look);
    settleAppearanceView();
    EXPECT_TRUE(rig.stage->isLive());
    EXPECT_TRUE(rig.stage->frameClockRunning());
    EXPECT_TRUE(rig.stage->canvasShown());
    EXPECT_FALSE(rig.stage->snapshotShown());
    EXPECT_FALSE(rig.stage->entrancePending());
    EXPECT_EQ(rig.stage->entrancesPlayed(), 1);
}

TEST(PillPreviewStage, GlassOverTheLightSwatchReportsItsDecision) {
    StageRig rig;
    // Glass is the style that needs a decision. The stage measures the swatch under the pill's
    // body, and that brightness goes into the status next to the decision.
    rig.update(PillSkinKind::glass, PillSize::standard, PillReadoutColour::amber, PreviewWallpaper::light);
    ASSERT_TRUE(rig.stage->status());
    const PreviewStatus glass = *rig.stage->status();
    EXPECT_EQ(glass.source, PreviewWallpaper::light);
    ASSERT_TRUE(glass.backdrop);
    // The light swatch is bright under the body.
    EXPECT_GT(glass.backdrop->luminance, 0.5);
    ASSERT_TRUE(glass.decision);
    EXPECT_EQ(*glass.decision, (GlassPillPolicy::Decision{GlassPillPolicy::Glass{GlassPillPolicy::Variant::clear}}));
    // The callback must have received the same value that status() returns, since the callback is
    // the route by which an owner learns of it.
    EXPECT_EQ(rig.reports.back(), glass);

    rig.update(PillSkinKind::classic, PillSize::standard, PillReadoutColour::amber, PreviewWallpaper::dark);
    ASSERT_TRUE(rig.stage->status());
    // Classic has no glass decision, but the backdrop is still measured and reported. The caption
    // depends on the decision, so there is none.
    EXPECT_EQ(rig.stage->status()->decision, std::nullopt);
    EXPECT_EQ(rig.stage->status()->source, PreviewWallpaper::dark);
    EXPECT_LT(rig.stage->status()->backdrop->luminance, 0.2);
    EXPECT_EQ(PillPreviewRules::glassCaption(rig.stage->status()), std::nullopt);
}

TEST(PillPreviewStage, ClosingAndHidingTheWindowStopTheClockWhereItStands) {
    StageRig rig;
    rig.update(PillSkinKind::classic);
    ASSERT_TRUE(rig.stage->frameClockRunning());
    // Lets some time pass while the stage is live, so the frozen value is not just the clock's
    // starting point.
    rig.time += 5;
    const double before = rig.stage->layerClock().now();
    rig.window.hide();
    settleAppearanceView();
    EXPECT_FALSE(rig.stage->isLive());
    EXPECT_FALSE(rig.stage->frameClockRunning());
    EXPECT_TRUE(rig.stage->layerClock().isFrozen());
    // These 30 seconds pass while the window is hidden and must not appear in the layer clock,
    // neither now nor after showing it again.
    rig.time += 30;
    EXPECT_DOUBLE_EQ(rig.stage->layerClock().now(), before);
    rig.window.show();
    settleAppearanceView();
    EXPECT_TRUE(rig.stage->frameClockRunning());
    // The clock resumes from where it stood. Equality is exact because the rig's time has not
    // moved since the window was shown.
    EXPECT_DOUBLE_EQ(rig.stage->layerClock().now(), before);

    // No events are processed between close() and the checks, so the stage has to react to the
    // closing itself and not on a later turn.
    rig.window.close();
    EXPECT_FALSE(rig.stage->activity().windowOnscreen);
    EXPECT_TRUE(rig.stage->snapshotShown());
    EXPECT_FALSE(rig.stage->frameClockRunning());
}

TEST(PillPreviewStage, FramesDriveBarsAndClockAndTakeNoClicks) {
    StageRig rig;
    rig.update(PillSkinKind::classic);
    const int frames = rig.stage->framesDriven();
    rig.time += 1.5;
    // No events are processed between the two readings of the counter, so the one extra frame
    // comes from this call.
    rig.stage->tick();
    EXPECT_EQ(rig.stage->framesDriven(), frames + 1);
    EXPECT_TRUE(rig.stage->testAttribute(Qt::WA_TransparentForMouseEvents));
    // childAt() passes over widgets that are transparent for the mouse. The point lies inside the
    // 440 x 190 stage, so a null result means a click there reaches the window.
    EXPECT_EQ(rig.window.childAt(200, 100), nullptr);
    // Before its first layout the stage measures as 440 x 156.
    FakeAppearance appearance;
    PillPreviewStage unlaid({appearance, appearanceViewGlass(), appearanceViewSkins(), [] { return 0.0; }});
    // The stage has no parent and is never shown, so it really has no size when it is configured
    // and must fall back on its default measures.
    unlaid.resize(0, 0);
    unlaid.configure(PillSkinKind::glass, PillScale::standard, PillReadoutColour::amber, PreviewWallpaper::dark);
    // Twice 440 x 156, as the swatch is drawn at two pixels per unit.
    EXPECT_EQ(unlaid.swatch().size(), QSize(880, 312));
    // The expected body starts in canvas coordinates, is moved by 26 along y and is then mapped
    // with the fallback size of 440 x 156. The stage has to reach the same rectangle without a
    // layout.
    const PillRect canvasBody = GlassPillView::bodyRect(PillScale::standard, 440, 2);
    EXPECT_EQ(unlaid.bodyRect(), PillPreviewRules::mapToStage({canvasBody.x, canvasBody.y + 26, canvasBody.width,
                                                                canvasBody.height},
                                                               440, 156));
}

// --- The style tiles ------------------------------------------------------

// A skin that draws nothing at all.
class BlankAppearanceSkin final : public PillSkinView {
public:
    int messageScrollDistance() const override { return 0; }
    PillControlRects controlRects() const override { return {}; }
    void setRecording(bool) override {}
    void showProcessing() override {}
    void setMessage(const PillMessage&, bool) override {}
    void apply(const Typography&) override {}
    void setBars(const PillBars&) override {}
    void setProcessing(double) override {}
    void setElapsed(std::optional<double>) override {}
    void setMarquee(int) override {}
    void setHovered(std::optional<PillControl>) override {}
    void setPressed(std::optional<PillControl>) override {}
    void appear(bool) override {}
    // Calls completion at once, since there is nothing to animate; a caller waiting for the skin
    // to leave would otherwise wait forever.
    void disappear(bool, std::function<void()> completion) override { completion(); }
    // Leaves the target image fully transparent, which is the case where the art code finds no
    // visible bounds.
    void renderIn(QPainter&) override {}
};

TEST(AppearanceStyleArt, OpaqueBoundsOnSyntheticImages) {
    QImage image(10, 6, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    EXPECT_EQ(AppearanceStyleArt::opaqueBounds(image), std::nullopt);
    // Alpha 8 still counts as empty and 9 is the first value that counts as visible, so very faint
    // edges do not widen the crop.
    image.setPixel(4, 2, qRgba(0, 0, 0, 8));
    EXPECT_EQ(AppearanceStyleArt::opaqueBounds(image), std::nullopt);
    image.setPixel(4, 2, qRgba(0, 0, 0, 9));
    // The single pixel at (4, 2) gives a 3 x 3 rectangle from (3, 1): the bounds are widened by
    // one pixel on each side.
    EXPECT_EQ(AppearanceStyleArt::opaqueBounds(image), QRect(3, 1, 3, 3));
    image.setPixel(9, 5, qRgba(9, 9, 9, 255));
    image.setPixel(0, 0, qRgba(9, 9, 9, 200));
    // Pixels in two opposite corners would widen to 12 x 8 from (-1, -1). The result is cut back
    // to the image, which gives 10 x 6.
    EXPECT_EQ(AppearanceStyleArt::opaqueBounds(image), QRect(0, 0, 10, 6));
    EXPECT_EQ(AppearanceStyleArt::opaqueBounds(QImage()), std::nullopt);
}

TEST(AppearanceStyleArt, RenderingsAreKeptPerStyleReadoutAndSwatch) {
    appearanceViewFonts();
    // The cache belongs to the whole process, so art left by an earlier test would make the build
    // counts depend on the order of the tests.
    AppearanceStyleArt::cache().clear();
    int builds = 0;
    const PreviewSkinFactory counted = [&](PillSkinKind kind, PillScale scale, PillReadoutColour readout,
                                           const PillRect& frame, bool dark, const GlassPillEnvironment& glass,
                                           PillSkinEnvironment environment) {
        ++builds;
        return appearanceViewSkins()(kind, scale, readout, frame, dark, glass, std::move(environment));
    };
    const auto glass = appearanceViewGlass();
    const auto light = AppearanceStyleArt::pillImage(PillSkinKind::matrix, PillReadoutColour::amber,
                                                     PreviewWallpaper::light, counted, glass);
    ASSERT_TRUE(light);
    // The art is kept at two pixels per unit, so its width has to be compared in
    // device-independent units. Cropping can make it narrower than the 440 canvas but not wider.
    EXPECT_EQ(light->devicePixelRatio(), 2);
    EXPECT_LE(light->deviceIndependentSize().width(), 440);
    EXPECT_EQ(builds, 1);
    const auto again = AppearanceStyleArt::pillImage(PillSkinKind::matrix, PillReadoutColour::amber,
                                                     PreviewWallpaper::light, counted, glass);
    EXPECT_EQ(builds, 1);
    // Equal cache keys mean the same image data was handed out again, not a second drawing that
    // happens to look alike.
    EXPECT_EQ(again->cacheKey(), light->cacheKey());
    const auto dark = AppearanceStyleArt::pillImage(PillSkinKind::matrix, PillReadoutColour::amber,
                                                    PreviewWallpaper::dark, counted, glass);
    EXPECT_EQ(builds, 2);
    EXPECT_NE(*dark, *light);
    // Asks for the light art once more after the dark one was made. A cache that held only the
    // latest image would build a third time here.
    AppearanceStyleArt::pillImage(PillSkinKind::matrix, PillReadoutColour::amber, PreviewWallpaper::light, counted,
                                  glass);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(AppearanceStyleArt::cache().count("matrix-amber-dark"), 1u);

    // Nothing visible: no image, nothing kept, and the next drawing tries again.
    const PreviewSkinFactory blank = [&](PillSkinKind, PillScale, PillReadoutColour, const PillRect&, bool,
                                         const GlassPillEnvironment&, PillSkinEnvironment) {
        // Uses the same counter as the real skins: two builds from before plus two failed attempts
        // give the 4 checked below.
        ++builds;
        return std::unique_ptr<PillSkinView>(new BlankAppearanceSkin);
    };
    EXPECT_EQ(AppearanceStyleArt::pillImage(PillSkinKind::minimal, PillReadoutColour::red, PreviewWallpaper::dark,
                                            blank, glass),
              std::nullopt);
    EXPECT_EQ(AppearanceStyleArt::pillImage(PillSkinKind::minimal, PillReadoutColour::red, PreviewWallpaper::dark,
                                            blank, glass),
              std::nullopt);
    EXPECT_EQ(builds, 4);
    EXPECT_EQ(AppearanceStyleArt::cache().count("minimal-red-dark"), 0u);
}

TEST(AppearanceStylePicker, GlassShowsOnTheClassicTileAndArrowsMove) {
    appearanceViewFonts();
    FakeAppearance appearance;
    std::vector<PillSkinKind> chosen;
    QWidget window;
    DesignEnvironment::setAppearance(window, appearance);
    // Owned by the window. The callback only records the choice; nothing passes it back to the
    // picker, which goes on showing glass until show() is called again.
    auto* picker = new AppearanceStylePicker({appearanceViewSkins(), appearanceViewGlass()},
                                             [&](PillSkinKind kind) { chosen.push_back(kind); }, &window);
    picker->show(PillSkinKind::glass, PillReadoutColour::amber, PreviewWallpaper::light);
    window.resize(560, 140);
    picker->resize(560, 140);
    window.show();
    settleAppearanceView();
    ASSERT_EQ(picker->tiles().size(), 4u);
    AppearanceStyleTile& classic = *picker->tiles()[0];
    EXPECT_TRUE(classic.isChecked());
    EXPECT_EQ(classic.model().drawn, PillSkinKind::glass);
    EXPECT_EQ(classic.accessibleName(), "Classic pill style");
    EXPECT_EQ(classic.objectName(), "settings-pill-style-classic");
    ASSERT_TRUE(classic.art());
    // The tile belongs to classic, but its art is looked up under the style it draws, so the key
    // begins with glass.
    EXPECT_EQ(AppearanceStyleArt::cache().count("glass-amber-light"), 1u);
    // A click on the tile already selected is still reported, and it must not uncheck the tile.
    // What a repeated choice means is left to the receiver.
    QTest::mouseClick(&classic, Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector<PillSkinKind>{PillSkinKind::classic}));
    EXPECT_TRUE(classic.isChecked());

    classic.setFocus();
    // Left has no target from glass, which stands at the first place, so no choice is reported.
    // Right then gives matrix, the only new entry.
    QTest::keyClick(&classic, Qt::Key_Left);
    QTest::keyClick(&classic, Qt::Key_Right);
    EXPECT_EQ(chosen, (std::vector<PillSkinKind>{PillSkinKind::classic, PillSkinKind::matrix}));
    picker->show(PillSkinKind::hifi, PillReadoutColour::amber, PreviewWallpaper::light);
    // Hi-Fi is the last tile, so moving on yields no target and the two earlier choices remain the
    // only ones.
    picker->move(+1);
    EXPECT_EQ(chosen.size(), 2u);
}

// --- The page ---------------------------------------------------------------

struct AppearancePageRig {
    // The page refers to the model, the appearance and the clock. It belongs to the window, which
    // is declared after them, so the page is destroyed before anything it uses.
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    FakeAppearance appearance;
    std::unique_ptr<SettingsModel> model;
    int fontsChosen = 0;
    double time = 500;
    QWidget window;
    SettingsAppearancePage* page;

    // The scheme is set before the page is built, because a new page takes its first swatch from
    // the desktop's scheme. The default is a light desktop.
    explicit AppearancePageRig(bool dark = false) {
        AppearanceSettings scheme;
        scheme.dark = dark;
        appearance.set(scheme);
        appearanceViewFonts();
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        // A fixed list, so the font rows do not depend on what the machine has installed.
        parts.fontFamilies = [] { return std::vector<std::string>{"DejaVu Sans", "DejaVu Serif"}; };
        model = std::make_unique<SettingsModel>(std::move(parts));
        SettingsActions actions;
        actions.chooseFont = [this] { ++fontsChosen; };
        DesignEnvironment::setAppearance(window, appearance);
        page = new SettingsAppearancePage({*model, actions, appearance, appearanceViewGlass(), appearanceViewSkins(),
                                            [this] { return time; }},
                                           &window);
        window.resize(620, 1100);
        // The page is not in a layout, so resizing the window does not resize it; both have to be
        // set, here and in the test of the narrow page.
        page->resize(620, 1100);
        window.show();
        settleAppearanceView();
    }
};

TEST(SettingsAppearancePage, RowsNoteAndCaptionsFollowTheModel) {
    AppearancePageRig rig;
    SettingsAppearancePage& page = *rig.page;
    // Compared as a whole list, so the order of the rows is checked along with their presence.
    EXPECT_EQ(page.rowTitles(), (std::vector<QString>{"Glass", "Pill size", "Text font", "Override individual fonts"}));
    EXPECT_EQ(page.stamp(), QString::fromUtf8("CLASSIC \u00b7 LIVE PREVIEW \u00b7 STANDARD SIZE"));
    EXPECT_EQ(page.sizeCaption(), "Automatic shown at Standard. It picks Large on wide screens.");
    EXPECT_EQ(page.note(), std::nullopt);
    EXPECT_EQ(page.previewWidth(), 620);

    rig.model->setSkin(PillSkinKind::hifi);
    settleAppearanceView();
    // Hi-Fi removes the glass and font rows and brings in the readout row, the only style to do
    // so.
    EXPECT_EQ(page.rowTitles(), (std::vector<QString>{"Pill size", "Readout color"}));
    EXPECT_EQ(page.note(), "Hi-Fi keeps its own bitmap type, so the text font settings only show for the other styles.");

    rig.model->setSkin(PillSkinKind::glass);
    AppearancePage::setWallpaper(*rig.model, PreviewWallpaper::light);
    settleAppearanceView();
    // The status reaches the model on a later turn, and with it the glass caption.
    ASSERT_TRUE(rig.model->previewStatus.get());
    EXPECT_EQ(page.glassCaption(), QString::fromUtf8("Glass \u00b7 clear over the Light swatch"));

    // A narrow page shows the preview at its fit.
    page.resize(220 + 0, 1100);
    rig.window.resize(220, 1100);
    settleAppearanceView();
    EXPECT_EQ(page.sizeCaption(),
              "Automatic shown at Standard. It picks Large on wide screens. Shown at 50% to fit.");

    // Glass is still selected, and with it the font rows are shown; under Hi-Fi this button's row
    // would be absent.
    auto* choose = qobject_cast<QAbstractButton*>(page.control("settings-choose-font"));
    ASSERT_NE(choose, nullptr);
    choose->click();
    EXPECT_EQ(rig.fontsChosen, 1);
}

// Until the user picks a swatch, the preview stands on the desktop's own
// scheme, also after the desktop changes it; a pick is kept.
TEST(SettingsAppearancePage, ThePreviewSwatchFollowsTheDesktopUntilOneIsPicked) {
    // Both starting schemes are tried, so neither result can come from a fixed default swatch.
    for (const bool dark : {false, true}) {
        AppearancePageRig rig(dark);
        EXPECT_EQ(rig.model->previewWallpaper.get(), dark ? PreviewWallpaper::dark : PreviewWallpaper::light) << dark;
        AppearanceSettings changed = rig.appearance.current();
        changed.dark = !dark;
        rig.appearance.set(changed);
        settleAppearanceView();
        EXPECT_EQ(rig.model->previewWallpaper.get(), dark ? PreviewWallpaper::light : PreviewWallpaper::dark)
            << "after the desktop's change from " << (dark ? "dark" : "light");
    }
    AppearancePageRig rig(false);
    // The rig began on a light desktop, so this picks the swatch already shown. It changes no
    // value, yet it has to count as a pick, or the switch to dark below would carry the preview
    // along.
    AppearancePage::setWallpaper(*rig.model, PreviewWallpaper::light);
    AppearanceSettings darkScheme = rig.appearance.current();
    darkScheme.dark = true;
    rig.appearance.set(darkScheme);
    settleAppearanceView();
    EXPECT_EQ(rig.model->previewWallpaper.get(), PreviewWallpaper::light) << "the picked swatch stays";
    AppearancePage::setWallpaper(*rig.model, PreviewWallpaper::dark);
    SettingsActions actions;
    // A second page over the same model, as when settings are opened again. Building it must leave
    // the picked swatch as it is.
    SettingsAppearancePage again({*rig.model, actions, rig.appearance, appearanceViewGlass(), appearanceViewSkins(),
                                  [] { return 0.0; }});
    EXPECT_EQ(rig.model->previewWallpaper.get(), PreviewWallpaper::dark);
}

TEST(SettingsAppearancePage, ScreenshotsOfEachStyleAndSwatch) {
    AppearancePageRig rig;
    // With overrides on, the pictures also include the rows for the separate font parts in the
    // styles that show font rows.
    FontOverridesSection::setEnabled(*rig.model, true);
    for (PillSkinKind kind : {PillSkinKind::classic, PillSkinKind::glass, PillSkinKind::matrix, PillSkinKind::minimal,
                              PillSkinKind::hifi}) {
        rig.model->setSkin(kind);
        for (PreviewWallpaper wallpaper : {PreviewWallpaper::dark, PreviewWallpaper::light}) {
            AppearancePage::setWallpaper(*rig.model, wallpaper);
            settleAppearanceView();
            // Past the entrance, a second into the simulated recording.
            rig.time += 2;
            // Moving the time alone draws nothing; the tick brings the stage to the new time
            // before the page is rendered.
            rig.page->stage().tick();
            const QImage shot = testing::render(*rig.page);
            // The preview box shows the swatch behind the pill.
            const QColor corner = testing::pixelAt(shot, 30, 150);
            // The sampled point lies in the preview box beside the pill. The limits of 0.5 and 0.6
            // leave a gap, so one shade cannot pass for both swatches.
            if (wallpaper == PreviewWallpaper::dark) EXPECT_LT(corner.lightnessF(), 0.5) << rawValue(kind);
            else EXPECT_GT(corner.lightnessF(), 0.6) << rawValue(kind);
            // The name joins style and swatch, so the ten combinations do not overwrite one
            // another.
            testing::writeScreenshots(*rig.page, rig.appearance, "appearance",
                                      QString("%1-%2").arg(qtText(rawValue(kind)), qtText(rawValue(wallpaper))));
        }
    }
}

}  // namespace
}  // namespace quillbox
