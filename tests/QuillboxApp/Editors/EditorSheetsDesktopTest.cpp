// The editors' delete question on a real X server under openbox, the window
// manager of a stock Xfce desktop: it opens over the frameless sheet that
// asks, not at the screen's corner. Where the windows stand is read from the
// X server, not from Qt. The run starts its own Xvfb and openbox and stops
// them by their pids.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <string>

#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "support/QtTesting.hpp"

// Xlib's macros break Qt's headers: it comes after them.
#include "support/DesktopQtMain.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using quillbox::testing::spinUntil;

// Set by main() once the servers run.
const test::Xvfb* sheetsServer = nullptr;
bool openboxRuns = false;

// The window's inside, in root coordinates, as the X server has it.
QRect serverGeometry(const QWidget& window) {
    const auto origin = sheetsServer->rootOrigin(static_cast<::Window>(window.winId()));
    if (!origin) return {};
    return {origin->first, origin->second, window.width(), window.height()};
}

bool shown(const QWidget& window) { return window.windowHandle() && window.windowHandle()->isExposed(); }

// How the X server has the window mapped, for a failure's message.
std::string serverMapState(const QWidget& window) {
    Display* display = XOpenDisplay(sheetsServer->name().c_str());
    if (display == nullptr) return "no display";
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(display, static_cast<::Window>(window.winId()), &attributes) != 0;
    XCloseDisplay(display);
    if (!known) return "unknown";
    if (attributes.map_state == IsViewable) return "viewable";
    return attributes.map_state == IsUnviewable ? "unviewable" : "unmapped";
}

TEST(EditorSheetsDesktop, TheDeleteQuestionOpensOverTheFramelessSheetThatAsks) {
    if (sheetsServer == nullptr) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(openboxRuns) << "openbox could not be started (scripts/install-deps)";
    QWidget window(nullptr, Qt::Window);
    window.setWindowTitle("Quillbox Settings");
    window.resize(700, 480);
    window.move(480, 260);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return shown(window); }, 10s)) << "the X server has it " << serverMapState(window);

    // Each sheet is a new native window, and each gets its chance to be
    // reported at the corner.
    for (int sheetNumber = 0; sheetNumber < 3; ++sheetNumber) {
        // As the spelling sheet is: frameless, window-modal over the window.
        QDialog sheet(&window);
        sheet.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        sheet.setWindowModality(Qt::WindowModal);
        sheet.resize(440, 420);
        sheet.open();
        ASSERT_TRUE(spinUntil([&] { return shown(sheet); }, 10s));
        const QRect sheetOnScreen = serverGeometry(sheet);
        ASSERT_GT(sheetOnScreen.x(), 400) << "the sheet stands over the window, away from the corner";

        const auto box = EditorWidgets::destructiveConfirmation(&sheet, "Delete this spelling?",
                                                                "Your other saved spellings will stay in the library.",
                                                                "Delete Spelling");
        box->open();
        ASSERT_TRUE(spinUntil([&] { return shown(*box); }, 10s));
        QRect boxOnScreen;
        const bool over = spinUntil(
            [&] {
                boxOnScreen = serverGeometry(*box);
                return (boxOnScreen.center() - sheetOnScreen.center()).manhattanLength() < 60;
            },
            5s);
        EXPECT_TRUE(over) << "sheet " << sheetNumber << " at " << sheetOnScreen.x() << "," << sheetOnScreen.y()
                          << ", its question at " << boxOnScreen.x() << "," << boxOnScreen.y();
        if (const char* root = std::getenv("QB_SCREENSHOT_DIR"); root != nullptr && sheetNumber == 0) {
            const QDir folder(QString::fromUtf8(root) + "/editors-desktop");
            folder.mkpath(".");
            EXPECT_TRUE(window.screen()->grabWindow(0).toImage().save(folder.filePath("delete-question.png")));
        }
        box->reject();
        sheet.reject();
    }
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    return quillbox::test::runDesktopQtTests<quillbox::test::Openbox>(
        argc, argv, [](const quillbox::test::Xvfb& xvfb, bool openboxRuns) {
            quillbox::sheetsServer = &xvfb;
            quillbox::openboxRuns = openboxRuns;
        });
}
