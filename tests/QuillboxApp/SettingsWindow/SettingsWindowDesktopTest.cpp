// The settings window on a real X server with a window manager: becoming the
// active window reloads the model and wakes the page's models, another
// process rewriting the preferences file shows after one reload, and what
// the server shows of every page, light and dark. Each run starts its own
// Xvfb and window manager and stops them by their pids.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Support/Preferences/FilePreferences.hpp"
#include "SettingsWindowRig.hpp"
#include "support/ChildProcess.hpp"
#include "support/QtTesting.hpp"

// Xlib's macros break Qt's headers: it comes after them.
#include "support/DesktopQtMain.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using quillbox::testing::spinUntil;
using test::settleSettingsWindow;
using test::SettingsWindowRig;

// Set by main() once the servers run.
const test::Xvfb* settingsServer = nullptr;
bool settingsWindowManagerRuns = false;
std::string settingsTestProgram;

#define SETTINGS_NEEDS_DESKTOP()                                                                            \
    if (settingsServer == nullptr) GTEST_SKIP() << "Xvfb could not be started";                             \
    ASSERT_TRUE(settingsWindowManagerRuns) << "matchbox-window-manager could not be started (scripts/install-deps)"

TEST(SettingsWindowDesktop, BecomingActiveReloadsTheModelAndWakesThePagesModels) {
    SETTINGS_NEEDS_DESKTOP();
    SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::stats));
    ASSERT_TRUE(spinUntil([&] { return rig.frame().isActiveWindow(); }, 10s)) << "the window manager activates it";
    EXPECT_EQ(rig.world.statsObserving(), 1);
    EXPECT_EQ(rig.view().pageRows()[0]->focusPolicy(), Qt::TabFocus) << "keyboard navigation on: rows take Tab";

    // Keyboard navigation turned off in the desktop's settings counts from
    // the next time any window of the application becomes active.
    AppearanceSettings settings = rig.appearance.current();
    settings.fullKeyboardAccess = false;
    rig.appearance.set(settings);
    settleSettingsWindow();
    EXPECT_EQ(rig.view().pageRows()[0]->focusPolicy(), Qt::TabFocus);

    QWidget other;
    other.setWindowTitle("Another window");
    other.resize(320, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow() && !rig.frame().isActiveWindow(); }, 10s));
    EXPECT_EQ(rig.view().pageRows()[0]->focusPolicy(), Qt::NoFocus) << "another window of ours became active";
    EXPECT_EQ(rig.view().sidebarList().focusPolicy(), Qt::StrongFocus);

    // Meanwhile the statistics went to sleep and the model's memory drifted
    // from the stored settings.
    rig.world.stats->deactivate();
    rig.model().sounds.set(false);
    const int refreshes = rig.refreshes;
    rig.frame().activateWindow();
    ASSERT_TRUE(spinUntil([&] { return rig.frame().isActiveWindow(); }, 10s));
    settleSettingsWindow();
    EXPECT_EQ(rig.refreshes, refreshes + 1) << "the diagnostics are read again";
    EXPECT_TRUE(rig.model().sounds.get()) << "the model is read again";
    EXPECT_EQ(rig.world.statsObserving(), 1) << "the page's statistics wake";
    EXPECT_EQ(rig.view().navigation().keyboardNavigation, false) << "the setting as sampled";
}

TEST(SettingsWindowDesktop, AnotherProcessRewritingThePreferencesShowsAfterOneReload) {
    SETTINGS_NEEDS_DESKTOP();
    test::TempDir folder;
    const std::filesystem::path file = folder / "preferences.json";
    SettingsWindowRig::Options options;
    options.world.defaults = std::make_shared<FilePreferences>(file);
    SettingsWindowRig rig(options);
    rig.show();
    ASSERT_TRUE(spinUntil([&] { return rig.frame().isActiveWindow(); }, 10s));
    ASSERT_TRUE(rig.model().sounds.get());
    const int before = rig.view().preferenceReloads();

    test::ChildProcess writer(
        {.arguments = {settingsTestProgram, "--write-preference", file.string(), "soundsEnabled"}, .environment = {}, .standardError = {}});
    ASSERT_EQ(writer.readLine(), "written");
    ASSERT_TRUE(spinUntil([&] { return !rig.model().sounds.get(); }, 10s)) << "the window hears of the file";
    settleSettingsWindow();
    EXPECT_EQ(rig.view().preferenceReloads(), before + 1);
}

TEST(SettingsWindowDesktop, WhatTheServerShowsOfEveryPage) {
    SETTINGS_NEEDS_DESKTOP();
    SettingsWindowRig rig;
    rig.show();
    ASSERT_TRUE(spinUntil([&] { return rig.frame().isActiveWindow(); }, 10s));
    const QDir folder(QString::fromUtf8(QB_SCREENSHOT_ROOT) + "/settings-window-desktop");
    folder.mkpath(".");
    for (bool dark : {false, true}) {
        AppearanceSettings settings = rig.appearance.current();
        settings.dark = dark;
        rig.appearance.set(settings);
        const auto grab = [&](const QString& name) {
            QApplication::processEvents(QEventLoop::AllEvents, 100);
            const QImage shot = rig.frame().windowHandle()->screen()->grabWindow(rig.frame().winId()).toImage();
            const QString file = QStringLiteral("%1-%2.png").arg(name, dark ? "dark" : "light");
            EXPECT_TRUE(shot.save(folder.filePath(file))) << file.toStdString();
            return shot;
        };
        QImage page;
        for (SettingsPage shown : allSettingsPages) {
            rig.show(SettingsDestination::page(shown));
            page = grab(QString::fromUtf8(rawValue(shown).data()));
            ASSERT_EQ(page.size(), rig.frame().size()) << rawValue(shown);
            EXPECT_NE(page.pixelColor(100, 580), page.pixelColor(600, 590)) << "the sidebar and the page differ";
        }
        rig.show(SettingsDestination::modal(SettingsModalPage::general));
        const QImage sheet = grab("sheet-general");
        EXPECT_LT(sheet.pixelColor(880, 610).lightness(), page.pixelColor(880, 610).lightness())
            << "the page around the sheet is dimmed";
        rig.model().settingsOpen.set(false);
    }
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    // The child's part: rewrite the preferences file as another process does.
    if (argc == 4 && std::strcmp(argv[1], "--write-preference") == 0) {
        quillbox::FilePreferences(argv[2]).set(argv[3], false);
        std::printf("written\n");
        return 0;
    }
    quillbox::settingsTestProgram = std::filesystem::canonical("/proc/self/exe").string();
    return quillbox::test::runDesktopQtTests(argc, argv, [](const quillbox::test::Xvfb& xvfb, bool manager) {
        quillbox::settingsServer = &xvfb;
        quillbox::settingsWindowManagerRuns = manager;
    });
}
