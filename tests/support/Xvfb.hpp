#pragma once

// An X server of the test's own: Xvfb on a free display number, stopped by
// its pid when destroyed, and what another client of it reads of the keyboard
// map.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillbox::test {

class Xvfb {
public:
    Xvfb() {
        using namespace std::chrono_literals;
        for (int offset = 0; offset < 200 && pid_ <= 0; ++offset) {
            int number = 100 + (getpid() + offset) % 800;
            struct stat info {};
            std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (stat(lock.c_str(), &info) == 0 || stat(socket.c_str(), &info) == 0) continue;
            name_ = ":" + std::to_string(number);
            std::vector<std::string> args{"Xvfb", name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"};
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
            posix_spawn_file_actions_destroy(&actions);
            for (int wait = 0; wait < 200 && pid_ > 0; ++wait) {
                if (Display* display = XOpenDisplay(name_.c_str())) {
                    XCloseDisplay(display);
                    return;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;  // lost the race for this number: try the next
                    break;
                }
                std::this_thread::sleep_for(50ms);
            }
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }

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

private:
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace quillbox::test
