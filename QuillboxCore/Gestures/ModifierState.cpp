#include "QuillboxCore/Gestures/ModifierState.hpp"

#include "QuillboxCore/Gestures/EventFlags.hpp"

namespace quillbox {

const std::map<std::uint16_t, Modifier>& ModifierState::modifierKeys() {
    using Kind = Modifier::Kind;
    using Side = Modifier::Side;
    static const std::map<std::uint16_t, Modifier> table{
        {55, {Kind::command, Side::left}}, {54, {Kind::command, Side::right}},
        {56, {Kind::shift, Side::left}},   {60, {Kind::shift, Side::right}},
        {58, {Kind::option, Side::left}},  {61, {Kind::option, Side::right}},
        {59, {Kind::control, Side::left}}, {62, {Kind::control, Side::right}},
    };
    return table;
}

std::uint64_t ModifierState::flagBit(Modifier::Kind kind) {
    switch (kind) {
        case Modifier::Kind::command: return EventFlags::command;
        case Modifier::Kind::option: return EventFlags::option;
        case Modifier::Kind::shift: return EventFlags::shift;
        case Modifier::Kind::control: return EventFlags::control;
        case Modifier::Kind::fn: return EventFlags::function;
    }
    return 0;
}

void ModifierState::update(std::uint16_t keyCode, std::uint64_t flags, bool tracksFn) {
    const auto& table = modifierKeys();
    // A kind whose bit is clear has no key down: this also drops keys whose
    // release was never seen.
    for (const auto& [code, modifier] : table) {
        if ((flags & flagBit(modifier.kind)) == 0) held.erase(code);
    }
    // With the kind's bit set, the event of a held key is its release while
    // the other key of the pair stays down.
    if (auto row = table.find(keyCode); row != table.end() && (flags & flagBit(row->second.kind)) != 0) {
        if (!held.erase(keyCode)) held.insert(keyCode);
    }
    if (tracksFn) {
        if (flags & EventFlags::function) {
            held.insert(fnKeyCode);
        } else {
            held.erase(fnKeyCode);
        }
    }
}

Modifiers ModifierState::modifiers() const {
    const auto& table = modifierKeys();
    Modifiers result;
    for (auto code : held) {
        if (code == fnKeyCode) {
            result.modifiers.insert(Modifier::fn);
        } else if (auto row = table.find(code); row != table.end()) {
            result.modifiers.insert(row->second);
        }
    }
    return result;
}

}  // namespace quillbox
