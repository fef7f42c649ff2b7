/*
 * Drives a DeliveryCardController with fake preferences, screens, appearance, clock and panel, and
 * checks whether a card ends up in its own panel above the pill or merged into the pill through a
 * CardMerging object. A test sets up the pill anchor, shows or hides a card, then moves the fake
 * clock by hand, because fades and countdowns advance with it. Results are read from the fake
 * panel, the merger's call log and the controller's two views, one for the panel and one for the
 * merged card. The last test replaces the fixed anchor with a real PillController.
 */
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextEdit>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "QuillboxApp/Cards/CardPlacement.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Pill/PillFakes.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using testing::FakePanel;
using testing::ManualPillTiming;

// The pill's side of a merge, recording what it was asked.
class FakeMerger final : public CardMerging {
public:
    // Read at the moment of mergeCard, so a test can flip it between two shows to turn a willing
    // pill into a refusing one.
    bool accepts = true;
    // The requests in the order they came, so back() is the latest one; a refused merge is logged
    // too, under its own word.
    std::vector<std::string> calls;
    // Grows on merge attempts and updates but not on release, so its indexes stop matching those
    // of calls after the first release.
    std::vector<CardReadout> readouts;

    bool mergeCard(QWidget*, const CardReadout& readout, PillExtent) override {
        calls.push_back(accepts ? "merge" : "refused");
        readouts.push_back(readout);
        return accepts;
    }
    void releaseCard() override { calls.push_back("release"); }
    void updateCardReadout(const CardReadout& readout) override {
        calls.push_back("update " + readout.label);
        readouts.push_back(readout);
    }
};

// Owns the fakes together with the controller built on them. The controller is declared last, so
// the harness lets go of it before the fakes are destroyed. The lambdas capture this, so a harness
// must stay where it was constructed.
struct Harness {
    InMemoryPreferences defaults;
    FakeScreens screens;
    FakeAppearance appearance;
    ManualPillTiming timing;
    // Null until the controller runs the panel factory, and not owning: the unique_ptr goes to the
    // controller. The tests read it after their first show.
    FakePanel* panel = nullptr;
    std::shared_ptr<FakeMerger> merger = std::make_shared<FakeMerger>();
    DeliveryCardAnchor pillAnchor;
    std::shared_ptr<DeliveryCardController> controller;

    Harness() {
        // A pill centred on a screen 1440 wide (1440 / 2 = 720), whose visible area spans y from
        // 40 to 900.
        pillAnchor.midX = 720;
        pillAnchor.top = 100;
        pillAnchor.visible = {0, 40, 1440, 860};
        controller = DeliveryCardController::make(
            {defaults, screens, appearance, timing,
             [this] {
                 // The raw pointer has to be taken before the return, which hands the panel over.
                 auto made = std::make_unique<FakePanel>();
                 panel = made.get();
                 return made;
             },
             {}});
        // Returns a copy of pillAnchor as it is at the time of the call, so a test changes the
        // style, scale or merger there and the next show picks it up.
        controller->anchor = [this] { return std::optional<DeliveryCardAnchor>(pillAnchor); };
    }
    void show(const DeliveryCard& card, bool copied = false) { controller->show(CardViewState{card, copied}); }
    // Moves the clock first and draws second, in steps of 10 ms, so a frame sees the time it is
    // drawn for. Advancing timing directly instead lets time pass without drawing frames.
    void runFrames(double seconds) {
        for (double t = 0; t < seconds; t += 0.01) {
            timing.advance(0.01);
            timing.frame();
        }
    }
};

// Has a transcript but no countdown, so it needs no ticker.
DeliveryCard failedCard() {
    return {DeliveryCard::Kind::pasteFailed, "Paste failed", "the text", std::nullopt, {CardAction::copy},
            std::nullopt};
}

// Has a five-second countdown and no transcript. Two calls give equal cards, which the tests on
// repeated cards rely on.
DeliveryCard cancelCard() {
    return {DeliveryCard::Kind::cancelled, "Cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0};
}

TEST(DeliveryCardController, PanelSitsAboveThePillAndFadesIn) {
    for (PillScale scale : {PillScale::standard, PillScale::large}) {
        Harness h;
        h.pillAnchor.scale = scale;
        h.show(failedCard());
        const double k = scale == PillScale::large ? 2 : 1;
        const PillExtent face = h.controller->view().faceSize();
        EXPECT_EQ(face.width, 224 * k);
        EXPECT_EQ(h.panel->frameValue, cardPanelFrame(face, h.pillAnchor));
        // The face floats 8k above the pill's top and the panel reaches 16k beyond the face on
        // each side, so the panel's y is 100 + 8k - 16k: 92 at standard size and 84 at large. The
        // width grows by both margins, to 256 or 512.
        EXPECT_EQ(h.panel->frameValue.y, 100 - 8 * k);
        EXPECT_EQ(h.panel->frameValue.width, face.width + 32 * k);
        EXPECT_TRUE(h.panel->visible);
        EXPECT_FALSE(h.panel->ignores);
        // No frame has run yet, so the fade is at its start. The rise of 10 is the same at both
        // sizes, unlike the lengths multiplied by k.
        EXPECT_LT(h.controller->opacity(), 0.05);
        EXPECT_NEAR(h.controller->riseOffset(), 10, 0.5);
        h.runFrames(0.25);
        // A quarter of a second outlasts the fade. The end values are compared exactly, so the
        // animation must land on 1 and 0 instead of stopping close to them, and it must then stop
        // asking for frames.
        EXPECT_EQ(h.controller->opacity(), 1);
        EXPECT_EQ(h.controller->riseOffset(), 0);
        EXPECT_FALSE(h.timing.framesRunning());
        // The copy button's centre in screen space lies inside the panel.
        auto point = h.controller->screenPoint(CardAction::copy);
        ASSERT_TRUE(point);
        EXPECT_TRUE(h.panel->frameValue.contains(*point));
        // The failed card has no undo button, so there is no point to give.
        EXPECT_FALSE(h.controller->screenPoint(CardAction::undo));
    }
}

TEST(DeliveryCardController, HideFadesOutUnlessShownAgainInTime) {
    Harness h;
    h.show(failedCard());
    h.runFrames(0.3);
    h.controller->hide();
    // Stops partway through the fade-out, while the panel is still up. The show that follows must
    // cancel the pending hide, and the 0.5 s after it would reveal a leftover completion that
    // still ordered the panel out.
    h.runFrames(0.1);
    EXPECT_LT(h.controller->opacity(), 1);
    h.show(failedCard());
    h.runFrames(0.5);
    EXPECT_TRUE(h.panel->visible);
    EXPECT_EQ(h.panel->ordersOut, 0);
    EXPECT_EQ(h.controller->opacity(), 1);

    h.controller->hide();
    // Long enough for the whole fade-out. The panel is ordered out at its end, once, and hiding
    // again afterwards must not add to the count.
    h.runFrames(0.15);
    EXPECT_FALSE(h.panel->visible);
    EXPECT_FALSE(h.controller->isShown());
    h.controller->hide();  // nothing more
    EXPECT_EQ(h.panel->ordersOut, 1);
}

TEST(DeliveryCardController, TheSameCardAgainNeitherFadesNorRestartsItsCountdown) {
    Harness h;
    h.show(cancelCard());
    h.runFrames(0.3);
    // Time passes without frames, so about 1.5 of the 5 seconds are gone and a restarted countdown
    // would show a different start.
    h.timing.advance(1.2);
    const auto start = h.controller->view().countdownStart();
    const auto generation = h.controller->generation();
    const int fronts = h.panel->ordersFront;
    // Just the copied flag differs. The card itself is equal, so the view is refreshed in place:
    // same start, same generation, full opacity and no new ordering of the panel.
    h.show(cancelCard(), true);
    EXPECT_EQ(h.controller->view().countdownStart(), start);
    EXPECT_EQ(h.controller->generation(), generation);
    EXPECT_EQ(h.controller->opacity(), 1);
    EXPECT_EQ(h.panel->ordersFront, fronts);
    // Another card fades in without ordering the panel again.
    h.show(failedCard());
    EXPECT_LT(h.controller->opacity(), 0.05);
    EXPECT_EQ(h.panel->ordersFront, fronts);
}

TEST(DeliveryCardController, TheTickerRunsOnlyWhileACountdownCardIsUp) {
    for (PillScale scale : {PillScale::standard, PillScale::large}) {
        SCOPED_TRACE(scale == PillScale::large ? "large" : "standard");
        Harness h;
        h.pillAnchor.scale = scale;
        h.show(failedCard());
        EXPECT_FALSE(h.controller->tickerRunning());
        // A card without a countdown must leave no job scheduled on the clock.
        EXPECT_TRUE(h.timing.jobs.empty());
        h.show(cancelCard());
        EXPECT_TRUE(h.controller->tickerRunning());
        // Looks the button up again at each call, since showing another card may replace the
        // buttons.
        auto label = [&] { return labelText(h.controller->view().buttons()[0].second->label()); };
        EXPECT_EQ(label(), "Undo 5s");
        h.runFrames(0.3);
        // Together with the 0.3 s of frames this makes 1.05 s, just past a whole second; 3.95 s
        // remain and the label reads 4.
        h.timing.advance(0.75);
        EXPECT_EQ(label(), "Undo 4s");
        h.controller->hide();
        // The ticker stops on hide itself, before a single frame of the fade-out has run.
        EXPECT_FALSE(h.controller->tickerRunning());
        h.timing.advance(1.0);
        EXPECT_EQ(h.timing.jobs.size(), 0u);
        // A ticker still alive would have moved the label on to 3s, with 2.95 s left.
        EXPECT_EQ(label(), "Undo 4s");
    }
}

// A second cancel gives a card equal to the first one: shown again after the
// first has gone, it counts down from the start again, in its panel and
// merged into the pill, at both sizes.
TEST(DeliveryCardController, AnEqualCardShownAgainCountsDownAfresh) {
    for (bool merged : {false, true})
        for (PillScale scale : {PillScale::standard, PillScale::large}) {
            SCOPED_TRACE(std::string(merged ? "merged " : "panel ") + (scale == PillScale::large ? "large" : "standard"));
            Harness h;
            h.pillAnchor.scale = scale;
            if (merged) {
                h.pillAnchor.style = CardStyle::matrix;
                h.pillAnchor.merger = h.merger;
            }
            // Bound before the first show and used across hide and show, so the controller must
            // keep the same view object throughout.
            const DeliveryCardView& view = merged ? h.controller->mergedView() : h.controller->view();
            auto label = [&] { return labelText(view.buttons()[0].second->label()); };
            h.show(cancelCard());
            // One second past the end: the label has to stop at 0 and not go negative.
            h.timing.advance(6);
            EXPECT_EQ(label(), "Undo 0s");
            h.controller->hide();
            h.runFrames(0.5);
            h.show(cancelCard());
            // The clock has not moved since the second show, so the start must be exactly now. A
            // start kept from the equal first card would leave the label at 0s.
            EXPECT_EQ(view.countdownStart(), h.timing.now());
            EXPECT_EQ(label(), "Undo 5s");
            h.timing.advance(1.05);
            EXPECT_EQ(label(), "Undo 4s");
            if (merged) {
                // About 3.95 of 5 seconds remain, so the progress is near 0.79. A missing progress
                // becomes -1 and fails the check.
                EXPECT_GT(h.merger->readouts.back().progress.value_or(-1), 0.7);
            }
        }
}

TEST(DeliveryCardController, MatrixPillTakesTheCardAndReleasesItForAClassicOne) {
    Harness h;
    h.pillAnchor.style = CardStyle::matrix;
    h.pillAnchor.merger = h.merger;
    h.pillAnchor.maxFaceHeight = 300;
    h.show(failedCard());
    h.runFrames(0.3);
    EXPECT_TRUE(h.controller->isMerged());
    EXPECT_FALSE(h.panel->visible);
    // Thirty frames have passed without an update, because nothing on a card without a countdown
    // changes with time.
    EXPECT_EQ(h.merger->calls, std::vector<std::string>{"merge"});
    EXPECT_EQ(h.merger->readouts.back().label, "SAFE");

    h.show(cancelCard());
    // With 4.9 s left the readout says 0:05, and after one more second, with 3.9 s left, 0:04. The
    // pill already holds a card, so the latest request is an update.
    h.timing.advance(0.1);
    EXPECT_EQ(h.merger->calls.back(), "update 0:05");
    h.timing.advance(1.0);
    EXPECT_EQ(h.merger->calls.back(), "update 0:04");

    // The merger stays in the anchor, so it is the style that sends the card back to a panel. The
    // pill has to be told to release its card.
    h.pillAnchor.style = CardStyle::classic;
    h.show(failedCard());
    EXPECT_FALSE(h.controller->isMerged());
    EXPECT_EQ(h.merger->calls.back(), "release");
    EXPECT_TRUE(h.panel->visible);

    // A refusing pill: the card falls back to the classic panel card.
    h.controller->hide();
    h.pillAnchor.style = CardStyle::minimal;
    // The merger is present and the style is minimal, but the refusal decides: the panel view
    // takes the classic style instead of the minimal one asked for.
    h.merger->accepts = false;
    h.show(cancelCard());
    EXPECT_FALSE(h.controller->isMerged());
    EXPECT_EQ(h.controller->view().style(), CardStyle::classic);
    EXPECT_TRUE(h.panel->visible);
}

TEST(DeliveryCardController, AnAppearanceChangeRestylesWithoutRestartingTheCountdown) {
    Harness h;
    h.pillAnchor.style = CardStyle::minimal;
    h.pillAnchor.merger = h.merger;
    h.show(cancelCard());
    EXPECT_EQ(h.controller->mergedView().palette().primaryFill.name(), "#76a11a");
    const auto start = h.controller->mergedView().countdownStart();
    h.timing.advance(1.0);
    AppearanceSettings dark;
    dark.dark = true;
    h.appearance.set(dark);
    // Work queued by the appearance change has to run before the palette is read, first from the
    // main queue and then from Qt's events.
    MainQueue::manual().drain();
    QApplication::processEvents();
    EXPECT_EQ(h.controller->mergedView().palette().primaryFill.name(), "#a6cd52");
    // One second has passed, so a restyle that applied the card as a new one would show a later
    // start.
    EXPECT_EQ(h.controller->mergedView().countdownStart(), start);
}

TEST(DeliveryCardController, AFontChangeLaysTheCardOutAgainWithoutAnotherFade) {
    Harness h;
    h.show(failedCard());
    h.runFrames(0.3);
    const int fronts = h.panel->ordersFront;
    // At position 1 charFormat() describes the character before the cursor, which is the first one
    // of the body. The document is fetched anew each time because a new layout may have replaced
    // its contents.
    auto bodyFamily = [&] {
        QTextCursor cursor(h.controller->view().bodyArea()->document());
        cursor.setPosition(1);
        return cursor.charFormat().font().family();
    };
    // Makes sure the wait below cannot succeed before the font has changed.
    EXPECT_NE(bodyFamily(), "DejaVu Serif");
    TextFontChoice::custom("DejaVu Serif").save(h.defaults);
    ASSERT_TRUE(testing::spinUntil([&] { return bodyFamily() == "DejaVu Serif"; }));
    EXPECT_EQ(h.controller->opacity(), 1);
    EXPECT_EQ(h.panel->ordersFront, fronts);
    // Another font can wrap the text to another height, so the panel frame must match the face as
    // it is now.
    EXPECT_EQ(h.panel->frameValue, cardPanelFrame(h.controller->view().faceSize(), h.pillAnchor));
}

TEST(DeliveryCardController, HiFiReadoutColourChangeShowsTheCardAgain) {
    Harness h;
    h.pillAnchor.style = CardStyle::hifi;
    h.show(failedCard());
    EXPECT_EQ(h.controller->view().hifiReadout(), PillReadoutColour::amber);
    h.defaults.set(std::string(prefs::keys::pillReadoutColour), std::string("red"));
    MainQueue::manual().drain();
    QApplication::processEvents();
    EXPECT_EQ(h.controller->view().hifiReadout(), PillReadoutColour::red);

    // With another style the setting changes nothing.
    h.pillAnchor.style = CardStyle::classic;
    h.show(cancelCard());
    h.defaults.set(std::string(prefs::keys::pillReadoutColour), std::string("coolWhite"));
    MainQueue::manual().drain();
    QApplication::processEvents();
    // The preference now says coolWhite, yet the view keeps red: with the classic style the change
    // is not passed on to it.
    EXPECT_EQ(h.controller->view().hifiReadout(), PillReadoutColour::red);
}

TEST(DeliveryCardController, ClicksReachTheCallbacks) {
    Harness h;
    std::vector<CardAction> actions;
    int dismissed = 0;
    h.controller->setOnAction([&](CardAction a) { actions.push_back(a); });
    h.controller->setOnDismiss([&] { ++dismissed; });
    h.show(failedCard());
    // Calls the callbacks on the views directly, one on the panel view and one on the merged view,
    // to show that both are wired to the controller's own callbacks.
    h.controller->view().onAction(CardAction::copy);
    h.controller->mergedView().onDismiss();
    EXPECT_EQ(actions, std::vector{CardAction::copy});
    EXPECT_EQ(dismissed, 1);
}

// The real pill controller as the anchor and merging partner.
TEST(DeliveryCardController, FollowsTheRealPill) {
    for (bool hosts : {false, true}) {
        Harness h;
        h.screens.list = {FakeScreens::display(0, 1440, 900, 40)};
        h.screens.location = {720, 400};
        // The pill shares the harness fakes but its panel factory stores no pointer, so h.panel
        // still means the card's panel.
        auto pill = PillController::make(
            [] { return LevelReading(-30); },
            {h.defaults, h.screens, h.appearance, h.timing,
             [] { return std::make_unique<FakePanel>(); },
             [hosts](PillSkinKind, PillScale, const PillRect& frame, PillReadoutColour) {
                 auto skin = std::make_unique<testing::RecordingSkin>();
                 skin->resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
                 skin->hosts = hosts;
                 skin->frameRect = PillRect{34, 60, 300, 90};
                 return std::unique_ptr<PillSkinView>(std::move(skin));
             }, {}});
        std::weak_ptr<PillController> weakPill = pill;
        // The anchor holds the pill weakly, so it does not keep the pill alive. The pill is
        // destroyed before the harness here, and from then on the anchor is empty.
        h.controller->anchor = [weakPill]() -> std::optional<DeliveryCardAnchor> {
            auto pill = weakPill.lock();
            if (!pill) return std::nullopt;
            auto anchor = pill->cardAnchor();
            // A pill whose skin hosts cards lends its face as a Matrix pill does.
            if (anchor && pill->skin().hostsCards()) anchor->style = CardStyle::matrix;
            return anchor;
        };
        pill->showRecording();
        h.show(failedCard());
        auto anchor = pill->cardAnchor();
        ASSERT_TRUE(anchor);
        if (hosts) {
            EXPECT_TRUE(h.controller->isMerged()) << hosts;
            EXPECT_EQ(pill->cardView(), &h.controller->mergedView());
            h.controller->hide();
            // The pill must drop its pointer to the merged view on hide itself; no frame is run in
            // between.
            EXPECT_EQ(pill->cardView(), nullptr);
        } else {
            EXPECT_FALSE(h.controller->isMerged());
            EXPECT_EQ(h.panel->frameValue.y + 16, anchor->top + 8);  // the face 8 above the pill
            // The panel's x is rounded down to a whole number, so its middle can lie up to one
            // unit left of the pill's. With a width of 256 and a midX of 720.5, x is 592 and the
            // middle 720.
            EXPECT_EQ(h.panel->frameValue.midX(), std::floor(anchor->midX - h.panel->frameValue.width / 2) +
                                                      h.panel->frameValue.width / 2);
        }
    }
}

}  // namespace
}  // namespace quillbox
