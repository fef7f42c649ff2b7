#pragma once

// Sends the paste chord to the application that should receive the text.
// X11 cannot aim a key at a process: the chord goes to whatever has the
// focus, so it is sent only when the active window belongs to the destination.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillbox {

class Clock;
class KeyboardEvents;
class Workspace;

class PasteEventPosting {
public:
    virtual ~PasteEventPosting() = default;
    // Posts the chord with this paste key (an X key code) to the process;
    // true when every key of it went out. `keysGoingOut` runs right before
    // the first key is posted, never when none is: a read of the clipboard
    // after it may answer the chord.
    virtual bool post(std::uint16_t key, std::optional<std::int32_t> pid,
                      const std::function<void()>& keysGoingOut = {}) = 0;
    // Whether the chord this process gets pastes the primary selection
    // rather than the clipboard (the text then goes on both).
    virtual bool pastesPrimarySelection(std::optional<std::int32_t>) { return false; }
};

class SystemPasteEventPoster final : public PasteEventPosting {
public:
    using Sleep = std::function<void(std::chrono::nanoseconds)>;

    // `stamp` marks every key posted, so the hotkey taps do not take the
    // chord for the user's typing. With `targetPID`, every chord goes to that
    // process whatever the caller asks. `sleep` waits between looks at the
    // modifier keys (a real sleep by default).
    SystemPasteEventPoster(std::int64_t stamp, std::optional<std::int32_t> targetPID, KeyboardEvents& keyboard,
                           Workspace& workspace, const Clock& clock, Sleep sleep = {});

    // False, with nothing posted, when there is no destination or it is below
    // 1, the key is no X key code, a modifier the user holds is not released
    // within 0.5 s, or the active window belongs to another process. The
    // chord is the one the terminal table gives the active window's
    // application: Ctrl+V, Ctrl+Shift+V for terminals, Shift+Insert (the key
    // that gives Insert in the layout, not `key`) for the xterm family.
    bool post(std::uint16_t key, std::optional<std::int32_t> pid,
              const std::function<void()>& keysGoingOut = {}) override;
    // True when the active window belongs to the process and takes Shift+Insert.
    bool pastesPrimarySelection(std::optional<std::int32_t> pid) override;

    // Whether the user holds Shift, Control, Alt or Super now: a chord sent
    // then would carry them (Super with our Ctrl+V is Ctrl+Super+V again).
    static bool modifiersHeld(KeyboardEvents& keyboard);

    static constexpr std::chrono::milliseconds modifierWait{500};

private:
    bool waitForModifiersReleased();
    std::optional<std::int32_t> destination(std::optional<std::int32_t> pid) const;
    std::uint8_t insertKey();

    std::int64_t stamp_;
    std::optional<std::int32_t> targetPID_;
    KeyboardEvents& keyboard_;
    Workspace& workspace_;
    const Clock& clock_;
    Sleep sleep_;
};

}  // namespace quillbox
