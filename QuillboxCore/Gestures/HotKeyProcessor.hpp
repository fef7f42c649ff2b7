#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "QuillboxCore/Gestures/GestureTime.hpp"
#include "QuillboxCore/Gestures/KeyModel.hpp"

namespace quillbox {

// The user's gesture style; the raw values are what the preferences store.
enum class RecordingMode { hold, toggle };

inline constexpr std::array<RecordingMode, 2> allRecordingModes{RecordingMode::hold, RecordingMode::toggle};

std::string_view rawValue(RecordingMode mode);
template <>
std::optional<RecordingMode> fromRawValue<RecordingMode>(std::string_view raw);

// The low-level state machine of dictation input: one keyboard snapshot at a
// time, with its time, compared with the hotkey; at most one recording
// decision per call. Hold mode records while the hotkey is held (a quick
// double tap locks it hands-free); toggle mode starts on one press and stops
// on the next. A plain value: no clock, no locks, no error path.
class HotKeyProcessor {
public:
    struct PressAndHold {
        GestureTime startTime;
        bool operator==(const PressAndHold&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct DoubleTapLock {
        bool operator==(const DoubleTapLock&) const = default;
    };
    using State = std::variant<PressAndHold, Idle, DoubleTapLock>;

    enum class Output { startRecording, stopRecording, cancel, discard };

    static constexpr GestureSeconds doubleTapThreshold{0.3};
    static constexpr GestureSeconds pressAndHoldCancelThreshold{1.0};

    HotKeyProcessor(HotKey hotkey, bool useDoubleTapOnly, bool doubleTapLockEnabled, GestureSeconds minimumKeyTime,
                    RecordingMode recordingMode);

    HotKey hotkey;
    RecordingMode recordingMode;
    // Carried and settable; the processors the system builds have it false
    // and it has no effect.
    bool useDoubleTapOnly;
    bool doubleTapLockEnabled;
    GestureSeconds minimumKeyTime;

    const State& state() const { return state_; }

    std::optional<Output> process(const KeyEvent& keyEvent, GestureTime now);
    // Discards a modifier-only hold shorter than the short-hold limit.
    std::optional<Output> processMouseClick(GestureTime now);

    // pressAndHold becomes doubleTapLock.
    bool lockCurrentHold();
    // idle becomes doubleTapLock.
    bool beginExternalLock();
    // doubleTapLock becomes idle.
    bool endLock();
    void forgetLastTap() { lastTapAt_.reset(); }

    bool isMatched() const { return !std::holds_alternative<Idle>(state_); }
    bool isLocked() const { return std::holds_alternative<DoubleTapLock>(state_); }

private:
    bool isExactChord(const KeyEvent& event) const;
    bool isPartialChord(const KeyEvent& event) const;
    bool isChordReleased(const KeyEvent& event) const;
    GestureTime::duration shortHoldLimit() const;
    bool isModifierOnly() const { return !hotkey.key.has_value(); }

    std::optional<Output> processHold(const KeyEvent& event, GestureTime now);
    std::optional<Output> processToggle(const KeyEvent& event);
    std::optional<Output> applyPress(GestureTime now);
    std::optional<Output> applyChange(const KeyEvent& event, GestureTime now);
    // Foreign input broke the hold: ignore everything until the keyboard is empty.
    void abandonHold();

    State state_ = Idle{};
    std::optional<GestureTime> lastTapAt_;
    bool toggleChordHeld_ = false;
    bool isDirty_ = false;
};

}  // namespace quillbox
