#pragma once

// Small character scans shared by the filler, spoken-command, self-correction
// and counted-list stages. Offsets are character indexes into a stage's
// input; a blank is a space or a tab.

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox::stagescan {

// The character at an offset, which must lie in 0 ..< size.
inline std::string_view at(const text::GraphemeString& characters, std::ptrdiff_t index) {
    return characters[static_cast<std::size_t>(index)];
}

inline std::ptrdiff_t count(const text::GraphemeString& characters) {
    return static_cast<std::ptrdiff_t>(characters.size());
}

inline bool isOneOf(std::string_view character, std::initializer_list<std::string_view> set) {
    for (const std::string_view member : set) {
        if (character == member) return true;
    }
    return false;
}

// The first offset at or after `from` that holds no blank (the size when the
// blanks run to the end).
inline std::ptrdiff_t skipBlanksForward(const text::GraphemeString& characters, std::ptrdiff_t from) {
    const std::ptrdiff_t n = count(characters);
    while (from < n && text::isSpaceOrTab(at(characters, from))) ++from;
    return from;
}

// The offset reached moving left from `from` over blanks, never below
// `floor`: the blanks in [result, from) are the ones passed.
inline std::ptrdiff_t skipBlanksBackward(const text::GraphemeString& characters, std::ptrdiff_t from,
                                         std::ptrdiff_t floor = 0) {
    while (from > floor && text::isSpaceOrTab(at(characters, from - 1))) --from;
    return from;
}

// The offset of the first character left of `from` that is not a blank, or
// -1 when only blanks stand before it.
inline std::ptrdiff_t previousNonBlank(const text::GraphemeString& characters, std::ptrdiff_t from) {
    return skipBlanksBackward(characters, from) - 1;
}

}  // namespace quillbox::stagescan
