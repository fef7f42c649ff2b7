/*
 * Sends pointer moves, warps and left-button changes to an X server. The three calls share one
 * connection, opened at the first of them through connection() and closed by the destructor. Each
 * ends with XSync, so the server has processed the request by the time true is returned.
 */
#include "Platform/PointerEvents/X11/X11PointerEvents.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"

namespace quillbox {

X11PointerEvents::X11PointerEvents(std::string display) : displayName_(std::move(display)) {}

X11PointerEvents::~X11PointerEvents() {
    if (display_) XCloseDisplay(display_);
}

Display* X11PointerEvents::connection() {
    if (opened_) return display_;
    // Set before the attempt, so a failed open is remembered too: later calls get null at once and
    // do not try again.
    opened_ = true;
    display_ = X11DisplayLoss::open(displayName_);
    if (!display_) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    // Without XTest the whole connection is given up, so warp() fails as well.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    return display_;
}

bool X11PointerEvents::postMove(int x, int y) {
    Display* display = connection();
    // Screen -1: the screen the pointer is on.
    if (!display || !XTestFakeMotionEvent(display, -1, x, y, CurrentTime)) return false;
    XSync(display, False);
    return true;
}

bool X11PointerEvents::warp(int x, int y) {
    Display* display = connection();
    if (!display) return false;
    // To the root window's (x, y) wherever the pointer is now.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
    return true;
}

bool X11PointerEvents::postLeftButton(bool down) {
    Display* display = connection();
    if (!display || !XTestFakeButtonEvent(display, Button1, down ? True : False, CurrentTime)) return false;
    XSync(display, False);
    return true;
}

}  // namespace quillbox
