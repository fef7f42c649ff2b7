#pragma once

// The character classes the stages test most, with the one-byte ASCII case
// answered inline; every other character goes to the text kit.

#include <string_view>

#include "Support/Text/CharacterClasses.hpp"

namespace quillbox::detail {

inline bool isWordCharacter(std::string_view character) {
    if (character.size() == 1) {
        const auto b = static_cast<unsigned char>(character[0]);
        if (b < 0x80) return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
    }
    return text::isWordCharacter(character);
}

inline bool isWhiteSpace(std::string_view character) {
    if (character.size() == 1) {
        const auto b = static_cast<unsigned char>(character[0]);
        if (b < 0x80) return b == ' ' || (b >= '\t' && b <= '\r');
    }
    return text::isWhiteSpace(character);
}

// Byte equality of two characters, without a call for one-byte characters.
inline bool sameCharacter(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() == 1) return a[0] == b[0];
    return a == b;
}

}  // namespace quillbox::detail
