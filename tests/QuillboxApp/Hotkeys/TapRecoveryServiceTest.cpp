/*
 * Runs the whole hotkey service against a fake keyboard and a controlled clock to see how it copes
 * with taps that stop working. The keyboard turns taps off with or without a notice, the test
 * drains the main executor or moves time forward, and then it reads the log, the health value and
 * the hotkey events. The taps are told apart by option: active is the keys tap and listenOnly the
 * flags tap. The last test checks releaseSample() alone, which works out whether a key release was
 * missed.
 */
#include <gtest/gtest.h>

#include "HotkeyTestSupport.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace test;

// Keeps the lines of one category, so the exact comparisons below do not depend on what other
// parts log.
std::vector<std::string> hotkeyLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        if (line.category == "hotkey") lines.push_back(line.message);
    }
    return lines;
}

TEST(TapRecovery, ReenablesAtOnceThenBacksOffAndRecovers) {
    LogCapture log;
    ServiceRig rig(HotkeySource::remapped(80));
    rig.service->start();
    // Drops what starting the service logged; the comparisons below expect the full list of lines.
    log.clear();

    rig.keyboard.disableTaps(TapOption::active);
    rig.main.drain();
    EXPECT_EQ(hotkeyLines(log), (std::vector<std::string>{"keys tap re-enabled (disabled)"}));
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
    EXPECT_TRUE(rig.keyboard.tapsEnabled(TapOption::active));

    // Three seconds after the first recovery a new disable still counts as a repeat, so it waits 1
    // s where the first was handled at once.
    rig.wait(3);
    log.clear();
    rig.keyboard.disableTaps(TapOption::active);
    rig.main.drain();
    EXPECT_EQ(hotkeyLines(log), (std::vector<std::string>{"keys tap disabled, retrying in 1 s"}));
    EXPECT_EQ(rig.service->health(), HotkeyHealth::recovering);

    // A second notice while the retry is pending is ignored.
    rig.keyboard.disableTaps(TapOption::active, KeyboardEventType::tapDisabledByUserInput);
    rig.main.drain();
    EXPECT_EQ(hotkeyLines(log).size(), 1u);

    rig.wait(1);
    EXPECT_EQ(hotkeyLines(log), (std::vector<std::string>{"keys tap disabled, retrying in 1 s",
                                                          "keys tap re-enabled (retry)"}));
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
    EXPECT_TRUE(rig.keyboard.tapsEnabled(TapOption::active));
}

TEST(TapRecovery, ARefusedReenableWaitsLongerEachTime) {
    LogCapture log;
    ServiceRig rig(HotkeySource::remapped(80));
    rig.service->start();
    rig.keyboard.setRefusesEnable(true);
    log.clear();
    rig.keyboard.disableTaps(TapOption::listenOnly);
    rig.main.drain();
    // The waits add up to 91 s. The seventh retry line is logged at 61 s, and the attempt at 91 s
    // may add an eighth, hence "at least seven" below.
    rig.wait(1 + 2 + 4 + 8 + 16 + 30 + 30);
    std::vector<std::string> retries;
    for (const auto& line : hotkeyLines(log)) {
        if (line.find("retrying") != std::string::npos) retries.push_back(line);
    }
    ASSERT_GE(retries.size(), 7u);
    const std::vector<std::string> expected{"1", "2", "4", "8", "16", "30", "30"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(retries[i], "flags tap disabled, retrying in " + expected[i] + " s");
    }
    EXPECT_EQ(rig.service->health(), HotkeyHealth::recovering);

    rig.keyboard.setRefusesEnable(false);
    // The delay has reached its ceiling of 30 s, so this is long enough to get to the next
    // attempt, which now succeeds.
    rig.wait(30);
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
}

TEST(TapRecovery, MonitorFindsASilentDisableAndSynthesisesTheMissedRelease) {
    LogCapture log;
    ServiceRig rig(HotkeySource::remapped(80));
    rig.service->start();
    rig.type(keyDown(80, 1.0));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::pressed(at(1.0))}));

    // The taps go deaf without a notice and miss the release.
    rig.keyboard.disableTapsSilently(TapOption::active);
    // The tap does not see this key-up, so the service goes on believing the hotkey is held.
    rig.type(keyUp(80, 1.5));
    EXPECT_TRUE(rig.events().empty());
    EXPECT_TRUE(rig.service->shared()->hotkeyHeld.load());

    // The made-up release carries the time at which the loss was found, 4.0, and not 1.5, when the
    // key really went up.
    rig.keyboard.setHostTime(at(4.0));
    rig.wait(4);
    EXPECT_TRUE(rig.events().empty());
    rig.wait(1);  // the fifth tick looks at the taps
    EXPECT_TRUE(log.contains("hotkey", "keys tap re-enabled (disabled)"));
    EXPECT_TRUE(log.contains("hotkey", "resyncing a missed hotkey release"));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::released(at(4.0))}));
    EXPECT_FALSE(rig.service->shared()->hotkeyHeld.load());
}

TEST(TapRecovery, NoReleaseIsSynthesisedWhileTheKeyIsStillDown) {
    LogCapture log;
    ServiceRig rig(HotkeySource::remapped(80));
    rig.service->start();
    rig.type(keyDown(80, 1.0));
    // Takes the press event out, so that the empty check at the end is about releases.
    rig.events();
    rig.keyboard.disableTaps(TapOption::active);
    rig.main.drain();
    EXPECT_FALSE(log.contains("hotkey", "resyncing"));
    EXPECT_TRUE(rig.events().empty());
}

// With the key held, two seconds of secure input leave the health unchanged. It shows within a
// second once the key is up again.
TEST(TapRecovery, SecureInputShowsWithinASecondWhileIdleOnly) {
    ServiceRig rig(HotkeySource::fnFlag());
    rig.service->start();
    rig.keyboard.setSecureInput(true);
    rig.wait(1);
    EXPECT_EQ(rig.service->health(), HotkeyHealth::secureInputOn);
    rig.keyboard.setSecureInput(false);
    rig.wait(1);
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);

    rig.type(flagsChanged(63, fnBit, 10.0));
    rig.keyboard.setSecureInput(true);
    rig.wait(2);
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
    rig.type(flagsChanged(63, 0, 11.0));
    rig.wait(1);
    EXPECT_EQ(rig.service->health(), HotkeyHealth::secureInputOn);
}

// flags and keyDown are what the keyboard says now, held is what the service believes. A sample is
// made when the two disagree, and it takes the shape that the missed event would have had.
TEST(TapRecovery, ReleaseSamples) {
    const std::uint64_t now = 77;
    // Key 61 is itself a modifier, so this shortcut needs both 0x100000 and 0x80000. With flags
    // 0x80040 the first is missing and the hold is over; the sample then drops 0x80000 as well and
    // keeps 0x40. With 0x180040 both are there and nothing is made up.
    const DictationShortcut commandOption{61, 0x100000, "Right Option"};
    struct Case {
        const char* name;
        HotkeySource source;
        bool held;
        std::uint64_t flags;
        bool keyDown;
        std::optional<TapSample> expected;
    };
    using K = TapSample::Kind;
    // The kind of key decides which column counts: F19 and the letter D go by keyDown, Fn and the
    // two-modifier shortcut go by the flags. Caps Lock gives no sample even with both at zero.
    const std::vector<Case> cases{
        {"not held", HotkeySource::remapped(80), false, 0, false, std::nullopt},
        {"F19 released", HotkeySource::remapped(80), true, 0x100, false, TapSample{K::keyUp, 80, 0x100, now, 0, false}},
        {"F19 still down", HotkeySource::remapped(80), true, 0, true, std::nullopt},
        {"Fn still held", HotkeySource::fnFlag(), true, fnBit, false, std::nullopt},
        {"Fn released", HotkeySource::fnFlag(), true, 0, false, TapSample{K::flagsChanged, 63, 0, now, 0, false}},
        {"caps lock", HotkeySource::shortcut({57, 0, "Caps Lock"}), true, 0, false, std::nullopt},
        {"command released", HotkeySource::shortcut(commandOption), true, 0x80040, true,
         TapSample{K::flagsChanged, 61, 0x40, now, 0, false}},
        {"shortcut still held", HotkeySource::shortcut(commandOption), true, 0x180040, true, std::nullopt},
        {"letter released", HotkeySource::shortcut({2, 0x80000, "D"}), true, 0x80000, false,
         TapSample{K::keyUp, 2, 0x80000, now, 0, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotkeyService::releaseSample(c.source, c.held, c.flags, c.keyDown, now), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillbox
