/*
 * Builds the settings pages as real Qt widgets, drives them with clicks and keys, and compares
 * labels, enabled states, geometry and rendered pixels with what is expected. PagesViewRig
 * supplies the models and the actions; a test makes a section or page over them, and host() shows
 * it inside a DesignPage. After a change a test calls settlePagesView() so that posted events have
 * run, and only then reads the widgets. A change in a model may replace widgets, so the tests ask
 * the section or page for them again instead of keeping old pointers.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Settings/AudioRetentionSection.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsSection.hpp"
#include "QuillboxApp/Settings/SettingsAdvancedPage.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using testing::render;

// Handling one event can post another, for example a rebuild that asks for a new layout, so a
// single pass could leave widgets half updated. Four passes give such chains room to finish while
// keeping the wait bounded.
void settlePagesView() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// The settings model and a microphone model over an in-memory store with
// two scripted inputs, the advanced page's actions counted, the design
// faces registered and a fake appearance.
struct PagesViewRig {
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    // The last number of each device is what the default-input lambda below is matched with: it
    // returns 7, so Alpha Mic is the system default. The device lambda reads this vector again on
    // each call, so a test can add an input and then call refresh().
    std::vector<MicrophoneDevice> listed{{"A", "Alpha Mic", {48000, 1, 7}}, {"B", "Beta & Co Mic", {44100, 2, 9}}};
    // The lambdas capture this, so the rig must stay where it was constructed. The store and the
    // device list stand above this member because members are initialised in order of declaration
    // and the initialiser uses the store at once.
    std::shared_ptr<MicrophoneSettingsModel> microphone = std::make_shared<MicrophoneSettingsModel>(
        defaults, [] {}, [this] { return listed; }, [] { return std::optional<std::uint32_t>(7); });
    std::shared_ptr<SettingsDiagnostics> diagnostics = std::make_shared<SettingsDiagnostics>();
    int remapToggles = 0;
    FakeAppearance appearance;
    std::unique_ptr<SettingsModel> model;

    PagesViewRig() {
        if (const char* source = std::getenv("QB_TEST_SOURCE_DIR"))
            registerBundledFonts(std::filesystem::path(source) / "resources" / "Fonts");
    }

    // Builds the model from the rig's shared store and microphone model and keeps ownership. A
    // second call would destroy the first model and leave earlier references dangling, so a test
    // calls it once, after writing the preferences it needs.
    SettingsModel& make() {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.microphone = microphone;
        // As on Linux, whose speech runtime cannot boost saved words.
        parts.boostAvailable = false;
        model = std::make_unique<SettingsModel>(std::move(parts));
        return *model;
    }

    SettingsActions actions() {
        SettingsActions actions;
        actions.diagnostics = diagnostics;
        actions.toggleRemap = [this] { ++remapToggles; };
        return actions;
    }

    // A host that paints the canvas colour, sized to its content.
    template <class W>
    std::unique_ptr<DesignPage> host(W* content, const QString& title = "Advanced", int width = 620) {
        // The height of 400 is provisional: text that wraps needs the real width before its height
        // is known, so the page is shown and settled first and then fitted. Callers pass content
        // made with new and do not delete it themselves.
        auto page = std::make_unique<DesignPage>(title, std::nullopt, DesignBuilder{}, builderOf({content}));
        DesignEnvironment::setAppearance(*page, appearance);
        page->resize(width, 400);
        // A visible scroll bar would take width from the column and so change where text wraps.
        page->scrollArea().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page->show();
        settlePagesView();
        fitPagesView(*page);
        return page;
    }

    // As high as the page's column needs at its width, so that nothing scrolls.
    static void fitPagesView(DesignPage& page) {
        QWidget& column = page.column();
        const int height = column.hasHeightForWidth() ? column.heightForWidth(page.width()) : column.sizeHint().height();
        // The larger of the two heights wins, plus 24 pixels to spare: a height for width of 500
        // against a hint of 460 makes the page 524 high.
        page.resize(page.width(), std::max(height, column.sizeHint().height()) + 24);
        settlePagesView();
    }
};

// --- Rows --------------------------------------------------------------------

TEST(ModalToggleRow, CarriesItsIdentifierAndShowsItsDetailOnlyWhenGiven) {
    bool on = false;
    // Getter and setter both work on the local variable, so the test sees what the switch writes.
    // The variable is declared before the rows because they reach it by reference through the
    // binding.
    const Binding<bool> binding{[&] { return on; }, [&](const bool& value) { on = value; }};
    ModalToggleRow bare("Title only", std::nullopt, binding);
    EXPECT_EQ(bare.toggle().objectName(), "");
    EXPECT_EQ(bare.row().detail(), nullptr);
    EXPECT_EQ(bare.row().title().text(), "Title only");
    EXPECT_EQ(bare.toggle().accessibleName(), "Title only") << "the hidden label names the switch";

    ModalToggleRow full("Title", QString("Detail"), binding, QString("settings-thing"));
    EXPECT_EQ(full.toggle().objectName(), "settings-thing");
    ASSERT_NE(full.row().detail(), nullptr);
    EXPECT_EQ(full.row().detail()->text(), "Detail");

    full.toggle().click();
    EXPECT_TRUE(on);
    // Disabling a Qt widget disables its children too, and click() does nothing on a disabled
    // button. The value is true by now, so a click that got through would show as false.
    full.setEnabled(false);
    full.toggle().click();
    EXPECT_TRUE(on) << "a disabled row cannot be changed";
}

TEST(SidebarListFocus, AFocusableListIsOneFocusStopWithoutARing) {
    FakeAppearance appearance;
    const auto makeList = [] {
        auto list = std::make_unique<QListWidget>();
        list->addItems({"Home", "Stats", "Dictionary"});
        list->setCurrentRow(1);
        list->resize(200, 120);
        list->show();
        return list;
    };
    const auto focusedAndNot = [](QListWidget& list) {
        // A widget reports hasFocus() only while its window is the active one, and nothing else in
        // the test activates it.
        QApplication::setActiveWindow(&list);
        list.setFocus();
        settlePagesView();
        EXPECT_TRUE(list.hasFocus());
        const QImage focused = render(list);
        list.clearFocus();
        settlePagesView();
        return std::pair(focused, render(list));
    };

    // The fixture shows a ring: a plain list draws one on its current row.
    auto plain = makeList();
    const auto [plainFocused, plainUnfocused] = focusedAndNot(*plain);
    // Without this check the equality below would prove nothing on a style that draws no ring at
    // all.
    EXPECT_NE(plainFocused, plainUnfocused);

    auto sidebar = makeList();
    applySidebarListFocus(*sidebar, true);
    const auto [focused, unfocused] = focusedAndNot(*sidebar);
    EXPECT_EQ(focused, unfocused) << "no focus ring while focused";
    EXPECT_EQ(sidebar->focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(sidebar.get(), Qt::Key_Down);
    EXPECT_EQ(sidebar->currentRow(), 2) << "the arrow keys still act on the list";

    // Not focusable: the rows keep their own focus stops.
    QWidget column;
    // The parent owns the button. With false it keeps the focus policy a push button starts with;
    // with true the stop moves from the button to its container, so Tab meets one stop instead of
    // one for each row.
    auto* first = new QPushButton("Home", &column);
    applySidebarListFocus(column, false);
    EXPECT_EQ(first->focusPolicy(), Qt::StrongFocus);
    applySidebarListFocus(column, true);
    EXPECT_EQ(first->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(column.focusPolicy(), Qt::StrongFocus);
}

// --- Microphone --------------------------------------------------------------

TEST(MicrophoneSettingsSectionView, FollowsTheModelAndShowsItsErrorInRed) {
    PagesViewRig rig;
    // A lone brace is incomplete JSON, so decoding fails. The rig has already built the microphone
    // model by now, hence the refresh() after the write.
    rig.defaults->set(prefs::keys::microphonePreferred, PreferenceData{"{"});
    rig.microphone->refresh();
    auto* section = new MicrophoneSettingsSection(*rig.microphone);
    const auto page = rig.host(section, "General");
    EXPECT_EQ(section->popup().choices().currentLabel(), "Choose an input");
    ASSERT_NE(section->errorNote(), nullptr);
    EXPECT_EQ(section->errorNote()->text(),
              "saved microphone choice is unreadable: choose an input in Quillbox Settings");
    EXPECT_EQ(section->errorNote()->style().colour, DesignPalette::danger);
    EXPECT_EQ(section->row().detail()->text(), "Next dictation follows System Default (Alpha Mic).");
    testing::writeScreenshots(*page, rig.appearance, "settings", "microphone-section-error");

    // Choosing an input through the pop-up's menu repairs the setting (the
    // menu belongs to the pop-up, which the section then replaces).
    {
        const auto menu = section->popup().buildMenu();
        // Actions are found by their text. Alpha Mic has no ampersand, so its menu text equals its
        // name; Beta & Co Mic would not match this way.
        for (QAction* action : menu->actions())
            if (action->text() == "Alpha Mic") action->trigger();
    }
    settlePagesView();
    EXPECT_EQ(section->popup().choices().currentLabel(), "Alpha Mic");
    EXPECT_EQ(section->errorNote(), nullptr);
    EXPECT_EQ(section->row().detail()->text(), "Next dictation uses this microphone. Your system input is unchanged.");
    EXPECT_EQ(section->popup().objectName(), "settings-microphone");
    EXPECT_EQ(section->refreshButton().objectName(), "settings-microphone-refresh");
}

// A device whose name is longer than its row has room for: the pop-up
// stays inside the row with its chevron, the name cut short at its end,
// the whole name its tooltip.
TEST(MicrophoneSettingsSectionView, ALongDeviceNameIsCutAtItsEndWithTheWholeNameAsTooltip) {
    PagesViewRig rig;
    const std::string name =
        "Unix FIFO source /run/user/1000/quillbox-desktop-test/pulse/microphone-pipe-of-the-test-session";
    rig.listed.push_back({"C", name, {16000, 1, 11}});
    rig.microphone->refresh();
    rig.microphone->select(MicrophoneChoice::device("C"));
    auto* section = new MicrophoneSettingsSection(*rig.microphone);
    const auto page = rig.host(section, "General");
    settlePagesView();
    DesignPopupButton& popup = section->popup();
    ASSERT_EQ(popup.choices().currentLabel().toStdString(), name);
    // The pop-up's own coordinates start at zero, so its corner is first mapped into the row; only
    // then can the two rectangles be compared.
    const QRect inRow(popup.mapTo(&section->row(), QPoint(0, 0)), popup.size());
    EXPECT_TRUE(section->row().rect().contains(inRow)) << "the pop-up and its chevron inside the row";
    EXPECT_LE(section->row().mapTo(page.get(), QPoint(section->row().width(), 0)).x(), page->width())
        << "the row inside the page";
    EXPECT_TRUE(popup.drawnLabel().startsWith("Unix FIFO source /run/")) << popup.drawnLabel().toStdString();
    // The character is an ellipsis. Together with the intact beginning it shows that the cut falls
    // at the end and not in the middle.
    EXPECT_TRUE(popup.drawnLabel().endsWith(QChar(0x2026)));
    EXPECT_EQ(popup.toolTip().toStdString(), name);
    EXPECT_EQ(popup.accessibleText(QAccessible::Value).toStdString(), name);
    testing::writeScreenshots(*page, rig.appearance, "settings", "microphone-section-long-name");

    rig.microphone->select(MicrophoneChoice::device("A"));
    settlePagesView();
    EXPECT_EQ(section->popup().drawnLabel(), "Alpha Mic");
    EXPECT_EQ(section->popup().toolTip(), QString());
}

TEST(MicrophonePriorityRowsView, UsePriorityListShowsTheRankedRows) {
    PagesViewRig rig;
    rig.microphone->refresh();
    auto* rows = new MicrophonePriorityRows(*rig.microphone);
    const auto page = rig.host(rows);
    ASSERT_NE(rows->useListButton(), nullptr);
    EXPECT_EQ(rows->useListButton()->objectName(), "settings-microphone-priority");
    rows->useListButton()->click();
    settlePagesView();
    ASSERT_EQ(rows->entries().size(), 1u);
    const MicrophonePriorityEntryViews& alpha = rows->entries()[0];
    EXPECT_EQ(alpha.row->title().text(), "Alpha Mic");
    // A single entry has nowhere to move, and it cannot be removed either, so the list cannot be
    // emptied from here.
    EXPECT_FALSE(alpha.up->isEnabled());
    EXPECT_FALSE(alpha.down->isEnabled());
    EXPECT_FALSE(alpha.remove->isEnabled());
    EXPECT_EQ(alpha.remove->accessibleName(), "Remove Alpha Mic");
    ASSERT_NE(rows->fallbackRow(), nullptr);
    EXPECT_TRUE(rows->fallbackRow()->isEnabled());

    // The add menu offers the other input by its plain name, and adds it.
    const auto menu = rows->buildAddMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    // Qt takes a single ampersand in menu text as a shortcut mark, so it is doubled there. The row
    // title below shows the same name with one.
    EXPECT_EQ(menu->actions()[0]->text(), "Beta && Co Mic");
    menu->actions()[0]->trigger();
    settlePagesView();
    ASSERT_EQ(rows->entries().size(), 2u);
    EXPECT_EQ(rows->entries()[1].row->title().text(), "Beta & Co Mic");
    EXPECT_TRUE(rows->entries()[1].up->isEnabled());
    rows->entries()[1].up->click();
    settlePagesView();
    EXPECT_EQ(rows->entries()[0].row->title().text(), "Beta & Co Mic");
    testing::writeScreenshots(*page, rig.appearance, "settings", "microphone-priority-rows");
}

// --- Advanced ----------------------------------------------------------------

TEST(SettingsAdvancedPageView, SectionsInOrderAndToneDetailsLockedWhileCleanupIsOff) {
    PagesViewRig rig;
    rig.defaults->set(prefs::keys::cleanupLevel, std::string("off"));
    SettingsModel& model = rig.make();
    auto* advanced = new SettingsAdvancedPage(model, rig.actions());
    const auto page = rig.host(advanced);

    std::vector<QString> eyebrows;
    for (DesignSection* section : advanced->sections()) eyebrows.push_back(section->eyebrow().text());
    EXPECT_EQ(eyebrows, (std::vector<QString>{"RECOGNITION", "TONE DETAILS", "DELIVERY", "STORAGE", "FILES & KEYS"}));
    // Starts below zero so that a first section at the very top, with y 0, still passes the strict
    // comparison.
    int lastY = -1;
    for (DesignSection* section : advanced->sections()) {
        const int y = section->mapTo(advanced, QPoint(0, 0)).y();
        EXPECT_GT(y, lastY) << section->eyebrow().text().toStdString();
        lastY = y;
    }

    // A lambda and not a stored pointer, because the page may replace its controls when the model
    // reloads.
    const auto fillers = [&] { return advanced->control("settings-fillers"); };
    ASSERT_NE(fillers(), nullptr);
    EXPECT_FALSE(fillers()->isEnabled());
    ASSERT_NE(advanced->sections()[1]->footer(), nullptr);
    EXPECT_EQ(advanced->sections()[1]->footer()->text().toStdString(),
              "Cleanup is Off. Your dictation keeps its original wording and style; these options apply when cleanup "
              "is enabled.");
    testing::writeScreenshots(*page, rig.appearance, "settings", "advanced-page-cleanup-off");

    // A context at Fast turns them on, and the footer goes.
    AppCleanupStyles styles;
    // The general level stays off; one context with a level of its own is enough to unlock the
    // options. The styles go straight to the store and past the model, so the model has to be
    // reloaded to see them.
    styles.contexts.setLevel(CleanupLevel::light, StyleContextID::work);
    styles.save(*rig.defaults);
    model.reload();
    settlePagesView();
    ASSERT_NE(fillers(), nullptr);
    EXPECT_TRUE(fillers()->isEnabled());
    EXPECT_EQ(advanced->sections()[1]->footer(), nullptr);
}

TEST(SettingsAdvancedPageView, SwitchesWriteThroughTheModelAndTheActions) {
    PagesViewRig rig;
    SettingsModel& model = rig.make();
    model.microphone()->select(MicrophoneChoice::priorityList());
    auto* advanced = new SettingsAdvancedPage(model, rig.actions());
    const auto page = rig.host(advanced);

    ModalToggleRow* kitty = advanced->toggleRow("kitty");
    ASSERT_NE(kitty, nullptr);
    kitty->toggle().click();
    settlePagesView();
    // The id is looked up in the terminal table, so the check holds whatever id kitty has there.
    // Comparing whole sets also proves that no other terminal was switched.
    std::string kittyID;
    for (const auto& terminal : PasteSettings::terminals())
        if (terminal.name == "kitty") kittyID = terminal.bundleID;
    EXPECT_EQ(model.chunkedTerminals.get(), std::set<std::string>{kittyID});
    EXPECT_TRUE(advanced->toggleRow("kitty")->toggle().isChecked());

    auto* remap = qobject_cast<QAbstractButton*>(advanced->control("settings-remap-fn"));
    ASSERT_NE(remap, nullptr);
    remap->click();
    settlePagesView();
    EXPECT_EQ(rig.remapToggles, 1);

    rig.diagnostics->shortcut.set(DictationShortcut{111, 0, "F12"});
    settlePagesView();
    ModalToggleRow* remapRow = advanced->toggleRow("Remap F13 so other applications ignore it");
    ASSERT_NE(remapRow, nullptr);
    EXPECT_FALSE(remapRow->isEnabled());
    ASSERT_NE(remapRow->row().detail(), nullptr);
    EXPECT_EQ(remapRow->row().detail()->text(), "Your custom shortcut is active. F13 keeps its usual behavior.");
    // host() fitted the page before the clicks, and the texts have changed since, so it is
    // measured again before the picture is taken.
    PagesViewRig::fitPagesView(*page);
    testing::writeScreenshots(*page, rig.appearance, "settings", "advanced-page");
}

}  // namespace
}  // namespace quillbox
