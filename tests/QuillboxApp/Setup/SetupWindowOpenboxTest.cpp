// The setup window under openbox, the window manager of a stock Xfce desktop:
// clicks in the microphone step's card leave the window where it stands,
// and a drag of its background still moves it. The pointer is the XTest
// layer's, so each click goes through the X server and the window manager as
// a user's does; where the window stands is read from the X server. The run
// starts its own Xvfb and openbox and stops them by their pids.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/PointerEvents/X11/X11PointerEvents.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/Setup/SetupTexts.hpp"
#include "QuillboxApp/Setup/SetupWindow.hpp"
#include "SetupWorld.hpp"
#include "support/QtTesting.hpp"

// Xlib's macros break Qt's headers: it comes after them.
#include "support/DesktopQtMain.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using quillbox::testing::spinUntil;
using Origin = std::pair<int, int>;

// Set by main() once the servers run.
const test::Xvfb* openboxServer = nullptr;
bool openboxRuns = false;

// Counts the mouse events Qt delivers to the application's widgets.
class ButtonCount final : public QObject {
public:
    int presses = 0;
    int releases = 0;
    int moves = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        if (event->type() == QEvent::MouseButtonRelease) ++releases;
        if (event->type() == QEvent::MouseMove) ++moves;
        return false;
    }
};

// Waits until openbox has handled everything sent to the X server so far:
// it answers a frame-extents request for a window of this connection's own
// only after what came before it.
bool openboxCaughtUp(const test::Xvfb& server) {
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr) return false;
    const ::Window root = DefaultRootWindow(display);
    const ::Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    const bool answered = spinUntil(
        [&] {
            XEvent event{};
            while (XCheckTypedWindowEvent(display, probe, PropertyNotify, &event)) {
                if (event.xproperty.atom == extents) return true;
            }
            return false;
        },
        10s);
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return answered;
}

std::string shown(const std::optional<Origin>& origin) {
    return origin ? std::to_string(origin->first) + "," + std::to_string(origin->second) : "unknown";
}

void saveScreen(const QWidget& window, const char* name) {
    const char* root = std::getenv("QB_SCREENSHOT_DIR");
    if (root == nullptr) return;
    const QDir folder(QString::fromUtf8(root) + "/setup-openbox");
    folder.mkpath(".");
    EXPECT_TRUE(window.screen()->grabWindow(0).toImage().save(folder.filePath(name)));
}

TEST(SetupWindowOpenbox, ClicksInTheCardLeaveTheWindowWhereItStandsAndADragMovesIt) {
    if (openboxServer == nullptr) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(openboxRuns) << "openbox could not be started (scripts/install-deps)";
    const test::Xvfb& server = *openboxServer;

    FakeAppearance appearance;
    SystemScheduler scheduler;
    test::SetupWorld world(MainQueue::shared(), [] { QApplication::processEvents(); });
    SetupWindow window(*world.model, {}, {}, {},
                       SetupWindow::Parts{.appearance = appearance,
                                          .scheduler = scheduler,
                                          .reduceTransparency = {},
                                          .hasCompositor = {}});
    ButtonCount buttons;
    QApplication::instance()->installEventFilter(&buttons);
    window.present();
    ASSERT_TRUE(spinUntil([&] { return window.isActiveWindow(); }, 10s)) << "openbox activates it";
    ASSERT_EQ(window.view()->step(), SetupStep::microphone);
    ASSERT_TRUE(openboxCaughtUp(server));
    const ::Window native = static_cast<::Window>(window.winId());
    const std::optional<Origin> before = server.rootOrigin(native);
    ASSERT_TRUE(before);
    saveScreen(window, "before-clicks.png");

    // A column of clicks down the card, 20 pixels apart, as a user clicks
    // about it: on the picture and the title.
    X11PointerEvents pointer(server.name());
    const QWidget& card = window.view()->card();
    const QPoint top = card.mapTo(&window, QPoint(card.width() / 2, 10));
    for (int click = 0; click < 5; ++click) {
        const int x = before->first + top.x();
        const int y = before->second + top.y() + 20 * click;
        const int released = buttons.releases;
        ASSERT_TRUE(pointer.postMove(x, y));
        ASSERT_TRUE(pointer.postLeftButton(true));
        ASSERT_TRUE(pointer.postLeftButton(false));
        const bool reached = spinUntil([&] { return buttons.releases > released; }, 5s);
        QApplication::processEvents();
        ASSERT_TRUE(openboxCaughtUp(server));
        const std::optional<Origin> after = server.rootOrigin(native);
        EXPECT_TRUE(reached) << "click " << click << " at " << x << "," << y << " reaches the window";
        EXPECT_EQ(after, before) << "click " << click << " at " << x << "," << y << ": the window stood at "
                                 << shown(before) << ", now at " << shown(after);
    }
    // The pointer goes on elsewhere: a move left running by a click follows it.
    ASSERT_TRUE(pointer.postMove(before->first + 40, before->second + 400));
    ASSERT_TRUE(openboxCaughtUp(server));
    EXPECT_EQ(server.rootOrigin(native), before) << "now at " << shown(server.rootOrigin(native));
    saveScreen(window, "after-clicks.png");

    // A drag of the same background still moves the window with the pointer
    // once it has gone past the drag distance.
    const QPoint grip(before->first + top.x(), before->second + top.y());
    ASSERT_TRUE(pointer.postMove(grip.x(), grip.y()));
    const int pressed = buttons.presses;
    ASSERT_TRUE(pointer.postLeftButton(true));
    ASSERT_TRUE(spinUntil([&] { return buttons.presses > pressed; }, 5s));
    const QPoint started = grip + QPoint(0, QApplication::startDragDistance());
    const int moved = buttons.moves;
    ASSERT_TRUE(pointer.postMove(started.x(), started.y()));
    ASSERT_TRUE(spinUntil([&] { return buttons.moves > moved; }, 5s));
    QApplication::processEvents();
    ASSERT_TRUE(openboxCaughtUp(server));
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(pointer.postMove(started.x() - 6 * step, started.y() + 4 * step));
    }
    ASSERT_TRUE(openboxCaughtUp(server));
    ASSERT_TRUE(pointer.postLeftButton(false));
    ASSERT_TRUE(openboxCaughtUp(server));
    const std::optional<Origin> dragged = server.rootOrigin(native);
    ASSERT_TRUE(dragged);
    EXPECT_EQ(*dragged, Origin(before->first - 60, before->second + 40))
        << "dragged by -60,+40 from " << shown(before) << " to " << shown(dragged);
    QApplication::instance()->removeEventFilter(&buttons);
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    return quillbox::test::runDesktopQtTests<quillbox::test::Openbox>(
        argc, argv, [](const quillbox::test::Xvfb& xvfb, bool openboxRuns) {
            quillbox::openboxServer = &xvfb;
            quillbox::openboxRuns = openboxRuns;
        });
}
