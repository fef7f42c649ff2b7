#include "Platform/DisplayConnection/X11DisplayLoss.hpp"

#include <atomic>
#include <mutex>

#include <X11/Xlib.h>
// After the rest: its min and max macros would clash with them. It alone
// says whether a display lost its server (XlibDisplayIOError).
#include <X11/Xlibint.h>
#undef min
#undef max

namespace quillbox {

namespace {

std::mutex handlerMutex;
std::function<void()> lossHandler;  // guarded by handlerMutex
std::atomic<bool> lost{false};

// Called first for every display that breaks, on the thread that noticed.
int noticeLoss(Display*) {
    X11DisplayLoss::report();
    return 0;
}

// Called next for a display of ours, where Xlib's own ends the process:
// returning lets Xlib return to its caller. Xlib took the display's user
// lock (XLockDisplay's) for the exit it expected, so that no other thread
// would touch the display meanwhile; it is given back, or the next call from
// another thread (XCloseDisplay at the end) would wait for it forever.
void keepRunning(Display* display, void*) { XUnlockDisplay(display); }

}  // namespace

void X11DisplayLoss::setHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex);
    lossHandler = std::move(handler);
}

Display* X11DisplayLoss::open(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display) watch(display);
    return display;
}

void X11DisplayLoss::watch(Display* display) {
    XSetIOErrorHandler(noticeLoss);
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
}

void X11DisplayLoss::report() {
    if (lost.exchange(true)) return;
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = lossHandler;
    }
    if (handler) handler();
}

bool X11DisplayLoss::happened() { return lost.load(); }

bool X11DisplayLoss::isLost(const Display* display) { return (display->flags & XlibDisplayIOError) != 0; }

}  // namespace quillbox
