// The X server dies under connections of ours that wait on it from threads
// of their own (the clipboard owner, the key listener, the global hot keys):
// the process goes on, the loss is told once, and the connections answer at
// once and close. Xlib's own answer was exit() on the thread that noticed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"
#include "Platform/GlobalHotKeys/X11/X11GlobalHotKeys.hpp"
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "Support/Async/Executor.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

template <class Condition>
bool within(std::chrono::seconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(X11DisplayLoss, AServerThatDiesIsToldOnceAndEndsNothing) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    std::atomic<int> told{0};
    X11DisplayLoss::setHandler([&told] { ++told; });

    auto clipboard = std::make_unique<X11Pasteboard>(X11Pasteboard::Configuration{.display = xvfb.name()});
    clipboard->writeString("dictated", {});
    X11KeyboardEvents::Configuration keys;
    keys.display = xvfb.name();
    auto keyboard = std::make_unique<X11KeyboardEvents>(keys);
    auto listener = keyboard->startTapLoop("loss-taps");
    ASSERT_TRUE(listener);
    ManualExecutor main;
    auto hotKeys = std::make_unique<X11GlobalHotKeys>(main, xvfb.name());
    ASSERT_TRUE(hotKeys->isOpen());
    EXPECT_FALSE(X11DisplayLoss::happened());

    xvfb.kill();
    ASSERT_TRUE(within(20s, [&] { return told.load() > 0; })) << "the threads notice the loss on their own";
    EXPECT_TRUE(X11DisplayLoss::happened());

    // What is asked of the lost server is answered at once, the ends too.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard->changeCount(), clipboard->changeCount());
    try {
        (void)clipboard->snapshot();
    } catch (const std::exception&) {
        // Saying that the clipboard cannot be saved is an answer too.
    }
    clipboard->writeString("after the loss", {});
    (void)clipboard->handOver();
    (void)keyboard->postKeyCode(38, true, 0);
    listener->stop();
    listener.reset();
    hotKeys.reset();
    clipboard.reset();
    keyboard.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_EQ(told.load(), 1) << "told once, whichever connection noticed first";
}

}  // namespace
}  // namespace quillbox
