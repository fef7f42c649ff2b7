// The diagnostic run modes of the dictation key, each started as a user
// starts it on a desktop of the test's own: the run replaces dictation input,
// writes its lines to the log in order, puts the key map back, opens no
// first-run setup and ends the program with status 0. The guard self-test's
// lines are held against the desktop while it runs: each "remap on" names a
// guard tool that runs and a key map giving F19, each "remap off" a guard
// that is gone and the key map as it was.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"
#include <X11/keysym.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::standInFn;
using test::waitForText;

class DesktopRunModes : public test::QuillboxDesktop {};

// Whether `lines` appear in the text in this order.
bool inOrder(const std::string& text, const std::vector<std::string>& lines, std::string& missing) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos) {
            missing = line;
            return false;
        }
        at += line.size();
    }
    return true;
}

// One reported step of the guard self-test: the guard's process id ("none"
// without one) and the mapping.
struct GuardStep {
    std::string pid;
    std::string mapping;
};

std::optional<GuardStep> guardStep(const std::string& text, const std::string& label) {
    const std::regex line("fn-guard-selftest: " + label + " guard pid (\\S+), mapping ([^\\n]*)");
    std::smatch match;
    if (!std::regex_search(text, match, line)) return std::nullopt;
    return GuardStep{match[1], match[2]};
}

// Whether process `pid` runs the guard tool; an ended one, a zombie among
// them, has no command line.
bool runsGuardTool(const std::string& pid) {
    return test::readText("/proc/" + pid + "/cmdline").find("quillbox-fn-guard") != std::string::npos;
}

bool isProcessID(const std::string& pid) { return std::regex_match(pid, std::regex("[1-9][0-9]*")); }

TEST_F(DesktopRunModes, EachModeRunsInPlaceOfInputAndEndsTheProgram) {
    const KeySym before = desktop.xvfb.givenBy(standInFn);
    ASSERT_NE(before, static_cast<KeySym>(XK_F19));
    const auto preferences =
        std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox" / "preferences.json";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;  // in this order
        // What the test does or checks while the run goes on, given its log.
        std::function<void(const std::filesystem::path&)> whileRunning;
    };
    // The stand-in is pressed once the probe listens.
    const auto pressOnceListening = [this](const std::filesystem::path& log) {
        ASSERT_TRUE(waitForText(log, "remap apply: ", 60s)) << test::readText(log);
        std::this_thread::sleep_for(500ms);
        holdStandInFor(400ms);
    };
    // Each step's line as it comes: its guard and the key map are checked
    // within the 2 s the run waits after it.
    const auto followGuardSteps = [this, before](const std::filesystem::path& log) {
        std::vector<GuardStep> steps;
        for (const char* label : {"remap on", "remap off", "remap on again", "remap off, finished"}) {
            SCOPED_TRACE(label);
            std::optional<GuardStep> step;
            ASSERT_TRUE(eventually([&] { return (step = guardStep(test::readText(log), label)).has_value(); }, 60s))
                << test::readText(log);
            const bool on = steps.size() % 2 == 0;
            if (on) {
                ASSERT_TRUE(isProcessID(step->pid)) << step->pid;
                EXPECT_TRUE(runsGuardTool(step->pid)) << "pid " << step->pid;
                EXPECT_TRUE(eventually([&] { return desktop.xvfb.givenBy(standInFn) == XK_F19; }, 1500ms));
                EXPECT_TRUE(step->mapping.ends_with(
                    "HIDKeyboardModifierMappingDst=0x70000006e,HIDKeyboardModifierMappingSrc=0xff00000003"))
                    << step->mapping;
            } else {
                EXPECT_EQ(step->pid, "none");
                const std::string stopped = steps.back().pid;
                EXPECT_TRUE(eventually([&] { return !runsGuardTool(stopped); }, 1500ms)) << "pid " << stopped;
                EXPECT_TRUE(eventually([&] { return desktop.xvfb.givenBy(standInFn) == before; }, 1500ms));
                EXPECT_EQ(step->mapping.find("0xff00000003"), std::string::npos) << step->mapping;
            }
            steps.push_back(*step);
        }
        EXPECT_NE(steps[2].pid, steps[0].pid) << "the second start spawns a new guard";
        EXPECT_EQ(steps[2].mapping, steps[0].mapping);
        EXPECT_EQ(steps[3].mapping, steps[1].mapping) << "the mapping is as before, each time";
    };
    const std::vector<Case> cases = {
        {{"--tap-cycle-selftest", "2"},
         {"tap-cycle: flags tap up, 2 cycles", "tap-cycle 1: key tap installed=true, torn down",
          "tap-cycle 2: key tap installed=true, torn down", "tap-cycle: finished, taps stopped, no trap"},
         {}},
        {{"--hotkey-log", "1"}, {"hotkey-log for 1 s, no remap", "probe finished, taps stopped"}, {}},
        {{"--globe-probe", "3"},
         {"globe-probe for 3 s; mapping before: ", "remap apply: applied", "type=keyDown keyCode=80",
          "processor output: pressed(at: ", "probe finished, taps stopped", "remap restore: restored",
          "verified mapping restored: true"},
         pressOnceListening},
        {{"--emulation-selftest"},
         {"emulation-selftest: remap applied at start (source remapped(keyCode: 80)) ok",
          "emulation-selftest: always-on key tap installed in remap mode ok",
          "emulation-selftest: remap off: Fn flag source, no idle key tap ok",
          "emulation-selftest: fn-flag: unstamped F20 counted once (1) ok",
          "emulation-selftest: remap on: mapping applied ok", "emulation-selftest: remap restored at end ok",
          "emulation-selftest: PASS, no trap"},
         {}},
        {{"--fn-guard-selftest"},
         {"fn-guard-selftest: remap on guard pid ", "fn-guard-selftest: remap off guard pid none",
          "fn-guard-selftest: remap on again guard pid ", "fn-guard-selftest: remap off, finished guard pid none"},
         followGuardSteps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto log = desktop.bus->folder() / (c.arguments.front().substr(2) + ".log");
        std::vector<std::string> arguments{QB_QUILLBOX};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The emulation self-test's checks wait a fixed 0.3 s for events to
        // come back through the X server, which a loaded machine can exceed:
        // a run with a failed check is tried again; a real fault fails each.
        const int tries = c.arguments.front() == "--emulation-selftest" ? 3 : 1;
        std::optional<ProcessExit> exit;
        std::string text;
        for (int attempt = 1; attempt <= tries; ++attempt) {
            test::ChildProcess quillbox({arguments, environment, log});
            if (c.whileRunning) c.whileRunning(log);
            exit = quillbox.wait(90s);
            text = test::readText(log);
            if (!exit || text.find(" FAILED\n") == std::string::npos) break;
        }
        ASSERT_TRUE(exit) << "still running\n" << text;
        EXPECT_TRUE(exit->succeeded()) << text;
        std::string missing;
        EXPECT_TRUE(inOrder(text, c.lines, missing)) << "missing: " << missing << "\n" << text;
        EXPECT_EQ(text.find("hotkey source "), std::string::npos) << "no dictation input\n" << text;
        // The cleaner hosts hear the kernel's memory pressure, or the log says why not.
        EXPECT_NE(text.find("memory pressure "), std::string::npos) << text;
        EXPECT_EQ(desktop.xvfb.givenBy(standInFn), before) << "the key map is put back";
        EXPECT_EQ(test::readText(preferences).find("SetupPresented"), std::string::npos)
            << "a self-test neither opens setup nor marks it presented";
    }
}

}  // namespace
}  // namespace quillbox
