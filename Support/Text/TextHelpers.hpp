#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Text/GraphemeString.hpp"

namespace quillbox::text {

// Helpers that work on characters (grapheme clusters) of UTF-8 text; a
// character is white space when its first scalar has the White_Space
// property (see isWhiteSpace). Ill-formed bytes read as U+FFFD.

// The maximal runs of characters that are not white space, in order: the
// text split at white space with empty pieces dropped.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text);

// Those runs joined with one space (U+0020) between each two: runs of white
// space become one space, and white space at either end goes.
std::string collapsedWhiteSpace(std::string_view text);

// The number of those runs: the text's word count.
std::size_t wordCount(std::string_view text);
std::size_t wordCount(const GraphemeString& text);
// The word count of the characters range.start..<range.end.
std::size_t wordCount(const GraphemeString& text, CharacterRange range);

// The text without its leading and trailing white-space characters.
std::string_view trimWhiteSpace(std::string_view text);
// The text without its leading and trailing spaces (U+0020) and tabs; any
// other white space, newlines included, stays.
std::string_view trimSpacesAndTabs(std::string_view text);

// The parts in order with the separator between each two.
template <class Parts>
std::string joined(const Parts& parts, std::string_view separator) {
    std::string text;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) text += separator;
        text += part;
        first = false;
    }
    return text;
}

// The text without the characters at either end for which `trimmed` holds.
std::string_view trimCharacters(std::string_view text, bool (*trimmed)(std::string_view character));

// The character index of the first occurrence of `needle` in `text` that
// starts at or after character `from` and begins and ends on character
// boundaries ("e" is not found in "e" + U+0301); an empty needle is found at
// `from`. Characters compare by their bytes, so canonically equivalent texts
// match when both are in the same normal form (see nfc()). Throws
// std::out_of_range when `from` is past the end.
std::optional<std::size_t> findCharacters(const GraphemeString& text, std::string_view needle, std::size_t from = 0);
// Whether findCharacters() finds the needle.
inline bool containsCharacters(const GraphemeString& text, std::string_view needle) {
    return findCharacters(text, needle).has_value();
}

// The first / last character of the text, as a view of its bytes; empty for
// the empty text. Only the characters at that end are segmented, so this is
// cheap on long texts.
std::string_view firstCharacter(std::string_view text);
std::string_view lastCharacter(std::string_view text);

}  // namespace quillbox::text
