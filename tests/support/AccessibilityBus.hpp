#pragma once

// The desktop services of a desktop test beside its own X server: a window
// manager (matchbox, which sets the active window), and a D-Bus session of
// the test's own with the accessibility bus started in it. Nothing here
// reaches the user's session bus or display: every child gets the test's
// display, bus, runtime folder and a home folder of its own.
//
// The accessibility bus launcher starts a bus and a registry of its own,
// which outlive it unless someone ends them: the test process becomes the
// reaper of its orphans and ends, by pid, every child left over that it did
// not have before.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"

namespace quillbox::test {

// The pids of this process's children (all its threads').
inline std::set<pid_t> childrenOfThisProcess() {
    std::set<pid_t> pids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream file(task.path() / "children");
        pid_t pid = 0;
        while (file >> pid) pids.insert(pid);
    }
    return pids;
}

class AccessibilityBus {
public:
    static std::vector<std::string> defaultWindowManager() {
        return {"/usr/bin/matchbox-window-manager", "-use_titlebar", "no"};
    }

    // The window manager is matchbox unless the test names another one.
    // Without `launch` the accessibility bus is left to D-Bus activation:
    // it starts when a client first asks for it.
    explicit AccessibilityBus(const std::string& display,
                              std::vector<std::string> windowManager = defaultWindowManager(), bool launch = true) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        spared_ = childrenOfThisProcess();
        // Socket paths are limited to 108 bytes: a short folder of our own.
        char pattern[] = "/tmp/qba-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        folder_ = pattern;
        std::filesystem::create_directories(folder_ / "run");
        std::filesystem::create_directories(folder_ / "home");
        ::chmod((folder_ / "run").c_str(), 0700);
        address_ = "unix:path=" + (folder_ / "bus").string();
        environment_ = {{"DISPLAY", display},
                        {"DBUS_SESSION_BUS_ADDRESS", address_},
                        {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
                        {"HOME", (folder_ / "home").string()},
                        {"XDG_CONFIG_HOME", (folder_ / "home" / ".config").string()},
                        {"XDG_DATA_HOME", (folder_ / "home" / ".local/share").string()},
                        {"NO_AT_BRIDGE", "0"}};
        const auto log = folder_ / "services.log";
        windowManager_ = start(windowManager, log);
        session_ = start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, log);
        if (!waitFor([&] { return std::filesystem::exists(folder_ / "bus"); })) return;
        if (!launch) {
            running_ = true;
            return;
        }
        launcher_ = start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, log);
        running_ = waitFor([&] { return accessibilityBusSocket().has_value(); });
    }

    ~AccessibilityBus() {
        launcher_.reset();
        session_.reset();
        windowManager_.reset();
        // What the launcher left behind: its bus and the registry.
        for (int round = 0; round < 3; ++round) {
            std::set<pid_t> left;
            for (pid_t pid : childrenOfThisProcess()) {
                if (!spared_.count(pid)) left.insert(pid);
            }
            if (left.empty()) break;
            for (pid_t pid : left) ::kill(pid, round == 0 ? SIGTERM : SIGKILL);
            for (pid_t pid : left) ChildProcess::waitForChild(pid, std::chrono::seconds(5));
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool running() const { return running_; }

    // Ends the accessibility bus (the dbus-daemon the launcher runs with the
    // at-spi configuration), as a restart of the session's accessibility
    // does; whether one of this test's was found and is gone. The launcher
    // ends with it; the next request for org.a11y.Bus starts a new one.
    bool endAccessibilityBus() {
        const std::optional<pid_t> daemon = accessibilityBusDaemon();
        if (!daemon || ::kill(*daemon, SIGTERM) != 0) return false;
        return waitFor([&] { return !alive(*daemon); });
    }

    // From now on the launcher that D-Bus activation starts waits until the
    // file `gate` exists, as on a session slow to bring the bus back;
    // whether the session bus took the change.
    bool holdBackActivation(const std::filesystem::path& gate) {
        const auto services = std::filesystem::path(environment_.at("XDG_DATA_HOME")) / "dbus-1" / "services";
        std::filesystem::create_directories(services);
        std::ofstream(services / "org.a11y.Bus.service")
            << "[D-BUS Service]\nName=org.a11y.Bus\nExec=/bin/sh -c \"while [ ! -e '" << gate.string()
            << "' ]; do sleep 0.1; done; exec /usr/libexec/at-spi-bus-launcher\"\n";
        ChildProcess reload(ChildProcess::Options{{"/usr/bin/dbus-send", "--session", "--print-reply",
                                                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.ReloadConfig"},
                                                  environment_, folder_ / "services.log"});
        const auto exit = reload.wait(std::chrono::seconds(30));
        return exit && exit->succeeded();
    }
    // The session bus of the test.
    const std::string& address() const { return address_; }
    // The environment every child of the test gets.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    // The parent of a process and whether it still runs (not a zombie).
    static std::optional<pid_t> parentOf(pid_t pid, bool* running = nullptr) {
        // Read so that a process ending meanwhile (the read fails with
        // ESRCH) gives an empty text, not an exception.
        const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
        const auto name = stat.rfind(')');
        if (name == std::string::npos) return std::nullopt;
        std::istringstream rest(stat.substr(name + 1));
        char state = 0;
        pid_t parent = 0;
        if (!(rest >> state >> parent)) return std::nullopt;
        if (running) *running = state != 'Z' && state != 'X';
        return parent;
    }
    static bool alive(pid_t pid) {
        bool running = false;
        return parentOf(pid, &running) && running;
    }

    // This test's accessibility bus daemon: a descendant of this process.
    static std::optional<pid_t> accessibilityBusDaemon() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream file(entry.path() / "cmdline");
            std::vector<std::string> arguments;
            for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
            if (arguments.empty() || std::filesystem::path(arguments.front()).filename() != "dbus-daemon") continue;
            if (std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
                    return argument.find("at-spi2/accessibility.conf") != std::string::npos;
                }))
                continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            for (std::optional<pid_t> above = parentOf(pid); above && *above > 1; above = parentOf(*above)) {
                if (*above == ::getpid()) return pid;
            }
        }
        return std::nullopt;
    }

    std::optional<std::filesystem::path> accessibilityBusSocket() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "run", error)) {
            if (entry.is_socket(error)) return entry.path();
        }
        return std::nullopt;
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments, const std::filesystem::path& log) {
        return std::make_unique<ChildProcess>(ChildProcess::Options{std::move(arguments), environment_, log});
    }

    template <class Ready>
    static bool waitFor(Ready ready) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    std::set<pid_t> spared_;
    std::filesystem::path folder_;
    std::string address_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<ChildProcess> windowManager_, session_, launcher_;
    bool running_ = false;
};

}  // namespace quillbox::test
