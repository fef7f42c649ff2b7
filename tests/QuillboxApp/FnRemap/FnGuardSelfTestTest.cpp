/*
 * Runs the guard self-test against a private X server on a hand-driven clock and checks what it
 * logs. The run switches the remap on, off, on again and off, with one log line per step giving
 * the guard's pid and the mapping. The helpers pick out and split those lines, so the test can
 * compare mappings and follow the real guard processes by pid. The environment has to be set
 * before the run starts a guard, since guards inherit it.
 */
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/FnRemap/FnGuardSelfTest.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "support/ChildProcess.hpp"
#include "support/KeyMappingEntries.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros would clash with them.
#include "support/Xvfb.hpp"

#include <X11/keysym.h>

using namespace quillbox;

namespace {

std::vector<std::string> probeLines(const LogCapture& log) {
    std::vector<std::string> lines;
    // Other categories, such as the remap's own "hotkey" lines, would upset the line counts that
    // mark the steps.
    for (const auto& line : log.lines())
        if (line.category == "probe") lines.push_back(line.message);
    return lines;
}

// A report line's guard pid and mapping after its label.
struct Report {
    std::string pid;
    std::string mapping;
};
// The head ends in " guard pid ", so the label "remap on" does not match a "remap on again" line.
// A line of another shape gives nullopt.
std::optional<Report> reportOf(const std::string& line, const std::string& label) {
    const std::string head = "fn-guard-selftest: " + label + " guard pid ";
    if (!line.starts_with(head)) return std::nullopt;
    auto comma = line.find(", mapping ", head.size());
    if (comma == std::string::npos) return std::nullopt;
    // ", mapping " is 10 characters long, so the mapping starts at comma + 10.
    return Report{line.substr(head.size(), comma - head.size()), line.substr(comma + 10)};
}

bool isNumber(const std::string& text) {
    // The empty check is needed because all_of is true for an empty string. "none" fails too,
    // which keeps it away from std::stoi.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The real guard tool and the keyboard map of an X server of the test's own,
// which the guards started here reach through the DISPLAY they inherit.
TEST(FnGuardSelfTest, GuardComesAndGoesWithTheRemap) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    test::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("DISPLAY", xvfb.name().c_str(), 1);
    constexpr std::uint8_t standInFn = 191;
    auto property = std::make_shared<X11KeyMappingProperty>(X11KeyMappingProperty::Configuration{"", standInFn, {}});
    auto store = std::make_shared<HIDKeyMappingStore>(property);
    // One entry for Fn, which the remap must replace and later bring back, and one for another
    // key, which must survive every step.
    ASSERT_TRUE(store->write({test::fnToF18, test::capsToEscape}));

    InMemoryPreferences standard;
    prefs::setRemapFnKey(standard, false);  // the run reads its scratch suite only
    standard.suite(fnGuardSelfTestSuite)->set(prefs::keys::remapFnKey, false);
    FnRemap remap(standard, store);
    ManualExecutor main;
    ManualScheduler scheduler;
    LogCapture log;

    TaskHandle run = spawn(main, runFnGuardSelfTest(remap, standard, scheduler, std::filesystem::path(QB_FN_GUARD)));
    main.drain();
    for (int step = 1; step < 4; ++step) {
        EXPECT_EQ(probeLines(log).size(), static_cast<std::size_t>(step));
        EXPECT_FALSE(run.isFinished());
        scheduler.advance(std::chrono::milliseconds(1999));
        // Advancing the clock is not enough: work queued on the executor runs only when it is
        // drained.
        main.drain();
        EXPECT_EQ(probeLines(log).size(), static_cast<std::size_t>(step)) << "each step waits 2 seconds";
        scheduler.advance(std::chrono::milliseconds(1));
        main.drain();
    }
    // The loop covers 6 simulated seconds and leaves four lines; the run may take 2 more to
    // finish.
    scheduler.advance(std::chrono::seconds(2));
    main.drain();
    EXPECT_TRUE(run.isFinished());

    // Fn was stored first, yet caps is expected first in each report, so these texts check the
    // order as well.
    const std::string oursText = "HIDKeyboardModifierMappingDst=0x70000006e,HIDKeyboardModifierMappingSrc=0xff00000003";
    const std::string caps = "HIDKeyboardModifierMappingDst=0x700000029,HIDKeyboardModifierMappingSrc=0x700000039";
    const std::string f18 = "HIDKeyboardModifierMappingDst=0x70000006d,HIDKeyboardModifierMappingSrc=0xff00000003";
    auto lines = probeLines(log);
    ASSERT_EQ(lines.size(), 4u);
    auto on = reportOf(lines[0], "remap on");
    auto onAgain = reportOf(lines[2], "remap on again");
    ASSERT_TRUE(on && onAgain) << lines[0] << "\n" << lines[2];
    ASSERT_TRUE(isNumber(on->pid) && isNumber(onAgain->pid)) << lines[0] << "\n" << lines[2];
    EXPECT_NE(on->pid, onAgain->pid);
    EXPECT_EQ(on->mapping, caps + " | " + oursText);
    EXPECT_EQ(onAgain->mapping, caps + " | " + oursText);
    EXPECT_EQ(lines[1], "fn-guard-selftest: remap off guard pid none, mapping " + caps + " | " + f18);
    EXPECT_EQ(lines[3], "fn-guard-selftest: remap off, finished guard pid none, mapping " + caps + " | " + f18);

    // Both guards were sent SIGTERM when the remap went off.
    EXPECT_TRUE(test::ChildProcess::endsWithin(std::stoi(on->pid)));
    EXPECT_TRUE(test::ChildProcess::endsWithin(std::stoi(onAgain->pid)));

    EXPECT_FALSE(remap.isApplied());
    // Asks the X server itself, so the restored key does not rest on the logged text alone.
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F18));
    EXPECT_EQ(standard.suite(fnGuardSelfTestSuite)->storedBool(prefs::keys::remapFnKey), false);
    EXPECT_EQ(prefs::remapFnKey(standard), false);
}
