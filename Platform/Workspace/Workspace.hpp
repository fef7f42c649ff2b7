#pragma once

// The workspace: which application is frontmost, and who it is.
//
// An application's identifier on Linux is its desktop-entry id where one is
// known (`_GTK_APPLICATION_ID`, `_KDE_NET_WM_DESKTOP_FILE`, or a `.desktop`
// file matched by `WM_CLASS`), else its `WM_CLASS` class, else the process's
// command name; the applications the built-in tables name get the identifiers
// those tables use (see applicationIdentity()).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

struct RunningApplication {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::optional<std::string> localizedName;
    // Its desktop entry says it is a terminal emulator.
    bool isTerminalEmulator = false;

    bool operator==(const RunningApplication&) const = default;
};

// A top-level window and the process that shows it.
struct ApplicationWindow {
    std::uint64_t window = 0;
    std::int32_t pid = 0;

    bool operator==(const ApplicationWindow&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // The application of the active window; none when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Only the process of the active window: cheaper, asked just before a
    // synthetic key goes out.
    virtual std::optional<std::int32_t> frontmostProcessID() = 0;
    // The running application of that process, whether active or not; none
    // when it shows no window.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;
};

// The identifier the built-in application tables use for a Linux identity
// ("google-chrome" -> "com.google.Chrome"); unknown identities stay as they are.
std::string applicationIdentity(std::string_view linuxID);

}  // namespace quillbox
