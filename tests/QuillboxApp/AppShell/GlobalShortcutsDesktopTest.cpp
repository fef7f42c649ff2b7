// The global shortcuts on a real X server: Ctrl+Super+V pressed through XTest
// runs its action (also with Caps Lock on), ids count on across
// unregistering, and a combination another client holds is refused.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/GlobalHotKeys/X11/X11GlobalHotKeys.hpp"
#include "QuillboxApp/AppShell/GlobalShortcuts.hpp"
#include "Support/Async/Executor.hpp"
#include "support/LogCapture.hpp"
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Another client of the server: XTest presses, and grabs of its own.
struct ShortcutsDesktopUser {
    Display* display;
    explicit ShortcutsDesktopUser(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~ShortcutsDesktopUser() {
        if (display) XCloseDisplay(display);
    }
    KeyCode key(KeySym symbol) const { return XKeysymToKeycode(display, symbol); }
    // Events a few milliseconds apart, as a person makes them: a release
    // and a press of one key at the same moment are how the server repeats
    // a held key, which runs no action.
    void send(KeySym symbol, bool press) {
        XTestFakeKeyEvent(display, key(symbol), press ? True : False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    void chord(std::vector<KeySym> keys) {
        for (KeySym symbol : keys) send(symbol, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) send(*it, false);
    }
};

class GlobalShortcutsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb is not installed";
        hotKeys = std::make_shared<X11GlobalHotKeys>(main, xvfb.name());
        ASSERT_TRUE(hotKeys->isOpen());
        user = std::make_unique<ShortcutsDesktopUser>(xvfb.name());
        ASSERT_NE(user->display, nullptr);
    }
    // Drains the main queue until the count is reached or 10 s passed.
    bool waitFor(const int& count, int wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            main.drain();
            if (count >= wanted) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Lets what the server would deliver arrive, then drains.
    void settle() {
        std::this_thread::sleep_for(300ms);
        main.drain();
    }

    test::Xvfb xvfb;
    ManualExecutor main;
    std::shared_ptr<X11GlobalHotKeys> hotKeys;
    std::unique_ptr<ShortcutsDesktopUser> user;
};

TEST_F(GlobalShortcutsDesktopTest, ControlSuperVRunsItsActionAndIdsCountOnAfterUnregistering) {
    GlobalShortcuts shortcuts(hotKeys);
    int pasted = 0;
    int copied = 0;
    EXPECT_TRUE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeV, GlobalShortcuts::controlCommand,
                                           [&] { ++pasted; }));
    EXPECT_TRUE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeC, GlobalShortcuts::controlCommand,
                                           [&] { ++copied; }));
    EXPECT_EQ(shortcuts.refs(), (std::vector<std::uint32_t>{1, 2}));

    user->chord({XK_Control_L, XK_Super_L, XK_v});
    ASSERT_TRUE(waitFor(pasted, 1));
    // With Caps Lock on, the same combination still counts.
    user->chord({XK_Caps_Lock});
    user->chord({XK_Control_L, XK_Super_L, XK_v});
    ASSERT_TRUE(waitFor(pasted, 2));
    user->chord({XK_Caps_Lock});
    // Other modifiers make another combination.
    user->chord({XK_Control_L, XK_v});
    user->chord({XK_Control_L, XK_Super_L, XK_Shift_L, XK_v});
    settle();
    EXPECT_EQ(pasted, 2);
    EXPECT_EQ(copied, 0);

    shortcuts.unregisterAll();
    EXPECT_FALSE(shortcuts.hasHandler());
    user->chord({XK_Control_L, XK_Super_L, XK_v});
    settle();
    EXPECT_EQ(pasted, 2);

    EXPECT_TRUE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeV, GlobalShortcuts::controlCommand,
                                           [&] { ++pasted; }));
    EXPECT_TRUE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeC, GlobalShortcuts::controlCommand,
                                           [&] { ++copied; }));
    EXPECT_EQ(shortcuts.refs(), (std::vector<std::uint32_t>{3, 4}));
    user->chord({XK_Control_L, XK_Super_L, XK_c});
    ASSERT_TRUE(waitFor(copied, 1));
    EXPECT_EQ(pasted, 2);
    shortcuts.unregisterAll();
}

TEST_F(GlobalShortcutsDesktopTest, ACombinationHeldElsewhereIsRefusedWithoutUsingAnId) {
    const Window root = DefaultRootWindow(user->display);
    XGrabKey(user->display, user->key(XK_c), ControlMask | Mod4Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(user->display, False);

    GlobalShortcuts shortcuts(hotKeys);
    LogCapture log;
    int copied = 0;
    EXPECT_FALSE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeC, GlobalShortcuts::controlCommand,
                                            [&] { ++copied; }));
    EXPECT_TRUE(log.contains("app", "global shortcut 8 not registered: another program has grabbed this key combination (X error 10)"));
    EXPECT_EQ(shortcuts.nextID(), 1u);
    EXPECT_TRUE(shortcuts.hasHandler());
    // A key code that names no character key is refused the same way.
    EXPECT_FALSE(shortcuts.registerShortcut(36, GlobalShortcuts::controlCommand, [] {}));
    EXPECT_TRUE(log.contains("app", "global shortcut 36 not registered: no key of the keyboard types it, or the display is gone"));

    int pasted = 0;
    EXPECT_TRUE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeV, GlobalShortcuts::controlCommand,
                                           [&] { ++pasted; }));
    EXPECT_EQ(shortcuts.refs(), (std::vector<std::uint32_t>{1}));
    user->chord({XK_Control_L, XK_Super_L, XK_v});
    ASSERT_TRUE(waitFor(pasted, 1));

    // Once the other client lets go, the combination can be ours.
    XUngrabKey(user->display, user->key(XK_c), ControlMask | Mod4Mask, root);
    XSync(user->display, False);
    EXPECT_TRUE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeC, GlobalShortcuts::controlCommand,
                                           [&] { ++copied; }));
    EXPECT_EQ(shortcuts.refs(), (std::vector<std::uint32_t>{1, 2}));
    shortcuts.unregisterAll();
}

}  // namespace
}  // namespace quillbox
