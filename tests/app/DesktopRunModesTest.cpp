// The diagnostic run modes of the dictation key, each started as a user
// starts it on a desktop of the test's own: the run replaces dictation input,
// writes its lines to the log in order, puts the key map back, opens no
// first-run setup and ends the program with status 0.

#include <chrono>
#include <filesystem>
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

TEST_F(DesktopRunModes, EachModeRunsInPlaceOfInputAndEndsTheProgram) {
    const KeySym before = desktop.xvfb.givenBy(standInFn);
    ASSERT_NE(before, static_cast<KeySym>(XK_F19));
    const auto preferences =
        std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox" / "preferences.json";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;  // in this order
        bool pressesKey = false;         // the stand-in is pressed once the probe listens
    };
    const std::vector<Case> cases = {
        {{"--tap-cycle-selftest", "2"},
         {"tap-cycle: flags tap up, 2 cycles", "tap-cycle 1: key tap installed=true, torn down",
          "tap-cycle 2: key tap installed=true, torn down", "tap-cycle: finished, taps stopped, no trap"}},
        {{"--hotkey-log", "1"}, {"hotkey-log for 1 s, no remap", "probe finished, taps stopped"}},
        {{"--globe-probe", "3"},
         {"globe-probe for 3 s; mapping before: ", "remap apply: applied", "type=keyDown keyCode=80",
          "processor output: pressed(at: ", "probe finished, taps stopped", "remap restore: restored",
          "verified mapping restored: true"},
         true},
        {{"--emulation-selftest"},
         {"emulation-selftest: remap applied at start (source remapped(keyCode: 80)) ok",
          "emulation-selftest: always-on key tap installed in remap mode ok",
          "emulation-selftest: remap off: Fn flag source, no idle key tap ok",
          "emulation-selftest: fn-flag: unstamped F20 counted once (1) ok",
          "emulation-selftest: remap on: mapping applied ok", "emulation-selftest: remap restored at end ok",
          "emulation-selftest: PASS, no trap"}},
        {{"--fn-guard-selftest"},
         {"fn-guard-selftest: remap on guard pid ", "fn-guard-selftest: remap off guard pid none",
          "fn-guard-selftest: remap on again guard pid ", "fn-guard-selftest: remap off, finished guard pid none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto log = desktop.bus->folder() / (c.arguments.front().substr(2) + ".log");
        std::vector<std::string> arguments{QB_QUILLBOX};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        test::ChildProcess quillbox({arguments, environment, log});
        if (c.pressesKey) {
            ASSERT_TRUE(waitForText(log, "remap apply: ", 60s)) << test::readText(log);
            std::this_thread::sleep_for(500ms);
            holdStandInFor(400ms);
        }
        const auto exit = quillbox.wait(90s);
        const std::string text = test::readText(log);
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
