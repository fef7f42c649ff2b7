#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "QuillboxCore/Support/Text/GraphemeString.hpp"

namespace quillbox::text {

// Helpers that work on characters (grapheme clusters) of UTF-8 text; a
// character is white space when its first scalar has the White_Space
// property (see isWhiteSpace). Ill-formed bytes read as U+FFFD.

// The maximal runs of characters that are not white space, in order: the
// text split at white space with empty pieces dropped.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text);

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

// The first / last character of the text, as a view of its bytes; empty for
// the empty text. Only the characters at that end are segmented, so this is
// cheap on long texts.
std::string_view firstCharacter(std::string_view text);
std::string_view lastCharacter(std::string_view text);

}  // namespace quillbox::text
