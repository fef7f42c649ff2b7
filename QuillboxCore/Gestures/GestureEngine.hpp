#pragma once

#include <optional>
#include <string>
#include <variant>

#include "QuillboxCore/Gestures/GestureTime.hpp"
#include "QuillboxCore/Gestures/HotKeyProcessor.hpp"
#include "QuillboxCore/Gestures/KeyModel.hpp"

namespace quillbox {

// The hotkey settings the gesture engine (and the hotkey service) is built with.
struct GestureConfiguration {
    HotKey hotkey;
    GestureSeconds minimumKeyTime;
    bool doubleTapLockEnabled;
    RecordingMode recordingMode;

    // Fn alone, 0.3 s minimum key time, double-tap lock on, hold mode.
    static GestureConfiguration defaultConfiguration();

    HotKeyProcessor makeProcessor() const;

    bool operator==(const GestureConfiguration&) const = default;
};

namespace GestureConstants {
inline constexpr GestureSeconds doubleTapWindow{0.3};
inline constexpr GestureSeconds modifierOnlyMinimumDuration{0.3};
inline constexpr GestureSeconds pressAndHoldCancelWindow{1.0};
inline constexpr GestureSeconds defaultMinimumKeyTime{0.2};
}  // namespace GestureConstants

enum class LockTrigger { doubleTap, fnSpace, toggle };
enum class CancelReason { escape, inputLost };
enum class DiscardReason { tooShort, otherInput };

std::string_view toString(LockTrigger trigger);
std::string_view toString(CancelReason reason);
std::string_view toString(DiscardReason reason);

// A dictation gesture.
struct GestureEvent {
    struct Locked {
        LockTrigger trigger;
        bool operator==(const Locked&) const = default;
    };
    struct Cancelled {
        CancelReason reason;
        bool operator==(const Cancelled&) const = default;
    };
    struct Discarded {
        DiscardReason reason;
        bool operator==(const Discarded&) const = default;
    };
    struct Pressed {
        bool operator==(const Pressed&) const = default;
    };
    struct Released {
        bool operator==(const Released&) const = default;
    };

    std::variant<Locked, Cancelled, Discarded, Pressed, Released> value;

    static GestureEvent locked(LockTrigger trigger) { return {Locked{trigger}}; }
    static GestureEvent cancelled(CancelReason reason) { return {Cancelled{reason}}; }
    static GestureEvent discarded(DiscardReason reason) { return {Discarded{reason}}; }
    static GestureEvent pressed() { return {Pressed{}}; }
    static GestureEvent released() { return {Released{}}; }

    bool operator==(const GestureEvent&) const = default;
};

// A short text for logs: "pressed", "locked(doubleTap)", "discarded(tooShort)", ...
std::string toString(const GestureEvent& event);

// The end-of-hold decision: a modifier-only tap too short to be dictation is
// thrown away.
struct RecordingDecisionEngine {
    struct Context {
        HotKey hotkey;
        GestureSeconds minimumKeyTime;
        std::optional<GestureTime> recordingStartTime;
        GestureTime currentTime;

        bool operator==(const Context&) const = default;
    };

    enum class Decision { discardShortRecording, proceedToTranscription };

    static constexpr GestureSeconds modifierOnlyMinimumDuration{0.3};

    static Decision decide(const Context& context);
};

// Turns the processor's recording decisions into dictation gestures, adds the
// end-of-hold decision, reports the processor's silent double-tap lock, and
// offers the lock operations for the Fn+Space chord and for recordings
// started elsewhere. A plain value, called from one thread at a time.
class GestureEngine {
public:
    explicit GestureEngine(GestureConfiguration configuration);

    const HotKeyProcessor& processor() const { return processor_; }

    std::optional<GestureEvent> process(const KeyEvent& keyEvent, GestureTime now);
    std::optional<GestureEvent> processMouseClick(GestureTime now);
    // Locks the running hold (the Fn+Space chord).
    std::optional<GestureEvent> lockFromChord();
    // Enters the locked state for a recording started elsewhere.
    bool beginExternalLock();
    // Leaves the locked state without a gesture.
    void endLock();

    bool isRecording() const { return processor_.isMatched(); }
    bool isLocked() const { return processor_.isLocked(); }

private:
    std::optional<GestureEvent> gesture(bool wasLocked, std::optional<HotKeyProcessor::Output> output,
                                        GestureTime now);
    void endRecording();

    HotKeyProcessor processor_;
    GestureConfiguration configuration_;
    std::optional<GestureTime> recordingStart_;
    bool locked_ = false;
};

}  // namespace quillbox
