/*
 * Looks through the keysym groups of the keyboard layout for the key that gives a small v, trying
 * the current group before the others.
 */
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"

namespace quillbox {

namespace {

constexpr std::uint32_t keysymV = 0x76, keysymA = 0x61, keysymZ = 0x7a;

std::optional<std::uint16_t> keyGiving(const KeyboardLayout::Group& group, std::uint32_t symbol) {
    for (std::uint16_t key = 8; key <= 255; ++key) {
        if (group[key] == symbol) return key;
    }
    return std::nullopt;
}

bool hasLatinLetters(const KeyboardLayout::Group& group) {
    for (std::uint16_t key = 8; key <= 255; ++key) {
        if (group[key] >= keysymA && group[key] <= keysymZ) return true;
    }
    return false;
}

}  // namespace

std::optional<std::uint16_t> SystemPasteKeyResolver::resolve(const KeyboardLayout& layout) {
    if (layout.currentGroup < layout.groups.size()) {
        if (auto key = keyGiving(layout.groups[layout.currentGroup], keysymV)) return key;
    }
    // The first group with a Latin letter decides alone: if it has no v, the result is none even
    // when a later group has one. A current group index out of range also ends up here.
    for (const auto& group : layout.groups) {
        if (hasLatinLetters(group)) return keyGiving(group, keysymV);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> SystemPasteKeyResolver::pasteKeyCode() {
    auto layout = keyboard_.keyboardLayout();
    return layout ? resolve(*layout) : std::nullopt;
}

}  // namespace quillbox
