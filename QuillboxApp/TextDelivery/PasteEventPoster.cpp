/*
 * Sends a paste chord as synthetic key events and reports whether all of it went out. post settles
 * the destination, waits for the user's modifiers, confirms the front application and only then
 * presses the chord that PasteSettings gives for it, releasing the modifiers in reverse order.
 * pastesPrimarySelection uses the same destination and chord table, so the two agree while the
 * front application stays the same. The keyboard, workspace and clock are held by reference and
 * must outlive the poster.
 */
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"

#include <thread>
#include <vector>

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "Support/Async/Clock.hpp"

namespace quillbox {

namespace {

// Shift, Control, Option and Command (Caps Lock does not change the chord).
constexpr std::uint64_t heldModifierFlags = 0x20000 | 0x40000 | 0x80000 | 0x100000;
// Design key codes of the left Control and Shift keys.
constexpr std::uint16_t controlKey = 59, shiftKey = 56;
constexpr std::uint64_t controlFlag = 0x40000, shiftFlag = 0x20000;
// The Insert keysym, and the X key code that gives it on a standard keyboard.
constexpr std::uint32_t insertKeysym = 0xff63;
constexpr std::uint8_t standardInsertKey = 118;

}  // namespace

SystemPasteEventPoster::SystemPasteEventPoster(std::int64_t stamp, std::optional<std::int32_t> targetPID,
                                               KeyboardEvents& keyboard, Workspace& workspace, const Clock& clock,
                                               Sleep sleep)
    : stamp_(stamp), targetPID_(targetPID), keyboard_(keyboard), workspace_(workspace), clock_(clock),
      sleep_(sleep ? std::move(sleep) : Sleep([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); })) {}

bool SystemPasteEventPoster::modifiersHeld(KeyboardEvents& keyboard) {
    return (keyboard.currentFlags() & heldModifierFlags) != 0;
}

bool SystemPasteEventPoster::waitForModifiersReleased() {
    const auto deadline = clock_.uptime() + modifierWait;
    while (modifiersHeld(keyboard_)) {
        // The keys are looked at before the clock, so a release during the last 10 ms sleep still
        // counts, and with nothing held there is no sleep at all.
        if (clock_.uptime() >= deadline) return false;
        sleep_(std::chrono::milliseconds(10));
    }
    return true;
}

// The fixed target wins even when it is below 1: the result is then none, not the caller's `pid`.
std::optional<std::int32_t> SystemPasteEventPoster::destination(std::optional<std::int32_t> pid) const {
    const auto to = targetPID_ ? targetPID_ : pid;
    if (!to || *to < 1) return std::nullopt;
    return to;
}

std::uint8_t SystemPasteEventPoster::insertKey() {
    if (const auto layout = keyboard_.keyboardLayout(); layout && layout->currentGroup < layout->groups.size()) {
        const auto& group = layout->groups[layout->currentGroup];
        // The counter is wider than the key code returned: an 8-bit one would wrap from 255 to 0
        // and never end the loop.
        for (std::uint16_t code = 8; code <= 255; ++code) {
            if (group[code] == insertKeysym) return static_cast<std::uint8_t>(code);
        }
    }
    return standardInsertKey;
}

bool SystemPasteEventPoster::pastesPrimarySelection(std::optional<std::int32_t> pid) {
    const auto to = destination(pid);
    const auto frontmost = to ? workspace_.frontmostApplication() : std::nullopt;
    return frontmost && frontmost->pid == *to &&
           PasteSettings::pasteChord(frontmost->bundleID, frontmost->isTerminalEmulator) ==
               PasteSettings::PasteChord::shiftInsert;
}

bool SystemPasteEventPoster::post(std::uint16_t key, std::optional<std::int32_t> pid,
                                  const std::function<void()>& keysGoingOut) {
    const auto to = destination(pid);
    if (!to || key < 8 || key > 255) return false;
    // This can take half a second, in which the focus may move, so the front application is read
    // after it.
    if (!waitForModifiersReleased()) return false;
    // Checked last, right before the keys go out.
    const auto frontmost = workspace_.frontmostApplication();
    if (!frontmost || frontmost->pid != *to) return false;
    using PasteSettings::PasteChord;
    const PasteChord chord = PasteSettings::pasteChord(frontmost->bundleID, frontmost->isTerminalEmulator);

    // Each entry pairs a modifier with the flags in force once it is down. Ctrl+Shift+V gives (59,
    // 0x40000), then (56, 0x60000).
    std::vector<std::pair<std::uint16_t, std::uint64_t>> modifiers;
    if (chord == PasteChord::shiftInsert) {
        modifiers.push_back({shiftKey, shiftFlag});
        key = insertKey();
    } else {
        modifiers.push_back({controlKey, controlFlag});
        if (chord == PasteChord::controlShiftV) modifiers.push_back({shiftKey, controlFlag | shiftFlag});
    }
    if (keysGoingOut) keysGoingOut();
    // Counts the modifiers that did go down, so that the release loop touches no others.
    std::size_t pressed = 0;
    bool sent = true;
    for (const auto& [modifier, flags] : modifiers) {
        if (!keyboard_.post({KeyboardEventType::keyDown, modifier, flags, 0, stamp_, false})) {
            sent = false;
            break;
        }
        ++pressed;
    }
    if (sent) {
        const auto v = static_cast<std::uint8_t>(key);
        sent = keyboard_.postKeyCode(v, true, stamp_);
        if (sent) sent = keyboard_.postKeyCode(v, false, stamp_);
    }
    // Release what we pressed, last first, even after a failure.
    while (pressed > 0) {
        --pressed;
        // A release carries the flags of the modifiers still down: for Ctrl+Shift+V, Shift goes up
        // with 0x40000, then Control with 0.
        const std::uint64_t after = pressed == 0 ? 0 : modifiers[pressed - 1].second;
        // A failed release does not stop the loop, so the remaining modifiers still get theirs.
        if (!keyboard_.post({KeyboardEventType::keyUp, modifiers[pressed].first, after, 0, stamp_, false})) sent = false;
    }
    return sent;
}

}  // namespace quillbox
