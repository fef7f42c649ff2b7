// The pill port over a real pill controller (Classic skin, its own panel)
// on a clock the test moves by hand.

#include <gtest/gtest.h>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "QuillboxApp/Dictation/PillPort.hpp"
#include "QuillboxApp/Pill/PillFakes.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

// The location 720, 400 lies inside the only display, 1440 by 900.
FakeScreens oneScreen() {
    FakeScreens screens;
    screens.list = {FakeScreens::display(0, 1440, 900, 40)};
    screens.location = {720, 400};
    return screens;
}

// The controller works with the fakes declared above it, which are therefore built first and
// destroyed last. Port and controller are both kept, so a test can act through one and check the
// other.
struct PillRig {
    InMemoryPreferences defaults;
    FakeScreens screens = oneScreen();
    FakeAppearance appearance;
    testing::ManualPillTiming timing;
    // The default panel and the Classic skin.
    std::shared_ptr<PillController> controller = PillController::make(
        [] { return LevelReading(-30); }, {defaults, screens, appearance, timing, nullptr, nullptr, {}});
    std::shared_ptr<PillPort> port = std::make_shared<PillPort>(controller);
};

TEST(PillPort, EachCallDrivesTheController) {
    const PillMessage copied{"Copied", "Paste with Ctrl+V", false};
    struct Case {
        const char* call;
        std::function<void(PillPort&)> act;
        PillState state;
        bool cardHeld;
    };
    // The cases run in this order on one rig, so each call starts from the state the last one
    // left. That is what shows the held card being let go: showMessage sets cardHeld, and the
    // setState after it must clear it.
    const std::vector<Case> cases = {
        {"showRecording", [](PillPort& p) { p.showRecording(); }, PillState::recording(), false},
        {"showHandsFree", [](PillPort& p) { p.showHandsFree(); }, PillState::handsFree(), false},
        {"showHandsFreeNotice", [](PillPort& p) { p.showHandsFreeNotice("Still listening", 2); },
         PillState::message({"Still listening", std::nullopt, false}), false},
        {"showProcessing", [](PillPort& p) { p.showProcessing(); }, PillState::processing(), false},
        {"showMessage", [&](PillPort& p) { p.showMessage(copied); }, PillState::message(copied), true},
        {"setState", [](PillPort& p) { p.setState(PillState::recording()); }, PillState::recording(), false},
        {"hide", [](PillPort& p) { p.hide(); }, PillState::hidden(), false},
    };
    PillRig rig;
    for (const auto& c : cases) {
        c.act(*rig.port);
        EXPECT_EQ(rig.port->state(), c.state) << c.call;
        EXPECT_EQ(rig.controller->state(), c.state) << c.call;
        EXPECT_EQ(rig.controller->cardHeld(), c.cardHeld) << c.call;
    }
}

TEST(PillPort, APresentedMessageRunsItsCompletionAfterItsHold) {
    PillRig rig;
    const PillMessage busy{"Quillbox is busy", "Try again in a moment", false};
    int completions = 0;
    rig.port->setState(PillState::message(busy));
    rig.port->present(busy, false, 2.5, false, [&] { ++completions; });
    // The two steps fall on either side of the 2.5 s hold: at 2.4 s the completion has not run,
    // and at 2.6 s it has run once.
    rig.timing.advance(2.4);
    EXPECT_EQ(completions, 0);
    rig.timing.advance(0.2);
    EXPECT_EQ(completions, 1);

    // The same message and hold as before, now sticky. The 60 s that follow are far beyond both
    // this hold and the 1 s of the next call, so the count staying at 1 covers the sticky flag and
    // the null completion together.
    rig.port->present(busy, false, 2.5, true, [&] { ++completions; });
    rig.port->present(busy, false, 1, false, nullptr);
    rig.timing.advance(60);
    EXPECT_EQ(completions, 1) << "a sticky message stays; no completion is no call";

    // A newer state takes the message down first: its completion no longer runs.
    rig.port->present(busy, false, 2.5, false, [&] { ++completions; });
    // Comes before any of the 2.5 s has passed, and the 3 s after it would have been enough for
    // the completion to run.
    rig.port->showRecording();
    rig.timing.advance(3);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(rig.port->state(), PillState::recording());
}

TEST(PillPort, PreviewTextShowsAboveThePillAndEmptyHidesIt) {
    PillRig rig;
    rig.port->showRecording();
    rig.port->setPreviewText("hello there");
    // The text is set through the port and read from the controller's own view. Text and
    // visibility are checked apart, since one could change without the other.
    EXPECT_EQ(rig.controller->previewView().visibleText(), "hello there");
    EXPECT_FALSE(rig.controller->previewView().isHidden());
    rig.port->setPreviewText("");
    EXPECT_EQ(rig.controller->previewView().visibleText(), "");
    EXPECT_TRUE(rig.controller->previewView().isHidden());
}

}  // namespace
}  // namespace quillbox
