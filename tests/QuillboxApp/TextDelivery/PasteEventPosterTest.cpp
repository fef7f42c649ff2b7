/*
 * Runs SystemPasteEventPoster against a fake keyboard, a fake workspace and a manual clock, and
 * checks which key events go out for which frontmost application. A test puts an application in
 * front, calls post() with a paste key and a destination pid, and reads the recorded events back
 * as a list of short strings. Sleeping is replaced by a callback that moves the clock, so waiting
 * for a held modifier takes no real time.
 */
#include <gtest/gtest.h>

#include "Platform/KeyboardEvents/Fake/FakeKeyboardEvents.hpp"
#include "Platform/KeyboardEvents/KeyboardLayout.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "Support/Async/Clock.hpp"

namespace quillbox {
namespace {

// Given to the poster when it is built; chord() expects to find it in the userData of the recorded
// events.
constexpr std::int64_t stamp = 0x51B0;
// Bits of an event's flags, combined with OR: Control and Shift together give 0x60000.
constexpr std::uint64_t shiftFlag = 0x20000, controlFlag = 0x40000;

struct PosterRig {
    FakeKeyboardEvents keyboard;
    FakeWorkspace workspace;
    ManualClock clock;
    // Runs after a simulated sleep has moved the clock, so a test can change the keyboard state in
    // the middle of a wait.
    std::function<void()> onSleep;
    SystemPasteEventPoster poster(std::optional<std::int32_t> targetPID = std::nullopt) {
        // The lambda captures this, so the rig must stay in place and outlive the poster. The
        // elapsed time checked against modifierWait comes from the advance() here.
        return SystemPasteEventPoster(stamp, targetPID, keyboard, workspace, clock, [this](std::chrono::nanoseconds d) {
            clock.advance(d);
            if (onSleep) onSleep();
        });
    }
    void front(std::int32_t pid, std::optional<std::string> bundleID = "org.example.editor", bool terminal = false) {
        workspace.setFrontmost(RunningApplication{pid, bundleID, "Editor", terminal});
    }
    // The chord as (design key, down, flags) for modifiers and (X key, down) for the paste key.
    std::vector<std::string> chord() const {
        std::vector<std::string> keys;
        // Modifier events are listed first and paste-key events after them, whatever order they
        // were posted in, because the fake records the two kinds apart. "59+", "59-", "x55+",
        // "x55-" therefore doesn't show by itself that 59 was down while 55 was pressed.
        for (const auto& event : keyboard.posted()) {
            EXPECT_EQ(event.userData, stamp);
            keys.push_back(std::to_string(event.keyCode) + (event.type == KeyboardEventType::keyDown ? "+" : "-"));
        }
        for (const auto& key : keyboard.postedKeyCodes()) {
            EXPECT_EQ(key.userData, stamp);
            keys.push_back("x" + std::to_string(key.xKeyCode) + (key.press ? "+" : "-"));
        }
        return keys;
    }
};

TEST(PasteEventPoster, SendsControlVToTheDestinationAndControlShiftVToTerminals) {
    PosterRig rig;
    rig.front(400);
    auto poster = rig.poster();
    EXPECT_TRUE(poster.post(55, 400));
    EXPECT_EQ(rig.chord(), (std::vector<std::string>{"59+", "59-", "x55+", "x55-"}));
    // Flags give the state after the event: pressing 59 sets Control, releasing it leaves 0.
    EXPECT_EQ(rig.keyboard.posted()[0].flags, controlFlag);
    EXPECT_EQ(rig.keyboard.posted()[1].flags, 0u);

    struct Case {
        const char* name;
        std::optional<std::string> bundleID;
        bool terminalEntry;
    };
    // Either sign of a terminal is enough: the first case has a known identifier without the
    // terminal flag, the second has the flag set.
    for (const Case& c : {Case{"kitty by its identifier", "net.kovidgoyal.kitty", false},
                          Case{"a desktop entry of a terminal", "org.gnome.Console", true}}) {
        rig.keyboard.clearRecords();
        rig.front(401, c.bundleID, c.terminalEntry);
        EXPECT_TRUE(poster.post(55, 401)) << c.name;
        // Modifiers nest: 59 goes down, then 56, and they come up in reverse, so the flags run
        // Control, Control with Shift, Control.
        EXPECT_EQ(rig.chord(), (std::vector<std::string>{"59+", "56+", "56-", "59-", "x55+", "x55-"})) << c.name;
        EXPECT_EQ(rig.keyboard.posted()[1].flags, controlFlag | shiftFlag);
        EXPECT_EQ(rig.keyboard.posted()[2].flags, controlFlag);
    }
}

// The xterm family pastes the primary selection with Shift+Insert, the key
// that gives Insert in the layout.
TEST(PasteEventPoster, TheXtermFamilyGetsShiftInsert) {
    PosterRig rig;
    KeyboardLayout layout;
    layout.groups.resize(1);
    layout.groups[0][55] = 'v';
    layout.groups[0][106] = 0xff63;  // Insert on a key of its own
    rig.keyboard.setKeyboardLayout(layout);
    auto poster = rig.poster();
    for (const char* identity : {"debian-xterm", "XTerm", "debian-uxterm", "URxvt", "rxvt-unicode"}) {
        rig.keyboard.clearRecords();
        rig.front(402, identity, true);
        EXPECT_TRUE(poster.pastesPrimarySelection(402)) << identity;
        EXPECT_FALSE(poster.pastesPrimarySelection(403)) << identity << ": another process is frontmost";
        EXPECT_TRUE(poster.post(55, 402)) << identity;
        // post() is still given 55, yet the key sent is 106, which the layout maps to Insert.
        EXPECT_EQ(rig.chord(), (std::vector<std::string>{"56+", "56-", "x106+", "x106-"})) << identity;
        EXPECT_EQ(rig.keyboard.posted()[0].flags, shiftFlag);
    }
    rig.front(404, "net.kovidgoyal.kitty", true);
    EXPECT_FALSE(poster.pastesPrimarySelection(404));
    rig.front(405, "org.example.editor", false);
    EXPECT_FALSE(poster.pastesPrimarySelection(405));
}

TEST(PasteEventPoster, RefusesWithoutPostingWhenTheChordCouldGoElsewhere) {
    PosterRig rig;
    rig.front(400);
    auto poster = rig.poster();
    struct Case {
        const char* name;
        std::uint16_t key;
        std::optional<std::int32_t> pid;
    };
    // 400 stays frontmost during the loop, so a case fails for its own key or pid. X key codes run
    // from 8 to 255, which puts 3 and 300 outside.
    for (const Case& c : {Case{"no destination", 55, std::nullopt}, Case{"pid 0", 55, 0}, Case{"negative", 55, -3},
                          Case{"the focus moved to another process", 55, 999}, Case{"no X key code", 300, 400},
                          Case{"below the X key codes", 3, 400}}) {
        EXPECT_FALSE(poster.post(c.key, c.pid)) << c.name;
    }
    rig.workspace.setFrontmost(std::nullopt);
    EXPECT_FALSE(poster.post(55, 400));
    // Records are not cleared in this test, so one check at the end covers all the refusals above.
    EXPECT_TRUE(rig.chord().empty());
}

TEST(PasteEventPoster, ATargetProcessTakesEveryChord) {
    PosterRig rig;
    rig.front(77);
    auto poster = rig.poster(77);
    // The poster's own target, 77, decides: it is frontmost, so the chord goes out although the
    // call names 400.
    EXPECT_TRUE(poster.post(55, 400));
    EXPECT_TRUE(poster.post(55, std::nullopt));
    rig.front(400);
    EXPECT_FALSE(poster.post(55, 400));  // 77 is not frontmost
}

TEST(PasteEventPoster, AwaitsAHeldModifierForHalfASecondAndNeverReleasesIt) {
    PosterRig rig;
    rig.front(400);
    auto poster = rig.poster();
    rig.keyboard.setFlags(shiftFlag);
    const auto start = rig.clock.uptime();
    EXPECT_FALSE(poster.post(55, 400));
    // Nothing lifts Shift here, so the wait runs to its end. The comparison is "at least" because
    // sleeping in steps may overshoot the limit.
    EXPECT_GE(rig.clock.uptime() - start, SystemPasteEventPoster::modifierWait);
    EXPECT_TRUE(rig.chord().empty());

    // Released while we wait: the chord goes out.
    int looks = 0;
    rig.onSleep = [&] {
        // The fifth sleep lifts Shift. That looks is still 5 afterwards shows the poster stopped
        // sleeping as soon as the flags were clear.
        if (++looks == 5) rig.keyboard.setFlags(0);
    };
    EXPECT_TRUE(poster.post(55, 400));
    EXPECT_EQ(looks, 5);
    EXPECT_EQ(rig.chord().size(), 4u);

    // Caps Lock changes nothing.
    rig.keyboard.clearRecords();
    // onSleep is still installed, but looks is already 5, so its condition can't become true again
    // and clear this flag.
    rig.keyboard.setFlags(0x10000);
    EXPECT_TRUE(poster.post(55, 400));
}

}  // namespace
}  // namespace quillbox
