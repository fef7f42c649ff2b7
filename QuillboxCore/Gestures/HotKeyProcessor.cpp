/*
 * Moves a recording between idle, held and locked by comparing keyboard snapshots with the hotkey.
 * process looks at Escape first and then takes the hold or the toggle path; in hold mode, exact
 * matches go to applyPress and other snapshots that are not ignored go to applyChange. isDirty_
 * blocks input until an empty snapshot arrives, lastTapAt_ links two quick taps, and
 * toggleChordHeld_ keeps one long press from firing twice. Callers must pass times from one clock,
 * since the limits apply to their differences.
 */
#include "QuillboxCore/Gestures/HotKeyProcessor.hpp"

#include <algorithm>

namespace quillbox {

std::string_view rawValue(RecordingMode mode) {
    switch (mode) {
        case RecordingMode::hold: return "hold";
        case RecordingMode::toggle: return "toggle";
    }
    return {};
}

template <>
std::optional<RecordingMode> fromRawValue<RecordingMode>(std::string_view raw) {
    // Searches by rawValue, so both directions share one set of names. The match is
    // case-sensitive, and unknown text gives none.
    for (auto mode : allRecordingModes) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

HotKeyProcessor::HotKeyProcessor(HotKey hotkey, bool useDoubleTapOnly, bool doubleTapLockEnabled,
                                 GestureSeconds minimumKeyTime, RecordingMode recordingMode)
    : hotkey(std::move(hotkey)),
      recordingMode(recordingMode),
      useDoubleTapOnly(useDoubleTapOnly),
      doubleTapLockEnabled(doubleTapLockEnabled),
      minimumKeyTime(minimumKeyTime) {}

bool HotKeyProcessor::isExactChord(const KeyEvent& event) const {
    bool keyAgrees = hotkey.key ? (event.key && event.key->code == hotkey.key->code) : !event.key;
    return keyAgrees && event.modifiers.matchesExactly(hotkey.modifiers);
}

// True for a snapshot that could still grow into the chord, including an empty one. For Command+A,
// Command alone is partial, so it does not mark the input dirty before A arrives.
bool HotKeyProcessor::isPartialChord(const KeyEvent& event) const {
    if (!event.modifiers.isSubset(hotkey.modifiers)) return false;
    if (!event.key) return true;
    return hotkey.key && event.key->code == hotkey.key->code;
}

// A modifier-only chord is released once one of its modifiers is missing. A keyed chord is
// released when its key is up and no foreign modifier is down, so for Command+A letting go of A is
// enough. While some key is down, neither kind counts as released.
bool HotKeyProcessor::isChordReleased(const KeyEvent& event) const {
    if (event.key) return false;
    if (isModifierOnly()) return !hotkey.modifiers.isSubset(event.modifiers);
    return event.modifiers.isSubset(hotkey.modifiers);
}

GestureTime::duration HotKeyProcessor::shortHoldLimit() const {
    return std::max(gestureDuration(doubleTapThreshold), gestureDuration(minimumKeyTime));
}

void HotKeyProcessor::abandonHold() {
    isDirty_ = true;
    state_ = Idle{};
    forgetLastTap();
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::process(const KeyEvent& keyEvent, GestureTime now) {
    // Escape cancels a running recording before anything else is looked at,
    // except in toggle mode when Escape itself is the chord.
    if (keyEvent.key && keyEvent.key->code == Key::escape.code && isMatched() &&
        !(recordingMode == RecordingMode::toggle && isExactChord(keyEvent))) {
        // In hold mode, modifiers still down would match the hotkey again and restart the
        // recording at once, so input is ignored until the keyboard is empty. In toggle mode the
        // same applies if the chord has not been let go since it fired.
        isDirty_ = (recordingMode == RecordingMode::hold && !keyEvent.modifiers.isEmpty()) ? true : toggleChordHeld_;
        state_ = Idle{};
        forgetLastTap();
        return Output::cancel;
    }
    return recordingMode == RecordingMode::toggle ? processToggle(keyEvent) : processHold(keyEvent, now);
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::processHold(const KeyEvent& event, GestureTime now) {
    if (isDirty_) {
        if (!event.isEmpty()) return std::nullopt;
        // The empty snapshot must go on from here: a long modifier-only hold survives a foreign
        // key with isDirty_ set, and this snapshot is what ends it.
        isDirty_ = false;
    }
    if (isExactChord(event)) return applyPress(now);
    if (!isPartialChord(event)) isDirty_ = true;
    return applyChange(event, now);
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::applyPress(GestureTime now) {
    if (std::holds_alternative<Idle>(state_)) {
        state_ = PressAndHold{now};
        return Output::startRecording;
    }
    if (std::holds_alternative<DoubleTapLock>(state_)) {
        // The lock ends on the press; the release that follows finds no hold and does nothing.
        state_ = Idle{};
        forgetLastTap();
        return Output::stopRecording;
    }
    return std::nullopt;  // a repeat of the held chord
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::applyChange(const KeyEvent& event, GestureTime now) {
    const auto* hold = std::get_if<PressAndHold>(&state_);
    if (!hold) return std::nullopt;

    if (isChordReleased(event)) {
        // Measured from release to release: taps let go at 0.10 s and 0.35 s are 0.25 s apart and
        // lock, while 0.10 s and 0.45 s do not.
        if (doubleTapLockEnabled && lastTapAt_ && now - *lastTapAt_ < gestureDuration(doubleTapThreshold)) {
            // The second tap of a double tap: the running recording goes on, locked.
            state_ = DoubleTapLock{};
            return std::nullopt;
        }
        state_ = Idle{};
        if (doubleTapLockEnabled) {
            // Set after a hold of any length; the caller uses forgetLastTap when the hold was real
            // dictation and not a tap.
            lastTapAt_ = now;
        } else {
            forgetLastTap();
        }
        return Output::stopRecording;
    }

    // Another key went down, a modifier was added, or a modifier of a keyed
    // chord was let go while its key is still down.
    auto held = now - hold->startTime;
    if (isModifierOnly()) {
        if (held < shortHoldLimit()) {
            abandonHold();
            return Output::discard;
        }
        return std::nullopt;
    }
    // With a minimum of 0.2 s, a keyed hold broken at 0.1 s is discarded, at 0.5 s it stops as a
    // recording, and from 1.0 s on it keeps running.
    if (held < gestureDuration(pressAndHoldCancelThreshold)) {
        bool tooShort = held < gestureDuration(minimumKeyTime);
        abandonHold();
        return tooShort ? Output::discard : Output::stopRecording;
    }
    return std::nullopt;
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::processToggle(const KeyEvent& event) {
    // Runs before the dirty check so that a release is noticed even while other input is being
    // ignored.
    if (isChordReleased(event)) toggleChordHeld_ = false;
    if (isDirty_) {
        if (!event.isEmpty()) return std::nullopt;
        isDirty_ = false;
    }
    if (isExactChord(event)) {
        if (toggleChordHeld_) return std::nullopt;  // not let go since it last fired
        toggleChordHeld_ = true;
        forgetLastTap();
        if (std::holds_alternative<Idle>(state_)) {
            state_ = DoubleTapLock{};
            return Output::startRecording;
        }
        state_ = Idle{};
        return Output::stopRecording;
    }
    // Foreign input blocks the chord just while idle; during a recording the user can type and
    // still stop with the next press.
    if (std::holds_alternative<Idle>(state_) && !isPartialChord(event)) isDirty_ = true;
    return std::nullopt;
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::processMouseClick(GestureTime now) {
    const auto* hold = std::get_if<PressAndHold>(&state_);
    // Keyed hotkeys and locked recordings are not affected by clicks.
    if (!hold || !isModifierOnly()) return std::nullopt;
    if (now - hold->startTime < shortHoldLimit()) {
        abandonHold();
        return Output::discard;
    }
    return std::nullopt;
}

// Leaves the held state, so the coming release no longer stops the recording.
bool HotKeyProcessor::lockCurrentHold() {
    if (!std::holds_alternative<PressAndHold>(state_)) return false;
    state_ = DoubleTapLock{};
    forgetLastTap();
    return true;
}

bool HotKeyProcessor::beginExternalLock() {
    if (!std::holds_alternative<Idle>(state_)) return false;
    state_ = DoubleTapLock{};
    forgetLastTap();
    return true;
}

bool HotKeyProcessor::endLock() {
    // False tells the caller that no lock was ended, and a running hold goes on untouched.
    if (!std::holds_alternative<DoubleTapLock>(state_)) return false;
    state_ = Idle{};
    forgetLastTap();
    return true;
}

}  // namespace quillbox
