/*
 * Tests the diagnostic modes chosen on the command line, from parsing the arguments to the lines
 * each run logs. A rig supplies a fake keyboard, a main executor and a clock that move only when
 * told to, so probes lasting seconds finish at once. A run is a task: it is spawned on the
 * executor, then draining and advancing the clock in turn carry it to its end. Results are read
 * from the captured log, so the exact wording of the "probe" lines is part of what is tested.
 */
#include <gtest/gtest.h>

#include "FnRemapKit/Fake/FakeKeyMappingStore.hpp"
#include "HotkeyTestSupport.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/Hotkeys/HotkeyDiagnostics.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace test;
using Mode = HotkeyDiagnosticMode;

// Puts a program path in front, as in a real argument list, so the options start at index 1.
std::vector<std::string> args(std::initializer_list<const char*> rest) {
    std::vector<std::string> all{"/usr/bin/quillbox"};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// An empty result means that the arguments ask for no diagnostic mode. Option names must match
// exactly: other letter case or a value joined with "=" is not recognised.
TEST(HotkeyDiagnosticMode, Parse) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<Mode> expected;
    };
    // The two kinds of number treat bad input differently. Probe seconds must be above 0 and at
    // most 600, and anything else falls back to 30, so 601 gives 30, not 600. Cycle counts are
    // clamped to 1 to 20, so 50 gives 20 and -4 gives 1, but text or a number too large to parse
    // gives the default of 3. When two modes are asked for, a fixed precedence decides, not their
    // order: the globe probe beats an earlier hotkey log.
    const std::vector<Case> cases{
        {args({}), std::nullopt},
        {args({"--globe-probe"}), Mode{Mode::GlobeProbe{30}}},
        {args({"--globe-probe", "0"}), Mode{Mode::GlobeProbe{30}}},
        {args({"--globe-probe", "-5"}), Mode{Mode::GlobeProbe{30}}},
        {args({"--globe-probe", "601"}), Mode{Mode::GlobeProbe{30}}},
        {args({"--globe-probe", "word"}), Mode{Mode::GlobeProbe{30}}},
        {args({"--globe-probe", "nan"}), Mode{Mode::GlobeProbe{30}}},
        {args({"--globe-probe", " 5"}), Mode{Mode::GlobeProbe{30}}},
        {args({"--globe-probe", "600"}), Mode{Mode::GlobeProbe{600}}},
        {args({"--globe-probe", "2.5"}), Mode{Mode::GlobeProbe{2.5}}},
        {args({"--globe-probe", "1e1"}), Mode{Mode::GlobeProbe{10}}},
        {args({"--globe-probe=5"}), std::nullopt},
        {args({"--hotkey-log", "5", "--globe-probe", "7"}), Mode{Mode::GlobeProbe{7}}},
        {args({"--hotkey-log", "5"}), Mode{Mode::HotkeyLog{5}}},
        {args({"--tap-cycle-selftest", "--emulation-selftest"}), Mode{Mode::SelfTest::emulation}},
        {args({"--fn-guard-selftest"}), Mode{Mode::SelfTest::fnGuard}},
        {args({"--tap-cycle-selftest"}), Mode{Mode::TapCycle{3}}},
        {args({"--tap-cycle-selftest", "0"}), Mode{Mode::TapCycle{1}}},
        {args({"--tap-cycle-selftest", "-4"}), Mode{Mode::TapCycle{1}}},
        {args({"--tap-cycle-selftest", "50"}), Mode{Mode::TapCycle{20}}},
        {args({"--tap-cycle-selftest", "+7"}), Mode{Mode::TapCycle{7}}},
        {args({"--tap-cycle-selftest", "word"}), Mode{Mode::TapCycle{3}}},
        {args({"--tap-cycle-selftest", "99999999999999999999"}), Mode{Mode::TapCycle{3}}},
        {args({"--TAP-CYCLE-SELFTEST"}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Mode::parse(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

// The fn value is read from the flags, where its bit is 0x800000: 0x800100 contains it and 0 does
// not. A sample counts as synthetic when it carries the stamp from SyntheticEvents, as the second
// one does.
TEST(HotkeyDiagnostics, DescribeSample) {
    EXPECT_EQ(describeSample(TapSample{TapSample::Kind::flagsChanged, 63, 0x800100, 12, 0, false}),
              "type=flagsChanged keyCode=63 flags=0x800100 fn=true autorepeat=false synthetic=false ts=12");
    EXPECT_EQ(describeSample(TapSample{TapSample::Kind::keyDown, 0, 0, 3, SyntheticEvents::stamp, true}),
              "type=keyDown keyCode=0 flags=0x0 fn=false autorepeat=true synthetic=true ts=3");
    EXPECT_EQ(describeEvent(HotkeyEvent::locked(5, LockTrigger::fnSpace)), "locked(at: 5, trigger: fnSpace)");
}

// Keeps the order of logging and drops other categories, so unrelated log output cannot break the
// exact comparisons below.
std::vector<std::string> probeLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        if (line.category == "probe") lines.push_back(line.message);
    }
    return lines;
}

struct DiagnosticsRig {
    FakeKeyboardEvents keyboard;
    ManualExecutor main;
    ManualScheduler scheduler;
    InMemoryPreferences preferences;
    HotkeyDiagnosticsContext context() {
        return HotkeyDiagnosticsContext{{keyboard, main, scheduler, "quillbox.test.event-taps"}, preferences};
    }
    // Runs the task to its end, moving the clock in small steps.
    void run(Task<void> task) {
        // The first drain starts the task, up to its first wait. After that, each advance can make
        // a timer due, and the drain that follows lets the task continue.
        TaskHandle handle = spawn(main, std::move(task));
        main.drain();
        // The limit is 10000 steps of 50 ms, or 500 seconds of fake time. A task that never ends
        // therefore fails the check below instead of hanging the test run.
        for (int step = 0; step < 10000 && !handle.isFinished(); ++step) {
            scheduler.advance(std::chrono::milliseconds(50));
            main.drain();
        }
        ASSERT_TRUE(handle.isFinished());
    }
};

// Compares the whole log, so an extra, missing or reordered line fails. The tap count at the end
// confirms that the listening taps were really removed, not just reported as stopped.
TEST(HotkeyDiagnostics, TapCycleLogsEachCycle) {
    LogCapture log;
    DiagnosticsRig rig;
    rig.run(runTapCycleSelfTest(3, rig.context()));
    EXPECT_EQ(probeLines(log), (std::vector<std::string>{
                                   "tap-cycle: flags tap up, 3 cycles",
                                   "tap-cycle 1: key tap installed=true, torn down",
                                   "tap-cycle 2: key tap installed=true, torn down",
                                   "tap-cycle 3: key tap installed=true, torn down",
                                   "tap-cycle: finished, taps stopped, no trap",
                               }));
    EXPECT_EQ(rig.keyboard.tapCount(TapOption::listenOnly), 0u);
}

TEST(HotkeyDiagnostics, TapCycleWithoutTrustEndsWithoutItsFinalLine) {
    LogCapture log;
    DiagnosticsRig rig;
    // Must come before the run, because trust is needed to start the taps. Without it the run logs
    // the reason and ends with no cycle lines and no "finished" line.
    rig.keyboard.setTrusted(false);
    rig.run(runTapCycleSelfTest(3, rig.context()));
    EXPECT_EQ(probeLines(log), (std::vector<std::string>{"tap-cycle: taps not started: accessibilityMissing"}));
}

TEST(HotkeyDiagnostics, HotkeyLogReportsSamplesAndGestures) {
    LogCapture log;
    DiagnosticsRig rig;
    InMemoryPreferences defaults;
    FnRemap remap(defaults, std::make_shared<FakeKeyMappingStore>());
    // Spawned by hand instead of through run(), because a key event has to arrive while the probe
    // is still listening.
    TaskHandle handle = spawn(rig.main, runHotkeyProbe(2.5, false, remap, rig.context()));
    // Lets the probe start its taps first. An event typed before this drain would find nobody
    // listening.
    rig.main.drain();
    rig.keyboard.type(flagsChanged(63, fnBit, 1.0));
    rig.main.drain();
    // Three seconds goes past the 2.5 second length of the probe, so its timer is due and the next
    // drain can finish it.
    rig.scheduler.advance(std::chrono::seconds(3));
    rig.main.drain();
    ASSERT_TRUE(handle.isFinished());
    auto lines = probeLines(log);
    ASSERT_EQ(lines.size(), 4u);
    // The log shows whole seconds, so a length of 2.5 reads as 2.
    EXPECT_EQ(lines[0], "hotkey-log for 2 s, no remap");
    // rfind with position 0 matches only at the start of the line, which makes this a prefix check
    // that leaves the remaining fields open.
    EXPECT_EQ(lines[1].rfind("type=flagsChanged keyCode=63 flags=0x800000 fn=true", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "processor output: pressed(at: " + std::to_string(at(1.0)) + ")");
    EXPECT_EQ(lines[3], "probe finished, taps stopped");
}


// Checks that no step reports a failure, and picks out two steps by their text so that a run which
// skipped them would not pass. The remap must also be undone by the end.
TEST(EmulationSelfTest, PassesOnTheFakeKeyboard) {
    LogCapture log;
    DiagnosticsRig rig;
    InMemoryPreferences defaults;
    FnRemap remap(defaults, std::make_shared<FakeKeyMappingStore>());
    rig.run(runEmulationSelfTest(remap, rig.context()));
    auto lines = probeLines(log);
    ASSERT_FALSE(lines.empty());
    std::string all;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
        EXPECT_EQ(line.rfind("emulation-selftest: ", 0), 0u) << line;
        // Collects the full log, so a failed check below prints every step and not just the line
        // it looked at.
        all += line + "\n";
    }
    EXPECT_EQ(lines.back(), "emulation-selftest: PASS, no trap") << all;
    EXPECT_NE(all.find("arrow down and up swallowed (2) ok"), std::string::npos) << all;
    EXPECT_NE(all.find("fn-flag: unstamped F20 counted once (1) ok"), std::string::npos) << all;
    EXPECT_FALSE(remap.isApplied());
}

TEST(EmulationSelfTest, ARemapThatCannotApplyFails) {
    LogCapture log;
    DiagnosticsRig rig;
    InMemoryPreferences defaults;
    auto store = std::make_shared<FakeKeyMappingStore>();
    // Set before the remap is created, so its first attempt to write the key mapping is already
    // refused.
    store->refusesWrites = true;
    FnRemap remap(defaults, store);
    rig.run(runEmulationSelfTest(remap, rig.context()));
    auto lines = probeLines(log);
    ASSERT_FALSE(lines.empty());
    // The refused remap shows up in the first line, yet the run still reaches its closing verdict,
    // which is FAIL in place of PASS.
    EXPECT_EQ(lines.front(), "emulation-selftest: remap applied at start (source fnFlag) FAILED");
    EXPECT_EQ(lines.back(), "emulation-selftest: FAIL, no trap");
}

}  // namespace
}  // namespace quillbox
