/*
 * The tests drive a PillController through fake screens, appearance, clock, panel and skin, then
 * read back what those fakes recorded. A show, hide or merge call reaches the recording skin and
 * the panel at once, while timed steps wait until the test advances the clock or runs a frame by
 * hand. A hide ends only when the test runs the exit completion that the skin has stored, so a
 * test that needs the next show to start from hidden must call it first. Panel, skin and card
 * rectangles are y-up, and the tests convert to y-down for Qt mouse events and widget positions.
 * The later tests leave the recording skin out and check which real skin the controller builds
 * from the stored preference.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/GlassBackdropCache.hpp"
#include "QuillboxApp/Pill/PillFakes.hpp"
#include "QuillboxApp/Pill/SquirclePillView.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/LogCapture.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using testing::FakePanel;
using testing::ManualPillTiming;
using testing::RecordingSkin;

// Builds one controller over fakes that the test can reach. The factories capture this, so a
// Harness must stay where it was built and not be copied or moved. The pill is the last member and
// is therefore destroyed first, while everything its factories and services refer to still exists.
struct Harness {
    InMemoryPreferences defaults;
    FakeScreens screens;
    FakeAppearance appearance;
    ManualPillTiming timing;
    // Not owned: the factory hands the panel over in a unique_ptr and keeps only this pointer. It
    // names the latest panel built, so a second controller made from services() redirects it.
    FakePanel* panel = nullptr;
    bool hostsCards = false;
    // Counts successful builds only, since the hifi case throws before the increment.
    int skinsBuilt = 0;
    std::function<void()> failNextSkin;
    std::shared_ptr<PillController> pill;

    // The display and the pointer are set before the controller is made, so whatever it reads
    // while being built already finds a screen.
    explicit Harness(double screenWidth = 1440, bool hosts = false) : hostsCards(hosts) {
        screens.list = {FakeScreens::display(0, screenWidth, 900, 40)};
        screens.location = {screenWidth / 2, 400};
        pill = PillController::make([] { return LevelReading(-30); }, services());
    }

    PillControllerServices services() {
        return {defaults, screens, appearance, timing,
                [this] {
                    auto made = std::make_unique<FakePanel>();
                    panel = made.get();
                    return made;
                },
                [this](PillSkinKind kind, PillScale, const PillRect& frame, PillReadoutColour) {
                    // Stands for any skin whose construction fails. The text of the exception has
                    // to come out again in the log line that the fallback test looks for.
                    if (kind == PillSkinKind::hifi) throw std::runtime_error("the art is missing");
                    auto skin = std::make_unique<RecordingSkin>();
                    skin->resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
                    skin->hosts = hostsCards;
                    // A hosting skin reports fixed y-up rectangles. The 300 wide card is centred
                    // in the 368 wide panel, (368 - 300) / 2 = 34, and spans y 60 to 150; the hit
                    // rectangle has the same top but reaches down to 20.
                    if (hostsCards) {
                        skin->frameRect = PillRect{34, 60, 300, 90};
                        skin->hitRect = PillRect{34, 20, 300, 130};
                    }
                    ++skinsBuilt;
                    return std::unique_ptr<PillSkinView>(std::move(skin));
                }, {}};
    }

    // Looks the skin up on each call because a reload replaces it, so a kept reference could
    // dangle. The cast throws std::bad_cast once the controller has fallen back to a real skin;
    // those tests read pill->skin() instead.
    RecordingSkin& skin() { return dynamic_cast<RecordingSkin&>(pill->skin()); }
    void setReduceMotion(bool on) {
        AppearanceSettings settings;
        settings.reduceMotion = on;
        appearance.set(settings);
    }
};

// A completion from an exit that a new show has overtaken must do nothing, or it would take away a
// panel that is in use again.
TEST(PillController, AShowDuringTheExitAnimationKeepsThePanel) {
    Harness h;
    h.pill->showRecording();
    EXPECT_TRUE(h.panel->visible);
    h.pill->hide();
    ASSERT_TRUE(h.skin().exitCompletion);
    // Copied, because the next show may replace or clear the one held by the skin, and the test
    // needs to run this stale one afterwards.
    auto lateCompletion = h.skin().exitCompletion;
    h.pill->showRecording();
    lateCompletion();
    EXPECT_TRUE(h.panel->visible);
    EXPECT_EQ(h.pill->state(), PillState::recording());

    h.pill->hide();
    h.skin().exitCompletion();
    EXPECT_FALSE(h.panel->visible);
    // An unchanged generation shows that the second hide returned before it started a new state
    // change.
    const int generation = h.pill->generation();
    h.pill->hide();  // already hidden: nothing happens
    EXPECT_EQ(h.pill->generation(), generation);
}

// A message too wide for the pill needs time to scroll, so its hold grows with the distance; with
// reduced motion the requested time stands.
TEST(PillController, ScrollingMessagesHoldLongerUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        Harness h;
        h.setReduceMotion(reduce);
        h.pill->showRecording();
        h.skin().scrollDistance = 120;
        h.pill->showTimedMessage({"A long message", std::nullopt, false}, 3.0);
        // A distance of 120 at the marquee's 30 per second takes 4 s, and 1.5 s on top gives 5.5,
        // which beats the requested 3.
        const double expected = reduce ? 3.0 : 5.5;
        // The two advances straddle the deadline: 0.01 s before it the message still shows, 0.01 s
        // after it the pill is hidden.
        h.timing.advance(expected - 0.01);
        EXPECT_TRUE(std::holds_alternative<PillMessage>(h.pill->state().value)) << reduce;
        h.timing.advance(0.02);
        EXPECT_EQ(h.pill->state(), PillState::hidden()) << reduce;
    }
    // The bounds of the hold: nothing to scroll leaves the request alone, a request of 1 s is
    // raised to 1.5 even with reduced motion, and 9 s stays because it already exceeds the 5.5 s
    // that scrolling needs.
    EXPECT_EQ(PillController::messageHold(3, 0, false), 3);
    EXPECT_EQ(PillController::messageHold(1, 10, true), 1.5);
    EXPECT_EQ(PillController::messageHold(9, 120, false), 9);
}

// The message would end at 1.0 s, but recording starts at 0.5 s. By 1.5 s the old deadline has
// passed, and it must not hide the recording.
TEST(PillController, ALaterStateDropsAnEarlierMessageHold) {
    Harness h;
    h.pill->showTimedMessage({"Nothing to recover", std::nullopt, false}, 1.0);
    h.timing.advance(0.5);
    h.pill->showRecording();
    h.timing.advance(1);
    EXPECT_EQ(h.pill->state(), PillState::recording());
}

TEST(PillController, MarqueeTimesTheScrollAndStopsTheLoop) {
    // The offset rests at 0 for 0.6 s, then moves 30 per second until the whole distance is shown.
    // For a distance of 45, at 1.1 s it is (1.1 - 0.6) * 30 = 15 to the left, and from 2.1 s on it
    // stays at -45.
    struct Case {
        double e;
        int offset;
    } cases[] = {{0, 0}, {0.6, 0}, {1.1, -15}, {2.1, -45}, {3, -45}};
    for (const auto& c : cases) EXPECT_EQ(PillController::marqueeOffset(45, false, c.e), c.offset) << c.e;
    // With reduced motion the text does not slide: it jumps the full distance once the same 0.6 s
    // rest is over.
    EXPECT_EQ(PillController::marqueeOffset(45, true, 0.59), 0);
    EXPECT_EQ(PillController::marqueeOffset(45, true, 0.6), -45);

    Harness h;
    h.skin().scrollDistance = 45;
    h.pill->showMessage({"Scrolls", std::nullopt, false});
    ASSERT_TRUE(h.timing.framesRunning());
    // The scroll arrives at 2.1 s and the loop runs 0.6 s longer, so 2.69 is still a running frame
    // and 2.71, below, is the one that stops it.
    for (double at : {0.5, 0.6, 1.1, 2.1, 2.69}) {
        h.timing.time = 1000 + at;
        ASSERT_TRUE(h.timing.frame()) << at;
    }
    EXPECT_EQ(h.skin().marquees, (std::vector<int>{0, 0, -15, -45, -45}));
    EXPECT_TRUE(h.timing.framesRunning());
    h.timing.time = 1002.71;
    h.timing.frame();
    EXPECT_FALSE(h.timing.framesRunning());
}

// The notice covers the meter without ending the session: the recording start must survive both
// the notice and the return, or the elapsed time would restart.
TEST(PillController, HandsFreeNoticeReturnsToTheMeterWithTheSameClock) {
    Harness h;
    h.pill->showHandsFree();
    const auto started = h.pill->recordingStart();
    h.timing.advance(1);
    h.pill->showHandsFreeNotice("Still listening", 2);
    EXPECT_EQ(h.skin().calls.back(), "message:Still listening:over");
    EXPECT_EQ(h.pill->recordingStart(), started);
    h.timing.frame();
    EXPECT_DOUBLE_EQ(h.skin().elapsed.back(), 1);  // the clock runs under the notice
    // Uses up the notice's 2 s, after which the state goes back to hands-free by itself rather
    // than to hidden.
    h.timing.advance(2);
    EXPECT_EQ(h.pill->state(), PillState::handsFree());
    EXPECT_EQ(h.pill->recordingStart(), started);
    EXPECT_EQ(h.skin().calls.back(), "locked");

    h.pill->showRecording();
    const auto calls = h.skin().calls.size();
    h.pill->showHandsFreeNotice("ignored", 2);  // only while hands-free
    EXPECT_EQ(h.skin().calls.size(), calls);
    EXPECT_EQ(h.pill->state(), PillState::recording());
}

// The step is kept between 0.001 and 0.1 s. A half second stall counts as 0.1, and a clock that
// went back from 1 to 0.5 still gives 0.001, so a step is never zero or negative.
TEST(PillController, FrameStepIsClampedAndTheFirstIsASixtieth) {
    struct Case {
        std::optional<double> last;
        double t;
        double dt;
    } cases[] = {{std::nullopt, 5, 1.0 / 60}, {1, 1.5, 0.1}, {1, 1.0001, 0.001}, {1, 1.02, 0.02}, {1, 0.5, 0.001}};
    for (const auto& c : cases) EXPECT_NEAR(PillController::frameDelta(c.last, c.t), c.dt, 1e-12) << c.t;
}

// The wide screen gives a 688 by 360 panel centred on it, x = 1280 - 344 = 936 and y = 40 + 12 -
// 20 = 32. The size is chosen again only after the exit has completed, when the next show starts
// from hidden on the narrower screen.
TEST(PillController, AutomaticSizeFollowsTheScreenAtEachShowFromHidden) {
    Harness h(2560);
    h.pill->showRecording();
    EXPECT_EQ(h.panel->frameValue.size(), (PillExtent{688, 360}));
    EXPECT_EQ(h.panel->frameValue.x, std::floor(1280 - 344.0));
    EXPECT_EQ(h.panel->frameValue.y, std::floor(40 + 12 - 20.0));
    h.pill->hide();
    h.skin().exitCompletion();
    h.screens.list = {FakeScreens::display(0, 1440, 900, 40)};
    h.screens.location = {700, 300};
    h.pill->showRecording();
    EXPECT_EQ(h.panel->frameValue.size(), (PillExtent{368, 200}));
    EXPECT_EQ(h.pill->pillScale(), PillScale::standard);
}

TEST(PillController, ASkinThatCannotBeBuiltFallsBackToClassicAndSaysWhy) {
    Harness h;
    // The capture must exist before the reload, since the line is logged while the skin is being
    // built.
    LogCapture log;
    h.defaults.set("pillSkin", std::string("hifi"));
    h.pill->pendingSkin = PillSkinKind::hifi;
    h.pill->reloadSkin();
    // The kind stays the user's choice although the view is Classic, so the two must be checked
    // separately.
    EXPECT_EQ(h.pill->skinKind(), PillSkinKind::hifi);
    EXPECT_NE(dynamic_cast<ClassicPillView*>(&h.pill->skin()), nullptr);
    EXPECT_TRUE(log.contains("app", "pill skin hifi unavailable, using Classic: the art is missing"));
}

TEST(PillController, HiFiWithoutItsArtBesideTheProgramShowsClassic) {
    // The test program has no resources folder beside it: the Hi-Fi art is missing.
    Harness h;
    h.defaults.set("pillSkin", std::string("hifi"));
    PillControllerServices defaultFactory = h.services();
    // Without a factory in the services the controller builds its own skins, so this failure comes
    // from the real Hi-Fi loading and not from the harness's throw.
    defaultFactory.makeSkin = nullptr;
    LogCapture log;
    auto pill = PillController::make([] { return LevelReading(); }, defaultFactory);
    EXPECT_EQ(pill->skinKind(), PillSkinKind::hifi);
    EXPECT_NE(dynamic_cast<ClassicPillView*>(&pill->skin()), nullptr);
    EXPECT_TRUE(log.contains("app", "pill skin hifi unavailable, using Classic: missing(\"layout.json\")"));
}

TEST(PillController, ChoosingASkinWhileRecordingWaitsForTheNextShow) {
    Harness h;
    h.pill->showRecording();
    const int built = h.skinsBuilt;
    h.pill->pendingSkin = PillSkinKind::glass;
    h.pill->showHandsFree();  // still visible: no reload
    EXPECT_EQ(h.skinsBuilt, built);
    h.pill->hide();
    // Until this runs the pill is still leaving, and the pending skin is taken up only by a show
    // from hidden. Exactly one build follows, which the count below checks.
    h.skin().exitCompletion();
    h.pill->showRecording();
    EXPECT_EQ(h.skinsBuilt, built + 1);
    EXPECT_EQ(h.pill->skinKind(), PillSkinKind::glass);
}

TEST(PillController, HoverOverAControlTakesThePointerInHandsFreeOnly) {
    Harness h;
    h.pill->showHandsFree();
    // Control rectangles are in the panel's own y-up coordinates, so a screen position is the
    // panel's origin plus the point. The pointer goes to the centre of cancel: 160 + 9 = 169 and
    // 25 + 9 = 34.
    h.skin().controls = {{PillControl::cancel, {160, 25, 18, 18}}, {PillControl::stop, {200, 25, 18, 18}}};
    const PillRect frame = h.panel->frameValue;
    h.screens.location = {frame.x + 169, frame.y + 34};
    h.timing.frame();
    EXPECT_FALSE(h.panel->ignores);
    EXPECT_EQ(h.skin().hovered, PillControl::cancel);
    EXPECT_EQ(h.panel->region.size(), 2u);
    // The region that takes the pointer is the control grown by 3 on each side: 160 - 3 = 157, 25
    // - 3 = 22, and 18 + 6 = 24.
    EXPECT_EQ(h.panel->region[0], (PillRect{157, 22, 24, 24}));
    h.screens.location = {frame.x + 20, frame.y + 150};
    h.timing.frame();
    EXPECT_TRUE(h.panel->ignores);
    EXPECT_EQ(h.skin().hovered, std::nullopt);
}

// The pressed look follows the pointer off the control and back during a drag, but the action
// fires once, on a release over the control that was pressed.
TEST(PillController, HostTurnsAPressDragAndReleaseIntoOneActivation) {
    Harness h;
    std::vector<PillControl> activated;
    h.pill->onControl = [&](PillControl c) { activated.push_back(c); };
    h.pill->showHandsFree();
    h.skin().controls = {{PillControl::stop, {200, 25, 18, 18}}};
    PillHostView& host = h.pill->host();
    // The y flip below depends on this height: the control's centre at 34 from the bottom becomes
    // 200 - 34 = 166 in Qt's y-down widget coordinates.
    ASSERT_EQ(host.height(), 200);
    const QPoint onStop(209, 200 - 34), off(20, 20);
    QTest::mousePress(&host, Qt::LeftButton, {}, onStop);
    EXPECT_EQ(h.skin().pressed, PillControl::stop);
    // Built by hand so that the move carries the held left button: in Qt a move event has no
    // button() of its own and lists the held ones in buttons().
    QMouseEvent dragOff(QEvent::MouseMove, off, host.mapToGlobal(off), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&host, &dragOff);
    EXPECT_EQ(h.skin().pressed, std::nullopt);
    QMouseEvent dragBack(QEvent::MouseMove, onStop, host.mapToGlobal(onStop), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&host, &dragBack);
    EXPECT_EQ(h.skin().pressed, PillControl::stop);
    QTest::mouseRelease(&host, Qt::LeftButton, {}, onStop);
    EXPECT_EQ(activated, std::vector<PillControl>{PillControl::stop});
    EXPECT_EQ(h.skin().pressed, std::nullopt);

    QTest::mouseRelease(&host, Qt::LeftButton, {}, onStop);  // no press in progress
    QTest::mousePress(&host, Qt::LeftButton, {}, onStop);
    QTest::mouseRelease(&host, Qt::LeftButton, {}, off);     // released off the control
    EXPECT_EQ(activated.size(), 1u);
    EXPECT_FALSE(host.takesPress({20, 20}));  // the face where no control lies
}

TEST(PillController, PreviewKeepsTheNewestWordsThatFit) {
    Harness h;
    PillPreviewView& preview = h.pill->previewView();
    std::string text;
    for (int i = 0; text.size() < 400; ++i) text += "word" + std::to_string(i) + " ";
    text += "end";
    preview.setText(text);
    const std::string& shown = preview.visibleText();
    EXPECT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), 160u);
    // What is shown must be an unbroken tail of the text, at most 160 bytes of the 400 or more
    // given, so the oldest words are the ones dropped.
    EXPECT_EQ(shown, text.substr(text.size() - shown.size()));
    EXPECT_FALSE(preview.isHidden());
    preview.setText("");
    EXPECT_TRUE(preview.isHidden());
    h.pill->showRecording();
    preview.setText("hello");
    h.pill->showProcessing();  // leaving the recording clears the words
    EXPECT_EQ(preview.visibleText(), "");
}

TEST(PillController, AFontChangeRefontsTheSkinAndTheLiveWords) {
    Harness h;
    TextFontChoice::custom("DejaVu Serif").save(h.defaults);
    // The event loop is run until the new font arrives, so the test does not depend on the save
    // reaching the skin before it returns.
    ASSERT_TRUE(testing::spinUntil([&] { return h.skin().typography->choice.family == "DejaVu Serif"; }));
    // QFont::family() gives the family that was asked for, not the one matched, so this check
    // alone does not need the font to be installed.
    EXPECT_EQ(h.pill->previewView().words().font().family(), "DejaVu Serif");
}

// Follows the panel's height through two merges: it grows from 200 to 216 for a card, and shrinks
// only when the settle time after the last release has run out with no new card.
TEST(PillController, CardMergesIntoAHiddenPillAndShrinksBackAfterRelease) {
    Harness h(1440, true);
    const CardReadout readout{"Undo 5", true, CardReadout::Tone::quiet, 0.5};
    QWidget card;
    ASSERT_TRUE(h.pill->mergeCard(&card, readout, {300, 90}));
    EXPECT_TRUE(h.panel->visible);
    EXPECT_EQ(h.panel->frameValue.size(), (PillExtent{368, 216}));
    EXPECT_EQ(h.skin().calls.back(), "attach:readout");
    EXPECT_EQ(h.skin().shownReadout, readout);
    EXPECT_EQ(card.parentWidget(), &h.pill->host());

    const auto anchor = h.pill->cardAnchor();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->midX, 720);
    // The panel's y of 32 (40 + 12 - 20) plus 20 and 28 puts the top at 80; the height left for a
    // face on the 900 high screen is 900 - 32 - 20 - 46 = 802.
    EXPECT_EQ(anchor->top, 32 + 20 + 28);
    EXPECT_EQ(anchor->maxFaceHeight, 900 - 32 - 20 - 46);
    // The merger is held weakly, so an anchor kept by a caller does not keep the controller alive.
    EXPECT_EQ(anchor->merger.lock().get(), h.pill.get());

    // A recording meanwhile: release, then a new merge inside the settle time.
    h.pill->showRecording();
    h.pill->releaseCard();
    h.timing.advance(0.2);
    QWidget second;
    ASSERT_TRUE(h.pill->mergeCard(&second, readout, {300, 90}));
    EXPECT_EQ(h.skin().calls.back(), "attach");  // the meter face stays
    // Goes well past the first release's settle deadline. That pending shrink must have been
    // dropped, or it would cut the panel down and detach the second card.
    h.timing.advance(1);
    EXPECT_EQ(h.panel->frameValue.height, 216);
    EXPECT_EQ(second.parentWidget(), &h.pill->host());
    EXPECT_EQ(h.pill->cardView(), &second);

    h.pill->releaseCard();
    // Settling takes 0.4 s: at 0.39 the panel is still tall, at 0.41 it has shrunk and the card
    // has been given back without a parent.
    h.timing.advance(0.39);
    EXPECT_EQ(h.panel->frameValue.height, 216);
    h.timing.advance(0.02);
    EXPECT_EQ(h.panel->frameValue.size(), (PillExtent{368, 200}));
    EXPECT_EQ(second.parentWidget(), nullptr);
}

TEST(PillController, AMergedCardTakesThePointerOverItsHitRect) {
    Harness h(1440, true);
    // Declared after the harness and so destroyed before it. The card is still a child of the host
    // when the test ends, and a host destroyed first would delete a widget that lives on the
    // stack.
    QWidget card;
    h.pill->mergeCard(&card, {"Copied", false, CardReadout::Tone::quiet, std::nullopt}, {300, 90});
    const PillRect frame = h.panel->frameValue;
    // A point inside the hit rectangle, which spans x 34 to 334 and y 20 to 150; the corner point
    // used further down lies outside it.
    h.screens.location = {frame.x + 100, frame.y + 100};
    h.timing.frame();
    EXPECT_FALSE(h.panel->ignores);
    EXPECT_EQ(h.panel->region.back(), (PillRect{34, 20, 300, 130}));
    h.screens.location = {frame.x + 2, frame.y + 2};
    h.timing.frame();
    EXPECT_TRUE(h.panel->ignores);
    EXPECT_EQ(card.pos(), QPoint(34, 216 - 60 - 90));  // at the skin's card frame, y down
}

// With no recording under the card, the release starts the exit animation. The panel is back at
// its plain height when the exit completes, without the clock being advanced.
TEST(PillController, ReleasingTheOnlyThingShownHidesThePill) {
    Harness h(1440, true);
    QWidget card;
    h.pill->mergeCard(&card, {"Copied", false, CardReadout::Tone::quiet, std::nullopt}, {300, 90});
    h.pill->releaseCard();
    ASSERT_TRUE(h.skin().exitCompletion);
    h.skin().exitCompletion();
    EXPECT_FALSE(h.panel->visible);
    EXPECT_EQ(h.panel->frameValue.size(), (PillExtent{368, 200}));
}

TEST(PillController, ClassicDoesNotHostCards) {
    InMemoryPreferences defaults;
    FakeScreens screens;
    screens.list = {FakeScreens::display(0, 1440, 900)};
    FakeAppearance appearance;
    ManualPillTiming timing;
    // The null factory selects the controller's own skins, and the preferences hold no skin
    // choice.
    auto pill = PillController::make([] { return LevelReading(); },
                                     {defaults, screens, appearance, timing,
                                      [] { return std::make_unique<FakePanel>(); }, nullptr, {}});
    QWidget card;
    // A refused merge must leave the card untouched, with no parent and not remembered as the
    // current card, so the caller can still show it elsewhere.
    EXPECT_FALSE(pill->mergeCard(&card, {}, {300, 90}));
    EXPECT_EQ(pill->cardView(), nullptr);
    EXPECT_EQ(card.parentWidget(), nullptr);
}

// Gives the same picture for whatever screen is asked about and returns an empty observation, so a
// wallpaper change is never reported during the test.
struct ControllerGlassWallpaper final : WallpaperSource {
    std::optional<std::string> wallpaperPath(int) const override { return "/pictures/dune.png"; }
    Observation observe(Executor&, std::function<void()>) override { return {}; }
};

TEST(PillController, TheGlassKindBuildsGlassOverTheStartedCache) {
    InMemoryPreferences defaults;
    defaults.set("pillSkin", std::string("glass"));
    FakeScreens screens;
    screens.list = {FakeScreens::display(0, 1440, 900, 40)};
    FakeAppearance appearance;
    ManualPillTiming timing;
    // Both executors hold their jobs until drained, so the measuring happens only in the loop
    // below, on the test's own thread.
    ManualExecutor worker, main;
    ControllerGlassWallpaper wallpaper;
    int measured = 0;
    auto cache = GlassBackdropCache::make(
        {[&](const std::string&, const PillRect&, const PillRect&) {
             ++measured;
             return std::optional<GlassPillPolicy::Backdrop>(GlassPillPolicy::Backdrop{0.9, 0});
         },
         [](const std::string&) { return std::optional<double>(1); }, worker, main, &wallpaper,
         [&] { return std::vector<GlassScreen>{{0, {0, 0, 1440, 900}, {0, 40, 1440, 860}, 1}}; }, nullptr});
    // Must come before the controller is made, because the environment's prewarm callback goes
    // through shared().
    GlassBackdropCache::installShared(cache);
    GlassPillEnvironment glass{[] { return true; }, [] { return false; },
                               [](const GlassPillView&) { return std::optional<GlassPillPolicy::Backdrop>(); },
                               [] { GlassBackdropCache::shared()->prewarm(); }, nullptr};
    auto pill = PillController::make([] { return LevelReading(); },
                                     {defaults, screens, appearance, timing,
                                      [] { return std::make_unique<FakePanel>(); }, nullptr, glass});
    EXPECT_NE(dynamic_cast<GlassPillView*>(&pill->skin()), nullptr);
    // A job on one executor may post to the other, so both are drained again until a full pass
    // finds nothing to run.
    while (worker.drain() + main.drain() > 0) {
    }
    EXPECT_EQ(measured, 1);  // the start's and the view's prewarms ask for one rectangle
    // The shared cache outlives a single test, while its callbacks refer to this test's locals, so
    // it is taken out before they go.
    GlassBackdropCache::installShared(nullptr);
    // Without the environment the Glass kind is the Classic skin.
    auto plain = PillController::make([] { return LevelReading(); },
                                      {defaults, screens, appearance, timing,
                                       [] { return std::make_unique<FakePanel>(); }, nullptr, {}});
    EXPECT_NE(dynamic_cast<ClassicPillView*>(&plain->skin()), nullptr);
}

TEST(PillController, TheMatrixAndMinimalKindsBuildTheSquircleSkinThatHostsCards) {
    InMemoryPreferences defaults;
    FakeScreens screens;
    screens.list = {FakeScreens::display(0, 1440, 900, 40)};
    screens.location = {720, 400};
    FakeAppearance appearance;
    AppearanceSettings dark;
    dark.dark = true;
    appearance.set(dark);
    ManualPillTiming timing;
    // The skin kind comes from the preferences when the controller is built, so each save must
    // come before its make().
    const auto make = [&] {
        return PillController::make([] { return LevelReading(); },
                                    {defaults, screens, appearance, timing,
                                     [] { return std::make_unique<FakePanel>(); }, nullptr, {}});
    };
    save(PillSkinKind::matrix, defaults);
    auto matrix = make();
    auto* matrixSkin = dynamic_cast<MatrixPillView*>(&matrix->skin());
    ASSERT_NE(matrixSkin, nullptr);
    EXPECT_EQ(matrixSkin->palette(), SquirclePalette(SquircleFlavor::matrix, true));  // dark from the appearance

    save(PillSkinKind::minimal, defaults);
    auto minimal = make();
    auto* minimalSkin = dynamic_cast<MinimalPillView*>(&minimal->skin());
    ASSERT_NE(minimalSkin, nullptr);
    QWidget card;
    const CardReadout readout{"Copied", false, CardReadout::Tone::quiet, std::nullopt};
    EXPECT_TRUE(minimal->mergeCard(&card, readout, {300, 90}));
    // Merging into a hidden pill puts the readout on its face, here checked on a real skin: the
    // card frame gets the requested 300 by 90, and the panel grows to 216.
    EXPECT_EQ(minimalSkin->mode(), MatrixPillLayout::Mode{MatrixPillLayout::ReadoutMode{readout}});
    ASSERT_TRUE(minimalSkin->cardFrame());
    EXPECT_EQ(minimalSkin->cardFrame()->size(), (PillExtent{300, 90}));
    EXPECT_EQ(minimal->panel().frame().height, 216);
    minimal->releaseCard();
    // The skin drops its card frame at the release itself, with no clock advance in between.
    EXPECT_FALSE(minimalSkin->cardFrame());
}

}  // namespace
}  // namespace quillbox
