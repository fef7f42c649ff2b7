/*
 * Runs the fn guard self-test against the real guard tool and a temporary key mapping, with time
 * and execution driven by hand. The run is spawned on a manual executor and moves on only when the
 * scheduler is advanced and the executor drained. Its log lines are then compared with the
 * expected guard process and mapping for each step, and the preferences are checked for leftovers.
 */
#include <signal.h>
#include <stdlib.h>

#include <regex>

#include <gtest/gtest.h>

#include "QuillboxCore/Support/Async/Spawn.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxCore/Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxCore/Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxMac/FnRemap/FnGuardSelfTest.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;
namespace M = FnRemapMapping;

namespace {

std::vector<std::string> probeLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.category == "probe") lines.push_back(line.message);
    return lines;
}

}  // namespace

// The real guard tool and the key mapping of a temporary runtime folder, which
// the guards started here inherit.
TEST(FnGuardSelfTest, GuardComesAndGoesWithTheRemap) {
    // Declared first so that it is destroyed last, after the mapping store and the remap that use
    // the folder.
    test::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    HIDKeyMappingStore mapping;
    // The mapping starts with an entry for the fn key itself, which the remap has to replace and
    // later restore, and with an unrelated one that it must leave alone.
    const KeyMappingEntry fnToF18 = M::entry(M::fnSource, 0x70000006D);
    const KeyMappingEntry capsToEscape = M::entry(0x700000039, 0x700000029);
    ASSERT_TRUE(mapping.write({fnToF18, capsToEscape}));

    InMemoryPreferences standard;
    prefs::setRemapFnKey(standard, false);  // the run reads its scratch suite only
    standard.suite(fnGuardSelfTestSuite)->set(prefs::keys::remapFnKey, false);
    FnRemap remap(standard);
    ManualExecutor main;
    ManualScheduler scheduler;
    LogCapture log;

    TaskHandle run = spawn(main, runFnGuardSelfTest(remap, standard, scheduler, std::filesystem::path(QB_FN_GUARD)));
    main.drain();
    // Before the loop one line is logged, and each pass adds one: after 1999 ms the count is
    // unchanged, and the last millisecond brings the next line. Three passes therefore end with
    // four lines.
    for (int step = 1; step < 4; ++step) {
        EXPECT_EQ(probeLines(log).size(), static_cast<std::size_t>(step));
        EXPECT_FALSE(run.isFinished());
        scheduler.advance(std::chrono::milliseconds(1999));
        main.drain();
        EXPECT_EQ(probeLines(log).size(), static_cast<std::size_t>(step)) << "each step waits 2 seconds";
        scheduler.advance(std::chrono::milliseconds(1));
        main.drain();
    }
    scheduler.advance(std::chrono::seconds(2));
    main.drain();
    EXPECT_TRUE(run.isFinished());

    const std::string oursText = "HIDKeyboardModifierMappingDst=0x70000006e,HIDKeyboardModifierMappingSrc=0xff00000003";
    const std::string caps = "HIDKeyboardModifierMappingDst=0x700000029,HIDKeyboardModifierMappingSrc=0x700000039";
    const std::string f18 = "HIDKeyboardModifierMappingDst=0x70000006d,HIDKeyboardModifierMappingSrc=0xff00000003";
    auto lines = probeLines(log);
    // An assertion rather than an expectation, because the checks below index all four lines.
    ASSERT_EQ(lines.size(), 4u);
    std::smatch on, onAgain;
    const std::regex withPid("fn-guard-selftest: (remap on|remap on again) guard pid ([0-9]+), mapping (.*)");
    ASSERT_TRUE(std::regex_match(lines[0], on, withPid)) << lines[0];
    EXPECT_EQ(on[1], "remap on");
    EXPECT_EQ(on[3], caps + " | " + oursText);
    // Switching off brings back the earlier fn entry, ending in 6d, instead of just removing the
    // one ending in 6e.
    EXPECT_EQ(lines[1], "fn-guard-selftest: remap off guard pid none, mapping " + caps + " | " + f18);
    ASSERT_TRUE(std::regex_match(lines[2], onAgain, withPid)) << lines[2];
    EXPECT_EQ(onAgain[1], "remap on again");
    // Different process ids show that the second switch-on started a new guard.
    EXPECT_NE(on[2], onAgain[2]);
    EXPECT_EQ(onAgain[3], caps + " | " + oursText);
    EXPECT_EQ(lines[3], "fn-guard-selftest: remap off, finished guard pid none, mapping " + caps + " | " + f18);

    // Both guards were sent SIGTERM when the remap went off.
    EXPECT_TRUE(test::ChildProcess::endsWithin(std::stoi(on[2])));
    EXPECT_TRUE(test::ChildProcess::endsWithin(std::stoi(onAgain[2])));

    EXPECT_FALSE(remap.isApplied());
    EXPECT_EQ(standard.suite(fnGuardSelfTestSuite)->storedBool(prefs::keys::remapFnKey), false);
    EXPECT_EQ(prefs::remapFnKey(standard), false);
}
