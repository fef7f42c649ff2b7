#pragma once

// One run of a quillbox self-test switch as a child process: its own report
// lines (the prefix removed) and its exit status.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"

namespace quillbox::test {

struct SelfTestRun {
    int exitStatus = -1;
    std::vector<std::string> lines;

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::string all() const {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
};

// `quillbox <selfTestSwitch> [switches]` with the environment; its standard
// error goes to "stderr" in the folder.
inline SelfTestRun runSelfTest(const std::string& selfTestSwitch, const std::map<std::string, std::string>& environment,
                               const std::filesystem::path& dir, const std::vector<std::string>& switches = {}) {
    std::vector<std::string> arguments{QB_QUILLBOX, selfTestSwitch};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    ChildProcess child({arguments, environment, dir / "stderr"});
    SelfTestRun run;
    const std::string prefix = selfTestSwitch.substr(2) + " ";
    while (auto line = child.readLine(std::chrono::seconds(120))) {
        if (line->starts_with(prefix)) run.lines.push_back(line->substr(prefix.size()));
    }
    const auto status = child.wait(std::chrono::seconds(30));
    if (status && status->exitCode) run.exitStatus = *status->exitCode;
    return run;
}

// A desktop without the accessibility bus: the display, a session bus
// address where nothing listens, and a home and runtime folder in `dir`.
inline std::map<std::string, std::string> withoutAccessibilityBus(const std::string& display,
                                                                  const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "home");
    return {{"DISPLAY", display},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "none").string()},
            {"HOME", (dir / "home").string()},
            {"XDG_RUNTIME_DIR", dir.string()}};
}

}  // namespace quillbox::test
