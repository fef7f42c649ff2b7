/*
 * Checks the alert that guards an unsaved settings draft, along with the font family list. The
 * alert is tested in two ways: makeDiscardAlert hands back the box so its wording, icon and
 * buttons can be read, while confirmDiscardAlert runs it modally and its true or false answer is
 * compared. Buttons are looked up by object name, so renaming one breaks these tests. The font
 * test needs QB_TEST_SOURCE_DIR in the environment; QB_SCREENSHOT_DIR is optional and only adds a
 * saved picture.
 */
#include "QuillboxApp/Design/DesignAlert.hpp"
#include "QuillboxApp/Settings/ConfirmDiscardAlert.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/InstalledFontFamilies.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using Exit = SettingsModel::DraftExit;
using Kind = SettingsModel::DraftKind;

TEST(ConfirmDiscardAlert, AsksInTheWordsOfTheDraftAndTheExit) {
    struct Case {
        Exit exit;
        Kind kind;
        std::string message;
        std::string informative;
    };
    const std::vector<Case> cases = {
        {Exit::leaving, Kind::spelling, "Discard this unsaved spelling?",
         "Save it before leaving this page, or discard the draft."},
        {Exit::closing, Kind::phrase, "Discard this unsaved phrase?", "Save it before closing, or discard the draft."},
        {Exit::quitting, Kind::phrase, "Discard this unsaved phrase?",
         "Save it before quitting, or discard the draft."},
    };
    for (const Case& c : cases) {
        const auto alert = makeDiscardAlert(c.exit, c.kind);
        EXPECT_EQ(alert->text().toStdString(), c.message);
        EXPECT_EQ(alert->informativeText().toStdString(), c.informative);
        // The application's icon, not the toolkit's stock sign.
        EXPECT_EQ(alert->icon(), QMessageBox::NoIcon);
        // Compares the two null states, so the check also holds where alertIcon() yields no
        // pixmap: the alert must then have none either.
        EXPECT_EQ(alert->iconPixmap().isNull(), alertIcon().isNull());
    }
}

TEST(ConfirmDiscardAlert, OnlyDiscardThrowsTheDraftAway) {
    // Each ending of the modal alert, pressed once it shows.
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> end;
        bool discards;
    };
    // Builds an ending that runs later, from the timer. Capturing the bare pointer is enough
    // because the names passed in are string literals.
    const auto click = [](const char* button) {
        return [button](QMessageBox& alert) {
            alert.findChild<QAbstractButton*>(button)->click();
        };
    };
    const std::vector<Case> cases = {
        {"Discard", click("settings-discard-draft"), true},
        {"Keep Editing", click("settings-keep-editing"), false},
        {"Escape", [](QMessageBox& alert) { QTest::keyClick(&alert, Qt::Key_Escape); }, false},
        {"Return on the default button", [](QMessageBox& alert) { QTest::keyClick(&alert, Qt::Key_Return); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ended = false;
        // Started before the modal call, since the ending has to come from inside the alert's own
        // event loop.
        QTimer poke;
        QObject::connect(&poke, &QTimer::timeout, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick before the alert is up does nothing and the next one, 10 ms later, tries
            // again.
            if (!alert || ended) return;
            // Set before the ending runs, so a tick that arrives while the alert closes cannot end
            // it twice.
            ended = true;
            c.end(*alert);
        });
        poke.start(10);
        EXPECT_EQ(confirmDiscardAlert(Exit::leaving, Kind::phrase), c.discards);
        // Without this, the cases expecting false would also pass if the alert never appeared.
        EXPECT_TRUE(ended);
    }
}

TEST(ConfirmDiscardAlert, KeepEditingComesFirstAndTheAlertCanBeSeen) {
    const auto alert = makeDiscardAlert(Exit::leaving, Kind::spelling);
    alert->show();
    // Lets the pending show and layout events run before the alert is rendered.
    QApplication::processEvents();
    const auto* box = alert->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    const auto* keep = alert->findChild<QAbstractButton*>("settings-keep-editing");
    const auto* discard = alert->findChild<QAbstractButton*>("settings-discard-draft");
    EXPECT_EQ(keep->text(), "Keep Editing");
    EXPECT_EQ(discard->text(), "Discard");
    EXPECT_EQ(alert->defaultButton(), keep);
    const QImage image = testing::render(*alert, 1.0, Qt::white);
    EXPECT_FALSE(image.isNull());
    if (const char* root = std::getenv("QB_SCREENSHOT_DIR")) {
        QDir folder(QString(root) + "/settings");
        // QImage::save does not create missing folders.
        folder.mkpath(".");
        EXPECT_TRUE(image.save(folder.filePath("discard-alert.png")));
    }
}

TEST(InstalledFontFamilies, ListsTheApplicationsOwnFamiliesBesideTheSystems) {
    const char* source = std::getenv("QB_TEST_SOURCE_DIR");
    // Stops the test here, because a path cannot be built from a null pointer.
    ASSERT_NE(source, nullptr) << "run under ctest";
    const std::vector<std::string> families =
        installedFontFamilies(std::filesystem::path(source) / "resources" / "Fonts");
    for (const char* family : {"Instrument Sans", "JetBrains Mono", "DejaVu Sans"})
        EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
}

}  // namespace
}  // namespace quillbox
