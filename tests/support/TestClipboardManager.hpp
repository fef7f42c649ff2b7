#pragma once

// A clipboard manager for desktop tests: it owns CLIPBOARD_MANAGER on the
// given display and, asked to SAVE_TARGETS, copies the clipboard's targets
// through a clipboard of its own (a separate X client) that then owns the
// clipboard, as a desktop's manager keeps the clipboard of a program that quits.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"

namespace quillbox::test {

class TestClipboardManager {
public:
    explicit TestClipboardManager(const std::string& display)
        : keeper_(std::make_unique<X11Pasteboard>(X11Pasteboard::Configuration{display})) {
        display_ = XOpenDisplay(display.c_str());
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
        saveTargets_ = XInternAtom(display_, "SAVE_TARGETS", False);
        XSetSelectionOwner(display_, manager_, window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~TestClipboardManager() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }

    bool running() const { return display_ && XGetSelectionOwner(display_, manager_) == window_; }
    int saves() const { return saves_.load(); }
    // Its own clipboard, which owns the selection after a save.
    X11Pasteboard& keeper() { return *keeper_; }

private:
    void run() {
        while (!stop_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 50);
        }
    }
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notice{SelectionNotify, 0, True, display_, request.requestor, request.selection,
                               request.target, None, request.time};
        if (request.target == saveTargets_) {
            // Copy what the clipboard's owner offers now, then keep it.
            auto saved = keeper_->snapshot();
            if (!saved.items.empty() && !saved.items.front().empty()) {
                keeper_->restore(saved);
                notice.property = request.property;
                ++saves_;
            }
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
        XFlush(display_);
    }

    std::unique_ptr<X11Pasteboard> keeper_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom manager_ = 0, saveTargets_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> saves_{0};
    std::thread thread_;
};

}  // namespace quillbox::test
