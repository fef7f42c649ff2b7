/*
 * Converts platform keyboard events into samples, holds the Fn replacement table, and computes how
 * long to wait before re-enabling a disabled tap. The wait grows while disables follow quickly on
 * successful re-enables.
 */
#include "QuillboxCore/Gestures/TapSample.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox {

std::optional<TapSample> TapSample::fromEvent(const KeyboardEvent& event) {
    TapSample sample{Kind::flagsChanged, event.keyCode, event.flags, event.timestamp, event.userData, false};
    switch (event.type) {
        // Returns before the auto-repeat flag is copied, so it stays false for modifier changes.
        case KeyboardEventType::flagsChanged: return sample;
        case KeyboardEventType::keyDown: sample.kind = Kind::keyDown; break;
        case KeyboardEventType::keyUp: sample.kind = Kind::keyUp; break;
        case KeyboardEventType::mouseDown:
        case KeyboardEventType::tapDisabledByTimeout:
        case KeyboardEventType::tapDisabledByUserInput: return std::nullopt;
    }
    sample.isAutorepeat = event.autorepeat;
    return sample;
}

std::string_view toString(TapRole role) {
    switch (role) {
        case TapRole::flags: return "flags";
        case TapRole::keys: return "keys";
    }
    return {};
}

const std::map<std::uint16_t, FnCombo>& fnComboTable() {
    static const std::map<std::uint16_t, FnCombo> table{
        {126, {116, false}},  // Up Arrow → Page Up
        {125, {121, false}},  // Down Arrow → Page Down
        {123, {115, false}},  // Left Arrow → Home
        {124, {119, false}},  // Right Arrow → End
        {51, {117, false}},   // Delete → Forward Delete
        {36, {76, true}},     // Return → Keypad Enter
    };
    return table;
}

GestureSeconds TapRecovery::nextDelay(SteadyTime now) {
    // Re-enabled at 100 s and disabled at 105 s counts as a failure; disabled at 110 s starts
    // afresh with no wait.
    if (enabledAt && now - *enabledAt < gestureDuration(stableAfter)) {
        ++failures;
    } else {
        failures = 0;
    }
    // Each re-enable is judged once; enabledAt must be set again after the next success for a
    // quick disable to count.
    enabledAt.reset();
    return delay(failures);
}

GestureSeconds TapRecovery::delay(int failures) {
    if (failures <= 0) return GestureSeconds(0);
    int exponent = std::min(failures - 1, 16);
    // Five failures give 16 s; six give 32 s, cut to 30 s.
    return std::min(GestureSeconds(std::ldexp(1.0, exponent)), maximumDelay);
}

}  // namespace quillbox
