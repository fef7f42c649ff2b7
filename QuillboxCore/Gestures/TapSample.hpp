#pragma once

// The values the event-tap layer shares with the rest of the hotkey
// machinery: a platform-independent copy of one keyboard event, the messages
// from the tap thread, the Fn + key replacements, and the back-off for
// re-enabling a tap that was switched off.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"
#include "QuillboxCore/Gestures/GestureTime.hpp"

namespace quillbox {

// The marker of the keyboard events the application posts itself. Any event
// carrying it is the application's own: never swallowed, never counted as
// user input, never hotkey input. (On X11, where events carry no user data,
// the keyboard layer keeps a ledger of what it posted and gives its events
// this value.)
namespace SyntheticEvents {
inline constexpr std::int64_t stamp = 0x51424F58;  // "QBOX"

inline constexpr bool isStamped(std::int64_t userData) { return userData == stamp; }
}  // namespace SyntheticEvents

// The platform-independent copy of one keyboard event.
struct TapSample {
    enum class Kind { flagsChanged, keyDown, keyUp };

    Kind kind = Kind::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::uint64_t timestamp = 0;
    std::int64_t userData = 0;
    bool isAutorepeat = false;

    // A sample of a flags-changed, key-down or key-up event; no sample for
    // any other type. Flags-changed samples are never auto-repeats.
    static std::optional<TapSample> fromEvent(const KeyboardEvent& event);

    bool isStamped() const { return SyntheticEvents::isStamped(userData); }

    bool operator==(const TapSample&) const = default;
};

// Which tap: the listen-only flags tap or the active keys tap.
enum class TapRole { flags, keys };

// "flags" or "keys", as log lines name the taps.
std::string_view toString(TapRole role);

// A report from the tap thread to the hotkey service.
struct TapMessage {
    struct Sample {
        TapRole role;
        TapSample sample;
        bool operator==(const Sample&) const = default;
    };
    // The system disabled that tap.
    struct Disabled {
        TapRole role;
        bool operator==(const Disabled&) const = default;
    };

    std::variant<Sample, Disabled> value;

    static TapMessage sample(TapRole role, const TapSample& sample) { return {Sample{role, sample}}; }
    static TapMessage disabled(TapRole role) { return {Disabled{role}}; }

    bool operator==(const TapMessage&) const = default;
};

// The replacement of a key pressed together with Fn while Fn is remapped.
struct FnCombo {
    std::uint16_t keyCode = 0;
    // The replacement is a numeric-pad key.
    bool keypad = false;

    bool operator==(const FnCombo&) const = default;
};

// Up/Down/Left/Right arrow become Page Up/Page Down/Home/End, Delete becomes
// Forward Delete and Return becomes Keypad Enter.
const std::map<std::uint16_t, FnCombo>& fnComboTable();

// What the keys tap did with a swallowed key-down, kept until that key's key-up.
struct TapPending {
    struct Emulated {
        FnCombo combo;
        bool operator==(const Emulated&) const = default;
    };
    // Swallowed without replacement (the Space of Fn + Space).
    struct Swallowed {
        bool operator==(const Swallowed&) const = default;
    };
    // Swallowed as the custom shortcut's key.
    struct Shortcut {
        bool operator==(const Shortcut&) const = default;
    };

    std::variant<Emulated, Swallowed, Shortcut> value;

    static TapPending emulated(FnCombo combo) { return {Emulated{combo}}; }
    static TapPending swallowed() { return {Swallowed{}}; }
    static TapPending shortcut() { return {Shortcut{}}; }

    bool operator==(const TapPending&) const = default;
};

// The back-off for re-enabling one tap that the system keeps disabling.
struct TapRecovery {
    // Times on the steady clock (Clock::uptime() of the async kit): a change
    // of the wall clock must not reset or lengthen the back-off.
    using SteadyTime = std::chrono::steady_clock::time_point;

    // A re-enable that held at least this long starts the back-off afresh.
    static constexpr GestureSeconds stableAfter{10.0};
    static constexpr GestureSeconds maximumDelay{30.0};

    // Consecutive quick disables or failed re-enables.
    int failures = 0;
    // When the tap was last re-enabled successfully.
    std::optional<SteadyTime> enabledAt;

    // The wait before the next re-enable attempt, for a tap that reports it
    // was disabled at `now`: 0, 1, 2, 4, 8, 16, then 30 s for quick
    // successive disables.
    GestureSeconds nextDelay(SteadyTime now);

    // 2^(failures - 1) seconds, the exponent capped at 16 and the result at
    // 30 s; 0 for no failure.
    static GestureSeconds delay(int failures);

    bool operator==(const TapRecovery&) const = default;
};

}  // namespace quillbox
