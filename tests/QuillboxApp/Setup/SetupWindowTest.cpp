/*
 * Drives a SetupWindow through its events, buttons and keys, and checks what it shows, which
 * actions it runs and when it polls. Each test builds a SetupRig, which joins the window to a
 * SetupWorld, a scheduler moved by hand and a map of call counts. A test changes the world's
 * health record or sends an event, lets the event loop settle, then reads the view, the counts or
 * a rendered image. Polls come only when the scheduler is advanced, and work queued on the main
 * queue shows its effect only after settleSetup(), so that order matters in every timing test.
 */
#include "QuillboxApp/Setup/SetupWindow.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "SetupWorld.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using quillbox::testing::pixelAt;
using quillbox::testing::render;
using quillbox::testing::writeScreenshots;

// The fonts and the lips picture are found under this directory. Without the variable the tests
// must be started from the source root, or both paths point to nothing.
std::filesystem::path setupSourceDir() {
    const char* source = std::getenv("QB_TEST_SOURCE_DIR");
    return source ? std::filesystem::path(source) : std::filesystem::current_path();
}

void settleSetup() {
    // Handling one event can queue another, for instance a model change that queues a rebuild of
    // the view, so several rounds are run. The events are the whole application's: with two rigs
    // in one test, settling one also runs what the other has queued.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// The setup window over the real model and sources, its ticks on a manual
// scheduler, every action counted; the poll copies a fake Accessibility flag
// into the health record, as the application's poll copies the bus's answer.
struct SetupRig {
    struct Options {
        bool compositor = false;
        std::filesystem::path lips = setupSourceDir() / "resources" / "Settings" / "lips-36x22.png";
    };

    SetupRig() : SetupRig(Options{}) {}
    explicit SetupRig(Options options) {
        // The design faces, as the application registers them at start.
        registerBundledFonts(setupSourceDir() / "resources" / "Fonts");
        // Refresh and poll are left empty here because the window takes them as separate
        // constructor arguments. The done action is counted under its own key so that a test can
        // show the window never calls it.
        SetupActions actions{
            .refresh = {},
            .poll = {},
            .microphone = [this] { ++calls["microphone"]; },
            .accessibility = [this] { ++calls["accessibility"]; },
            .retrySpeech = [this] { ++calls["retrySpeech"]; },
            .inputSettings = [this] { ++calls["inputSettings"]; },
            .chooseShortcut = {},
            .done = [this] { ++calls["creator's done"]; },
        };
        // Built last, in the constructor's body, when every member it is given exists. The
        // callbacks hold the rig's address, so a rig must stay where it was made.
        window = std::make_unique<SetupWindow>(
            *world.model, [this] { ++calls["refresh"]; },
            [this] {
                ++calls["poll"];
                // Each poll overwrites the granted flag with accessibilityOnBus, which starts
                // false. A test that reaches a step past Accessibility and then lets a poll run
                // must set accessibilityOnBus first, or the poll withdraws the grant that reach()
                // gave.
                world.diagnostics.accessibilityGranted.set(accessibilityOnBus);
            },
            actions,
            SetupWindow::Parts{.appearance = appearance,
                               .scheduler = scheduler,
                               .reduceTransparency = {},
                               .hasCompositor = [compositor = options.compositor] { return compositor; },
                               .lipsFile = options.lips});
        // Runs what construction queued, so a test starts from a settled view.
        settleSetup();
    }

    void send(QEvent::Type type) {
        QEvent event(type);
        // sendEvent delivers at once and leaves ownership with the caller, which is why the event
        // can live on the stack; a posted event would be deleted by Qt.
        QApplication::sendEvent(window.get(), &event);
        settleSetup();
    }
    void activate() { send(QEvent::WindowActivate); }
    void deactivate() { send(QEvent::WindowDeactivate); }
    void advance(std::chrono::milliseconds by) {
        // Advancing fires the timers that are due, but their work is only queued on the main
        // queue. The settling that follows makes the poll happen, so counts can be read as soon as
        // this returns.
        scheduler.advance(by);
        settleSetup();
    }
    SetupView& view() { return *window->view(); }
    QWidget* named(const char* name) { return window->findChild<QWidget*>(name); }
    // A desktop on each step in turn.
    void reach(SetupStep step, bool speechFails = false) {
        // A fresh world already stands on the microphone step. For the later ones every permission
        // is met first, and then the one thing the wanted step waits for is taken away or
        // withheld.
        if (step == SetupStep::microphone) return;
        world.permissionsMet();
        if (step == SetupStep::accessibility) world.diagnostics.accessibilityGranted.set(false);
        // Relies on the declared order of SetupStep: shortcut and what follows it need a loaded
        // engine. For speech alone the engine is not started, so the step stays on loading; with
        // speechFails it is started with a factory that throws, which gives the failed state.
        if (step >= SetupStep::shortcut || speechFails) world.loadEngine(speechFails);
        if (step == SetupStep::shortcut) world.diagnostics.hotkeyHealth.set(HotkeyHealth::off);
        settleSetup();
    }

    FakeAppearance appearance;
    ManualScheduler scheduler;
    test::SetupWorld world{MainQueue::shared(), [] { settleSetup(); }};
    bool accessibilityOnBus = false;
    // Reading a count with [] inserts the key with 0. That is harmless for a single count but
    // shows up when the whole map is compared.
    std::map<std::string, int> calls;
    // Declared last and therefore destroyed first, while the scheduler, the world and the counts
    // its callbacks use are still alive.
    std::unique_ptr<SetupWindow> window;
};

TEST(SetupWindow, TheWindowIsFixedTitledAndCentred) {
    SetupRig rig;
    EXPECT_EQ(rig.window->windowTitle(), "Set Up Quillbox");
    EXPECT_EQ(rig.window->size(), QSize(560, 440));
    EXPECT_EQ(rig.window->minimumSize(), rig.window->maximumSize()) << "not resizable";
    // The rig's unique_ptr owns the window. Deletion on close would leave it with a dangling
    // pointer, to be deleted a second time, and the window could not be presented again.
    EXPECT_FALSE(rig.window->testAttribute(Qt::WA_DeleteOnClose));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(rig.window->geometry().center(), available.center());
}

TEST(SetupWindow, OnePollTimerWhileActive) {
    SetupRig rig;
    rig.activate();
    rig.activate();
    EXPECT_EQ(rig.calls["refresh"], 2) << "each activation refreshes";
    EXPECT_TRUE(rig.window->isPolling());
    EXPECT_EQ(rig.scheduler.pendingTimers(), 1u) << "becoming active twice starts one timer";
    // One millisecond short of the two second period: activation refreshes at once but does not
    // poll. The next millisecond completes the period and brings the first poll.
    rig.advance(1999ms);
    EXPECT_EQ(rig.calls["poll"], 0);
    rig.advance(1ms);
    EXPECT_EQ(rig.calls["poll"], 1);
    rig.advance(2s);
    EXPECT_EQ(rig.calls["poll"], 2) << "the timer repeats";

    rig.deactivate();
    EXPECT_FALSE(rig.window->isPolling());
    EXPECT_EQ(rig.scheduler.pendingTimers(), 0u);
    rig.advance(10s);
    EXPECT_EQ(rig.calls["poll"], 2) << "no ticks while another window is active";

    rig.activate();
    rig.advance(2s);
    EXPECT_EQ(rig.calls["poll"], 3) << "a fresh timer after becoming active again";
}

TEST(SetupWindow, ATickAlreadyOnItsWayAfterTheTimerStoppedDoesNothing) {
    SetupRig rig;
    rig.activate();
    // The tick fires on the scheduler but its work waits on the main queue.
    rig.scheduler.advance(2s);
    // The scheduler was advanced directly, so the tick's work is still queued here. deactivate()
    // stops the timer and then settles, which runs that work: it has to notice that polling has
    // ended.
    rig.deactivate();
    EXPECT_EQ(rig.calls["poll"], 0);
    // Destroys the window and then gives both the scheduler and the queue a chance to run, so a
    // callback that outlived the window would be caught here.
    rig.window.reset();
    rig.scheduler.advance(10s);
    settleSetup();
    EXPECT_EQ(rig.calls["poll"], 0);
}

TEST(SetupWindow, ClosingStopsPollingAndReopeningInstallsANewView) {
    SetupRig rig;
    rig.window->present();
    rig.activate();
    EXPECT_TRUE(rig.window->isWatching());
    // A QPointer turns null when its object is destroyed, so the later check proves that the old
    // view was deleted and not merely hidden or replaced in view().
    QPointer<SetupView> first = rig.window->view();
    rig.window->close();
    settleSetup();
    EXPECT_TRUE(rig.window->isHidden());
    EXPECT_FALSE(rig.window->isPolling());
    EXPECT_FALSE(rig.window->isWatching());
    const int polls = rig.calls["poll"];
    // Long enough for three periods, so a timer that survived the close would be counted.
    rig.advance(6s);
    EXPECT_EQ(rig.calls["poll"], polls);

    rig.window->present();
    rig.activate();
    EXPECT_TRUE(first.isNull()) << "the content is installed afresh";
    int views = 0;
    // Counts the views among all descendants: an old view left in the window beside the new one
    // would make this 2.
    for (QWidget* each : rig.window->findChildren<QWidget*>()) views += dynamic_cast<SetupView*>(each) ? 1 : 0;
    EXPECT_EQ(views, 1);
    EXPECT_EQ(rig.window->size(), QSize(560, 440));
    rig.advance(2s);
    EXPECT_EQ(rig.calls["poll"], polls + 1);
}

TEST(SetupWindow, GrantingAccessibilityMovesTheCardAtTheNextTick) {
    SetupRig rig;
    rig.reach(SetupStep::accessibility);
    rig.activate();
    ASSERT_EQ(rig.view().step(), SetupStep::accessibility);
    EXPECT_EQ(rig.view().footnote().shownText(), "STEP 2 OF 4 · CHECKING EVERY SECOND");
    // Only the address is kept, for comparison with the next card. It must not be dereferenced
    // after the step has changed.
    QWidget* card = &rig.view().card();
    // The grant exists on the fake bus alone; the model learns of it when a poll copies it. The
    // timer started at activate(), so 1900 ms is still before the tick and 100 ms more is exactly
    // on it. The step then becomes speech, still loading, because the engine was never started.
    rig.accessibilityOnBus = true;
    rig.advance(1900ms);
    EXPECT_EQ(rig.view().step(), SetupStep::accessibility) << "nothing reads the flag before the tick";
    rig.advance(100ms);
    EXPECT_EQ(rig.view().step(), SetupStep::speech);
    EXPECT_EQ(rig.view().title().text(), "Keep recognition on this computer.");
    EXPECT_NE(&rig.view().card(), card) << "a new step brings a fresh card";
    ASSERT_NE(rig.view().spinner(), nullptr);
    EXPECT_EQ(rig.view().spinner()->label(), "Preparing speech model");
    EXPECT_EQ(rig.view().stepButton(), nullptr);
}

TEST(SetupWindow, ReturnPressesTheStepsButtonOrDone) {
    struct Case {
        const char* name;
        SetupStep step;
        bool speechFails;
        const char* called;  // nullptr: Return does nothing
    };
    const std::vector<Case> cases = {
        {"microphone", SetupStep::microphone, false, "microphone"},
        {"accessibility", SetupStep::accessibility, false, "accessibility"},
        {"speech failed", SetupStep::speech, true, "retrySpeech"},
        {"speech loading", SetupStep::speech, false, nullptr},
        {"shortcut", SetupStep::shortcut, false, "inputSettings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupRig rig;
        rig.reach(c.step, c.speechFails);
        rig.window->show();
        // The focus on "Set up later" does not make it the default.
        rig.view().leaveButton().setFocus();
        // The key goes to the leave button, which holds the focus, and must still run the action
        // of the step's own button.
        QTest::keyClick(&rig.view().leaveButton(), Qt::Key_Return);
        settleSetup();
        // Showing activates the window offscreen: the window's own calls aside.
        rig.calls.erase("refresh");
        rig.calls.erase("poll");
        // Comparing whole maps also catches an action that should not have run, since any extra
        // key makes them unequal. No count may be read with [] before this, as that would leave an
        // entry of 0.
        std::map<std::string, int> expected;
        if (c.called) expected[c.called] = 1;
        EXPECT_EQ(rig.calls, expected);
        // Had Return pressed the focused "Set up later", the window would have closed.
        EXPECT_TRUE(rig.window->isVisible());
    }

    SetupRig rig;
    rig.world.allMet();
    settleSetup();
    rig.window->show();
    // Key_Enter is the keypad's key, so together with the loop above both keys are covered.
    QTest::keyClick(&rig.view(), Qt::Key_Enter);
    settleSetup();
    EXPECT_TRUE(rig.window->isHidden()) << "Done closes the window";
    EXPECT_EQ(rig.calls["creator's done"], 0) << "the window's own done replaces the creator's";
}

TEST(SetupWindow, TheIdentifiedControlsRunTheirActions) {
    struct Case {
        SetupStep step;
        bool speechFails;
        const char* identifier;
        const char* called;
    };
    const std::vector<Case> cases = {
        {SetupStep::microphone, false, "setup-microphone", "microphone"},
        {SetupStep::accessibility, false, "setup-accessibility", "accessibility"},
        {SetupStep::speech, true, "setup-retry-model", "retrySpeech"},
        {SetupStep::shortcut, false, "setup-input-settings", "inputSettings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        SetupRig rig;
        rig.reach(c.step, c.speechFails);
        rig.window->show();
        settleSetup();
        ASSERT_NE(rig.named("setup-card"), nullptr);
        // Controls are found by object name. "setup-done" names the same footer button throughout:
        // it reads "Set up later" while a step is open and "Done" once all is met.
        QWidget* button = rig.named(c.identifier);
        ASSERT_NE(button, nullptr);
        // The step's button must sit inside the card.
        EXPECT_TRUE(rig.named("setup-card")->isAncestorOf(button));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(rig.calls[c.called], 1);
        QWidget* later = rig.named("setup-done");
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(static_cast<QAbstractButton*>(later)->text(), "Set up later");
        QTest::mouseClick(later, Qt::LeftButton);
        settleSetup();
        EXPECT_TRUE(rig.window->isHidden()) << "Set up later closes the window";
    }
    SetupRig rig;
    rig.world.allMet();
    rig.window->show();
    settleSetup();
    auto* done = static_cast<QAbstractButton*>(rig.named("setup-done"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), "Done");
    EXPECT_EQ(rig.view().stepButton(), nullptr);
    EXPECT_EQ(rig.view().footnote().text(), "Change your shortcut or recording behavior in Settings. Fast and "
                                            "Thorough are not available on Linux; takes use Basic.");
    EXPECT_EQ(rig.named("setup-progress")->accessibleName(), "Setup complete");
}

// With no sound settings program installed, the microphone step offers no
// "Microphone Settings…" that would open nothing: its message says what to
// install and Return runs nothing. Once the settings are there, the button is
// back and runs the step's action.
TEST(SetupWindow, WithoutSoundSettingsTheMicrophoneStepSaysWhatToInstall) {
    for (const bool inputMissing : {false, true}) {
        SCOPED_TRACE(inputMissing ? "no input device" : "capture refused");
        SetupRig rig;
        // Two ways to the same step: either everything is granted and the missing device alone
        // holds the step back, or access itself is denied. The message has to end with the same
        // advice in both.
        if (inputMissing) {
            rig.world.permissionsMet();
            rig.world.diagnostics.inputDeviceMissing.set(true);
        } else {
            rig.world.diagnostics.microphoneStatus.set(MicrophoneAuthorization::denied);
        }
        rig.world.diagnostics.soundSettingsInstalled.set(false);
        rig.window->show();
        settleSetup();
        EXPECT_EQ(rig.view().step(), SetupStep::microphone);
        EXPECT_EQ(rig.view().stepButton(), nullptr);
        EXPECT_EQ(rig.named("setup-microphone"), nullptr);
        const std::string message = rig.view().message().text().toStdString();
        EXPECT_TRUE(message.ends_with("No sound settings are installed: install pavucontrol (PulseAudio Volume "
                                      "Control) to choose and unmute the microphone."))
            << message;
        QTest::keyClick(&rig.view(), Qt::Key_Return);
        settleSetup();
        EXPECT_EQ(rig.calls["microphone"], 0);
        EXPECT_TRUE(rig.window->isVisible());

        // Only the health record changes, without a new activation or poll, so the view has to
        // follow the model by itself.
        rig.world.diagnostics.soundSettingsInstalled.set(true);
        settleSetup();
        auto* button = qobject_cast<QAbstractButton*>(rig.named("setup-microphone"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Microphone Settings…");
        EXPECT_EQ(rig.view().message().text().toStdString().find("pavucontrol"), std::string::npos);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(rig.calls["microphone"], 1);
    }
}

TEST(SetupWindow, AssistiveTechnologiesPassOverTheDecoration) {
    // Qt keeps the returned interface and owns it; callers must not delete it.
    const auto interfaceOf = [](QWidget& widget) { return QAccessible::queryAccessibleInterface(&widget); };
    SetupRig rig;
    rig.reach(SetupStep::accessibility);
    rig.window->show();
    settleSetup();
    SetupView& view = rig.view();
    // These parts stay visible on screen and are hidden from assistive technologies alone, through
    // the invisible state. What the dots and the footnote show is carried by the name of the
    // progress element instead.
    for (QWidget* decoration : std::initializer_list<QWidget*>{&view.dots(), &view.lips(), &view.footnote()})
        EXPECT_TRUE(interfaceOf(*decoration)->state().invisible) << decoration->metaObject()->className();
    EXPECT_FALSE(interfaceOf(view.title())->state().invisible);
    EXPECT_EQ(interfaceOf(view.title())->role(), QAccessible::Heading);
    EXPECT_FALSE(interfaceOf(view.message())->state().invisible);
    QAccessibleInterface* progress = interfaceOf(*rig.named("setup-progress"));
    EXPECT_EQ(progress->text(QAccessible::Name), "Step 2 of 4, Accessibility");
    EXPECT_EQ(progress->childCount(), 0) << "one element, its parts ignored";

    // A second rig is needed because the spinner exists only while the speech model is loading.
    SetupRig loading;
    loading.reach(SetupStep::speech);
    loading.window->show();
    settleSetup();
    ASSERT_NE(loading.view().spinner(), nullptr);
    QAccessibleInterface* spinner = interfaceOf(*loading.view().spinner());
    EXPECT_EQ(spinner->role(), QAccessible::ProgressBar);
    EXPECT_EQ(spinner->text(QAccessible::Name), "Preparing speech model");
}

// The darkest pixel in a box of the image, by the sum of its components.
QColor setupDarkest(const QImage& image, const QRect& box) {
    // Starting from white means that an empty box yields white, so callers check that the box is
    // not empty. QRect's bottom() and right() are the last row and column inside it, hence <= in
    // both loops.
    QColor darkest = Qt::white;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = pixelAt(image, x, y);
            if (c.red() + c.green() + c.blue() < darkest.red() + darkest.green() + darkest.blue()) darkest = c;
        }
    return darkest;
}

int setupDistance(const QColor& a, const QColor& b) {
    // Runs from 0 for equal colours to 765 between black and white; alpha is ignored. For example
    // (10, 20, 30) and (13, 18, 30) are 3 + 2 + 0 = 5 apart.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(SetupWindow, TheProgressLineAndTheDotsArePaintedInTheirColours) {
    const AppearanceSettings light;
    // The expected colours are resolved from default settings, so the rig's appearance has to be
    // left at its default too.
    const QColor ink = DesignPaletteNames::ink.resolve(light);
    const QColor body = DesignPaletteNames::setupText.resolve(light);
    for (SetupStep step : {SetupStep::accessibility, SetupStep::ready}) {
        SCOPED_TRACE(static_cast<int>(step));
        SetupRig rig;
        if (step == SetupStep::ready) rig.world.allMet();
        rig.reach(step);
        rig.window->show();
        settleSetup();
        const QImage image = render(*rig.window);
        SetupProgressLine& line = rig.view().progress();
        const auto& runs = line.runs();
        ASSERT_EQ(runs.size(), 7u);
        // The four step names are the even runs, 0, 2, 4 and 6, with a separator between each two.
        // Index 2 is therefore Accessibility, the only run in ink at that step; at ready no name
        // is current and all are in the body colour.
        for (std::size_t i = 0; i < runs.size(); i += 2) {
            // toAlignedRect() rounds outwards to whole pixels, so no edge of the run is lost, and
            // the translation turns the line's coordinates into the window's, which the image
            // uses.
            const QRect box = line.runBox(i).toAlignedRect().translated(line.mapTo(rig.window.get(), QPoint()));
            ASSERT_FALSE(box.isEmpty());
            const QColor darkest = setupDarkest(image, box);
            const bool current = step == SetupStep::accessibility && i == 2;
            SCOPED_TRACE(runs[i].text);
            // Antialiasing only lightens a glyph: the darkest pixel is the run's colour.
            EXPECT_LT(setupDistance(darkest, current ? ink : body), 40);
        }
        // The names lie on one line, aligned to the trailing edge of the footer.
        const QRect lineBox = QRect(line.mapTo(rig.window.get(), QPoint()), line.size());
        EXPECT_LE(lineBox.right(), 560 - 20 + 1);
        EXPECT_EQ(line.runBox(0).top(), line.runBox(6).top());

        const SetupStepDots& dots = rig.view().dots();
        const auto capsules = dots.capsules();
        const QPoint origin = dots.mapTo(rig.window.get(), QPoint());
        for (std::size_t k = 0; k < 4; ++k) {
            // The centre is sampled because the rounded ends of a capsule are blended with the
            // background.
            const QPoint centre = capsules[k].center().toPoint() + origin;
            const SetupDot dot = dots.dots()[k];
            const QColor expected = (dot == SetupDot::active ? DesignPalette::accent
                                     : dot == SetupDot::done ? DesignPaletteNames::accentDeep
                                                             : DesignPaletteNames::track)
                                        .resolve(light);
            EXPECT_LT(setupDistance(pixelAt(image, centre.x(), centre.y()), expected), 12) << k;
        }
        EXPECT_EQ(capsules[0].width(), step == SetupStep::ready ? 5 : 5);
        // The active dot is a capsule 18 wide and the others are 5. At ready none is active, so
        // this one shrinks to 5.
        EXPECT_EQ(capsules[1].width(), step == SetupStep::ready ? 5 : 18);
        EXPECT_EQ(origin.y(), 36) << "36 points above the dots";
        // Twice the left margin plus the width should give the window's 560. One pixel of slack
        // allows for an odd width: 51 wide at x 254 gives 559.
        EXPECT_LE(std::abs(2 * origin.x() + dots.width() - 560), 1) << "centred";
    }
}

TEST(SetupWindow, TheCardIsCentredAndItsPictureSharp) {
    SetupRig rig;
    rig.window->show();
    settleSetup();
    const QImage image = render(*rig.window, 2);
    QWidget& card = rig.view().card();
    const QPoint cardAt = card.mapTo(rig.window.get(), QPoint());
    EXPECT_EQ(card.width(), 400);
    // (560 - 400) / 2 = 80.
    EXPECT_EQ(cardAt.x(), 80);
    SetupLips& lips = rig.view().lips();
    ASSERT_TRUE(lips.loaded());
    // The 36 x 22 picture is shown at one and a half times its size, so at scale 2 it covers 108 x
    // 66 device pixels, a whole multiple of 3.
    EXPECT_EQ(lips.size(), QSize(54, 33));
    // At scale 2 each picture pixel is exactly 3 x 3 device pixels: no
    // smoothing leaves any colour but the map's own.
    const QPoint lipsAt = lips.mapTo(rig.window.get(), QPoint()) * 2;
    QImage picture(setupSourceDir().string().append("/resources/Settings/lips-36x22.png").c_str());
    ASSERT_FALSE(picture.isNull());
    int compared = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 36; ++x) {
            const QColor source = picture.pixelColor(x, y);
            // A pixel that is not fully opaque is blended with the card behind it, so it has no
            // exact colour to compare.
            if (source.alpha() != 255) continue;
            // d walks the 3 x 3 block, d % 3 giving the column and d / 3 the row: d = 5 is column
            // 2, row 1. Source pixel (10, 4) thus covers columns 30 to 32 and rows 12 to 14 from
            // lipsAt.
            for (int d = 0; d < 9; ++d) {
                const QColor shown = image.pixelColor(lipsAt.x() + 3 * x + d % 3, lipsAt.y() + 3 * y + d / 3);
                ASSERT_EQ(shown.rgb(), source.rgb()) << x << "," << y;
                ++compared;
            }
        }
    // More than 300 of the 792 pixels must have been compared, or a picture that is mostly
    // transparent would pass with hardly a check made.
    EXPECT_GT(compared, 9 * 300);
}

TEST(SetupWindow, AMissingPictureDrawsNothingAndLeavesTheCardAsItWas) {
    SetupRig with;
    SetupRig without(SetupRig::Options{.compositor = false, .lips = "/nonexistent/lips-36x22.png"});
    for (SetupRig* rig : {&with, &without}) {
        rig->window->show();
        settleSetup();
    }
    EXPECT_TRUE(with.view().lips().loaded());
    EXPECT_FALSE(without.view().lips().loaded());
    // The list is deduced as one type, so a part added here must have an accessor of the same
    // signature.
    for (auto part : {&SetupView::title, &SetupView::message, &SetupView::footnote}) {
        DesignText& a = (with.view().*part)();
        DesignText& b = (without.view().*part)();
        EXPECT_EQ(a.mapTo(with.window.get(), QPoint()), b.mapTo(without.window.get(), QPoint())) << a.text().toStdString();
    }
    const QImage image = render(*without.window);
    // Uses the picture's full size, so the whole place it would fill is searched. Each pixel there
    // is compared with one 4 to its left, with a little room for uneven shading of the card.
    const QRect area(without.view().lips().mapTo(without.window.get(), QPoint()), QSize(54, 33));
    const QColor beside = pixelAt(image, area.left() - 4, area.center().y());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ASSERT_LT(setupDistance(pixelAt(image, x, y), beside), 6) << x << "," << y;
}

TEST(SetupWindow, GlassOnlyWithACompositorAndTransparencyAllowed) {
    SetupRig solidDesktop;
    EXPECT_FALSE(solidDesktop.window->translucent());
    EXPECT_TRUE(solidDesktop.window->solid());

    SetupRig rig(SetupRig::Options{.compositor = true});
    EXPECT_TRUE(rig.window->translucent());
    EXPECT_FALSE(rig.window->solid());
    rig.window->show();
    rig.activate();
    settleSetup();
    // Renders anew at each call, so it shows the state after the latest change. The point lies
    // left of the card, which starts at x 80, and so samples the window's own background.
    const auto alphaAt = [&] {
        const QImage image = render(*rig.window);
        return pixelAt(image, 10, 200).alpha();
    };
    EXPECT_LT(alphaAt(), 255) << "the desktop shows through the glass";
    EXPECT_EQ(solidDesktop.window->testAttribute(Qt::WA_TranslucentBackground), false);

    QPointer<SetupView> glassView = rig.window->view();
    AppearanceSettings reduced;
    reduced.reduceTransparency = true;
    rig.appearance.set(reduced);
    settleSetup();
    EXPECT_TRUE(glassView.isNull()) << "the content is installed again";
    EXPECT_TRUE(rig.window->solid());
    EXPECT_EQ(alphaAt(), 255);
    EXPECT_EQ(rig.window->size(), QSize(560, 440));
    // Default settings allow transparency again, so the change has to work in both directions
    // without a new window.
    rig.appearance.set({});
    settleSetup();
    EXPECT_FALSE(rig.window->solid());
}

TEST(SetupWindow, ScreenshotsOfEveryStep) {
    struct Shot {
        const char* name;
        std::function<void(SetupRig&)> reach;
    };
    // Each entry brings a fresh rig to one state, and its name goes into the screenshot's name, so
    // the names must differ. The first does nothing, as a new world already stands on the
    // microphone step.
    const std::vector<Shot> shots = {
        {"microphone", [](SetupRig&) {}},
        {"microphone-not-allowed",
         [](SetupRig& r) { r.world.diagnostics.microphoneStatus.set(MicrophoneAuthorization::denied); }},
        {"microphone-no-sound-server",
         [](SetupRig& r) { r.world.diagnostics.microphoneStatus.set(MicrophoneAuthorization::restricted); }},
        {"microphone-no-input-device",
         [](SetupRig& r) {
             r.world.permissionsMet();
             r.world.diagnostics.inputDeviceMissing.set(true);
         }},
        {"microphone-no-sound-settings",
         [](SetupRig& r) {
             r.world.diagnostics.microphoneStatus.set(MicrophoneAuthorization::denied);
             r.world.diagnostics.soundSettingsInstalled.set(false);
         }},
        {"microphone-failed",
         [](SetupRig& r) {
             // Access is granted but the preparation is not marked as done and carries an error,
             // which keeps the step on the microphone with the failure shown.
             r.world.diagnostics.microphoneStatus.set(MicrophoneAuthorization::authorized);
             r.world.preparation.error.set(MicrophonePreparation::unfinishedText);
         }},
        {"accessibility", [](SetupRig& r) { r.reach(SetupStep::accessibility); }},
        {"speech-loading", [](SetupRig& r) { r.reach(SetupStep::speech); }},
        {"speech-failed", [](SetupRig& r) { r.reach(SetupStep::speech, true); }},
        {"shortcut", [](SetupRig& r) { r.reach(SetupStep::shortcut); }},
        {"ready", [](SetupRig& r) { r.world.allMet(); }},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        SetupRig rig;
        shot.reach(rig);
        rig.window->show();
        settleSetup();
        // Every text of the card fits inside it, none cut.
        int texts = 0;
        for (QWidget* each : rig.view().card().findChildren<QWidget*>()) {
            // DesignText has no meta-object of its own: findChildren cannot tell it apart.
            auto* text = dynamic_cast<DesignText*>(each);
            if (text == nullptr) continue;
            ++texts;
            // heightForWidth() is the height the wrapped text needs at its present width; a
            // smaller widget would cut its last lines.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
            EXPECT_TRUE(rig.view().card().rect().contains(
                QRect(text->mapTo(&rig.view().card(), QPoint()), text->size())))
                << text->text().toStdString();
        }
        EXPECT_EQ(texts, 3) << "the title, the message and the caption or note";
        const auto files = writeScreenshots(*rig.window, rig.appearance, "setup", shot.name);
        // The number of files is checked only when a directory for them is set in the environment.
        if (std::getenv("QB_SCREENSHOT_DIR")) {
            EXPECT_EQ(files.size(), 4u);
        }
    }
}

}  // namespace
}  // namespace quillbox
