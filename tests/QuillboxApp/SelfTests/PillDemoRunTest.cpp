// The overlay demo's run over the real pill, card controller and presenter
// (offscreen panels, a display link and clock moved by hand) with recorded
// pointer events: its waits, its log lines and what it leaves behind.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/PointerEvents/Fake/FakePointerEvents.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "QuillboxApp/Pill/PillFakes.hpp"
#include "QuillboxApp/SelfTests/PillDemo.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using testing::FakePanel;
using testing::ManualPillTiming;

// Every wait ends at once, after moving the overlay's clock by its length
// (its delayed jobs fire on the way, the display link runs a frame).
class DemoWaitScheduler final : public Scheduler {
public:
    explicit DemoWaitScheduler(ManualPillTiming& timing) : timing_(timing) {}

    const Clock& clock() const override { return clock_; }
    // The order matters: beforeWait sees the overlay as the wait begins, then the clock moves and
    // a frame runs, and only then does the job go on, so what follows the wait finds the overlay's
    // time already moved.
    TimerHandle schedule(Duration delay, Job job) override {
        const double seconds = std::chrono::duration<double>(delay).count();
        waits.push_back(seconds);
        if (beforeWait) beforeWait(seconds);
        timing_.advance(seconds);
        timing_.frame();
        job();
        // The job has already run, so an empty handle will do: nothing is left to cancel.
        return {};
    }

    std::vector<double> waits;
    // Gets the length of the wait in seconds before time moves; tests use it to look at the
    // overlay in the middle of a run.
    std::function<void(double)> beforeWait;

private:
    ManualPillTiming& timing_;
    // Not advanced by the waits; the overlay's time is timing_, which the rig hands to the stage
    // through a function of its own.
    ManualClock clock_;
};

class DemoClipboard final : public ClipboardWriting {
public:
    void write(const std::string& text, bool) override { written.push_back(text); }
    std::vector<std::string> written;
};

// Wires the real controllers to fakes. Members are destroyed in reverse order, so the presenter
// and the controllers are released before the fakes they were built from. The scheduler keeps a
// reference to timing, which therefore stands above it.
struct DemoRig {
    InMemoryPreferences defaults;
    FakeScreens screens;
    FakeAppearance appearance;
    ManualPillTiming timing;
    // Not owned: the factory lambda in the constructor sets it when the controller asks for a
    // panel and then gives the panel away. It is null until then and valid only while the panel
    // lives.
    FakePanel* pillPanel = nullptr;
    FakePanel* cardPanel = nullptr;
    std::shared_ptr<PillController> pill;
    std::shared_ptr<DeliveryCardController> cards;
    std::shared_ptr<DemoClipboard> clipboard = std::make_shared<DemoClipboard>();
    std::shared_ptr<DeliveryCardPresenter> presenter;
    FakePointerEvents pointer;
    DemoWaitScheduler scheduler{timing};
    LogCapture log;

    DemoRig() {
        screens.list = {FakeScreens::display(0, 1440, 900, 40)};
        // The pill click test uses the same 900 to turn the pointer's y-down coordinates into y-up
        // ones.
        screens.origin = 900;
        screens.location = {720, 400};
        pill = PillController::make([] { return LevelReading(-120); },
                                    {defaults, screens, appearance, timing, [this] {
                                         auto made = std::make_unique<FakePanel>();
                                         pillPanel = made.get();
                                         return made;
                                     },
                                     nullptr, std::nullopt});
        cards = DeliveryCardController::make({defaults, screens, appearance, timing,
                                              [this] {
                                                  auto made = std::make_unique<FakePanel>();
                                                  cardPanel = made.get();
                                                  return made;
                                              },
                                              {}});
        // A weak pointer, so that the anchor function does not keep the pill alive; once the pill
        // is gone, the cards get no anchor.
        std::weak_ptr<PillController> weakPill = pill;
        cards->anchor = [weakPill]() -> std::optional<DeliveryCardAnchor> {
            auto held = weakPill.lock();
            return held ? held->cardAnchor() : std::nullopt;
        };
        presenter = DeliveryCardPresenter::make(cards, clipboard);
    }

    void play(PillDemo::Options options) {
        PillDemo::Stage stage{*pill,     *cards,    *presenter, pointer, screens, [] { return std::nullopt; },
                              scheduler, [this] { return timing.now(); }};
        // The stage is a local, so the run has to be over before play returns; waiting here sees
        // to that.
        blockingWait(PillDemo::run(stage, options));
    }

    // The demo's lines, in order.
    std::vector<std::string> lines() const {
        // Click-test lines can start with "pill-demo" as well, so a message with "-test" in it is
        // left out here and picked up by clickLines.
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.category == "app" && line.message.find("-test") == std::string::npos &&
                line.message.starts_with("pill-demo"))
                found.push_back(line.message);
        return found;
    }
    std::vector<std::string> clickLines() const {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.category == "app" && (line.message.starts_with("card-click-test") ||
                                           line.message.starts_with("pill-demo click-test")))
                found.push_back(line.message);
        return found;
    }
};

// The 0.0 makes the sum a double; an int 0 would cut off the fraction at each step.
double total(const std::vector<double>& waits) { return std::accumulate(waits.begin(), waits.end(), 0.0); }

TEST(PillDemoRun, TheTourWaitsAsScriptedAtEachSlowMotion) {
    struct Case {
        float slowmo;
        std::vector<double> waits;
        double layerSpeed;
    };
    // The scaled waits follow the square root of slowmo: 4 gives 2, so 3 s become 6 s, and 0.5
    // gives 0.70711. The layer speed is 1 / slowmo but stops at 1, so 4 gives 0.25 and 0.5 still
    // gives 1.0. The first wait and the last nine, for the cards, keep their length.
    const std::vector<Case> cases = {
        // 21.7 s on the pill, 19.5 s of cards.
        {1.0f, {0.2, 3, 2, 2, 3.5, 3.5, 3.5, 4, 4, 0.5, 4, 0.5, 4, 0.5, 3, 2.5, 0.5}, 1.0},
        // The scaled waits double; the first wait and the cards' stay.
        {4.0f, {0.2, 6, 4, 4, 7, 7, 7, 8, 4, 0.5, 4, 0.5, 4, 0.5, 3, 2.5, 0.5}, 0.25},
        {0.5f,
         {0.2, 3 * 0.70711, 2 * 0.70711, 2 * 0.70711, 3.5 * 0.70711, 3.5 * 0.70711, 3.5 * 0.70711, 4 * 0.70711, 4,
          0.5, 4, 0.5, 4, 0.5, 3, 2.5, 0.5},
         1.0},
    };
    for (const auto& c : cases) {
        // Each row needs a fresh rig, since waits, log lines and pointer events pile up in it.
        DemoRig rig;
        rig.play({std::nullopt, c.slowmo, false, false});
        // Stops the test on a mismatch, as the loop below indexes both lists by the expected
        // length.
        ASSERT_EQ(rig.scheduler.waits.size(), c.waits.size()) << c.slowmo;
        for (std::size_t i = 0; i < c.waits.size(); ++i)
            EXPECT_NEAR(rig.scheduler.waits[i], c.waits[i], 1e-4) << c.slowmo << " wait " << i;
        EXPECT_DOUBLE_EQ(rig.pill->layerSpeed(), c.layerSpeed) << c.slowmo;
        if (c.slowmo == 1.0f) {
            EXPECT_NEAR(total(rig.scheduler.waits), 41.2, 1e-9);
        }
        EXPECT_TRUE(rig.pointer.events.empty());
    }
}

TEST(PillDemoRun, TheTourLogsEachStepInOrderAndEndsHiddenWithoutACard) {
    DemoRig rig;
    rig.play({std::nullopt, 1.0f, false, false});
    // Each card step logs its line twice, and the cancelled card adds one about its countdown, so
    // a change to the tour's steps has to be made here as well as in the waits of the test above.
    const std::vector<std::string> expected = {
        "pill-demo skin classic slowmo 1.000000",
        "pill-demo recording window 7",
        "pill-demo locked window 7",
        "pill-demo processing window 7",
        "pill-demo message window 7",
        "pill-demo two-line window 7",
        "pill-demo error window 7",
        "pill-demo long window 7",
        "pill-demo card-secure window 7",
        "pill-demo card-secure window 7",
        "pill-demo card-nowhere window 7",
        "pill-demo card-nowhere window 7",
        "pill-demo card-failed window 7",
        "pill-demo card-failed window 7",
        "pill-demo card-cancelled window 7",
        "pill-demo card-cancelled window 7",
        "pill-demo card-cancelled countdown still running",
        "pill-demo hidden",
    };
    EXPECT_EQ(rig.lines(), expected);
    EXPECT_FALSE(rig.presenter->state().has_value());
    EXPECT_TRUE(std::holds_alternative<PillState::Hidden>(rig.pill->state().value));
    // The shell's silent source is back after the hands-free step.
    EXPECT_EQ(rig.pill->levelSource()(), LevelReading(-120));
}

TEST(PillDemoRun, TheMeterReadsTheSyntheticSpeechUntilProcessing) {
    DemoRig rig;
    std::vector<LevelReading> readings;
    std::vector<double> at;
    const double start = rig.timing.now();
    // This runs before the clock moves, so a reading and its time belong to the same instant. With
    // waits of 0.2 and 3 s, the first three fall at about 0, 0.2 and 3.2 s.
    rig.scheduler.beforeWait = [&](double) {
        readings.push_back(rig.pill->levelSource()());
        at.push_back(rig.timing.now() - start);
    };
    rig.play({std::nullopt, 1.0f, false, false});
    // Readings 0 to 3 are indexed below.
    ASSERT_GE(readings.size(), 4u);
    // Before the first wait, after recording, after hands-free: the script.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(readings[i], PillDemo::level(at[i])) << i;
    // From the processing step on: the silent source again.
    EXPECT_EQ(readings[3], LevelReading(-120));
}

TEST(PillDemoRun, TheCardClickTestReplacesTheTour) {
    DemoRig rig;
    // Both click switches: only the card click test runs.
    rig.play({std::nullopt, 4.0f, true, true});
    EXPECT_TRUE(rig.lines().empty());
    // The factor of 4 passed above does not slow the layers in this mode.
    EXPECT_DOUBLE_EQ(rig.pill->layerSpeed(), 1.0);
    const auto lines = rig.clickLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "card-click-test copy frontmost before none after none unchanged true");
    // The pointer went to each button and clicked it; offscreen nothing is hit.
    int downs = 0;
    for (const auto& event : rig.pointer.events) downs += event == "down" ? 1 : 0;
    // One press each for copy, undo and dismiss.
    EXPECT_EQ(downs, 3);
    // The card is still visible after dismiss because the recorded clicks never reach the
    // offscreen panel.
    EXPECT_EQ(lines.back(), "card-click-test after dismiss card visible true");
    // 1.0 + 1.0 + copy (1.45) + 1.3 + 1.0 + undo (1.45) + 1.0 + dismiss (1.45) + 0.5
    EXPECT_NEAR(total(rig.scheduler.waits), 10.15, 1e-9);
}

TEST(PillDemoRun, ThePillClickTestAimsAtEachControlAndTheBody) {
    DemoRig rig;
    // The face and the panel as the clicks begin, after the hands-free face's 2 s.
    PillControlRects rects;
    PillRect frame;
    rig.scheduler.beforeWait = [&](double seconds) {
        // The first wait of exactly 2 s is the hands-free step's. The processing step waits 2 s
        // too, and the check for empty rects keeps it from overwriting what was taken.
        if (seconds == 2.0 && rects.empty()) {
            rects = rig.pill->skin().controlRects();
            // Copied at the same moment as the rects, so that both describe the same face whatever
            // the panel does later in the tour.
            frame = rig.pillPanel->frame();
        }
    };
    rig.play({std::nullopt, 1.0f, true, false});
    ASSERT_FALSE(rects.empty()) << "the Classic hands-free face has its controls";
    // Each warp lands, in the panel's y-up coordinates, on the control it names.
    std::vector<PillPoint> warps;
    for (const auto& event : rig.pointer.events) {
        int x = 0, y = 0;
        // Events other than warps do not match the format and are skipped. Pointer y runs down
        // from the top of the 900-point screen: with a panel whose bottom is at 60, say, a warp to
        // y 800 lands at 900 - 800 - 60 = 40 within it.
        if (std::sscanf(event.c_str(), "warp %d,%d", &x, &y) == 2) warps.push_back({x - frame.x, 900 - y - frame.y});
    }
    // Two warps for each control, in the order of rects, and then two for the body; the indexing
    // below depends on this.
    ASSERT_EQ(warps.size(), 2 * (rects.size() + 1));
    for (std::size_t i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(nearestControl(rects, warps[2 * i]), rects[i].first) << i;
        EXPECT_EQ(nearestControl(rects, warps[2 * i + 1]), rects[i].first) << i;
    }
    // The last warp is the body's: the middle of the pill's width, 34 points above the panel's
    // bottom.
    EXPECT_NEAR(warps.back().x, rig.pill->host().width() / 2.0, 1.0);
    EXPECT_NEAR(warps.back().y, 34, 1.0);
    // The pointer is sent to a fixed spot in the end and not left on the pill.
    EXPECT_EQ(rig.pointer.events.back(), "move 5,5");
    const auto lines = rig.clickLines();
    EXPECT_EQ(lines.front(), "pill-demo click-test frontmost before none");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "pill-demo click-test middle frontmost after none"), lines.end());
    // The first wait grows to 2.5 s and the hands-free step to 2 + clicks + 1 s.
    EXPECT_NEAR(rig.scheduler.waits.front(), 2.5, 1e-9);
    // Starts from the tour's 41.2 s. The first wait adds 2.5 - 0.2 = 2.3 s, the hands-free step's
    // 2 s become 2 + 1 s, and each target, the body included, adds 0.95 s. With two controls, for
    // example, that makes 41.2 + 2.3 + 1 + 2.85 = 47.35 s.
    EXPECT_NEAR(total(rig.scheduler.waits), 41.2 + 2.3 + 3.0 - 2.0 + 0.95 * static_cast<double>(rects.size() + 1),
                1e-9);
}

}  // namespace
}  // namespace quillbox
