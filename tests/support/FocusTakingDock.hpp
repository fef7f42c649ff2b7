#pragma once

// A dock window, as a panel shows one, that takes the input focus the way a
// panel's open menu holds it; it goes when destroyed. With `reserved`, it is
// that high along the bottom of the screen and reserves it as a panel does
// (_NET_WM_STRUT_PARTIAL), which the window manager leaves out of the work
// area; without, it is 30 pixels high at y = 770 and reserves nothing.

#include <chrono>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillbox::test {

class FocusTakingDock {
public:
    explicit FocusTakingDock(const std::string& display, int reserved = 0)
        : connection_(XOpenDisplay(display.c_str())) {
        if (!connection_) return;
        const int width = DisplayWidth(connection_, DefaultScreen(connection_));
        const int height = reserved > 0 ? reserved : 30;
        const int y = reserved > 0 ? DisplayHeight(connection_, DefaultScreen(connection_)) - reserved : 770;
        XSetWindowAttributes attributes{};
        window_ = XCreateWindow(connection_, DefaultRootWindow(connection_), 0, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, 0,
                                &attributes);
        const Atom type = XInternAtom(connection_, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(connection_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(connection_, window_, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        if (reserved > 0) {
            const long strut[12] = {0, 0, 0, reserved, 0, 0, 0, 0, 0, 0, 0, width - 1};
            XChangeProperty(connection_, window_, XInternAtom(connection_, "_NET_WM_STRUT_PARTIAL", False),
                            XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        }
        XMapRaised(connection_, window_);
        XSync(connection_, False);
    }
    ~FocusTakingDock() {
        if (!connection_) return;
        if (window_) XDestroyWindow(connection_, window_);
        XCloseDisplay(connection_);
    }
    FocusTakingDock(const FocusTakingDock&) = delete;
    FocusTakingDock& operator=(const FocusTakingDock&) = delete;

    // Takes the input focus once the window is shown; whether it holds it
    // within 8 s.
    bool takeFocus() {
        if (!connection_) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (true) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(connection_, window_, &attributes) && attributes.map_state == IsViewable) {
                XSetInputFocus(connection_, window_, RevertToPointerRoot, CurrentTime);
                XSync(connection_, False);
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(connection_, &focus, &revert);
                if (focus == window_) return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    Display* connection_;
    Window window_ = 0;
};

}  // namespace quillbox::test
