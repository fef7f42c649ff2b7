#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "QuillboxCore/Gestures/KeyModel.hpp"

namespace quillbox {

// The modifier keys that are physically down, by key code, rebuilt from
// flags-changed events (which carry the key that changed and the flag word
// after the change, but neither the side nor whether it was a press).
struct ModifierState {
    // The Fn / Globe key's code in `held`.
    static constexpr std::uint16_t fnKeyCode = 63;

    std::set<std::uint16_t> held;

    // The eight left and right modifier keys with their modifier. Fn (63) is
    // not in it; Caps Lock (57) is neither in it nor tracked.
    static const std::map<std::uint16_t, Modifier>& modifierKeys();
    // The flag bit of a modifier kind.
    static std::uint64_t flagBit(Modifier::Kind kind);

    // Applies one flags-changed event; `tracksFn` decides whether the Fn bit
    // sets and clears key 63.
    void update(std::uint16_t keyCode, std::uint64_t flags, bool tracksFn);

    bool fnHeld() const { return held.contains(fnKeyCode); }
    // The held keys as modifiers: 63 is Modifier::fn, table keys keep their side.
    Modifiers modifiers() const;

    bool operator==(const ModifierState&) const = default;
};

}  // namespace quillbox
