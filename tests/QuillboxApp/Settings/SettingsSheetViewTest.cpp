/*
 * Drives the settings sheet, its pages and its overlay as real Qt widgets against fakes, then
 * reads back the models, the stored preferences and the shown texts. Each test first builds a
 * SheetViewRig, sets what differs in its model, diagnostics or actions, and then builds the view,
 * so that the view starts from that state. A click or key goes through the widget into the shared
 * model or a recorded action, and the event loop is run before a result that arrives later is
 * read. Widgets are looked up by object name and by type, often again after a change, since rows
 * may be replaced.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/LoginItem/Fake/FakeLoginItem.hpp"
#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SettingsDiagnosticsView.hpp"
#include "QuillboxApp/Settings/SettingsGeneralSections.hpp"
#include "QuillboxApp/Settings/SettingsModalView.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsSheetModel.hpp"
#include "SheetFakes.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

// Runs several passes, because handling one event can post another that a later pass has to take
// up. Call it after a change whose effect on the widgets comes through the event loop.
void settleSheetView() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// The sheet over a settings model with an in-memory store, a fake login
// item, a scripted microphone, a health record and counted actions.
struct SheetViewRig {
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<FakeLoginItemService> loginItem = std::make_shared<FakeLoginItemService>();
    // The microphone model reads this list through a callback that captures the rig, not a copy
    // made at construction. The 7 is the same number that the model's last callback returns.
    std::vector<MicrophoneDevice> listed{{"A", "Alpha Mic", {48000, 1, 7}}};
    // The callback holds `this`, as do those set in the constructor, so a rig has to stay where it
    // was built: moving one would leave them pointing at the old object. `defaults` must stay
    // declared above, as this initialiser passes it on.
    std::shared_ptr<MicrophoneSettingsModel> microphone = std::make_shared<MicrophoneSettingsModel>(
        defaults, [] {}, [this] { return listed; }, [] { return std::optional<std::uint32_t>(7); });
    std::shared_ptr<SettingsDiagnostics> diagnostics = std::make_shared<SettingsDiagnostics>();
    // The answer given to a change of recording mode: empty accepts it, a text refuses it and is
    // what the rows show as the reason.
    std::optional<std::string> modeRefusal;
    // Gets one entry for each call of the quiet-audio callback, so a comparison with the whole
    // vector also catches a call too many.
    std::vector<bool> quietChanges;
    std::vector<std::string> calls;
    FakeAppearance appearance;
    // Built in the constructor body, after its parts are filled in. Members go in reverse order,
    // so the model is destroyed before the vectors and the refusal above that its callbacks use.
    std::unique_ptr<SettingsModel> model;
    // Tests alter these before they build a view: a null diagnostics or updater, for example,
    // takes the matching controls off the page.
    SettingsActions actions;

    // `boostAvailable` false as on Linux, whose speech runtime cannot boost saved words.
    explicit SheetViewRig(bool boostAvailable = true) {
        // Without the variable no fonts are registered and the tests still run, with whatever
        // fonts the system has.
        if (const char* source = std::getenv("QB_TEST_SOURCE_DIR"))
            registerBundledFonts(std::filesystem::path(source) / "resources" / "Fonts");
        microphone->refresh();
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.loginItem = std::make_shared<LoginItem>(loginItem);
        parts.microphone = microphone;
        // Reads `modeRefusal` at the time of the call, so a test can refuse one choice and accept
        // the next with the same rig.
        parts.onRecordingModeChanged = [this](RecordingMode) { return modeRefusal; };
        parts.onQuietOtherAudioChanged = [this](bool on) { quietChanges.push_back(on); };
        parts.boostAvailable = boostAvailable;
        model = std::make_unique<SettingsModel>(std::move(parts));
        diagnostics->engineStatus.set("Speech model ready");
        diagnostics->microphoneStatus.set(MicrophoneAuthorization::authorized);
        diagnostics->hotkeyHealth.set(HotkeyHealth::listening);
        actions.diagnostics = diagnostics;
        actions.changeShortcut = [this] { calls.push_back("changeShortcut"); };
        // Records whether the open flag was still set when the setup was asked for. A plain
        // "setup" therefore proves the order: the sheet was closed first.
        actions.openSetup = [this] { calls.push_back(model->settingsOpen.get() ? "setup (sheet open)" : "setup"); };
    }

    // Builds and shows the sheet on the page the model has at that moment, so call openModal
    // first. The last callback answers false, which leaves the arrow keys to the list as a whole
    // and not to its single rows. The view uses the rig's model and must be gone before the rig
    // is.
    std::unique_ptr<SettingsModalView> sheet() {
        auto view = std::make_unique<SettingsModalView>(*model, actions, appearance, [] { return false; });
        DesignEnvironment::setAppearance(*view, appearance);
        view->show();
        settleSheetView();
        return view;
    }

    // A column of the given rows at a sheet body's width, painted like the page.
    template <class W>
    std::unique_ptr<QWidget> host(W* content) {
        // The frame takes over `content` when the layout adds it, so callers pass a bare `new`,
        // must not delete it, and may use the pointer only while the frame lives.
        auto frame = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(frame.get());
        column->addWidget(content);
        DesignEnvironment::setAppearance(*frame, appearance);
        // The width equals 760 - 200 - 2 x 24, from the sheet's width, the sidebar's share and a
        // 24 pixel inset. The height of 300 is provisional: fit() replaces it once the rows have
        // settled.
        frame->resize(512, 300);
        frame->show();
        settleSheetView();
        fit(*frame);
        return frame;
    }

    // The frame as high as its rows ask, as the sheet's scrolling page lets
    // them be after a row comes or goes.
    static void fit(QWidget& frame) {
        // Wrapped text can need more height at 512 than the size hint says, so the larger value
        // wins. A widget without height-for-width answers -1, and the hint is then used: a hint of
        // 180 against -1 gives 180.
        frame.resize(512, std::max(frame.sizeHint().height(), frame.heightForWidth(512)));
        settleSheetView();
    }
};

// The design widgets have no meta-object of their own (findChildren<T*>
// would match any widget): the type is checked with dynamic_cast.
template <class T = QWidget>
T* findIn(const QWidget& root, const char* identifier) {
    // Takes the first match that has the wanted type and is not hidden below the root, and passes
    // over others of the same name. Visibility is judged relative to the root, so the root itself
    // need not be on screen. Null means no match, so check before use.
    for (QWidget* child : root.findChildren<QWidget*>(identifier))
        if (auto* found = dynamic_cast<T*>(child); found && child->isVisibleTo(&root)) return found;
    return nullptr;
}

// Lists the headings in the order of the object tree, not by their position on screen, and leaves
// out hidden sections.
std::vector<QString> eyebrowsIn(const QWidget& root) {
    std::vector<QString> eyebrows;
    for (QWidget* child : root.findChildren<QWidget*>())
        if (auto* section = dynamic_cast<DesignSection*>(child); section && child->isVisibleTo(&root))
            eyebrows.push_back(section->eyebrow().text());
    return eyebrows;
}

// The menu belongs to the pop-up, which the rows may replace: it goes
// before the loop runs again.
void chooseFromPopup(DesignPopupButton& popup, const QString& label) {
    {
        const auto menu = popup.buildMenu();
        // A label that no action carries triggers nothing and reports nothing, so the caller's
        // next expectation is what fails.
        for (QAction* action : menu->actions())
            if (action->text() == label) action->trigger();
    }
    settleSheetView();
}

// --- The sheet's frame ---------------------------------------------------------

TEST(SettingsModalViewWidget, SidebarPagesSwitchAndArrowKeys) {
    SheetViewRig rig;
    rig.model->openModal(SettingsModalPage::general);
    const auto sheet = rig.sheet();
    EXPECT_EQ(sheet->size(), QSize(760, 540));
    // One more pixel lies between the sidebar and the page, so the sidebar itself is 199 wide.
    EXPECT_EQ(sheet->sidebar().width() + 1, 200);
    ASSERT_EQ(sheet->navRows().size(), 3u);
    for (const char* id : {"settings-modal-general", "settings-modal-mac", "settings-modal-health"})
        EXPECT_NE(findIn<DesignNavRow>(*sheet, id), nullptr) << id;
    // The store starts empty and the advanced options are then off, so the row must be missing
    // until the switch is used.
    EXPECT_EQ(findIn<DesignNavRow>(*sheet, "settings-modal-advanced"), nullptr);

    // Clicking a row shows its page; Down on the last row stays.
    findIn<DesignNavRow>(*sheet, "settings-modal-health")->click();
    settleSheetView();
    EXPECT_EQ(sheet->header().title().text(), "Health");
    EXPECT_EQ(sheet->header().summary()->text(), "Model progress, permissions and input. Repairs in one place.");
    // The list holds the focus here and moves the selection itself, as rig.sheet() reports no full
    // keyboard access.
    sheet->navList().setFocus();
    QTest::keyClick(&sheet->navList(), Qt::Key_Down);
    settleSheetView();
    // Health is the last of three rows, so a step that wrapped around would have shown General.
    EXPECT_EQ(rig.model->modalPage().get(), SettingsModalPage::health);

    // The switch adds Advanced as the fourth row; the selection stays.
    auto* advanced = findIn<DesignSwitch>(*sheet, "settings-advanced-options");
    ASSERT_NE(advanced, nullptr);
    advanced->click();
    settleSheetView();
    ASSERT_EQ(sheet->navRows().size(), 4u);
    EXPECT_EQ(sheet->navRows()[3]->objectName(), "settings-modal-advanced");
    EXPECT_TRUE(sheet->navRows()[2]->selected());
    // The same key that did nothing before now has a row to go to: the selection moves from index
    // 2 to 3.
    QTest::keyClick(&sheet->navList(), Qt::Key_Down);
    settleSheetView();
    EXPECT_EQ(sheet->header().title().text(), "Advanced");

    // Switching the options off while Advanced shows goes to General.
    advanced->click();
    settleSheetView();
    EXPECT_EQ(sheet->navRows().size(), 3u);
    EXPECT_EQ(sheet->header().title().text(), "General");
    EXPECT_TRUE(sheet->navRows()[0]->selected());
    // Sent by hand because QTest::keyClick does not hand back the event, and the accepted flag is
    // what counts here. An ignored key would be offered to the parent widgets.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&sheet->navList(), &up);
    EXPECT_TRUE(up.isAccepted()) << "Up on the first row still counts as handled";
    settleSheetView();
    EXPECT_EQ(rig.model->modalPage().get(), SettingsModalPage::general);
}

// Covers the other answer of the sheet's last callback: the rows, not the list, take the focus.
// The sheet is built here directly because rig.sheet() fixes that answer to false.
TEST(SettingsModalViewWidget, WithFullKeyboardAccessTheRowsTakeFocusAndFocusFollows) {
    SheetViewRig rig;
    rig.model->openModal(SettingsModalPage::general);
    auto sheet = std::make_unique<SettingsModalView>(*rig.model, rig.actions, rig.appearance, [] { return true; });
    DesignEnvironment::setAppearance(*sheet, rig.appearance);
    sheet->show();
    // Keyboard focus is given only inside the active window, so without this the hasFocus() checks
    // below could fail.
    QApplication::setActiveWindow(sheet.get());
    settleSheetView();
    EXPECT_EQ(sheet->navList().focusPolicy(), Qt::NoFocus);
    sheet->navRows()[1]->setFocus();
    settleSheetView();
    // The focus is on row 1 while the selected page is General, row 0. Counting from the focus
    // gives row 2, Health; counting from the selection would give row 1.
    QTest::keyClick(sheet->navRows()[1], Qt::Key_Down);
    settleSheetView();
    EXPECT_EQ(rig.model->modalPage().get(), SettingsModalPage::health) << "the step starts from the focused row";
    // The rows are fetched again after each change, and the size is asserted first so that the
    // index below stays in range.
    ASSERT_EQ(sheet->navRows().size(), 3u);
    EXPECT_TRUE(sheet->navRows()[2]->hasFocus()) << "the focus follows the selection inside the list";
    EXPECT_TRUE(sheet->navRows()[2]->showsFocusRing()) << "an arrow key is the keyboard's: the ring goes along";

    // After a click no row shows the ring.
    QTest::mouseClick(sheet->navRows()[0], Qt::LeftButton);
    settleSheetView();
    ASSERT_EQ(rig.model->modalPage().get(), SettingsModalPage::general);
    ASSERT_EQ(sheet->navRows().size(), 3u);
    for (DesignNavRow* row : sheet->navRows()) EXPECT_FALSE(row->showsFocusRing()) << row->objectName().toStdString();
}

// Both ways out end in the model's `settingsOpen` flag. The bare sheet does not go away when the
// flag clears, which lets the test reopen it through the model and use the same view again.
TEST(SettingsModalViewWidget, EscapeAndTheCloseButtonBothClearTheOpenFlag) {
    SheetViewRig rig;
    rig.model->openModal(SettingsModalPage::mac);
    const auto sheet = rig.sheet();
    ASSERT_NE(findIn<DesignCloseButton>(*sheet, "settings-modal-close"), nullptr);
    findIn<DesignCloseButton>(*sheet, "settings-modal-close")->click();
    EXPECT_FALSE(rig.model->settingsOpen.get());

    rig.model->openModal(SettingsModalPage::mac);
    settleSheetView();
    // The key goes to the switch, not to the sheet, so it reaches the sheet only if the switch
    // lets it pass up.
    QTest::keyClick(findIn<DesignSwitch>(*sheet, "settings-launch-at-login"), Qt::Key_Escape);
    EXPECT_FALSE(rig.model->settingsOpen.get()) << "Escape from a control inside the sheet";
    // Closing clears the flag alone; the chosen page is kept.
    EXPECT_EQ(rig.model->modalPage().get(), SettingsModalPage::mac);
}

// Both parts depend on a null action: without diagnostics Health shrinks to one section with a
// note, and without an updater the Mac page has no UPDATES section.
TEST(SettingsModalViewWidget, HealthFallbackWithoutDiagnosticsAndNoUpdatesWithoutUpdater) {
    SheetViewRig rig;
    rig.actions.diagnostics = nullptr;
    rig.model->openModal(SettingsModalPage::health);
    const auto sheet = rig.sheet();
    EXPECT_EQ(eyebrowsIn(sheet->pageContent()), std::vector<QString>{"HEALTH"});
    bool saysUnavailable = false;
    // The note has no name to look it up by here, so all widgets of the page are searched and one
    // match is enough.
    for (QWidget* child : sheet->pageContent().findChildren<QWidget*>())
        if (auto* note = dynamic_cast<ModalCardNote*>(child))
            saysUnavailable = saysUnavailable || note->text() == "Diagnostic status is unavailable.";
    EXPECT_TRUE(saysUnavailable);
    testing::writeScreenshots(*sheet, rig.appearance, "settings", "sheet-health-unavailable");

    rig.model->selectModalPage(SettingsModalPage::mac);
    settleSheetView();
    EXPECT_EQ(eyebrowsIn(sheet->pageContent()), std::vector<QString>{"STARTUP"});
}

// The page's sections scroll below its header, which stays with the
// sidebar and the close button: what scrolls never passes under the button.
TEST(SettingsModalViewWidget, ALongPageScrollsUnderAFixedSidebarAndCloseButton) {
    SheetViewRig rig(false);
    rig.model->setAdvancedOptions(true);
    rig.model->openModal(SettingsModalPage::advanced);
    const auto sheet = rig.sheet();
    QScrollBar* bar = sheet->scrollArea().verticalScrollBar();
    // Asserted, not just expected: with nothing to scroll, moving the bar would change nothing and
    // the checks below would mean little.
    ASSERT_GT(bar->maximum(), 0) << "the advanced page is longer than the sheet";
    // Maps a part's corner into the sheet's coordinates, so that parts with different parents,
    // such as the scrolled content and the close button, can be compared.
    auto at = [&](const QWidget& part) { return part.mapTo(sheet.get(), QPoint(0, 0)); };
    const QPoint sidebarAt = at(sheet->sidebar());
    const QPoint closeAt = at(sheet->closeButton());
    const QPoint headerAt = at(sheet->header());
    const QPoint contentAt = at(sheet->pageContent());
    // The button is 28 wide and 14 from the top and right edges: 760 - 14 - 28 = 718.
    EXPECT_EQ(closeAt, QPoint(760 - 14 - 28, 14));
    EXPECT_EQ(headerAt, QPoint(sidebarAt.x() + sheet->sidebar().width() + 1 + 24, 22));
    // QRect::right() is the last column inside the rectangle, hence the + 1. With the button's
    // left edge at 718 the header may reach 704 at most.
    EXPECT_LE(sheet->header().geometry().right() + 1, sheet->closeButton().geometry().left() - 14)
        << "the header stays clear of the close button";
    bar->setValue(bar->maximum());
    settleSheetView();
    EXPECT_LT(at(sheet->pageContent()).y(), contentAt.y()) << "the page moved";
    EXPECT_EQ(at(sheet->header()), headerAt);
    EXPECT_EQ(at(sheet->sidebar()), sidebarAt);
    EXPECT_EQ(at(sheet->closeButton()), closeAt);
    EXPECT_GE(at(*sheet->scrollArea().viewport()).y(), closeAt.y() + sheet->closeButton().height())
        << "the scrolled rows are cut off below the close button";
    testing::writeScreenshots(*sheet, rig.appearance, "settings", "sheet-advanced-scrolled");
}

// The sheet's pages as a Linux user sees them: no language model and no
// boost of saved words run here.
TEST(SettingsModalViewWidget, ScreenshotsOfEveryPage) {
    SheetViewRig rig(false);
    rig.actions.updater = std::make_shared<test::SheetFakeUpdater>();
    // The state carries a reason, and the pages are drawn with a model that cannot run.
    rig.actions.cleaner = std::make_shared<test::SheetFakeCleaner>("S1-mini", CleanerState::unavailable("no runtime here"));
    rig.diagnostics->phrasesError.set("phrases.json: line 4 is not a phrase");
    rig.model->reload();
    rig.model->setAdvancedOptions(true);
    for (SettingsModalPage page : {SettingsModalPage::general, SettingsModalPage::mac, SettingsModalPage::health,
                                   SettingsModalPage::advanced}) {
        rig.model->openModal(page);
        // A new sheet for each page, over the same model, so no scroll position is carried from
        // one shot to the next.
        const auto sheet = rig.sheet();
        EXPECT_EQ(sheet->header().title().text().toStdString(), SettingsSheet::title(page));
        const auto written = testing::writeScreenshots(*sheet, rig.appearance, "settings",
                                                       QString("sheet-%1").arg(qtText(rawValue(page))));
        // The number of files is checked only when a screenshot directory is set; otherwise the
        // loop still checks each title.
        if (std::getenv("QB_SCREENSHOT_DIR")) {
            EXPECT_EQ(written.size(), 4u);
        }
    }
}

// --- General -------------------------------------------------------------------

TEST(SettingsGeneralWidgets, RecordingBehaviourShowsTheModelsModeAndTheRefusal) {
    SheetViewRig rig;
    // Not leaked: host() below gives the rows to the frame.
    auto* rows = new DictationRows(*rig.model, rig.actions);
    const auto frame = rig.host(rows);
    EXPECT_EQ(rows->keyCap().text(), "F13");
    EXPECT_EQ(rows->modePopup().objectName(), "settings-recording-mode");
    rows->changeButton().click();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"changeShortcut"});
    EXPECT_EQ(rows->changeButton().objectName(), "settings-shortcut");
    EXPECT_EQ(rows->changeButton().accessibleName(), "Change dictation shortcut");
    ASSERT_NE(rows->microphone(), nullptr);

    // The choice reaches the model, whose callback returns this text. The model then keeps its
    // mode, the pop-up falls back to "Hold to talk", and the text appears as a note under the
    // rows.
    rig.modeRefusal = "Finish recording a shortcut first.";
    chooseFromPopup(rows->modePopup(), "Press to toggle");
    EXPECT_EQ(rows->modePopup().choices().currentLabel(), "Hold to talk");
    ASSERT_NE(rows->refusalNote(), nullptr);
    EXPECT_EQ(rows->refusalNote()->text(), "Finish recording a shortcut first.");
    EXPECT_EQ(rows->refusalNote()->style().colour, DesignPalette::danger);
    EXPECT_EQ(rows->shortcutRow().detail()->text(), "Hold it, speak, let go.");
    // The note has added a line since host() measured the frame, so the height is taken again
    // before the shot.
    SheetViewRig::fit(*frame);
    testing::writeScreenshots(*frame, rig.appearance, "settings", "dictation-rows-refused");

    rig.modeRefusal.reset();
    chooseFromPopup(rows->modePopup(), "Press to toggle");
    EXPECT_EQ(rows->modePopup().choices().currentLabel(), "Press to toggle");
    EXPECT_EQ(rows->refusalNote(), nullptr) << "an accepted change removes the note";
    EXPECT_EQ(rows->shortcutRow().detail()->text(), "Press it once to start, again to stop.");
    // The accepted mode is also written to the store, under its own raw value and not the label of
    // the menu.
    EXPECT_EQ(rig.defaults->string(prefs::keys::recordingMode), "toggle");
}

TEST(SettingsGeneralWidgets, WhileRecordingSwitchesWriteTheirOwnKeys) {
    SheetViewRig rig;
    auto* rows = new WhileRecordingRows(*rig.model);
    const auto frame = rig.host(rows);
    auto* sounds = findIn<DesignSwitch>(*frame, "settings-sounds");
    auto* live = findIn<DesignSwitch>(*frame, "settings-live-preview");
    auto* quiet = findIn<DesignSwitch>(*frame, "settings-quiet-audio");
    // One assertion for all three, before the first of them is used.
    ASSERT_TRUE(sounds && live && quiet);
    EXPECT_TRUE(sounds->isChecked());
    EXPECT_EQ(rows->rows()[1]->row().title().text(), "Live preview");
    EXPECT_EQ(rows->rows()[1]->row().detail()->text(), "Shows the words in the pill while you talk. They may change.");

    sounds->click();
    EXPECT_EQ(rig.defaults->storedBool(prefs::keys::soundsEnabled), false);
    // An empty result means the key was never written, which shows that the sounds switch did not
    // store its neighbour's value as well.
    EXPECT_EQ(rig.defaults->storedBool(prefs::keys::livePreviewEnabled), std::nullopt);
    EXPECT_FALSE(sounds->isChecked());
    live->click();
    EXPECT_EQ(rig.defaults->storedBool(prefs::keys::livePreviewEnabled), true);
    // This switch starts on, so the first click stores false; live preview starts off and stores
    // true. The callback gets the new value, once.
    quiet->click();
    EXPECT_EQ(rig.defaults->storedBool(prefs::keys::quietOtherAudio), false);
    EXPECT_EQ(rig.quietChanges, std::vector<bool>{false});
}

// --- Mac -----------------------------------------------------------------------

TEST(SettingsMacWidgets, LaunchAtLoginFollowsTheReReadStatus) {
    SheetViewRig rig;
    rig.loginItem->setStatus(LoginItemStatus::requiresApproval);
    // The model does not watch the login item: after a status set from outside it has to read
    // again, here and below.
    rig.model->reload();
    auto* mac = new MacSections(*rig.model, rig.actions);
    const auto frame = rig.host(mac);
    EXPECT_TRUE(mac->loginSwitch().isChecked());
    EXPECT_EQ(mac->loginRow().detail()->text(), "Waiting for your desktop’s session settings to allow it.");
    ASSERT_NE(mac->openLoginItems(), nullptr);
    EXPECT_EQ(literalText(*mac->openLoginItems()), "Open Autostart Settings…");
    // The two may have different parents, so both are mapped into the frame before their x is
    // compared.
    EXPECT_LT(mac->openLoginItems()->mapTo(frame.get(), QPoint()).x(), mac->loginSwitch().mapTo(frame.get(), QPoint()).x())
        << "the button stands before the switch";
    EXPECT_EQ(mac->automaticChecks(), nullptr);
    testing::writeScreenshots(*frame, rig.appearance, "settings", "mac-login-pending");

    rig.loginItem->setStatus(LoginItemStatus::enabled);
    rig.model->reload();
    settleSheetView();
    // One click on an enabled item unregisters it. The expectations that follow ask the fake for
    // its status as well as the switch, so a switch that only changed its looks would fail.
    findIn<DesignSwitch>(*frame, "settings-launch-at-login")->click();
    settleSheetView();
    EXPECT_EQ(rig.loginItem->status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(mac->loginSwitch().isChecked());
    EXPECT_EQ(mac->openLoginItems(), nullptr);

    // Registering may end up waiting for approval: the switch shows it on.
    rig.loginItem->afterRegistering = LoginItemStatus::requiresApproval;
    mac->loginSwitch().click();
    settleSheetView();
    EXPECT_TRUE(mac->loginSwitch().isChecked());
    EXPECT_NE(mac->openLoginItems(), nullptr);
}

TEST(SettingsMacWidgets, UpdateControlsWithAndWithoutADriver) {
    SheetViewRig rig;
    auto updater = std::make_shared<test::SheetFakeUpdater>();
    updater->driver = false;
    // Set before the sections are built, with `driver` still false, so the first page is made for
    // an updater that cannot install anything itself.
    rig.actions.updater = updater;
    {
        auto* mac = new MacSections(*rig.model, rig.actions);
        const auto frame = rig.host(mac);
        ASSERT_EQ(mac->sections().size(), 2u);
        EXPECT_EQ(mac->sections()[1]->eyebrow().text(), "UPDATES");
        // Nothing to switch or press: one line says where updates come from.
        EXPECT_EQ(mac->automaticChecks(), nullptr);
        EXPECT_EQ(mac->checkButton(), nullptr);
        EXPECT_EQ(findIn<DesignSwitch>(*frame, "settings-auto-updates"), nullptr);
        EXPECT_EQ(findIn<DesignButton>(*frame, "settings-check-updates"), nullptr);
        ASSERT_NE(mac->updatesRow(), nullptr);
        EXPECT_EQ(mac->updatesRow()->detail()->text(),
                  "Updates come with the Quillbox package, through your system\u2019s software updates.");
        testing::writeScreenshots(*frame, rig.appearance, "settings", "mac-updates-no-driver");
    }

    // `driver` is a plain field that announces nothing, so it is changed after the first page is
    // gone and a second page is built to see it.
    updater->driver = true;
    auto* mac = new MacSections(*rig.model, rig.actions);
    const auto frame = rig.host(mac);
    EXPECT_TRUE(mac->automaticChecks()->isEnabled());
    findIn<DesignSwitch>(*frame, "settings-auto-updates")->click();
    settleSheetView();
    EXPECT_EQ(updater->automaticWrites, std::vector<bool>{true});
    EXPECT_TRUE(mac->automaticChecks()->isChecked());

    // Unlike `driver` this value is observed: the page already on show changes its button and its
    // text. The button is therefore looked up only after the loop has run.
    updater->update.set(true);
    settleSheetView();
    auto* check = findIn<DesignButton>(*frame, "settings-check-updates");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(literalText(*check), "Review Update…");
    EXPECT_EQ(mac->updatesRow()->detail()->text(), "An update is available. Review it when you are ready.");
    check->click();
    // The button now reads "Review Update…" but still goes through the updater's check, once.
    EXPECT_EQ(updater->checks, 1);
}

// --- Health --------------------------------------------------------------------

TEST(SettingsHealthWidget, SetUpClosesTheSheetFirstAndTheCleanupRowFollowsItsModel) {
    SheetViewRig rig;
    auto cleaner = std::make_shared<test::SheetFakeCleaner>("S1-mini", CleanerState::absent());
    rig.actions.cleaner = cleaner;
    std::vector<std::string> asked;
    // Stands in for the question to the user and always declines, so the click may ask but must
    // not start a download.
    rig.actions.confirmDownload = [&](const std::string& name, long long) {
        asked.push_back(name);
        return false;
    };
    auto* page = new SettingsDiagnosticsView(*rig.diagnostics, *rig.model, rig.actions);
    const auto frame = rig.host(page);
    std::vector<QString> eyebrows;
    for (DesignSection* section : page->sections()) eyebrows.push_back(section->eyebrow().text());
    EXPECT_EQ(eyebrows, (std::vector<QString>{"SET UP", "LOCAL MODELS", "PERMISSIONS", "DICTATION INPUT", "STATUS"}));

    ASSERT_NE(page->button("Download…"), nullptr);
    page->button("Download…")->click();
    EXPECT_EQ(asked, std::vector<std::string>{"S1-mini"});
    EXPECT_EQ(cleaner->downloads, 0) << "declined";

    cleaner->setState(CleanerState::downloading(0.5));
    // Waits until the new button is there, not for a fixed number of passes, as the state reaches
    // the page through the loop. The old Download button must not be used after this.
    ASSERT_TRUE(testing::spinUntil([&] { return page->button("Cancel download") != nullptr; }));
    page->button("Cancel download")->click();
    EXPECT_EQ(cleaner->cancels, 1);

    rig.diagnostics->historyError.set("the history database is locked");
    settleSheetView();
    // The error adds a section before STATUS: the five become six, and the new one takes index 4.
    ASSERT_EQ(page->sections().size(), 6u);
    EXPECT_EQ(page->sections()[4]->eyebrow().text(), "LOCAL LIBRARIES");
    // The flag has to be set first. If it were clear, the action would record "setup" whatever the
    // order, and the check below would prove nothing.
    rig.model->openModal(SettingsModalPage::health);
    auto* setUp = findIn<DesignButton>(*frame, "settings-setup");
    ASSERT_NE(setUp, nullptr);
    setUp->click();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"setup"}) << "the sheet closed before the setup opened";
    EXPECT_FALSE(rig.model->settingsOpen.get());
    // No shot: no model downloads on Linux ("health-page-linux" is what a user sees).
}

// The texts shown in the frame, as drawn.
std::vector<std::string> shownTexts(QWidget& frame) {
    // Copies the strings, so the result stays valid after the widgets change or go, but does not
    // follow them either.
    std::vector<std::string> texts;
    for (QWidget* child : frame.findChildren<QWidget*>())
        if (auto* text = dynamic_cast<DesignText*>(child); text && child->isVisibleTo(&frame))
            texts.push_back(text->text().toStdString());
    return texts;
}

// Without the desktop's sound and accessibility settings the rows offer no
// button but say what to install; a cleanup model this system cannot run is
// said to be not available, with nothing to download.
TEST(SettingsHealthWidget, WithoutTheDesktopsSettingsTheRowsSayWhatToInstall) {
    SheetViewRig rig;
    rig.actions.cleaner =
        std::make_shared<test::SheetFakeCleaner>("S1-mini by Hushwell", CleanerState::unavailable("no MLX"));
    rig.diagnostics->soundSettingsInstalled.set(false);
    rig.diagnostics->accessibilitySettingsInstalled.set(false);
    rig.diagnostics->accessibilityGranted.set(true);
    auto* page = new SettingsDiagnosticsView(*rig.diagnostics, *rig.model, rig.actions);
    const auto frame = rig.host(page);
    EXPECT_EQ(page->button("Microphone Settings…"), nullptr);
    EXPECT_EQ(page->button("Accessibility Settings…"), nullptr);
    EXPECT_EQ(page->button("Download…"), nullptr);
    // Holds the texts as they were at this point and looks for a part of any of them. A page built
    // later needs its own list.
    const auto shows = [texts = shownTexts(*frame)](const std::string& part) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return text.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(shows("install pavucontrol"));
    EXPECT_TRUE(shows("xfce4-settings"));
    // Basic, chosen, needs no model: the row names none.
    EXPECT_TRUE(shows("Basic needs no model. Fast and Thorough are not available on Linux."));
    // The search is by substring, so the cleaner's full name would be found by this too.
    EXPECT_FALSE(shows("S1-mini"));
    testing::writeScreenshots(*frame, rig.appearance, "settings", "health-page-linux");

    rig.diagnostics->soundSettingsInstalled.set(true);
    rig.diagnostics->accessibilitySettingsInstalled.set(true);
    rig.actions.openMicSettings = [&rig] { rig.calls.push_back("sound settings"); };
    // The second page is built after the flags and the action are set. The first page stays alive
    // beside it, which is why the button is asked of `withSettings`.
    auto* withSettings = new SettingsDiagnosticsView(*rig.diagnostics, *rig.model, rig.actions);
    const auto second = rig.host(withSettings);
    ASSERT_NE(withSettings->button("Microphone Settings…"), nullptr);
    withSettings->button("Microphone Settings…")->click();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"sound settings"});
}

// No sound server answers: the microphone row names that, not a refusal.
TEST(SettingsHealthWidget, WithoutASoundServerTheMicrophoneRowSaysSo) {
    SheetViewRig rig;
    rig.actions.cleaner =
        std::make_shared<test::SheetFakeCleaner>("S1-mini by Hushwell", CleanerState::unavailable("no runtime here"));
    // Replaces the authorized status that the rig sets for the other tests.
    rig.diagnostics->microphoneStatus.set(MicrophoneAuthorization::restricted);
    auto* page = new SettingsDiagnosticsView(*rig.diagnostics, *rig.model, rig.actions);
    const auto frame = rig.host(page);
    const auto shows = [texts = shownTexts(*frame)](const std::string& part) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return text.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(shows("Microphone: no sound server"));
    EXPECT_FALSE(shows("not allowed"));
    testing::writeScreenshots(*frame, rig.appearance, "settings", "health-page-no-sound-server");
}

// --- The overlay ---------------------------------------------------------------

TEST(SettingsSheetOverlayWidget, ShowsWhileOpenDimsThePageAndKeepsTheFocus) {
    // Declared before the window, so that the model is still there when the window and what it
    // holds are destroyed.
    SheetViewRig rig;
    QWidget window;
    window.resize(1000, 700);
    auto* field = new QLineEdit(&window);
    // Lies outside the area the sheet will cover, so it could still be focused if the overlay did
    // not hold the focus.
    field->move(20, 20);
    DesignEnvironment::setAppearance(window, rig.appearance);
    auto* overlay = new SettingsSheetOverlay(
        *rig.model, new SettingsModalView(*rig.model, rig.actions, rig.appearance, [] { return true; }), window);
    window.show();
    QApplication::setActiveWindow(&window);
    settleSheetView();
    EXPECT_FALSE(overlay->isVisible());

    rig.model->openModal(SettingsModalPage::general);
    settleSheetView();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
    // The sheet keeps its size and the rest is split evenly: (1000 - 760) / 2 = 120 and (700 -
    // 540) / 2 = 80.
    EXPECT_EQ(overlay->sheet().geometry(), QRect(120, 80, 760, 540)) << "centred";
    field->setFocus();
    settleSheetView();
    EXPECT_FALSE(field->hasFocus()) << "the focus stays inside the sheet";
    EXPECT_TRUE(overlay->sheet().isAncestorOf(QApplication::focusWidget()));
    const QImage shot = testing::render(window);
    // The point (40, 600) is left of the sheet, which starts at x = 120, and well below the field,
    // so it shows the page alone.
    EXPECT_LT(testing::pixelAt(shot, 40, 600).lightness(), 250) << "the page under the sheet is dimmed";
    testing::writeScreenshots(window, rig.appearance, "settings", "sheet-overlay");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settleSheetView();
    EXPECT_FALSE(overlay->isVisible());
    // Once the overlay is hidden it must let the focus go, or the page behind would stay out of
    // reach of the keyboard.
    field->setFocus();
    EXPECT_TRUE(field->hasFocus());
}

}  // namespace
}  // namespace quillbox
