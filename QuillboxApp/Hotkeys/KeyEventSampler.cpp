/*
 * Turns key events into TapSamples one at a time, remembering between calls which modifier keys
 * are down. The QKeyEvent overload only unpacks the event; the other resolves the key code,
 * updates the held set and then computes the flags from it, so events have to arrive in the order
 * they happened.
 */
#include "QuillboxApp/Hotkeys/KeyEventSampler.hpp"

#include <QKeyEvent>

#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "QuillboxCore/Gestures/ModifierState.hpp"

namespace quillbox {

namespace {

constexpr std::uint16_t capsLockKey = 57;

}  // namespace

// Keys of one kind share a bit, so it stays set until the last of them is released.
std::uint64_t KeyEventSampler::flags() const {
    std::uint64_t result = 0;
    const auto& table = ModifierState::modifierKeys();
    for (std::uint16_t key : held_) {
        if (key == ModifierState::fnKeyCode) {
            result |= EventFlags::function;
        } else if (auto row = table.find(key); row != table.end()) {
            result |= ModifierState::flagBit(row->second.kind);
        }
    }
    return result;
}

std::optional<KeyEventSampler::Sampled> KeyEventSampler::sample(const QKeyEvent& event) {
    return sample(event.type() == QEvent::KeyPress, event.nativeScanCode(), event.isAutoRepeat());
}

std::optional<KeyEventSampler::Sampled> KeyEventSampler::sample(bool press, std::uint32_t nativeScanCode,
                                                                 bool autorepeat) {
    // The cast below keeps one byte only: without this check, code 294 would pass as key 38.
    if (nativeScanCode > 255) return std::nullopt;
    const auto xKey = static_cast<std::uint8_t>(nativeScanCode);
    TapSample sample;
    if (configuration_.fnStandIn && xKey == *configuration_.fnStandIn) {
        if (autorepeat) return std::nullopt;
        sample.keyCode = ModifierState::fnKeyCode;
    } else {
        const auto keyCode = X11KeyCodes::fromX(xKey);
        if (!keyCode) return std::nullopt;
        sample.keyCode = *keyCode;
    }

    const bool modifier = sample.keyCode == ModifierState::fnKeyCode ||
                          ModifierState::modifierKeys().contains(sample.keyCode);
    if (modifier || sample.keyCode == capsLockKey) {
        if (autorepeat) return std::nullopt;
        if (sample.keyCode == capsLockKey && !press) return std::nullopt;
        if (modifier) {
            if (press) {
                held_.insert(sample.keyCode);
            } else {
                held_.erase(sample.keyCode);
            }
        }
        sample.kind = TapSample::Kind::flagsChanged;
        // The held set already reflects this event, so the flags are those after the change. Caps
        // Lock is not kept in the set; its bit is added to this one sample only.
        sample.flags = flags() | (sample.keyCode == capsLockKey ? EventFlags::capsLock : 0);
        return Sampled{sample, std::nullopt};
    }

    sample.kind = press ? TapSample::Kind::keyDown : TapSample::Kind::keyUp;
    sample.flags = flags();
    sample.isAutorepeat = press && autorepeat;
    std::optional<std::string> characters;
    if (press && configuration_.firstLevelText) characters = configuration_.firstLevelText(xKey);
    return Sampled{sample, characters};
}

}  // namespace quillbox
