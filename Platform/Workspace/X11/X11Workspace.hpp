#pragma once

// The workspace on X11: the frontmost application is the process of the
// window manager's active window (`_NET_ACTIVE_WINDOW` -> `_NET_WM_PID`),
// trusted only while the X input focus is in that window. Its identity and
// name come from the window's properties and the desktop entries of the
// XDG data folders, read again only when one of those folders changes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Workspace/DesktopEntries.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace quillbox {

class X11Workspace final : public Workspace {
public:
    // The display name; empty uses $DISPLAY. The connection opens on first use.
    explicit X11Workspace(std::string display = {});
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<std::int32_t> frontmostProcessID() override;
    // The application of the process's top-most client window.
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    // The window of the application the user works in: the active window
    // while the input focus is in it. While the focus is in a panel, a dock
    // or a menu (a window of such a type, or one the window manager does not
    // manage), or nowhere, it is the application window the focus left: the
    // active window when that is an application's, else the top-most shown
    // application window of another process in the window manager's
    // stacking order. None when no application shows a window.
    std::optional<ApplicationWindow> workingWindow();

    // The active window while the input focus is in it; 0 otherwise.
    std::uint64_t focusedWindow();
    // Asks the window manager to activate the window (`_NET_ACTIVE_WINDOW`)
    // and waits up to `within` for the focus to arrive; whether it did.
    bool activate(std::uint64_t window, std::chrono::milliseconds within);

    struct Connection;

private:
    std::mutex mutex_;
    std::string displayName_;
    std::unique_ptr<Connection> connection_;
    DesktopEntries entries_;
    Connection* connection();
    // Who the window's process is, from its properties and desktop entry;
    // called with the lock held and a connection open.
    RunningApplication applicationOf(unsigned long window, std::int32_t pid);
};

}  // namespace quillbox
