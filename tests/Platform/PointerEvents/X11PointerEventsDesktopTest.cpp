// The XTest pointer layer against an Xvfb of the test's own: the pointer
// lands where it was sent and the left button goes down and up.

#include <gtest/gtest.h>

#include <memory>

#include "Platform/PointerEvents/X11/X11PointerEvents.hpp"
// After the rest: Xlib's macros would clash with them.
#include <X11/Xlib.h>

#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

struct PointerState {
    int x = 0, y = 0;
    bool leftDown = false;
};

PointerState queryPointer(Display* display) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    return {rootX, rootY, (mask & Button1Mask) != 0};
}

TEST(X11PointerEvents, MovesThePointerAndPressesAndReleasesTheLeftButton) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    std::unique_ptr<Display, int (*)(Display*)> observer(XOpenDisplay(xvfb.name().c_str()), XCloseDisplay);
    ASSERT_NE(observer, nullptr);
    X11PointerEvents pointer(xvfb.name());

    ASSERT_TRUE(pointer.postMove(705, 726));
    PointerState state = queryPointer(observer.get());
    EXPECT_EQ(state.x, 705);
    EXPECT_EQ(state.y, 726);
    EXPECT_FALSE(state.leftDown);
    ASSERT_TRUE(pointer.postLeftButton(true));
    EXPECT_TRUE(queryPointer(observer.get()).leftDown);
    ASSERT_TRUE(pointer.postLeftButton(false));
    EXPECT_FALSE(queryPointer(observer.get()).leftDown);
}

TEST(X11PointerEvents, WithoutAServerNothingIsPosted) {
    X11PointerEvents pointer(":1999");
    EXPECT_FALSE(pointer.postMove(1, 1));
    EXPECT_FALSE(pointer.postLeftButton(true));
}

}  // namespace
}  // namespace quillbox
