#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QWidget>

#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/MenuBar/DailyMenu.hpp"
#include "QuillboxApp/MenuBar/MenuSections.hpp"
#include "QuillboxApp/MenuBar/QtMenu.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// The status menu's QMenu, with the text it draws for an action.
class ShownMenu final : public StatusQMenu {
public:
    QString drawnText(const QAction* action) const {
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        return option.text;
    }
};

// The QMenu as one line per action, as drawn: "-" for a separator, the
// shortcut after a tab, "(off)" after a disabled action.
std::string shown(const ShownMenu& menu) {
    std::string text;
    for (const QAction* action : menu.actions()) {
        text += action->isSeparator() ? std::string("-")
                                      : menu.drawnText(action).toStdString() + (action->isEnabled() ? "" : " (off)");
        text += "\n";
    }
    return text;
}

// The daily menu with the sections of today's desktop start, in a QMenu:
// what a user sees on opening it, and the picture of it.
TEST(QtMenuTest, TheDailyMenuShowsItsSectionsWithShortcutsAndFooters) {
    auto diagnostics = std::make_shared<SettingsDiagnostics>();
    DailyMenu daily;
    daily.onAbout = [] {};
    daily.onQuit = [] {};
    daily.add(std::make_shared<AttentionMenuSection>(diagnostics, nullptr), true, false);
    daily.add(std::make_shared<SettingsMenuSection>(nullptr, nullptr), true, false);
    daily.add(std::make_shared<ActionsMenuSection>(std::make_shared<InMemoryPreferences>(), [] {}, [] {}), true,
              false);
    daily.add(std::make_shared<FileTranscriptionMenuSection>(nullptr), false, false);
    daily.add(std::make_shared<HelpMenuSection>([] {}), true, true);
    ShownMenu qmenu;
    QtMenu adapter(daily.menu, qmenu);
    daily.menuNeedsUpdate();
    adapter.sync();
    // The titles alone are the actions' texts, which a panel reads from the
    // exported menu; the shortcuts are the actions' own, which it aligns in
    // a column of their own.
    std::vector<std::string> titles, shortcuts;
    for (const QAction* action : qmenu.actions()) {
        titles.push_back(action->text().toStdString());
        shortcuts.push_back(action->shortcut().toString(QKeySequence::PortableText).toStdString());
    }
    EXPECT_EQ(titles[5], "Paste Last Take");
    EXPECT_EQ(shortcuts[5], "Meta+Ctrl+V");
    EXPECT_EQ(titles.back(), "Quit");
    EXPECT_EQ(shortcuts.back(), "Ctrl+Q");
    EXPECT_EQ(shown(qmenu),
              "Microphone access needed… (off)\n-\n"
              "Open Quillbox (off)\nSettings…\tCtrl+, (off)\n-\n"
              "Paste Last Take\tCtrl+Super+V\nCopy Last Take\tCtrl+Super+C\nTranscribe Audio File… (off)\n-\n"
              "How to Use Quillbox…\nAbout Quillbox\nQuit\tCtrl+Q\n");

    qmenu.adjustSize();
    const QPixmap picture = qmenu.grab();
    EXPECT_GT(picture.height(), picture.width() / 2);
    if (const char* folder = std::getenv("QB_MENU_SHOT_DIR"))
        picture.save(QString::fromStdString(std::string(folder) + "/status-menu.png"));
}

// The Ctrl key of a top-level item works while a window of the application
// is active, also after the menu was filled again; a disabled item's key
// does nothing, and a Ctrl+Super item is left to the desktop-wide shortcut.
TEST(QtMenuTest, CtrlKeysOfTheMenuWorkInTheApplicationsWindows) {
    int settings = 0;
    int pasted = 0;
    auto menu = std::make_shared<Menu>();
    auto open = MenuItem::make("Settings…", [&](MenuItem&) { ++settings; });
    open->keyEquivalent = ",";
    auto paste = MenuItem::make("Paste Last Take", [&](MenuItem&) { ++pasted; });
    paste->keyEquivalent = "v";
    paste->modifiers = KeyModifier::control | KeyModifier::command;
    int quit = 0;
    auto quitItem = MenuItem::make("Quit", [&](MenuItem&) { ++quit; });
    quitItem->keyEquivalent = "q";
    quitItem->enabled = false;
    menu->addItem(open);
    menu->addItem(paste);
    menu->addItem(quitItem);
    QMenu qmenu;
    QtMenu adapter(menu, qmenu, true);
    adapter.sync();

    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings, 1);
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(pasted, 0);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit, 0);
    quitItem->enabled = true;
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit, 1);
}

}  // namespace
}  // namespace quillbox
