// The Transform Selection panel on a real desktop of the test's own: the
// panel is shown by this process on Xvfb beside a Qt window of fields in a
// child process, and a real pointer click moves the focus into the panel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextCursor>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/TransformSelection/AccessibilitySelectionEditor.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupWindow.hpp"
#include "QuillboxApp/TransformSelection/SelectionFakes.hpp"
#include "QuillboxApp/TextDelivery/TextFieldsDesktop.hpp"
// After the rest: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// Keeps the Qt event loop turning while it polls.
template <class Predicate>
bool spinning(Predicate predicate, std::chrono::milliseconds limit = 8000ms) {
    return test::eventually([&] {
        QApplication::processEvents();
        return predicate();
    }, limit);
}

// A real button press at a point of the screen, through the X server, as a
// user's click would come.
void clickAt(const std::string& display, QPoint global) {
    Display* connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr);
    XTestFakeMotionEvent(connection, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(connection, 1, True, CurrentTime);
    XTestFakeButtonEvent(connection, 1, False, CurrentTime);
    XSync(connection, False);
    XCloseDisplay(connection);
}

TEST(SelectionPanelDesktop, ShowingLeavesTheFocusAndAcceptReplacesAfterAClickIntoThePanel) {
    test::TextFieldsDesktop desktop;
    if (!desktop.xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    // Openbox, as the desktops users run, keeps the focus where it is when a
    // window asks to be shown without activation.
    ASSERT_EQ(desktop.start({"/usr/bin/openbox", "--sm-disable"}), "");
    auto child = desktop.startChild("Selection fields");
    ASSERT_TRUE(child);
    auto command = [&](const std::string& line) { return test::TextFieldsDesktop::command(*child, line); };
    const std::string original = "say hello there";
    ASSERT_EQ(command("set multi " + original), "ok");
    ASSERT_EQ(command("select multi 0 " + std::to_string(original.size())), "ok");
    ASSERT_TRUE(desktop.focus(*child, "multi", "AXTextArea").element);

    // The panel's process is a client of the same display.
    setenv("DISPLAY", desktop.xvfb.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "selection_panel_desktop_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    InstalledQtMainQueue mainQueue;

    auto editor = std::make_shared<AccessibilitySelectionEditor>(
        std::make_shared<AccessibilityFocusReader>(desktop.accessibility, *desktop.workspace, SystemClock::shared()),
        desktop.accessibility, SystemClock::shared(), [] { return false; },
        AccessibilitySelectionEditor::WindowFocus{
            [&] { return desktop.workspace->focusedWindow(); },
            [&](std::uint64_t window, std::chrono::milliseconds within) {
                return desktop.workspace->activate(window, within);
            }});
    auto model = plainModel(editor, SystemClock::shared(), "Selection fields");
    FakeAppearance appearance;
    SelectionCleanupWindow window(model, std::nullopt, std::make_shared<FakePasteboard>(), appearance);

    model->begin(std::nullopt);
    ASSERT_TRUE(model->captured.get());
    ASSERT_EQ(model->original.get(), original);
    window.fitContent();
    window.present();
    ASSERT_TRUE(spinning([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));

    // Shown without activating: the fields keep the focus.
    const pid_t childPid = child->pid();
    spinning([] { return false; }, 500ms);
    EXPECT_EQ(desktop.workspace->frontmostProcessID(), childPid);
    EXPECT_EQ(desktop.reader->snapshot().role, "AXTextArea");

    // A click into the result editor makes the panel the active window.
    QTextEdit& result = window.view().resultEditor();
    clickAt(desktop.xvfb.name(), result.mapToGlobal(result.rect().center()));
    ASSERT_TRUE(spinning([&] { return desktop.workspace->frontmostProcessID() == getpid(); }));
    ASSERT_TRUE(spinning([&] { return result.hasFocus(); }));
    QTextCursor end = result.textCursor();
    end.movePosition(QTextCursor::End);
    result.setTextCursor(end);
    QTest::keyClicks(&result, " now");
    ASSERT_TRUE(spinning([&] { return model->result.get().ends_with(" now"); }));

    window.view().button("selection-cleanup-accept").click();
    spinning([&] { return model->submitted.get() || model->refused.get(); });
    EXPECT_TRUE(model->submitted.get());
    EXPECT_FALSE(model->refused.get());
    EXPECT_EQ(command("text multi"), "text " + model->result.get());
    EXPECT_EQ(desktop.workspace->frontmostProcessID(), childPid);
}

}  // namespace
