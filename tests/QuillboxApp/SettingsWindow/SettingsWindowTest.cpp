/*
 * Drives the settings window from the outside: a test typically builds a rig, shows a destination,
 * sends clicks, keys or model changes, and reads the outcome from the view, the model or the
 * world's counters. Changes may reach the widgets through the event queue, so steps end by
 * settling it or by spinning until a condition holds. Focus tests activate the window first,
 * because a Qt widget has the keyboard focus only in the active window. Sidebar rows are addressed
 * by index: Home 0, Stats 1, Dictionary 2, Transforms 3, Style 4, Appearance 5.
 */
#include "QuillboxApp/SettingsWindow/SettingsWindow.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Dictation/FakeSmartModel.hpp"
#include "QuillboxApp/Editors/PhraseEditorView.hpp"
#include "QuillboxApp/Editors/SpellingEditorView.hpp"
#include "QuillboxApp/Settings/AppearancePageModel.hpp"
#include "QuillboxApp/Settings/ConfirmDiscardAlert.hpp"
#include "QuillboxApp/Settings/SettingsAppearancePage.hpp"
#include "QuillboxApp/Settings/SettingsModalView.hpp"
#include "QuillboxApp/SettingsWindow/SettingsPageHosts.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"
#include "QuillboxApp/StylePages/StylePageView.hpp"
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "../StylePages/ScriptedCleanupModels.hpp"
#include "LinuxSettingsRig.hpp"
#include "OtherCleanupManager.hpp"
#include "SettingsWindowRig.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;
using quillbox::testing::spinUntil;
using quillbox::testing::writeScreenshots;
using test::settleSettingsWindow;
using test::SettingsWindowRig;
using Exit = SettingsModel::DraftExit;
using Kind = SettingsModel::DraftKind;

// Brings the window forward and waits until it is the active one.
bool activateSettings(SettingsWindowRig& rig) {
    rig.frame().activateWindow();
    // The window system grants activation in its own time, so asking is not enough. False means
    // the window did not become active before the wait ended, and focus checks after that would
    // say nothing, which is why callers assert the result.
    return spinUntil([&] { return rig.frame().isActiveWindow(); });
}

// Sends a key press to `widget` as the keyboard would; true when it was taken.
bool pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &press);
    settleSettingsWindow();
    // Qt offers an ignored key press to the parent widgets in turn, so true also covers an
    // ancestor that took it. A key that changes nothing can still be taken, and the arrow tests
    // rely on telling these two apart.
    return press.isAccepted();
}

// Null when the page content is not itself a DesignPage. The dictionary page is such a case: it is
// a SavedSpellingsPage that holds a page with a header of its own.
DesignPage* shownScaffold(SettingsWindowRig& rig) { return dynamic_cast<DesignPage*>(&rig.view().pageContent()); }

// The first widget of type T inside `area`.
template <typename T>
T* settingsWindowPart(QWidget& area) {
    // The cast is tried on every widget below the area, so types without a meta-object of their
    // own are found as well. The area itself is not looked at. The result belongs to the page and
    // must not be used once another page has taken its place.
    for (QWidget* child : area.findChildren<QWidget*>())
        if (auto* part = dynamic_cast<T*>(child)) return part;
    return nullptr;
}

// The phrase page inside the shown page.
PhrasesPage* shownPhrasesPage(SettingsWindowRig& rig) {
    // Null when the shown page holds no phrase page, so callers assert the pointer before they use
    // it.
    return settingsWindowPart<PhrasesPage>(rig.view().pageContent());
}

TEST(SettingsWindowWidget, TheWindowIsTitledSizedAndOnlyHiddenWhenClosed) {
    SettingsWindowRig rig;
    SettingsFrame& frame = rig.frame();
    EXPECT_EQ(frame.windowTitle(), "Quillbox Settings");
    EXPECT_EQ(frame.size(), QSize(900, 620));
    EXPECT_EQ(frame.minimumSize(), QSize(860, 600));
    EXPECT_FALSE(frame.isVisible()) << "made hidden";

    rig.show();
    EXPECT_TRUE(frame.isVisible());
    // A lower bound: showing has to refresh the diagnostics, but the test does not fix how many
    // refreshes that takes.
    EXPECT_GE(rig.refreshes, 1);
    EXPECT_TRUE(rig.window->observesTransparency());
    // close() returns true when the close event was accepted. The frame survives it, so the
    // reference taken at the start stays valid for the rest of the test.
    EXPECT_TRUE(frame.close());
    EXPECT_FALSE(frame.isVisible());
    rig.show(SettingsDestination::page(SettingsPage::stats));
    EXPECT_EQ(&rig.window->window(), &frame) << "the same window comes back";
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::stats);
}

TEST(SettingsWindowWidget, ShowingTranscribeOpensThatWindowAndLeavesThisOneAlone) {
    SettingsWindowRig rig;
    // An open sheet on a page other than General gives the test something to lose: if the
    // Transcribe destination touched the page or the sheet, the checks at the end would see it.
    rig.model().openModal(SettingsModalPage::mac);
    rig.show(SettingsDestination::transcribe());
    EXPECT_EQ(rig.world.transcribeOpened, 1);
    EXPECT_FALSE(rig.frame().isVisible());
    // The refresh belongs to showing this window, so a destination that opens another one must not
    // cause it.
    EXPECT_EQ(rig.refreshes, 0);
    EXPECT_EQ(rig.model().page().get(), SettingsPage::home);
    EXPECT_TRUE(rig.model().settingsOpen.get());
    EXPECT_EQ(rig.model().modalPage().get(), SettingsModalPage::mac);
}

TEST(SettingsWindowWidget, ShowingWithoutADestinationKeepsTheSheetWhereItWas) {
    SettingsWindowRig rig;
    // The page and the sheet are both set while the window is still hidden. The view therefore has
    // to show the state the model already has, and not just react to changes made while it is
    // visible.
    ASSERT_TRUE(rig.model().selectPage(SettingsPage::dictionary));
    rig.model().openModal(SettingsModalPage::health);
    rig.show();
    EXPECT_TRUE(rig.model().settingsOpen.get());
    EXPECT_EQ(rig.model().modalPage().get(), SettingsModalPage::health);
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::dictionary);
    EXPECT_TRUE(rig.view().sheet().isVisible());
    EXPECT_EQ(rig.view().sheet().geometry(), rig.view().rect()) << "the sheet's shade covers the whole window";
    EXPECT_EQ(rig.view().sheet().sheet().screen().page, SettingsModalPage::health);
    EXPECT_TRUE(rig.view().sheet().sheet().header().isVisible());
}

TEST(SettingsWindowWidget, AKeptPhraseDraftHoldsTheWindowOnItsPage) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::transforms));
    // Leaves an unsaved phrase in the form, which is what makes the next change of page ask.
    rig.world.draftPhrase();
    // Opening the sheet and closing it again leaves a known state, closed after a visit to
    // General, that the refused change of page must not disturb.
    rig.model().openModal(SettingsModalPage::general);
    rig.model().settingsOpen.set(false);
    // hide() sends no close event, so no question is asked here and the draft is still there when
    // the window is shown again. Closing the window would add a first entry to the asked list.
    rig.frame().hide();

    rig.show(SettingsDestination::page(SettingsPage::stats));
    // The world answers Keep Editing unless its discard flag is set, and it records each question
    // as a pair of the exit and the kind of draft. The refused exit keeps the page but does not
    // keep the window from showing.
    ASSERT_EQ(rig.world.asked.size(), 1u);
    EXPECT_EQ(rig.world.asked[0], std::make_pair(Exit::leaving, Kind::phrase));
    EXPECT_EQ(discardQuestion(Exit::leaving, Kind::phrase).informative,
              "Save it before leaving this page, or discard the draft.");
    EXPECT_EQ(rig.model().page().get(), SettingsPage::transforms);
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::transforms);
    EXPECT_FALSE(rig.model().settingsOpen.get()) << "the sheet as it was";
    EXPECT_TRUE(rig.frame().isVisible()) << "shown all the same";
}

TEST(SettingsWindowWidget, ModalAdvancedWithTheOptionOffOpensGeneral) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::modal(SettingsModalPage::advanced));
    EXPECT_TRUE(rig.model().settingsOpen.get());
    // The model itself moves to General, so the model and the sheet's title agree on the page that
    // is really shown.
    EXPECT_EQ(rig.model().modalPage().get(), SettingsModalPage::general);
    SettingsModalView& sheet = rig.view().sheet().sheet();
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.header().title().text(), "General");
    EXPECT_EQ(sheet.navRows().size(), 3u) << "no Advanced row while the option is off";

    // A real click on the switch, so the way from the widget to the model is tested and not just
    // the model's own setter. The new row and the option must both be there once the queue is
    // settled.
    QTest::mouseClick(&sheet.advancedSwitch(), Qt::LeftButton);
    settleSettingsWindow();
    ASSERT_TRUE(rig.model().advancedOptions.get()) << "the sheet's switch turns the option on";
    EXPECT_EQ(sheet.navRows().size(), 4u);
    rig.show(SettingsDestination::modal(SettingsModalPage::advanced));
    EXPECT_EQ(rig.model().modalPage().get(), SettingsModalPage::advanced);
    EXPECT_EQ(sheet.header().title().text(), "Advanced");
    // This second click comes while Advanced is the open page. Its row is about to go, so the
    // sheet has to move to a page that still has one.
    QTest::mouseClick(&sheet.advancedSwitch(), Qt::LeftButton);
    settleSettingsWindow();
    EXPECT_EQ(rig.model().modalPage().get(), SettingsModalPage::general) << "the option off leaves Advanced";
    EXPECT_EQ(sheet.header().title().text(), "General");
    // The sheet is still open at this point, so the page destination that follows has something to
    // close.
    rig.model().setAdvancedOptions(true);
    rig.show(SettingsDestination::page(SettingsPage::style));
    EXPECT_FALSE(rig.model().settingsOpen.get()) << "a page closes the sheet";
    EXPECT_FALSE(rig.view().sheet().isVisible());
}

TEST(SettingsWindowWidget, CtrlWAloneClosesTheWindow) {
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool capsLock;
        bool closes;
    };
    // The closing case stands last because the loop does not show the window again: after it the
    // window is hidden, and a later case that expects an open window would fail for the wrong
    // reason.
    const std::vector<Case> cases = {
        {"Ctrl+Shift+W", Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {"Ctrl+Alt+W", Qt::ControlModifier | Qt::AltModifier, false, false},
        {"Ctrl+W with Caps Lock on", Qt::ControlModifier, true, false},
        {"W", Qt::NoModifier, false, false},
        {"Ctrl+W", Qt::ControlModifier, false, true},
    };
    SettingsWindowRig rig;
    rig.show();
    for (const Case& c : cases) {
        // Qt has no modifier for Caps Lock, so the state comes from the fake keyboard. The key
        // event of the Caps Lock case is the same as that of the closing case, and only this flag
        // tells them apart.
        rig.keyboard.setFlags(c.capsLock ? EventFlags::capsLock : 0);
        // Sent to the page content, not to the frame, so the shortcut has to work from inside the
        // window.
        QTest::keyClick(&rig.view().pageContent(), Qt::Key_W, c.modifiers);
        settleSettingsWindow();
        EXPECT_EQ(!rig.frame().isVisible(), c.closes) << c.name;
    }

    rig.keyboard.setFlags(0);
    // The loop left the window closed, so it is shown again, this time with the sheet open.
    rig.show(SettingsDestination::modal(SettingsModalPage::general));
    ASSERT_TRUE(activateSettings(rig));
    // The key goes to the widget that really has the focus. The assertion that it lies inside the
    // sheet matters, since a key sent to the page behind would prove nothing about the sheet.
    QWidget* inSheet = QApplication::focusWidget();
    ASSERT_NE(inSheet, nullptr);
    ASSERT_TRUE(rig.view().sheet().sheet().isAncestorOf(inSheet));
    QTest::keyClick(inSheet, Qt::Key_W, Qt::ControlModifier);
    settleSettingsWindow();
    EXPECT_FALSE(rig.frame().isVisible()) << "Ctrl+W in the open sheet closes the window too";
}

TEST(SettingsWindowWidget, ClosingOverADraftAsksAndKeepEditingKeepsTheWindow) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::transforms));
    rig.world.draftPhrase();
    // The draft is refused its exit at the first attempt: the window stays, one question is
    // recorded with the closing exit, and the form still holds the drafted trigger "my work
    // email".
    QTest::keyClick(&rig.view().pageContent(), Qt::Key_W, Qt::ControlModifier);
    settleSettingsWindow();
    EXPECT_TRUE(rig.frame().isVisible());
    ASSERT_EQ(rig.world.asked.size(), 1u);
    EXPECT_EQ(rig.world.asked[0], std::make_pair(Exit::closing, Kind::phrase));
    EXPECT_EQ(rig.world.phrases->trigger.get(), "my work email");

    // From here on the world answers Discard, so the same question now lets the window close.
    rig.world.discard = true;
    // Uses the frame's own close instead of the shortcut, so both ways out are seen to ask before
    // the draft is lost.
    EXPECT_TRUE(rig.frame().close());
    EXPECT_FALSE(rig.frame().isVisible());
    EXPECT_EQ(rig.world.phrases->trigger.get(), "my email") << "Discard puts the form back";
}

TEST(SettingsWindowWidget, ClosingOnStatsStopsTheStatisticsAndShowingAgainStartsThem) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::stats));
    // The first counter is a running total of starts, the second the number of observations alive
    // now. Over the test the total goes from 1 to 2, while the live number goes 1, 0, 1. Reading
    // both tells a restarted observation from one that was never stopped.
    EXPECT_EQ(rig.world.statsObservationsStarted, 1);
    EXPECT_EQ(rig.world.statsObserving(), 1);
    ASSERT_TRUE(rig.frame().close());
    EXPECT_EQ(rig.world.statsObserving(), 0);
    EXPECT_FALSE(rig.world.home->isActive());
    // No destination is given, so the window comes back on Stats, the page the model still has,
    // and that alone must start the observation again.
    rig.show();
    EXPECT_EQ(rig.world.statsObservationsStarted, 2);
    EXPECT_EQ(rig.world.statsObserving(), 1);
}

TEST(SettingsWindowWidget, AQuitWhileMinimisedOverADraftBringsTheWindowBackAndAsks) {
    SettingsWindowRig rig;
    // Asked before the window was ever shown. With no draft there is nothing to decide, so no
    // question may be recorded.
    EXPECT_TRUE(rig.window->shouldQuit()) << "no draft: at once";
    EXPECT_TRUE(rig.world.asked.empty());

    rig.show(SettingsDestination::page(SettingsPage::transforms));
    rig.world.draftPhrase();
    // A question over a minimised window could go unseen, so the quit has to restore the window as
    // well as ask.
    rig.frame().showMinimized();
    settleSettingsWindow();
    ASSERT_TRUE(rig.frame().isMinimized());

    EXPECT_FALSE(rig.window->shouldQuit()) << "Keep Editing refuses the quit";
    EXPECT_FALSE(rig.frame().isMinimized());
    EXPECT_TRUE(rig.frame().isVisible());
    ASSERT_EQ(rig.world.asked.size(), 1u);
    EXPECT_EQ(rig.world.asked[0], std::make_pair(Exit::quitting, Kind::phrase));
    EXPECT_EQ(discardQuestion(Exit::quitting, Kind::phrase).informative, "Save it before quitting, or discard the draft.");

    rig.world.discard = true;
    // With Discard the same call agrees to the quit and the draft is gone from the model.
    EXPECT_TRUE(rig.window->shouldQuit());
    EXPECT_FALSE(rig.world.phrases->hasUnsavedChanges());
}

TEST(SettingsWindowWidget, ReduceTransparencySwapsTheGlassAndKeepsTheSizeAndThePage) {
    SettingsWindowRig::Options options;
    options.compositor = true;
    SettingsWindowRig rig(options);
    rig.show(SettingsDestination::page(SettingsPage::transforms));
    // Differs from the opening size of 900 by 620, so a rebuilt view that resets the window would
    // be noticed.
    rig.frame().resize(1000, 700);
    settleSettingsWindow();
    EXPECT_TRUE(rig.window->translucent());
    EXPECT_FALSE(rig.window->solid());
    // The draft and the open sheet are set up before the swap, so that the rebuild has state to
    // carry over.
    rig.world.draftPhrase();
    rig.model().openModal(SettingsModalPage::health);
    settleSettingsWindow();
    // The pointer turns null when the view is deleted. A plain pointer would not do, because a new
    // view may be given the address of the old one and then look like the same object.
    QPointer<SettingsView> before = &rig.view();

    AppearanceSettings settings = rig.appearance.current();
    // The dark change comes first and alone, as the counterpart: it must keep the view that the
    // transparency change below replaces. The settings copy is reused, so dark stays on in the
    // second step.
    settings.dark = true;
    rig.appearance.set(settings);
    settleSettingsWindow();
    EXPECT_EQ(before.data(), &rig.view()) << "dark mode only repaints";

    settings.reduceTransparency = true;
    rig.appearance.set(settings);
    settleSettingsWindow();
    EXPECT_TRUE(before.isNull()) << "a new view";
    EXPECT_TRUE(rig.window->solid());
    EXPECT_EQ(rig.frame().size(), QSize(1000, 700));
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::transforms);
    EXPECT_TRUE(rig.world.phrases->hasUnsavedChanges()) << "the draft lives in the model";
    EXPECT_TRUE(rig.frame().isVisible());
    EXPECT_TRUE(rig.view().sheet().isVisible()) << "the new view shows the sheet that was open";
    EXPECT_EQ(rig.view().sheet().sheet().screen().page, SettingsModalPage::health);
    EXPECT_EQ(rig.view().sheet().geometry(), rig.view().rect());

    // A second rig with default options, where the compositor is off. Its window is solid although
    // transparency is not reduced.
    SettingsWindowRig opaque;
    EXPECT_FALSE(opaque.window->translucent()) << "no compositor: always opaque";
    EXPECT_TRUE(opaque.window->solid());
}

TEST(SettingsWindowWidget, ShiftTabFromTheFirstControlReachesTheLast) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::home));
    ASSERT_TRUE(activateSettings(rig));
    // The Tab order as the window works it out, first control to last.
    const std::vector<QWidget*> loop = rig.frame().keyViewLoop();
    // With three or more entries the last but one is not the first, so the second step back below
    // cannot be mistaken for a jump to the start.
    ASSERT_GE(loop.size(), 3u);
    EXPECT_EQ(loop.front(), rig.view().pageRows().front()) << "the sidebar comes first";
    loop.front()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(loop.front()->hasFocus());
    // Qt reports Shift-Tab as the key Backtab with Shift held, so a Tab key with the modifier
    // would not be the same event.
    QTest::keyClick(loop.front(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(loop.back()->hasFocus()) << loop.back()->objectName().toStdString();
    QTest::keyClick(loop.back(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(loop[loop.size() - 2]->hasFocus());
    // The flag is raised while a key moves the focus and must be down again afterwards, or later
    // focus changes would pass for the keyboard's.
    EXPECT_FALSE(rig.frame().isMovingFocusByKeyboard()) << "only during the move";
}

TEST(SettingsWindowWidget, TabAndShiftTabGoRoundInsideTheOpenSheet) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::modal(SettingsModalPage::general));
    ASSERT_TRUE(activateSettings(rig));
    settleSettingsWindow();
    SettingsModalView& sheet = rig.view().sheet().sheet();
    const std::vector<QWidget*> loop = rig.frame().keyViewLoop();
    ASSERT_GE(loop.size(), 3u);
    // Containment is checked for each control, because one sidebar or page control left in the
    // loop would let Tab leave the open sheet.
    for (QWidget* view : loop) EXPECT_TRUE(sheet.isAncestorOf(view)) << "the open sheet holds the whole loop";
    // The cast gives std::count a QWidget pointer, the element type of the loop, to compare with.
    EXPECT_EQ(std::count(loop.begin(), loop.end(), static_cast<QWidget*>(rig.view().pageRows().front())), 0);

    loop.front()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(loop.front()->hasFocus());
    // The two moves test both seams of the ring: backwards from the first control to the last,
    // then forwards from the last to the first.
    QTest::keyClick(loop.front(), Qt::Key_Backtab, Qt::ShiftModifier);
    settleSettingsWindow();
    EXPECT_TRUE(loop.back()->hasFocus()) << "Shift-Tab from the sheet's first control reaches its last";
    QTest::keyClick(loop.back(), Qt::Key_Tab);
    settleSettingsWindow();
    EXPECT_TRUE(loop.front()->hasFocus()) << "Tab from the sheet's last control reaches its first";

    rig.model().settingsOpen.set(false);
    settleSettingsWindow();
    // Read afresh, since the earlier copy lists the sheet's controls and does not change when the
    // sheet closes.
    const std::vector<QWidget*> closed = rig.frame().keyViewLoop();
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(closed.front(), rig.view().pageRows().front()) << "with the sheet closed the window's loop is back";
}

TEST(SettingsWindowWidget, AControlTheKeyboardReachesInThePageIsScrolledIntoView) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::transforms));
    ASSERT_TRUE(activateSettings(rig));
    auto* page = shownScaffold(rig);
    ASSERT_NE(page, nullptr);
    QScrollArea& scroll = page->scrollArea();
    const std::vector<QWidget*> loop = rig.frame().keyViewLoop();
    ASSERT_FALSE(loop.empty());
    QWidget* last = loop.back();
    ASSERT_TRUE(page->isAncestorOf(last)) << "the page's last control closes the loop";
    // Starts at the top, where the last control of a long page lies below the visible part.
    scroll.verticalScrollBar()->setValue(0);
    // Setting the focus on the first sidebar row and pressing Shift-Tab goes round to the last
    // control. This makes it a move by keyboard, where calling setFocus on the control would skip
    // the key handling under test.
    rig.view().pageRows().front()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rig.view().pageRows().front(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(last->hasFocus());
    // The control's place in the coordinates of the visible area. With the margin of 12 above and
    // below, a control 30 high at y 400 needs rows 388 to 441 to be inside the viewport.
    const QRect shown = QRect(last->mapTo(scroll.viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll.viewport()->rect().contains(shown.adjusted(0, -12, 0, 12)))
        << "in view with 12 points to spare";
    // A page that fits its viewport has a maximum of 0 and nothing to scroll, so the check for
    // movement holds only for a longer one.
    if (scroll.verticalScrollBar()->maximum() > 0) {
        EXPECT_GT(scroll.verticalScrollBar()->value(), 0);
    }
}

TEST(SettingsWindowWidget, ArrowsStopAtTheEndsAndAreTaken) {
    SettingsWindowRig rig;
    rig.show();
    ASSERT_TRUE(activateSettings(rig));
    DesignNavRow* home = rig.view().pageRows().front();
    home->setFocus(Qt::TabFocusReason);
    // Up on the first row changes neither page nor focus, yet the key must count as taken. An
    // ignored press would travel on to the parent widgets.
    EXPECT_TRUE(pressKey(*home, Qt::Key_Up));
    EXPECT_EQ(rig.model().page().get(), SettingsPage::home);
    EXPECT_TRUE(home->hasFocus());

    EXPECT_TRUE(pressKey(*home, Qt::Key_Down));
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::stats);
    EXPECT_TRUE(rig.view().pageRows()[1]->hasFocus()) << "the focus goes along";
    EXPECT_TRUE(rig.view().pageRows()[1]->selected());
    EXPECT_FALSE(home->selected());

    // The Stats row has the focus when the page changes from outside, so the focus has to travel
    // to the last row without a key press.
    rig.show(SettingsDestination::page(SettingsPage::appearance));
    DesignNavRow* appearance = rig.view().pageRows().back();
    ASSERT_TRUE(appearance->hasFocus()) << "the focus followed the page from the sidebar";
    EXPECT_TRUE(pressKey(*appearance, Qt::Key_Down));
    EXPECT_EQ(rig.model().page().get(), SettingsPage::appearance);
}

TEST(SettingsWindowWidget, DownFromTransformsOverADraftAsksAndKeepsTheFocusOnItsRow) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::transforms));
    ASSERT_TRUE(activateSettings(rig));
    // The row at index 3 is Transforms, the page that holds the draft.
    DesignNavRow* transforms = rig.view().pageRows()[3];
    transforms->setFocus(Qt::TabFocusReason);
    rig.world.draftPhrase();
    // The key is taken although the move is refused. The focus must stay with the page, since a
    // focus that ran ahead to Style would no longer match the selected row.
    EXPECT_TRUE(pressKey(*transforms, Qt::Key_Down));
    EXPECT_EQ(rig.world.asked.size(), 1u);
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::transforms);
    EXPECT_TRUE(transforms->hasFocus());
    // The navigation keeps its own record of the focused row, which has to agree with the widget
    // that really has the focus.
    EXPECT_EQ(rig.view().navigation().sidebarFocus, SettingsPage::transforms);
}

TEST(SettingsWindowWidget, WithoutKeyboardNavigationTheListTakesTheArrows) {
    SettingsWindowRig::Options options;
    options.keyboardNavigation = false;
    SettingsWindowRig rig(options);
    rig.show();
    ASSERT_TRUE(activateSettings(rig));
    // With full keyboard access off the rows refuse the focus altogether, and one widget, the
    // list, stands for them. Arrow keys then change the page while the focus stays where it is.
    QWidget& list = rig.view().sidebarList();
    EXPECT_TRUE(list.hasFocus()) << "the list is the sidebar's focus";
    for (DesignNavRow* row : rig.view().pageRows()) EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(pressKey(list, Qt::Key_Down));
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::stats);
    EXPECT_TRUE(list.hasFocus());
    for (DesignNavRow* row : rig.view().pageRows()) EXPECT_FALSE(row->hasFocus()) << "no row draws a ring";
    // The record names a focused page row. Here the focus is on the list, so it stays empty even
    // though the page has changed.
    EXPECT_EQ(rig.view().navigation().sidebarFocus, std::nullopt);

    // The rows take no focus but must still take clicks; index 4 is Style.
    QTest::mouseClick(rig.view().pageRows()[4], Qt::LeftButton);
    settleSettingsWindow();
    EXPECT_EQ(rig.view().shownPage(), SettingsPage::style) << "a click selects the row's page";
}

TEST(SettingsWindowWidget, ShowingStatsFromOutsideMovesTheFocusFromTheDictionaryRow) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::dictionary));
    ASSERT_TRUE(activateSettings(rig));
    // The focus starts on a page row, the Dictionary one, which is the condition for it to follow
    // a page change made from outside.
    rig.view().pageRows()[2]->setFocus(Qt::TabFocusReason);
    rig.show(SettingsDestination::page(SettingsPage::stats));
    EXPECT_TRUE(rig.view().pageRows()[1]->hasFocus());
    EXPECT_EQ(rig.view().navigation().sidebarFocus, SettingsPage::stats);

    // The Settings row lies in the sidebar but is not a page row. The change to Home must
    // therefore leave the focus alone, and the record of the focused page row becomes empty.
    rig.view().settingsRow().setFocus(Qt::TabFocusReason);
    rig.show(SettingsDestination::page(SettingsPage::home));
    EXPECT_TRUE(rig.view().settingsRow().hasFocus()) << "a focus outside the page rows stays where it is";
    EXPECT_FALSE(rig.view().pageRows()[0]->hasFocus());
    EXPECT_EQ(rig.view().navigation().sidebarFocus, std::nullopt);
}

// Another window of the application comes to the front, then the settings
// window again; whether both activations came.
bool activateAnotherWindowAndComeBack(SettingsWindowRig& rig) {
    // A local window: it is destroyed on return, after the settings window has had its turn.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    // The second half runs only when the other window did become active. Without that the settings
    // window might never have lost its activation, and coming back would be no test.
    return spinUntil([&] { return other.isActiveWindow(); }) && activateSettings(rig);
}

// A click on a row while a control of the page has the focus takes the
// page away with its focus: the focus goes to the new page's row, also when
// the window comes back after another one was in front, never to Home.
TEST(SettingsWindowWidget, AClickedRowTakesTheFocusFromTheLeavingPageAndKeepsItOverActivation) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::dictionary));
    ASSERT_TRUE(activateSettings(rig));
    // The field belongs to the dictionary page and is not used after the click below, which
    // replaces that page.
    auto* field = settingsWindowPart<QLineEdit>(rig.view().pageContent());
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasFocus());

    DesignNavRow* stats = rig.view().pageRows()[1];
    QTest::mouseClick(stats, Qt::LeftButton);
    settleSettingsWindow();
    ASSERT_EQ(rig.view().shownPage(), SettingsPage::stats);
    // Asks the window for its own focus widget, which Qt remembers for each window. An empty
    // answer would let the toolkit choose a row of its own at the next activation.
    EXPECT_EQ(rig.frame().focusWidget(), stats) << "the page's row, not nothing";
    EXPECT_FALSE(stats->showsFocusRing()) << "a click draws no ring";

    // Going away and coming back makes Qt hand the focus out again. The row must receive it, and
    // the return must not be taken for a keyboard move that draws the ring.
    ASSERT_TRUE(activateAnotherWindowAndComeBack(rig));
    settleSettingsWindow();
    EXPECT_TRUE(stats->hasFocus());
    EXPECT_FALSE(stats->showsFocusRing());
    EXPECT_FALSE(rig.view().pageRows()[0]->hasFocus()) << "Home keeps no ring while Stats is selected";
    EXPECT_EQ(rig.view().navigation().sidebarFocus, SettingsPage::stats);
}

// The ring shows where the keyboard put the focus, and only there: not on
// the row a window gives the focus to when it opens, nor after a click
// (the focus follows the clicked page without it); Tab and the arrow keys
// bring it back, and it goes along with the focus from row to row.
TEST(SettingsWindowWidget, TheFocusRingShowsOnlyForTheKeyboardsFocus) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::dictionary));
    ASSERT_TRUE(activateSettings(rig));
    settleSettingsWindow();
    const std::vector<DesignNavRow*>& rows = rig.view().pageRows();
    // Collects the index of each row with a ring, 0 to 5 for the page rows and 6 for the Settings
    // row. Comparing the whole list shows that the expected ring is there and also that no other
    // sidebar row has one.
    auto ringed = [&] {
        std::vector<std::size_t> shown;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->showsFocusRing()) shown.push_back(i);
        if (rig.view().settingsRow().showsFocusRing()) shown.push_back(rows.size());
        return shown;
    };
    EXPECT_EQ(ringed(), std::vector<std::size_t>{}) << "the window's own default focus";

    // The focus reason is what tells the row that the keyboard brought the focus; the same call
    // with a mouse reason would be another case.
    rows[1]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringed(), std::vector<std::size_t>{1}) << "reached with Tab";
    QTest::mouseClick(rows[4], Qt::LeftButton);
    settleSettingsWindow();
    ASSERT_EQ(rig.view().shownPage(), SettingsPage::style);
    EXPECT_TRUE(rows[4]->hasFocus()) << "the focus follows the clicked page";
    EXPECT_EQ(ringed(), std::vector<std::size_t>{}) << "no ring after a click";

    // From Style, index 4, Up leads to Transforms, index 3, and the next Up to Dictionary, index
    // 2. The first press also has to bring back the ring that the click took away.
    EXPECT_TRUE(pressKey(*rows[4], Qt::Key_Up));
    settleSettingsWindow();
    EXPECT_EQ(ringed(), std::vector<std::size_t>{3}) << "an arrow key is the keyboard's";
    EXPECT_TRUE(pressKey(*rows[3], Qt::Key_Up));
    settleSettingsWindow();
    EXPECT_EQ(ringed(), std::vector<std::size_t>{2}) << "the ring goes along";
    QTest::mouseClick(rows[0], Qt::LeftButton);
    settleSettingsWindow();
    EXPECT_EQ(ringed(), std::vector<std::size_t>{});
}

// A window that lost its focus widget (a closed sheet or a rebuilt page took
// it along) gets a default focus when it is activated again: the selected
// page's row, where the toolkit would pick the first row, Home.
TEST(SettingsWindowWidget, AWindowWithoutAFocusGetsTheSelectedPagesRowWhenActivatedAgain) {
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::stats));
    ASSERT_TRUE(activateSettings(rig));
    // Stands in for a focus widget that was destroyed. The assertion after it makes sure that the
    // window has really no focus to restore, so the row found later is a fresh choice.
    if (QWidget* focused = rig.frame().focusWidget()) focused->clearFocus();
    ASSERT_EQ(rig.frame().focusWidget(), nullptr);

    // The choice is made on activation, so the window must first lose it to another one.
    ASSERT_TRUE(activateAnotherWindowAndComeBack(rig));
    settleSettingsWindow();
    DesignNavRow* stats = rig.view().pageRows()[1];
    EXPECT_TRUE(stats->hasFocus());
    EXPECT_FALSE(rig.view().pageRows()[0]->hasFocus()) << "Home keeps no ring while Stats is selected";
    EXPECT_EQ(rig.view().navigation().sidebarFocus, SettingsPage::stats);
}

TEST(SettingsWindowWidget, TheSettingsRowOpensTheSheetOnGeneral) {
    SettingsWindowRig rig;
    // Leaves the sheet closed with Health as its last page. The click must then choose General
    // itself, as reopening the sheet where it was would show Health.
    rig.show(SettingsDestination::modal(SettingsModalPage::health));
    rig.model().settingsOpen.set(false);
    settleSettingsWindow();
    EXPECT_FALSE(rig.view().settingsRow().selected());
    QTest::mouseClick(&rig.view().settingsRow(), Qt::LeftButton);
    settleSettingsWindow();
    EXPECT_TRUE(rig.model().settingsOpen.get());
    EXPECT_EQ(rig.model().modalPage().get(), SettingsModalPage::general);
    EXPECT_TRUE(rig.view().settingsRow().selected());
    ASSERT_TRUE(rig.view().sheet().isVisible());
    // Read from the application rather than the window, so it is the widget that would receive the
    // next real key, and Escape is sent to just that one.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(rig.view().sheet().sheet().isAncestorOf(focused)) << "the open sheet holds the focus";
    QTest::keyClick(focused, Qt::Key_Escape);
    settleSettingsWindow();
    EXPECT_FALSE(rig.model().settingsOpen.get()) << "Escape dismisses the sheet";
    EXPECT_FALSE(rig.view().sheet().isVisible());
}

TEST(SettingsWindowWidget, TheSidebarShowsTheBrandAndTheVersion) {
    struct Case {
        const char* name;
        std::string brand;
        std::string version;
        bool picture;
        QString label;
    };
    test::TempDir folder;
    // This file exists but cannot be decoded, which is a different failure from a missing file.
    // Both must end without a picture and with the name still shown.
    test::writeFile(folder / "broken.png", "not a picture");
    const std::string real = (test::settingsWindowSourceDir() / "resources" / "Settings" / "quillbox.png").string();
    // The label puts a v before a version number, so "1.4.2" reads "v1.4.2", while "dev" is shown
    // as it is.
    const std::vector<Case> cases = {
        {"the picture", real, "1.4.2", true, "v1.4.2"},
        {"no picture", (folder / "missing.png").string(), "dev", false, "dev"},
        {"an unreadable picture", (folder / "broken.png").string(), "2.0", false, "v2.0"},
    };
    for (const Case& c : cases) {
        SettingsWindowRig::Options options;
        options.brand = c.brand;
        options.version = c.version;
        // Brand and version are given when the window is built, so each case needs a rig of its
        // own.
        SettingsWindowRig rig(options);
        rig.show();
        EXPECT_EQ(rig.view().brandPicture() != nullptr, c.picture) << c.name;
        EXPECT_EQ(rig.view().brandName().text(), "quillbox") << c.name;
        EXPECT_TRUE(rig.view().brandName().isVisible()) << c.name;
        EXPECT_EQ(rig.view().versionLabel().text(), c.label) << c.name;
        EXPECT_EQ(rig.view().sidebar().width(), 212) << c.name;
    }
    // Checks the picture that the sidebar draws from, loaded directly so that single pixels can be
    // read.
    const QImage brand = settingsBrandImage(real);
    ASSERT_EQ(brand.size(), QSize(256, 256));
    // The point (1, 1) lies outside the rounded corner and is clear. The point (128, 4) lies
    // halfway along the top edge, where rounding takes nothing away, and is opaque.
    EXPECT_EQ(brand.pixelColor(1, 1).alpha(), 0) << "the corners are rounded off";
    EXPECT_EQ(brand.pixelColor(128, 4).alpha(), 255);
}

TEST(SettingsWindowWidget, TheSidebarRowsAreNamedAndSelectTheirPages) {
    SettingsWindowRig rig;
    rig.show();
    // Listed in the order of allSettingsPages, because the same index picks the row here and the
    // expected page below.
    const std::vector<std::pair<QString, QString>> rows = {
        {"Home", "settings-page-home"},         {"Stats", "settings-page-stats"},
        {"Dictionary", "settings-page-dictionary"}, {"Transforms", "settings-page-transforms"},
        {"Style", "settings-page-style"},       {"Appearance", "settings-page-appearance"}};
    // An assertion, since the loop indexes the rows by this table and would run past the end of a
    // shorter list.
    ASSERT_EQ(rig.view().pageRows().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DesignNavRow* row = rig.view().pageRows()[i];
        EXPECT_EQ(row->text(), rows[i].first);
        EXPECT_EQ(row->objectName(), rows[i].second);
        EXPECT_EQ(row->height(), 34);
        QTest::mouseClick(row, Qt::LeftButton);
        settleSettingsWindow();
        EXPECT_EQ(rig.view().shownPage(), allSettingsPages[i]) << rows[i].first.toStdString();
    }
    EXPECT_EQ(rig.view().settingsRow().objectName(), "settings-open");
    EXPECT_EQ(rig.view().settingsRow().text(), "Settings");
}

TEST(SettingsWindowWidget, EachPageHasItsHeaderAndOnlyHomeATrailingButton) {
    SettingsWindowRig rig;
    rig.show();
    for (SettingsPage page : allSettingsPages) {
        rig.show(SettingsDestination::page(page));
        const SettingsPageHeader header = settingsPageHeader(page);
        // Looked up by object name and allowed to be missing: the button must be found on Home and
        // on no other page.
        const auto* transcribe = rig.view().pageContent().findChild<QAbstractButton*>("home-transcribe");
        EXPECT_EQ(transcribe != nullptr, page == SettingsPage::home) << rawValue(page);
        // The dictionary page brings its own header, because its summary depends on whether there
        // is an editor. The branch checks that header and skips the shared checks, which need a
        // scaffold.
        if (!header.scaffold) {
            EXPECT_EQ(shownScaffold(rig), nullptr) << "the page draws its own header";
            auto* spellings = dynamic_cast<SavedSpellingsPage*>(&rig.view().pageContent());
            ASSERT_NE(spellings, nullptr);
            EXPECT_EQ(spellings->page().header().title().text(), "Your names, spelled right.");
            ASSERT_NE(spellings->page().header().summary(), nullptr);
            EXPECT_NE(spellings->editor(), nullptr);
            continue;
        }
        DesignPage* scaffold = shownScaffold(rig);
        ASSERT_NE(scaffold, nullptr) << rawValue(page);
        EXPECT_EQ(scaffold->header().title().text(), designString(header.title));
        ASSERT_NE(scaffold->header().summary(), nullptr);
        EXPECT_EQ(scaffold->header().summary()->text(), designString(header.summary));
    }
    rig.show(SettingsDestination::page(SettingsPage::home));
    // Searched for again, because the loop has moved through the other pages since it last saw
    // Home.
    auto* transcribe = rig.view().pageContent().findChild<QAbstractButton*>("home-transcribe");
    ASSERT_NE(transcribe, nullptr);
    EXPECT_EQ(transcribe->text(), "Transcribe a file\u2026");
    EXPECT_EQ(transcribe->size(), transcribe->sizeHint()) << "kept at its natural size";
    QTest::mouseClick(transcribe, Qt::LeftButton);
    EXPECT_EQ(rig.world.transcribeOpened, 1);
}

TEST(SettingsWindowWidget, PagesWithoutTheirEditorsShowTheNotices) {
    SettingsWindowRig::Options options;
    // Takes away what the two editors are built from, so both pages have to fall back to a notice.
    options.world.suggestions = false;
    options.world.phrases = false;
    SettingsWindowRig rig(options);
    rig.show(SettingsDestination::page(SettingsPage::dictionary));
    auto* spellings = dynamic_cast<SavedSpellingsPage*>(&rig.view().pageContent());
    ASSERT_NE(spellings, nullptr);
    EXPECT_EQ(spellings->editor(), nullptr) << "a spelling editor without suggestions is not built";
    // The summary is left out together with the editor; with the editor in place the dictionary
    // page has one.
    EXPECT_EQ(spellings->page().header().summary(), nullptr);
    ASSERT_NE(spellings->notice(), nullptr);
    EXPECT_EQ(spellings->notice()->eyebrow().text(), "Saved spellings");
    // DesignText has no meta-object of its own: findChildren cannot tell it from other widgets.
    const auto widgets = spellings->notice()->findChildren<QWidget*>();
    EXPECT_TRUE(std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) {
        const auto* t = dynamic_cast<const DesignText*>(w);
        return t && t->text() == "Saved spellings are unavailable.";
    }));

    rig.show(SettingsDestination::page(SettingsPage::transforms));
    auto* phrases = shownPhrasesPage(rig);
    ASSERT_NE(phrases, nullptr);
    // The phrase page itself is still built, and only the editor inside gives way to the notice,
    // so the page can be found as usual.
    EXPECT_EQ(phrases->editor(), nullptr);
    ASSERT_NE(phrases->notice(), nullptr);
    EXPECT_EQ(phrases->notice()->text(), "Phrases are unavailable.");
}

TEST(SettingsWindowWidget, APhraseEditorGetsOnlyTheCleanupSelectionToTransformWith) {
    // The test never advances this scheduler. The models are there so that a real cleanup
    // selection can be made, and no cleanup has to run.
    ManualScheduler scheduler;
    const auto fast = std::make_shared<test::FakeSmartModel>("fast", scheduler, test::FakeSmartModel::Script{});
    const auto thorough = std::make_shared<test::FakeSmartModel>(CleanerCatalog::smartCleanupID(), scheduler,
                                                                 test::FakeSmartModel::Script{});
    const auto selection = CleanupSelection::make(fast, thorough, [] { return CleanupLevel::medium; }, nullptr,
                                                  {MainQueue::shared(), scheduler});
    // The pairs hold the common base type, as the window's actions do, so the page must tell the
    // selection from another manager at run time. Handing over the wrong kind has to end in no
    // transform model.
    const std::vector<std::pair<const char*, std::shared_ptr<CleanupModelManaging>>> cleaners = {
        {"no cleaner", nullptr},
        {"another kind of cleanup manager", std::make_shared<test::OtherCleanupManager>()},
        {"the cleanup selection", selection},
    };
    for (const auto& [name, cleaner] : cleaners) {
        SettingsWindowRig::Options options;
        options.actions.cleaner = cleaner;
        SettingsWindowRig rig(options);
        rig.show(SettingsDestination::page(SettingsPage::transforms));
        PhrasesPage* phrases = shownPhrasesPage(rig);
        ASSERT_NE(phrases, nullptr) << name;
        // The editor does not depend on the cleaner: without a usable one only transforming is
        // missing.
        EXPECT_NE(phrases->editor(), nullptr) << name;
        // Compares the object itself, so a second selection with equal contents would not pass.
        EXPECT_EQ(phrases->transformModel(), cleaner == selection ? selection : nullptr) << name;
    }
}

TEST(SettingsWindowWidget, TheStyleAndAppearancePagesWorkWithAndWithoutTheApplicationsServices) {
    struct Case {
        const char* name;
        SettingsPageServices pages;
        QString glassCaption;
    };
    // The two cases differ only in the page services. Without a function that reports the glass
    // material the preview has to settle for the solid form, and the caption tells which one was
    // drawn.
    const std::vector<Case> cases = {
        // The preview stands on the light desktop's own swatch.
        {"the application's services", test::settingsWindowPageServices(),
         QString::fromUtf8("Glass \u00b7 clear over the Light swatch")},
        {"no services", SettingsPageServices{}, QString::fromUtf8("Glass \u00b7 solid: no compositor")},
    };
    for (const Case& c : cases) {
        const auto cleaner = std::make_shared<test::ScriptedCleanupModels>();
        // The absent state makes the Style page offer a download.
        cleaner->setState(CleanerState::absent());
        // Declared before the rig, because the callback below counts in it by reference and must
        // not outlive it.
        int questions = 0;
        SettingsWindowRig::Options options;
        options.pages = c.pages;
        options.actions.cleaner = cleaner;
        // Counts the question and answers no. One question and no download then show that the page
        // asks through the window's actions and respects the answer.
        options.actions.confirmDownload = [&questions](const std::string&, long long) {
            ++questions;
            return false;
        };
        SettingsWindowRig rig(options);
        // A model level whose (scripted) runtime is here offers its download.
        prefs::setCleanupLevel(*rig.model().defaults(), "light");
        rig.show(SettingsDestination::page(SettingsPage::style));
        auto* style = settingsWindowPart<StylePageView>(rig.view().pageContent());
        ASSERT_NE(style, nullptr) << c.name;
        // The download button is looked for on the cleanup tab, so that tab has to be selected and
        // settled first.
        style->selectTab(StyleTab::cleanup());
        settleSettingsWindow();
        auto* download = qobject_cast<QAbstractButton*>(style->control("style-model-download"));
        ASSERT_NE(download, nullptr) << c.name;
        download->click();
        EXPECT_EQ(questions, 1) << c.name << ": the window's download question is the Style page's";
        EXPECT_EQ(cleaner->downloads, 0) << c.name;

        rig.show(SettingsDestination::page(SettingsPage::appearance));
        auto* appearance = settingsWindowPart<SettingsAppearancePage>(rig.view().pageContent());
        ASSERT_NE(appearance, nullptr) << c.name;
        EXPECT_GT(appearance->previewWidth(), 0) << c.name;
        AppearancePage::selectStyle(rig.model(), PillSkinKind::glass);
        // The caption may change some time after the style is selected, so the test waits for it
        // instead of reading it once. If the wait fails, the message gives the caption that was
        // there, or "none".
        EXPECT_TRUE(spinUntil([&] { return appearance->glassCaption() == c.glassCaption; }))
            << c.name << ": " << appearance->glassCaption().value_or("none").toStdString();
    }
}

TEST(SettingsWindowWidget, TheAppearancePageStartsAtThePreviewWidthTheViewKept) {
    SettingsWindowRig rig;
    // The page reads its starting width from here and writes a new one back, so a page built later
    // can begin at the last real width. The value 220 is chosen to differ from what the layout
    // gives below.
    double kept = 220;
    const std::function<bool()> keyboard = [] { return true; };
    const SettingsPageServices services = test::settingsWindowPageServices();
    const SettingsActions actions;
    const SettingsPageContext context{rig.model(), actions, rig.appearance, keyboard, kept, services};
    // Builds the page alone, without a window. Nothing has been laid out yet, so the first width
    // can only come from the kept value.
    std::unique_ptr<QWidget> area(buildSettingsPage(SettingsPage::appearance, context));
    auto* page = settingsWindowPart<SettingsAppearancePage>(*area);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->previewWidth(), 220);
    EXPECT_EQ(page->sizeCaption(), designString(AppearanceScreen::of(rig.model(), 220).sizeCaption))
        << "the caption fits the kept width before the page is laid out";

    // Showing the page at a real size lays it out, and the preview takes the width that is then
    // available.
    area->resize(800, 900);
    area->show();
    settleSettingsWindow();
    ASSERT_NE(page->previewWidth(), 220);
    EXPECT_EQ(kept, page->previewWidth()) << "a new width is kept for the next page";
    // The page goes before the context it was built from, and the events it leaves are handled
    // while the rig still exists.
    area.reset();
    settleSettingsWindow();
}

TEST(SettingsWindowWidget, AChangeOfThePreferencesReloadsTheModelOnce) {
    SettingsWindowRig rig;
    rig.show();
    // Sounds must be on at first, or the wait below would end at once without a reload.
    ASSERT_TRUE(rig.model().sounds.get());
    // No events are handled between the two writes, so both notices are waiting when the queue
    // next runs and can be answered by one reload.
    rig.model().defaults()->set("soundsEnabled", false);
    rig.model().defaults()->set("settingsAdvancedOptions", true);
    ASSERT_TRUE(spinUntil([&] { return !rig.model().sounds.get(); }));
    // Gives a second reload the chance to happen before the count is read. Checking straight after
    // the wait could miss it.
    settleSettingsWindow();
    EXPECT_EQ(rig.view().preferenceReloads(), 1) << "the changes come together";
    EXPECT_TRUE(rig.model().advancedOptions.get());
}

// The pages as a Linux user sees them: no language model and no boost of
// saved words run here, and the sidebar shows this build's version.
TEST(SettingsWindowWidget, ScreenshotsOfEveryPage) {
    // Declared before the rig that is built from its options, so it is destroyed after it.
    const test::LinuxSettings linuxSettings;
    const SettingsWindowRig::Options options = linuxSettings.options();
    SettingsWindowRig rig(options);
    rig.show();
    for (SettingsPage page : allSettingsPages) {
        rig.show(SettingsDestination::page(page));
        const QImage image = render(rig.frame());
        // The sidebar is 212 wide, so x 100 lies in it and x 600 in the page. Both points are low
        // in the window, below most of the content.
        const QColor sidebar = pixelAt(image, 100, 580);
        const QColor pageArea = pixelAt(image, 600, 590);
        EXPECT_NE(sidebar, pageArea) << "the sidebar lies on its own background";
        // The line is the sidebar's last column, x 211, and is compared with x 209 just inside.
        // Three heights, near the top, in the middle and near the bottom, catch a line that stops
        // short.
        for (int y : {10, 300, 610})
            EXPECT_LT(pixelAt(image, 211, y).lightness(), pixelAt(image, 209, y).lightness())
                << "the trailing line runs the full height, at " << y;
        const auto files =
            writeScreenshots(rig.frame(), rig.appearance, "settings-window", QString::fromUtf8(rawValue(page).data()));
        // The number of files is checked only when a directory for them is named; each page then
        // gives four pictures.
        if (std::getenv("QB_SCREENSHOT_DIR")) {
            EXPECT_EQ(files.size(), 4u);
        }
    }
    // Needed for the last sheet in the list: with the option off, Advanced would open General and
    // that page would be drawn twice.
    rig.model().setAdvancedOptions(true);
    for (SettingsModalPage page : {SettingsModalPage::general, SettingsModalPage::mac, SettingsModalPage::health,
                                   SettingsModalPage::advanced}) {
        rig.show(SettingsDestination::modal(page));
        const QImage image = render(rig.frame());
        // The sheet's place within the whole window, which is also the space of the rendered
        // image, so it serves both the containment check and the pixel positions.
        const QRect sheet(rig.view().sheet().sheet().mapTo(&rig.frame(), QPoint(0, 0)),
                          rig.view().sheet().sheet().size());
        EXPECT_TRUE(rig.frame().rect().contains(sheet)) << "the whole sheet is in the window";
        // Compares the window's top left corner, under the shade, with a point 4 above the middle
        // of the sheet's lower edge, where the sheet's own background is expected.
        EXPECT_LT(pixelAt(image, 4, 4).lightness(), pixelAt(image, sheet.center().x(), sheet.bottom() - 4).lightness())
            << "the window around the sheet is dimmed";
        writeScreenshots(rig.frame(), rig.appearance, "settings-window",
                         "sheet-" + QString::fromUtf8(rawValue(page).data()));
    }
}

}  // namespace
}  // namespace quillbox
