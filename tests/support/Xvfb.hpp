#pragma once

// An X server of the test's own: Xvfb on a free display number, stopped by
// its pid when destroyed, and what another client of it reads of the keyboard
// map. A window manager can be started on it for tests whose windows must be
// focused and activated the way a desktop does it.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Processes/SpawnedProcess.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {

// A server child started by name from PATH, in a process group of its own,
// with this process's environment and `extra` on top; none when the program
// is not installed or cannot be started.
inline std::optional<SpawnedProcess> spawnServer(const std::string& program, std::vector<std::string> arguments,
                                                 const ProcessEnvironment& extra = {}) {
    ProcessEnvironment environment = currentEnvironment();
    for (const auto& [name, value] : extra) environment[name] = value;
    auto executable = findExecutable(program, environment);
    if (!executable) return std::nullopt;
    try {
        return SpawnedProcess(SpawnRequest{.executable = *executable,
                                           .arguments = std::move(arguments),
                                           .environment = std::move(environment)});
    } catch (const ProcessLaunchError&) {
        return std::nullopt;
    }
}

class Xvfb {
public:
    Xvfb() {
        using namespace std::chrono_literals;
        for (int offset = 0; offset < 200 && !server_; ++offset) {
            int number = 100 + (getpid() + offset) % 800;
            struct stat info {};
            std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (stat(lock.c_str(), &info) == 0 || stat(socket.c_str(), &info) == 0) continue;
            name_ = ":" + std::to_string(number);
            server_ = spawnServer("Xvfb", {name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
            if (!server_) return;  // not installed
            for (int wait = 0; wait < 200; ++wait) {
                if (Display* display = XOpenDisplay(name_.c_str())) {
                    XCloseDisplay(display);
                    return;
                }
                if (server_->exitStatus()) {
                    server_.reset();  // lost the race for this number: try the next
                    break;
                }
                std::this_thread::sleep_for(50ms);
            }
        }
    }
    ~Xvfb() {
        // SIGTERM first, so that the server removes its lock and socket.
        if (server_) server_->stop(std::chrono::seconds(5));
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return server_.has_value(); }
    const std::string& name() const { return name_; }

    // The server dies at once, as a crashed X server does: every client's
    // connection breaks. Its lock file and socket, which a killed server
    // leaves behind, are removed.
    void kill() {
        if (!server_) return;
        server_->signal(SIGKILL);
        server_->wait();
        const std::string number = name_.substr(1);
        ::unlink(("/tmp/.X" + number + "-lock").c_str());
        ::unlink(("/tmp/.X11-unix/X" + number).c_str());
    }

    // The key symbols of the keys from `first` to `last`, as a client of
    // this server reads them (XGetKeyboardMapping on a connection of its own),
    // the symbols of each key one after the other.
    std::vector<KeySym> keySymbols(int first = 8, int last = 255) const {
        std::vector<KeySym> symbols;
        Display* display = XOpenDisplay(name_.c_str());
        if (!display) return symbols;
        int perKey = 0;
        KeySym* read = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKey);
        if (read) symbols.assign(read, read + perKey * (last - first + 1));
        XFree(read);
        XCloseDisplay(display);
        return symbols;
    }
    // The symbol the key gives unshifted.
    KeySym givenBy(int keyCode) const {
        auto symbols = keySymbols(keyCode, keyCode);
        return symbols.empty() ? NoSymbol : symbols.front();
    }

    // Another client's doing: the key gives `symbol` from now on.
    void changeKey(int keyCode, KeySym symbol) const {
        Display* display = XOpenDisplay(name_.c_str());
        if (!display) return;
        XChangeKeyboardMapping(display, keyCode, 1, &symbol, 1);
        XCloseDisplay(display);
    }
    // Sets a property of the root window to the text, as format 8 of `type`.
    void setRootProperty(const char* property, const char* type, const std::string& text) const {
        Display* display = XOpenDisplay(name_.c_str());
        if (!display) return;
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False),
                        XInternAtom(display, type, False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XCloseDisplay(display);
    }
    void removeRootProperty(const char* property) const {
        Display* display = XOpenDisplay(name_.c_str());
        if (!display) return;
        XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False));
        XCloseDisplay(display);
    }
    // Whether the root window has the property.
    bool hasRootProperty(const char* property) const {
        Display* display = XOpenDisplay(name_.c_str());
        if (!display) return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display, DefaultRootWindow(display),
                                              XInternAtom(display, property, False), 0, 1, False, AnyPropertyType,
                                              &type, &format, &count, &after, &data) == Success &&
                           type != None;
        if (data) XFree(data);
        XCloseDisplay(display);
        return found;
    }

    // Where the window's inside stands on the root window, as the X server
    // has it (not as the client believes); none when it cannot be read.
    std::optional<std::pair<int, int>> rootOrigin(::Window window) const {
        Display* display = XOpenDisplay(name_.c_str());
        if (!display) return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        const bool read = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        XCloseDisplay(display);
        if (!read) return std::nullopt;
        return std::pair{x, y};
    }

private:
    std::string name_;
    std::optional<SpawnedProcess> server_;
};

// matchbox-window-manager (or the program named) on the test's server: it
// focuses and activates the windows that are mapped and keeps dialogs above
// the windows they are transient for. Running once it has announced itself
// on the root window (_NET_SUPPORTING_WM_CHECK); stopped by its pid when
// destroyed.
class WindowManager {
public:
    explicit WindowManager(const Xvfb& server, const std::string& program = "matchbox-window-manager") {
        using namespace std::chrono_literals;
        if (!server.running()) return;
        manager_ = spawnServer(program, {}, {{"DISPLAY", server.name()}});
        for (int wait = 0; manager_ && wait < 200; ++wait) {
            if (server.hasRootProperty("_NET_SUPPORTING_WM_CHECK")) return;
            if (manager_->exitStatus()) break;
            std::this_thread::sleep_for(50ms);
        }
        manager_.reset();
    }
    ~WindowManager() {
        if (manager_) manager_->stop(std::chrono::seconds(5));
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return manager_.has_value(); }

private:
    std::optional<SpawnedProcess> manager_;
};

// Openbox, the window manager of a stock Xfce desktop, on the test's server
// with a home folder of its own. Running once it runs its start-up command,
// which it does when it manages windows: a window mapped before that (its
// check property is up earlier) can stay unmapped. Stopped by its pid when
// destroyed.
class Openbox {
public:
    explicit Openbox(const Xvfb& server) {
        using namespace std::chrono_literals;
        if (!server.running()) return;
        const auto ready = home_ / "openbox-ready";
        manager_ = spawnServer("/usr/bin/openbox", {"--sm-disable", "--startup", "/usr/bin/touch " + ready.string()},
                               {{"DISPLAY", server.name()}, {"HOME", home_.path().string()}});
        for (int wait = 0; manager_ && wait < 400; ++wait) {
            if (std::filesystem::exists(ready)) return;
            if (manager_->exitStatus()) break;
            std::this_thread::sleep_for(50ms);
        }
        if (manager_) manager_->stop(std::chrono::seconds(5));
        manager_.reset();
    }
    ~Openbox() {
        if (manager_) manager_->stop(std::chrono::seconds(5));
    }
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    bool running() const { return manager_.has_value(); }

private:
    TempDir home_;
    std::optional<SpawnedProcess> manager_;
};

}  // namespace quillbox::test
