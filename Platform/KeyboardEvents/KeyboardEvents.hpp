#pragma once

// The keyboard event services the hotkey component relies on: taps that watch
// (and, for active taps, may swallow) keyboard and mouse events on a thread of
// their own, posting keyboard events, the key and flag state of the session,
// and whether the process may watch the keyboard at all.

#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/KeyboardEvents/KeyboardLayout.hpp"

namespace quillbox {

// What an event is to a tap: a key or mouse event of one kind, or a notice
// that the tap was switched off.
enum class KeyboardEventType : std::uint8_t {
    keyDown,
    keyUp,
    // A modifier key went down or up, or Caps Lock toggled.
    flagsChanged,
    // Any mouse button went down (the scroll wheel does not count).
    mouseDown,
    // The notices a tap's callback gets once when its tap was switched off:
    // its callbacks took too long, or the user's input asked for it.
    tapDisabledByTimeout,
    tapDisabledByUserInput,
};

// The event types a tap watches. The notices reach a switched-off tap
// whatever its mask.
class KeyboardEventMask {
public:
    constexpr KeyboardEventMask() = default;
    constexpr KeyboardEventMask(std::initializer_list<KeyboardEventType> types) {
        for (KeyboardEventType type : types) bits_ |= bit(type);
    }

    constexpr bool contains(KeyboardEventType type) const { return (bits_ & bit(type)) != 0; }
    constexpr KeyboardEventMask operator|(KeyboardEventMask other) const {
        KeyboardEventMask both = *this;
        both.bits_ |= other.bits_;
        return both;
    }

    constexpr auto operator<=>(const KeyboardEventMask&) const = default;

private:
    static constexpr std::uint32_t bit(KeyboardEventType type) {
        return std::uint32_t{1} << static_cast<unsigned>(type);
    }
    std::uint32_t bits_ = 0;
};

// One keyboard or mouse event as a tap sees it, or one to post.
struct KeyboardEvent {
    KeyboardEventType type = KeyboardEventType::keyDown;
    // Design key code (unsigned 16-bit); 0 for mouse events and notices.
    std::uint16_t keyCode = 0;
    // Event flags after the event (for flags-changed: after the change).
    std::uint64_t flags = 0;
    // Nanoseconds on the host clock.
    std::uint64_t timestamp = 0;
    // The source user data; posted events carry what they were given.
    std::int64_t userData = 0;
    bool autorepeat = false;

    bool operator==(const KeyboardEvent&) const = default;
};

enum class TapOption { active, listenOnly };

// The callback of a tap: runs on the tap thread once per matching event, in
// event order. Returning false swallows the event (active taps only).
using TapCallback = std::function<bool(const KeyboardEvent&)>;
using TapId = std::uint64_t;

// A thread with its own event loop, on which taps are installed.
class TapLoop {
public:
    virtual ~TapLoop() = default;

    // Installs and enables a tap at the head of the tap list. `swallowableKeys`
    // are the only keys an active tap may swallow (backends that must grab
    // keys to swallow them grab just these). No tap when refused.
    virtual std::optional<TapId> addTap(TapOption option, KeyboardEventMask mask,
                                        std::vector<std::uint16_t> swallowableKeys, TapCallback callback) = 0;
    // Removes a tap. Its callback is not called again after one that is still
    // running returns, and it is destroyed on the tap thread.
    virtual void removeTap(TapId tap) = 0;
    virtual void setTapEnabled(TapId tap, bool enabled) = 0;
    virtual bool isTapEnabled(TapId tap) const = 0;
    // Ends the loop and its thread; the taps still installed go with it.
    virtual void stop() = 0;
};

class KeyboardEvents {
public:
    virtual ~KeyboardEvents() = default;

    // Whether the process may install taps.
    virtual bool isTrusted() = 0;
    // Whether some application has turned secure keyboard entry on.
    virtual bool isSecureInputEnabled() = 0;
    // Starts a tap thread with the given name; returns once its loop runs.
    // Nothing when no thread can be started.
    virtual std::unique_ptr<TapLoop> startTapLoop(const std::string& threadName) = 0;
    // Posts a keyboard event (key-down or key-up) as if typed. It passes
    // through the taps carrying its user data, then reaches the focused
    // application. False when it could not be posted.
    virtual bool post(const KeyboardEvent& event) = 0;
    // Posts a press or release of a key given by its X key code (a key found
    // in the layout), carrying the user data as post() does.
    virtual bool postKeyCode(std::uint8_t xKeyCode, bool press, std::int64_t userData) = 0;
    // The layout in force now, read afresh; none when it cannot be read.
    virtual std::optional<KeyboardLayout> keyboardLayout() = 0;
    // The combined session state.
    virtual bool isKeyDown(std::uint16_t keyCode) = 0;
    virtual std::uint64_t currentFlags() = 0;
    // Now on the clock of event timestamps.
    virtual std::uint64_t hostTimeNanos() = 0;
};

}  // namespace quillbox
