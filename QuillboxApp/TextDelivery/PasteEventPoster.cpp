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

}  // namespace

SystemPasteEventPoster::SystemPasteEventPoster(std::int64_t stamp, std::optional<std::int32_t> targetPID,
                                               KeyboardEvents& keyboard, Workspace& workspace, const Clock& clock,
                                               Sleep sleep)
    : stamp_(stamp), targetPID_(targetPID), keyboard_(keyboard), workspace_(workspace), clock_(clock),
      sleep_(sleep ? std::move(sleep) : Sleep([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); })) {}

bool SystemPasteEventPoster::waitForModifiersReleased() {
    const auto deadline = clock_.uptime() + modifierWait;
    while (keyboard_.currentFlags() & heldModifierFlags) {
        if (clock_.uptime() >= deadline) return false;
        sleep_(std::chrono::milliseconds(10));
    }
    return true;
}

bool SystemPasteEventPoster::post(std::uint16_t key, std::optional<std::int32_t> pid) {
    const auto destination = targetPID_ ? targetPID_ : pid;
    if (!destination || *destination < 1 || key < 8 || key > 255) return false;
    if (!waitForModifiersReleased()) return false;
    // Checked last, right before the keys go out.
    const auto frontmost = workspace_.frontmostApplication();
    if (!frontmost || frontmost->pid != *destination) return false;
    const bool terminal = frontmost->isTerminalEmulator ||
                          (frontmost->bundleID && PasteSettings::terminalBundleIDs().contains(*frontmost->bundleID));

    std::vector<std::pair<std::uint16_t, std::uint64_t>> modifiers{{controlKey, controlFlag}};
    if (terminal) modifiers.push_back({shiftKey, controlFlag | shiftFlag});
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
        const std::uint64_t after = pressed == 0 ? 0 : modifiers[pressed - 1].second;
        if (!keyboard_.post({KeyboardEventType::keyUp, modifiers[pressed].first, after, 0, stamp_, false})) sent = false;
    }
    return sent;
}

}  // namespace quillbox
