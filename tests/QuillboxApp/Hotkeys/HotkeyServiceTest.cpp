/*
 * Types fake keyboard events into a HotkeyService and checks what it publishes, its health and
 * which taps exist. ServiceRig drains the main queue after each typed event, so results can be
 * compared at once. rig.events() takes what has gathered, and each comparison therefore covers
 * only what came since the last call. Time is the stamp carried by the event, so holds and double
 * taps are decided without waiting.
 */
#include <gtest/gtest.h>

#include "HotkeyTestSupport.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace test;

const auto fnSource = HotkeySource::fnFlag();
const auto f19Source = HotkeySource::remapped(80);

TEST(HotkeyService, FnFlagSourceInstallsTheKeysTapOnlyWhileRecording) {
    ServiceRig rig(fnSource);
    rig.service->start();
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
    EXPECT_FALSE(rig.service->hasKeysTap());
    // The keys tap is the active one, able to keep keys from applications. While idle, the fn flag
    // source gets by with its listen-only tap.
    EXPECT_EQ(rig.keyboard.tapCount(TapOption::active), 0u);
    EXPECT_TRUE(rig.service->shared()->inputTracked.load());

    rig.service->start();  // a second start creates nothing
    EXPECT_EQ(rig.keyboard.tapCount(TapOption::listenOnly), 1u);

    // Escape while idle reaches the applications.
    EXPECT_TRUE(rig.type(keyDown(53, 0.0)));
    rig.type(keyUp(53, 0.05));

    // Fn arrives as a flags change on key 63: with fnBit set it is a press, and with the bit gone,
    // as at 2.0, a release.
    rig.type(flagsChanged(63, fnBit, 1.0));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::pressed(at(1.0))}));
    EXPECT_TRUE(rig.service->hasKeysTap());
    EXPECT_TRUE(rig.service->shared()->recording.load());

    rig.type(flagsChanged(63, 0, 2.0));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::released(at(2.0))}));
    EXPECT_FALSE(rig.service->hasKeysTap());
    EXPECT_FALSE(rig.service->shared()->recording.load());
    EXPECT_EQ(rig.keyboard.tapCount(TapOption::active), 0u);
}

TEST(HotkeyService, EscapeDuringARecordingIsSwallowedAndCancels) {
    ServiceRig rig(fnSource);
    rig.service->start();
    rig.type(flagsChanged(63, fnBit, 1.0));
    rig.type(flagsChanged(63, 0, 1.1));
    // A double tap locks the recording hands-free.
    rig.type(flagsChanged(63, fnBit, 1.2));
    // The lock is published when the second tap ends, so it carries 1.35 and not 1.2, the time of
    // that tap's press.
    rig.type(flagsChanged(63, 0, 1.35));
    auto events = rig.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), HotkeyEvent::locked(at(1.35), LockTrigger::doubleTap));
    ASSERT_TRUE(rig.service->hasKeysTap());

    // type() answers false when a tap kept the event from the applications.
    EXPECT_FALSE(rig.type(keyDown(53, 3.0)));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::cancelled(CancelReason::escape)}));
    // The key-up goes through: nothing is pending for Escape.
    rig.type(keyUp(53, 3.1));
    EXPECT_FALSE(rig.service->hasKeysTap());
}

TEST(HotkeyService, RemappedSourceKeepsItsKeysTapAndLocksOnFnSpace) {
    ServiceRig rig(f19Source);
    rig.service->start();
    // A remapped key comes as plain key-down and key-up, so the keys tap has to be there even
    // while idle.
    EXPECT_TRUE(rig.service->hasKeysTap());

    EXPECT_FALSE(rig.type(keyDown(80, 1.0)));  // F19 never reaches applications
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::pressed(at(1.0))}));
    EXPECT_FALSE(rig.type(keyDown(49, 1.5)));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::locked(at(1.5), LockTrigger::fnSpace)}));
    // A swallowed key-down leaves a note that its key-up must be swallowed too; otherwise an
    // application would get a release without a press.
    EXPECT_EQ(rig.service->shared()->pendingFor(49), TapPending::swallowed());
    EXPECT_FALSE(rig.type(keyUp(49, 1.6)));
    rig.type(keyUp(80, 1.7));
    EXPECT_TRUE(rig.events().empty());  // locked: the release does not end it

    rig.type(keyDown(80, 4.0));
    rig.type(keyUp(80, 4.1));
    // The second press ends a locked recording: the stamp is 4.0, and the key-up at 4.1 adds no
    // event.
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::released(at(4.0))}));
    EXPECT_TRUE(rig.service->hasKeysTap());
}

TEST(HotkeyService, ToggleModePublishesPressedAndLockedTogether) {
    ServiceRig rig(fnSource);
    rig.service->start();
    rig.service->switchRecordingMode(RecordingMode::toggle);
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
    rig.type(flagsChanged(63, fnBit, 1.0));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::pressed(at(1.0)),
                                         HotkeyEvent::locked(at(1.0), LockTrigger::toggle)}));
}

TEST(HotkeyService, SwitchingTheSourceDuringAHoldCancels) {
    ServiceRig rig(fnSource);
    rig.service->start();
    rig.service->switchSource(fnSource);  // the same source: nothing happens
    rig.type(flagsChanged(63, fnBit, 1.0));
    // Takes the pressed event out, so that the next comparison holds only what the switch
    // published.
    rig.events();
    rig.service->switchSource(f19Source);
    // The old source can no longer report the end of the hold, so the recording is cancelled
    // rather than left open. Nothing drains the main queue in between: switchSource publishes this
    // itself.
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::cancelled(CancelReason::inputLost)}));
    EXPECT_EQ(rig.service->source(), f19Source);
    EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
    EXPECT_TRUE(rig.service->hasKeysTap());
}

TEST(HotkeyService, AdoptedLockEndsOnTheNextPress) {
    ServiceRig rig(fnSource);
    rig.service->start();
    rig.service->releaseLock();  // not locked: nothing
    rig.service->adoptLockedRecording();
    EXPECT_TRUE(rig.events().empty());
    // Adopting sets the recording flag without publishing an event, and from then on a press
    // counts as the one that ends a lock.
    EXPECT_TRUE(rig.service->shared()->recording.load());
    rig.type(flagsChanged(63, fnBit, 1.0));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::released(at(1.0))}));
}

TEST(HotkeyService, CapsLockShortcutLocksOnEachPressAndEndsOnTheNext) {
    DictationShortcut capsLock{57, 0, "Caps Lock"};
    ServiceRig rig(HotkeySource::shortcut(capsLock));
    rig.service->start();
    rig.type(flagsChanged(57, 0x10000, 1.0));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::pressed(at(1.0)),
                                         HotkeyEvent::locked(at(1.0), LockTrigger::fnSpace)}));
    // Caps Lock turns its flag on with one press and off with the next, so a cleared flag here is
    // a second press, not the release of the first.
    rig.type(flagsChanged(57, 0, 3.0));
    EXPECT_EQ(rig.events(), (std::vector{HotkeyEvent::released(at(3.0))}));
}

TEST(HotkeyService, StopTurnsOffAndBumpsTheInputCounter) {
    ServiceRig rig(fnSource);
    std::vector<HotkeyHealth> seen;
    rig.service->onHealthChange = [&](HotkeyHealth health) { seen.push_back(health); };
    rig.service->start();
    auto before = rig.service->shared()->userInput.load();
    rig.service->stop();
    EXPECT_EQ(rig.service->health(), HotkeyHealth::off);
    // Stopping counts as one input, so whoever compares the counter with an earlier value sees a
    // change.
    EXPECT_EQ(rig.service->shared()->userInput.load(), before + 1);
    EXPECT_EQ(seen, (std::vector{HotkeyHealth::listening, HotkeyHealth::off}));
    EXPECT_EQ(rig.keyboard.tapCount(TapOption::listenOnly), 0u);
    // The event stream stays usable across the restart.
    rig.service->start();
    rig.type(flagsChanged(63, fnBit, 1.0));
    EXPECT_EQ(rig.events().size(), 1u);
}

TEST(HotkeyService, StartFailures) {
    {
        ServiceRig rig(fnSource);
        rig.keyboard.setTrusted(false);
        // Caught by hand instead of with EXPECT_THROW, because the kind and the text of the error
        // are checked as well.
        try {
            rig.service->start();
            FAIL() << "started without trust";
        } catch (const HotkeyService::StartError& error) {
            EXPECT_EQ(error.kind(), HotkeyService::StartError::Case::accessibilityMissing);
            EXPECT_STREQ(error.what(), "accessibilityMissing");
        }
        EXPECT_EQ(rig.service->health(), HotkeyHealth::off);
    }
    {
        // The counting flags tap is refused: the plain one is used.
        LogCapture log;
        ServiceRig rig(fnSource);
        rig.keyboard.refuseTapsWithMask(
            {KeyboardEventType::flagsChanged, KeyboardEventType::mouseDown, KeyboardEventType::keyDown});
        // start() succeeds with the plain flags tap, but inputTracked turns false, since that tap
        // does not count key and mouse presses.
        rig.service->start();
        EXPECT_FALSE(rig.service->shared()->inputTracked.load());
        EXPECT_EQ(rig.service->health(), HotkeyHealth::listening);
        EXPECT_TRUE(log.contains("hotkey", "input-counting tap refused; paste spacing will not guess"));
    }
    {
        ServiceRig rig(f19Source);
        rig.keyboard.refuseTapsWithMask({KeyboardEventType::keyDown, KeyboardEventType::keyUp});
        EXPECT_THROW(rig.service->start(), HotkeyService::StartError);
        // The remapped source cannot work without its keys tap, so start() fails as a whole and
        // may leave no listen-only tap behind.
        EXPECT_EQ(rig.keyboard.tapCount(TapOption::listenOnly), 0u);
        EXPECT_EQ(rig.service->health(), HotkeyHealth::off);
    }
    {
        ServiceRig rig(fnSource);
        // With every tap refused the plain flags tap fails too, so there is nothing left to fall
        // back on.
        rig.keyboard.setRefusesTaps(true);
        EXPECT_THROW(rig.service->start(), HotkeyService::StartError);
        EXPECT_EQ(rig.service->health(), HotkeyHealth::off);
    }
}

TEST(HotkeyService, SampleObserverSeesReportedSamples) {
    // The second argument is observesKeys. Without it the fn source has no keys tap while idle,
    // and this plain key-down would not be seen.
    ServiceRig rig(fnSource, true);
    std::vector<TapSample> seen;
    rig.service->sampleObserver = [&](const TapSample& sample) { seen.push_back(sample); };
    rig.service->start();
    rig.type(keyDown(0, 1.0));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].keyCode, 0);
}

}  // namespace
}  // namespace quillbox
