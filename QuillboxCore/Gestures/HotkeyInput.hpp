#pragma once

// The vocabulary of the hotkey service (where the dictation key comes from,
// what it publishes, how healthy it is) and the mapping of raw keyboard
// samples onto the snapshots of the gesture engine, whose hotkey is always Fn
// alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/GestureEngine.hpp"
#include "QuillboxCore/Gestures/KeyModel.hpp"
#include "QuillboxCore/Gestures/ModifierState.hpp"
#include "QuillboxCore/Gestures/TapSample.hpp"

namespace quillbox {

// Where the dictation key comes from.
struct HotkeySource {
    // The Fn key remapped to this key (F19, 80): its own key-downs and
    // key-ups are the dictation key.
    struct Remapped {
        std::uint16_t keyCode;
        bool operator==(const Remapped&) const = default;
    };
    // A custom shortcut.
    struct Shortcut {
        DictationShortcut shortcut;
        bool operator==(const Shortcut&) const = default;
    };
    // The real Fn / Globe key, seen only through the Fn flag of flags-changed events.
    struct FnFlag {
        bool operator==(const FnFlag&) const = default;
    };

    std::variant<Remapped, Shortcut, FnFlag> value;

    static HotkeySource remapped(std::uint16_t keyCode) { return {Remapped{keyCode}}; }
    static HotkeySource shortcut(DictationShortcut shortcut) { return {Shortcut{std::move(shortcut)}}; }
    static HotkeySource fnFlag() { return {FnFlag{}}; }

    bool operator==(const HotkeySource&) const = default;
};

// What the hotkey service publishes. Times are the triggering sample's
// timestamp: nanoseconds on the event clock, not calendar dates.
struct HotkeyEvent {
    struct Pressed {
        std::uint64_t at;
        bool operator==(const Pressed&) const = default;
    };
    struct Released {
        std::uint64_t at;
        bool operator==(const Released&) const = default;
    };
    struct Locked {
        std::uint64_t at;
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

    std::variant<Pressed, Released, Locked, Cancelled, Discarded> value;

    static HotkeyEvent pressed(std::uint64_t at) { return {Pressed{at}}; }
    static HotkeyEvent released(std::uint64_t at) { return {Released{at}}; }
    static HotkeyEvent locked(std::uint64_t at, LockTrigger trigger) { return {Locked{at, trigger}}; }
    static HotkeyEvent cancelled(CancelReason reason) { return {Cancelled{reason}}; }
    static HotkeyEvent discarded(DiscardReason reason) { return {Discarded{reason}}; }

    bool operator==(const HotkeyEvent&) const = default;
};

enum class HotkeyHealth { listening, off, recovering, secureInputOn };

// "Hotkey: listening", "Hotkey: off", "Hotkey: recovering", "Hotkey: secure input on".
std::string_view statusText(HotkeyHealth health);

// Turns each tap sample into the snapshot the gesture engine expects: the
// dictation key being down reads as Fn held, and other input involved reads
// as a key in the snapshot (the foreign-key marker when no real key is).
struct HotkeyInputMapper {
    // A key code no real key has.
    static constexpr Key foreignKeyMarker{0xFFFF};

    // A snapshot with the timestamp of the sample that made it.
    struct Mapped {
        KeyEvent keyEvent;
        std::uint64_t timestamp;
        bool operator==(const Mapped&) const = default;
    };

    // Whether some key other than the dictation key is down; asked at most
    // once per sample, only when the dictation key becomes held.
    using OtherKeysHeld = std::function<bool()>;

    HotkeySource source;
    // Modifier keys down (remapped and Fn sources).
    ModifierState state;
    // The remapped key is down.
    bool remapKeyHeld = false;
    ShortcutMatcher shortcutMatcher;
    // A hands-free recording is running; the service keeps it equal to the
    // engine's isLocked() after every published gesture.
    bool lockedRecording = false;

    explicit HotkeyInputMapper(HotkeySource source) : source(std::move(source)) {}

    bool isHeld() const;

    std::optional<Mapped> map(const TapSample& sample, const OtherKeysHeld& otherKeysHeld);

private:
    std::optional<Mapped> mapShortcut(const TapSample& sample, const DictationShortcut& shortcut,
                                      const OtherKeysHeld& otherKeysHeld);
    std::optional<Mapped> mapDictationKey(const TapSample& sample, const OtherKeysHeld& otherKeysHeld);
    Modifiers heldModifiers() const;
};

}  // namespace quillbox
