#include "QuillboxCore/Gestures/KeyModel.hpp"

#include <algorithm>

namespace quillbox {

std::string_view rawValue(Modifier::Kind kind) {
    switch (kind) {
        case Modifier::Kind::command: return "command";
        case Modifier::Kind::option: return "option";
        case Modifier::Kind::shift: return "shift";
        case Modifier::Kind::control: return "control";
        case Modifier::Kind::fn: return "fn";
    }
    return {};
}

std::string_view rawValue(Modifier::Side side) {
    switch (side) {
        case Modifier::Side::either: return "either";
        case Modifier::Side::left: return "left";
        case Modifier::Side::right: return "right";
    }
    return {};
}

template <>
std::optional<Modifier::Kind> fromRawValue<Modifier::Kind>(std::string_view raw) {
    for (auto kind : Modifier::allKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

template <>
std::optional<Modifier::Side> fromRawValue<Modifier::Side>(std::string_view raw) {
    for (auto side : Modifier::allSides) {
        if (rawValue(side) == raw) return side;
    }
    return std::nullopt;
}

bool Modifiers::contains(const Modifier& modifier) const {
    return std::any_of(modifiers.begin(), modifiers.end(),
                       [&](const Modifier& member) { return member.isCompatible(modifier); });
}

bool Modifiers::contains(Modifier::Kind kind) const {
    return std::any_of(modifiers.begin(), modifiers.end(), [&](const Modifier& member) { return member.kind == kind; });
}

bool Modifiers::isSubset(const Modifiers& other) const {
    return std::all_of(modifiers.begin(), modifiers.end(),
                       [&](const Modifier& member) { return other.contains(member); });
}

bool Modifiers::matchesExactly(const Modifiers& required) const {
    // Everything the chord needs is held...
    if (!required.isSubset(*this)) return false;
    // ...and every held modifier is of a kind the chord names, on a side it
    // accepts. When the chord names a kind twice (both sides), a held key of
    // that kind may match either of them.
    return isSubset(required);
}

}  // namespace quillbox
