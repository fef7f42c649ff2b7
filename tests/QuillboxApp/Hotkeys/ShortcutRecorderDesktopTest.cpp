// The shortcut recorder sheet on a real X server with a window manager: keys
// typed through XTest reach the dialog the way the server delivers them. Each
// run starts its own Xvfb and window manager and stops them by their pids.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/KeyboardEvents/X11KeySymbols.hpp"
#include "QuillboxApp/Hotkeys/ShortcutRecorderSheet.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "support/QtTesting.hpp"

// Xlib's macros (Bool, Status, ...) break Qt's headers: it comes after them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "support/DesktopQtMain.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Set by main() once the servers run.
const test::Xvfb* server = nullptr;
bool windowManagerRuns = false;

// X key codes of the evdev layout.
constexpr std::uint8_t xShiftL = 50, xShiftR = 62, xControlL = 37, xQ = 24, xEscape = 9, xReturn = 36;

// A person at the keyboard: XTest on a connection of its own.
class Keyboard {
public:
    explicit Keyboard(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~Keyboard() {
        if (display_) XCloseDisplay(display_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void press(std::uint8_t x) { send(x, True); }
    void release(std::uint8_t x) { send(x, False); }
    void tap(std::uint8_t x) {
        press(x);
        release(x);
    }
    // Holds `modifier` while tapping `key`.
    void chord(std::uint8_t modifier, std::uint8_t key) {
        press(modifier);
        tap(key);
        release(modifier);
    }

private:
    void send(std::uint8_t x, Bool press) {
        XTestFakeKeyEvent(display_, x, press, CurrentTime);
        XSync(display_, False);
    }
    Display* display_;
};

class ShortcutRecorderDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (server == nullptr) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(windowManagerRuns) << "matchbox-window-manager could not be started (scripts/install-deps)";
        keyboard = std::make_unique<Keyboard>(server->name());
        symbols = std::make_unique<X11KeySymbols>(server->name());

        // The parent's menu holds an application-wide Ctrl+Q, the kind of
        // shortcut that acts from any window of ours that no modal window
        // blocks.
        parentWindow = std::make_unique<QMainWindow>();
        parentWindow->setWindowTitle("Settings");
        parentWindow->resize(800, 600);
        quit = parentWindow->menuBar()->addMenu("File")->addAction("Quit");
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        quit->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(quit, &QAction::triggered, [this] { ++quits; });
        parentWindow->show();
        ASSERT_TRUE(testing::spinUntil([&] { return parentWindow->isActiveWindow(); }, 10s));

        ShortcutRecorderSheet::Environment environment;
        environment.keys.firstLevelText = [this](std::uint8_t key) { return symbols->firstLevelText(key); };
        sheet = std::make_unique<ShortcutRecorderSheet>(
            std::nullopt,
            [this](const std::optional<DictationShortcut>&) {
                ++applies;
                return std::optional<std::string>();
            },
            [this] { ++closes; }, environment);
        sheet->present(parentWindow.get());
        ASSERT_TRUE(testing::spinUntil([&] { return sheet->window().isActiveWindow(); }, 10s))
            << "the window manager did not activate the dialog";
    }
    void TearDown() override {
        sheet.reset();
        parentWindow.reset();
    }

    // Records what the keys typed in `type` give.
    std::optional<DictationShortcut> record(const std::function<void()>& type) {
        sheet->beginRecording();
        type();
        EXPECT_TRUE(testing::spinUntil([&] { return !sheet->recorder().isRecording; }, 10s))
            << "the recording did not complete";
        return sheet->recorder().draft;
    }

    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<X11KeySymbols> symbols;
    std::unique_ptr<QMainWindow> parentWindow;
    QAction* quit = nullptr;
    int quits = 0;
    std::unique_ptr<ShortcutRecorderSheet> sheet;
    int applies = 0;
    int closes = 0;
};

// The two Shift keys stay apart; Return is recorded, not taken as the
// dialog's Save.
TEST_F(ShortcutRecorderDesktop, KeysReachTheDialogAsTheyAreTyped) {
    const struct {
        std::uint8_t key;
        DictationShortcut recorded;
    } cases[] = {
        {xShiftR, DictationShortcut(60, 0, "Right Shift")},
        {xShiftL, DictationShortcut(56, 0, "Left Shift")},
        {xReturn, DictationShortcut(36, 0, "Return")},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(record([&] { keyboard->tap(row.key); }), row.recorded) << int(row.key);
        EXPECT_EQ(sheet->recordButton().text().toStdString(), row.recorded.displayName());
    }
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(sheet->window().isVisible());
}

// Escape is refused while recording, with a word, and then leaves.
TEST_F(ShortcutRecorderDesktop, EscapeIsRefusedAndThenLeaves) {
    ASSERT_TRUE(sheet->recorder().isRecording);
    keyboard->tap(xEscape);
    ASSERT_TRUE(testing::spinUntil([&] { return !sheet->recorder().isRecording; }, 10s));
    EXPECT_EQ(sheet->hint().text().toStdString(), ShortcutRecorder::escapeRefused);
    EXPECT_FALSE(sheet->saveButton().isEnabled());
    keyboard->tap(xEscape);
    EXPECT_TRUE(testing::spinUntil([&] { return closes == 1; }, 10s)) << "the second Escape did not leave";
    EXPECT_EQ(applies, 0);
}

TEST_F(ShortcutRecorderDesktop, ParentMenuShortcutIsRecordedAndDoesNotRun) {
    EXPECT_EQ(record([&] { keyboard->chord(xControlL, xQ); }), DictationShortcut(12, 0x40000, "Q"));
    EXPECT_EQ(quits, 0) << "the parent's menu action ran while recording";
    EXPECT_TRUE(sheet->window().isVisible());
    EXPECT_EQ(closes, 0);

    // Once the sheet has gone the same keys reach the action.
    sheet->cancel();
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(testing::spinUntil([&] { return parentWindow->isActiveWindow(); }, 10s));
    keyboard->chord(xControlL, xQ);
    EXPECT_TRUE(testing::spinUntil([&] { return quits == 1; }, 10s)) << "Ctrl+Q never reached the action";
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    return quillbox::test::runDesktopQtTests(argc, argv, [](const quillbox::test::Xvfb& xvfb, bool manager) {
        quillbox::server = &xvfb;
        quillbox::windowManagerRuns = manager;
    });
}
