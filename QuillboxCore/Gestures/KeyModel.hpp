#pragma once

// The values in which the hotkey machinery speaks about the keyboard: virtual
// key codes and modifier kinds, never platform event objects.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace quillbox {

template <class E>
std::optional<E> fromRawValue(std::string_view raw);

// One non-modifier key, by virtual key code.
struct Key {
    std::uint16_t code = 0;

    static const Key a;
    static const Key g;
    static const Key c;
    static const Key b;
    static const Key t;
    static const Key u;
    static const Key quote;
    // The key that cancels a gesture.
    static const Key escape;

    bool operator==(const Key&) const = default;
};

inline constexpr Key Key::a{0};
inline constexpr Key Key::g{5};
inline constexpr Key Key::c{8};
inline constexpr Key Key::b{11};
inline constexpr Key Key::t{17};
inline constexpr Key Key::u{32};
inline constexpr Key Key::quote{39};
inline constexpr Key Key::escape{53};

// One modifier key: its kind and which key of the pair (or either).
struct Modifier {
    enum class Kind { command, option, shift, control, fn };
    enum class Side { either, left, right };

    static constexpr std::array<Kind, 5> allKinds{Kind::command, Kind::option, Kind::shift, Kind::control,
                                                  Kind::fn};
    static constexpr std::array<Side, 3> allSides{Side::either, Side::left, Side::right};

    Kind kind = Kind::command;
    Side side = Side::either;

    static const Modifier command;
    static const Modifier option;
    static const Modifier shift;
    static const Modifier control;
    static const Modifier fn;

    // Same kind, and the same side or at least one side `either`.
    bool isCompatible(const Modifier& other) const {
        return kind == other.kind && (side == other.side || side == Side::either || other.side == Side::either);
    }

    // Exact: a left shift is not equal to a shift of side `either`.
    bool operator==(const Modifier&) const = default;
    auto operator<=>(const Modifier&) const = default;
};

inline constexpr Modifier Modifier::command{Kind::command, Side::either};
inline constexpr Modifier Modifier::option{Kind::option, Side::either};
inline constexpr Modifier Modifier::shift{Kind::shift, Side::either};
inline constexpr Modifier Modifier::control{Kind::control, Side::either};
inline constexpr Modifier Modifier::fn{Kind::fn, Side::either};

std::string_view rawValue(Modifier::Kind kind);
std::string_view rawValue(Modifier::Side side);
template <>
std::optional<Modifier::Kind> fromRawValue<Modifier::Kind>(std::string_view raw);
template <>
std::optional<Modifier::Side> fromRawValue<Modifier::Side>(std::string_view raw);

// A set of modifier keys. Equality is exact set equality; the matching
// operations apply the side-aware compatibility rule.
struct Modifiers {
    std::set<Modifier> modifiers;

    Modifiers() = default;
    explicit Modifiers(std::set<Modifier> set) : modifiers(std::move(set)) {}
    Modifiers(std::initializer_list<Modifier> list) : modifiers(list) {}
    explicit Modifiers(const std::vector<Modifier>& list) : modifiers(list.begin(), list.end()) {}

    bool isEmpty() const { return modifiers.empty(); }
    std::size_t size() const { return modifiers.size(); }
    // A member compatible with the modifier.
    bool contains(const Modifier& modifier) const;
    // A member of the kind, whatever its side.
    bool contains(Modifier::Kind kind) const;
    // Every member is compatible with some member of `other`.
    bool isSubset(const Modifiers& other) const;
    // Self (the modifiers held) holds what `required` asks for and nothing else.
    bool matchesExactly(const Modifiers& required) const;

    bool operator==(const Modifiers&) const = default;
};

// The configured chord: an optional non-modifier key with its modifiers.
// Without a key it is modifier-only (the default hotkey is Fn alone).
struct HotKey {
    std::optional<Key> key;
    Modifiers modifiers;

    bool operator==(const HotKey&) const = default;
};

// What the keyboard holds at one moment. A state, not a transition.
struct KeyEvent {
    std::optional<Key> key;
    Modifiers modifiers;

    // No key and no modifier: everything released.
    bool isEmpty() const { return !key && modifiers.isEmpty(); }

    bool operator==(const KeyEvent&) const = default;
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::Key> {
    std::size_t operator()(const quillbox::Key& key) const noexcept { return std::hash<std::uint16_t>{}(key.code); }
};

template <>
struct std::hash<quillbox::Modifier> {
    std::size_t operator()(const quillbox::Modifier& modifier) const noexcept {
        return static_cast<std::size_t>(modifier.kind) * 3 + static_cast<std::size_t>(modifier.side);
    }
};
