#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "QuillboxCore/Gestures/TapSample.hpp"

class QKeyEvent;

namespace quillbox {

// Turns the key events a Qt window receives into the samples the gesture code
// reads. The key code comes from the event's native scan code (the X key
// code). Presses and releases of the modifier keys become flags-changed
// samples carrying the flags after the change, from our own per-key tracking
// so that the two sides stay apart; Caps Lock gives one on its press only; the
// keyboard layer's stand-in for Fn gives key 63 with the Fn flag.
class KeyEventSampler {
public:
    struct Configuration {
        // The X key code that stands in for Fn, if any.
        std::optional<std::uint8_t> fnStandIn;
        // The text of a key's first-level symbol in the current group.
        std::function<std::optional<std::string>(std::uint8_t)> firstLevelText;
    };

    struct Sampled {
        TapSample sample;
        // For a key-down: the characters ignoring modifiers.
        std::optional<std::string> characters;
    };

    explicit KeyEventSampler(Configuration configuration) : configuration_(std::move(configuration)) {}

    // One sample for a key press or release; none for an event without a
    // known key code or a Caps Lock release.
    std::optional<Sampled> sample(const QKeyEvent& event);
    // One sample from the parts of a key event (what sample() reads).
    std::optional<Sampled> sample(bool press, std::uint32_t nativeScanCode, bool autorepeat);

    // Forgets the keys held (at the start of a recording).
    void reset() { held_.clear(); }

private:
    std::uint64_t flags() const;

    Configuration configuration_;
    std::set<std::uint16_t> held_;  // modifier keys down, by key code (63 for Fn)
};

}  // namespace quillbox
