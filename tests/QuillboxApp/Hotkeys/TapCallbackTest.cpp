#include <gtest/gtest.h>

#include "HotkeyTestSupport.hpp"
#include "QuillboxApp/Hotkeys/EventTap.hpp"

namespace quillbox {
namespace {

using namespace test;

// The callback on its own: a context, the shared block, a keyboard to post
// replacements to, and the messages it reports.
struct CallbackRig {
    FakeKeyboardEvents keyboard;
    ManualExecutor main;
    std::vector<TapMessage> messages;
    std::shared_ptr<TapShared> shared = std::make_shared<TapShared>();
    std::shared_ptr<KeyEmulator> emulator = std::make_shared<KeyEmulator>(KeyEmulator{&keyboard});

    TapContext context(TapRole role, std::optional<std::uint16_t> swallowedKey = std::nullopt,
                       std::optional<DictationShortcut> shortcut = std::nullopt) {
        return TapContext{role,
                          TapMessageSink(main, [this](const TapMessage& message) { messages.push_back(message); }),
                          swallowedKey,
                          shared,
                          swallowedKey && role == TapRole::keys ? emulator : nullptr,
                          !swallowedKey,
                          false,
                          false,
                          std::move(shortcut)};
    }
    std::vector<TapMessage> reported() {
        main.drain();
        auto taken = messages;
        messages.clear();
        return taken;
    }
};

TapSample sampleOf(const KeyboardEvent& event) { return *TapSample::fromEvent(event); }

TEST(TapCallback, MouseDownsCountUnlessStamped) {
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags);
    KeyboardEvent click{KeyboardEventType::mouseDown, 0, 0, 1, 0, false};
    EXPECT_TRUE(tapCallback(&flags, click));
    click.userData = SyntheticEvents::stamp;
    EXPECT_TRUE(tapCallback(&flags, click));
    EXPECT_EQ(rig.shared->userInput.load(), 1u);
    EXPECT_TRUE(tapCallback(nullptr, click));
}

TEST(TapCallback, CountingFlagsTapSkipsTheRemappedAndGlobeKeys) {
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags, 80);
    for (std::uint16_t key : {80, 179, 0}) EXPECT_TRUE(tapCallback(&flags, keyDown(key, 0)));
    EXPECT_EQ(rig.shared->userInput.load(), 1u);
    EXPECT_TRUE(rig.reported().empty());
}

TEST(TapCallback, FnArrowIsReplacedUntilItsKeyUp) {
    CallbackRig rig;
    auto keys = rig.context(TapRole::keys, 80);
    EXPECT_FALSE(tapCallback(&keys, keyDown(80, 0)));
    EXPECT_TRUE(rig.shared->hotkeyHeld.load());

    EXPECT_FALSE(tapCallback(&keys, keyDown(125, 0.1, 0x200000)));
    EXPECT_EQ(rig.shared->pendingFor(125), TapPending::emulated(FnCombo{121, false}));
    EXPECT_FALSE(tapCallback(&keys, keyDown(125, 0.2, 0x200000, true)));
    tapCallback(&keys, keyUp(80, 0.3));  // F19 released before the arrow
    EXPECT_FALSE(rig.shared->hotkeyHeld.load());
    EXPECT_FALSE(tapCallback(&keys, keyUp(125, 0.4, 0x200000)));
    EXPECT_FALSE(rig.shared->pendingFor(125));

    auto posted = rig.keyboard.posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].type, KeyboardEventType::keyDown);
    EXPECT_EQ(posted[0].keyCode, 121);
    EXPECT_EQ(posted[0].flags, 0x800000u);
    EXPECT_EQ(posted[0].userData, SyntheticEvents::stamp);
    EXPECT_TRUE(posted[1].autorepeat);
    EXPECT_EQ(posted[2].type, KeyboardEventType::keyUp);
    EXPECT_EQ(rig.shared->emulated.load(), 3);
    EXPECT_EQ(rig.shared->swallowed.load(), 5);

    // Reported: the F19 down and up, and the arrow down (not its repeat or key-up).
    auto reported = rig.reported();
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[1], TapMessage::sample(TapRole::keys, sampleOf(keyDown(125, 0.1, 0x200000))));

    // Return becomes Keypad Enter with both the Fn and numeric-pad flags.
    tapCallback(&keys, keyDown(80, 1.0));
    EXPECT_FALSE(tapCallback(&keys, keyDown(36, 1.1)));
    EXPECT_EQ(rig.keyboard.posted().back().keyCode, 76);
    EXPECT_EQ(rig.keyboard.posted().back().flags, 0xA00000u);
}

TEST(TapCallback, EscapeAndSpaceFollowTheRecording) {
    CallbackRig rig;
    auto keys = rig.context(TapRole::keys);
    EXPECT_TRUE(tapCallback(&keys, keyDown(53, 0)));
    EXPECT_TRUE(rig.reported().empty());  // idle, not held, not observing

    rig.shared->recording = true;
    EXPECT_FALSE(tapCallback(&keys, keyDown(53, 0.1)));
    EXPECT_EQ(rig.reported().size(), 1u);

    rig.shared->hotkeyHeld = true;
    EXPECT_FALSE(tapCallback(&keys, keyDown(49, 0.2)));
    EXPECT_EQ(rig.shared->pendingFor(49), TapPending::swallowed());
    EXPECT_FALSE(tapCallback(&keys, keyUp(49, 0.3)));
    EXPECT_EQ(rig.reported().size(), 1u);  // the Space down only
    EXPECT_EQ(rig.shared->userInput.load(), 1u);  // the idle Escape
}

TEST(TapCallback, ShortcutKeyIsSwallowedWhileTheShortcutHolds) {
    CallbackRig rig;
    DictationShortcut optionD{2, 0x80000, "D"};
    auto keys = rig.context(TapRole::keys, std::nullopt, optionD);
    tapCallback(&keys, flagsChanged(58, 0x80020, 0));
    EXPECT_FALSE(tapCallback(&keys, keyDown(2, 0.1, 0x80020)));
    EXPECT_EQ(rig.shared->pendingFor(2), TapPending::shortcut());
    EXPECT_FALSE(tapCallback(&keys, keyDown(2, 0.2, 0x80020, true)));
    EXPECT_FALSE(tapCallback(&keys, keyUp(2, 0.3, 0x80020)));
    auto reported = rig.reported();
    // The option change, D down and D up; not the repeat.
    EXPECT_EQ(reported.size(), 3u);
}

TEST(TapCallback, StampedEventsPassUnseenButClearPending) {
    CallbackRig rig;
    auto keys = rig.context(TapRole::keys, 80);
    rig.shared->recording = true;
    rig.shared->hotkeyHeld = true;
    rig.shared->setPending(49, TapPending::swallowed());
    auto stamped = keyDown(53, 0);
    stamped.userData = SyntheticEvents::stamp;
    EXPECT_TRUE(tapCallback(&keys, stamped));
    auto stampedUp = keyUp(49, 0.1);
    stampedUp.userData = SyntheticEvents::stamp;
    EXPECT_TRUE(tapCallback(&keys, stampedUp));
    EXPECT_FALSE(rig.shared->pendingFor(49));
    EXPECT_EQ(rig.shared->stampedSeen.load(), 2);
    EXPECT_EQ(rig.shared->userInput.load(), 0u);
    EXPECT_TRUE(rig.reported().empty());
}

TEST(TapCallback, DisabledNoticesAreReportedAndResetKeepsCounters) {
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags);
    auto keys = rig.context(TapRole::keys);
    KeyboardEvent notice{KeyboardEventType::tapDisabledByUserInput, 0, 0, 0, 0, false};
    EXPECT_TRUE(tapCallback(&flags, notice));
    EXPECT_TRUE(tapCallback(&keys, notice));
    EXPECT_EQ(rig.reported(), (std::vector{TapMessage::disabled(TapRole::flags), TapMessage::disabled(TapRole::keys)}));

    rig.shared->userInput = 4;
    rig.shared->swallowed = 2;
    rig.shared->recording = true;
    rig.shared->setPending(49, TapPending::swallowed());
    rig.shared->reset();
    EXPECT_EQ(rig.shared->userInput.load(), 4u);
    EXPECT_EQ(rig.shared->swallowed.load(), 2);
    EXPECT_FALSE(rig.shared->recording.load());
    EXPECT_TRUE(rig.shared->pending().empty());
}

TEST(TapCallback, MasksAndSwallowableKeys) {
    using enum KeyboardEventType;
    CallbackRig rig;
    auto flags = rig.context(TapRole::flags);
    EXPECT_EQ(EventTap::mask(TapRole::flags, flags, false), KeyboardEventMask{flagsChanged});
    EXPECT_EQ(EventTap::mask(TapRole::flags, flags, true), (KeyboardEventMask{flagsChanged, mouseDown}));
    flags.countsKeys = true;
    EXPECT_EQ(EventTap::mask(TapRole::flags, flags, true), (KeyboardEventMask{flagsChanged, mouseDown, keyDown}));
    auto keys = rig.context(TapRole::keys);
    EXPECT_EQ(EventTap::mask(TapRole::keys, keys, true), (KeyboardEventMask{keyDown, keyUp}));
    EXPECT_EQ(EventTap::swallowableKeys(TapRole::keys, keys), (std::vector<std::uint16_t>{53, 49}));
    auto remapped = rig.context(TapRole::keys, 80);
    EXPECT_EQ(EventTap::swallowableKeys(TapRole::keys, remapped).size(), 9u);
    auto shortcut = rig.context(TapRole::keys, std::nullopt, DictationShortcut{2, 0x80000, "D"});
    EXPECT_EQ(EventTap::mask(TapRole::keys, shortcut, false), (KeyboardEventMask{keyDown, keyUp, flagsChanged}));
}

}  // namespace
}  // namespace quillbox
