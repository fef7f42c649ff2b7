#pragma once

// How every stage of the text pipeline sees a text: an array of characters
// (grapheme clusters), a twin array folded to lower case character by
// character, and the words found in them. All offsets are indexes into the
// character array; ranges are half-open.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

// A half-open range of character offsets. Values whose start lies above their
// end, or below 0, can be made; applySpans() skips spans that hold one.
struct OffsetRange {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0;

    std::ptrdiff_t size() const { return end - start; }
    bool empty() const { return start == end; }
    bool operator==(const OffsetRange&) const = default;
};

// One word found by scanWords().
struct ScanWord {
    std::ptrdiff_t start = 0;  // offset of the word's first character
    std::ptrdiff_t end = 0;    // offset just past its last character
    std::string lower;         // the word's characters taken from the lower-cased array

    bool operator==(const ScanWord&) const = default;
};

// The number of characters, as a signed offset.
inline std::ptrdiff_t characterCount(const text::GraphemeString& characters) {
    return static_cast<std::ptrdiff_t>(characters.size());
}

// The characters of a stage's input: the text in NFC (ill-formed UTF-8
// repaired), so that canonically equivalent inputs give the same characters.
text::GraphemeString stageCharacters(std::string_view text);

// Every character lower-cased on its own: "\r\n" stays, an ASCII scalar maps
// "A"–"Z" to "a"–"z", any other character takes its lower-case form when that
// form is one character and stays otherwise. Same length as the input.
text::GraphemeString lowercasedCharacters(const text::GraphemeString& characters);

// The words of the text in order. A word starts at a letter, a number or "_"
// and runs on over such characters; an apostrophe (' or U+2019) followed by
// one of them is taken into the word with it, any other apostrophe ends the
// word. `lowered` is the text folded by lowercasedCharacters(); should it be
// shorter than `characters`, the text is folded here instead.
std::vector<ScanWord> scanWords(const text::GraphemeString& characters, const text::GraphemeString& lowered);

// Whether every character from `from` up to (not including) `to` is a space or
// a tab: true when from == to, false when to < from or either offset lies
// outside the array.
bool onlySpacesOrTabs(const text::GraphemeString& characters, std::ptrdiff_t from, std::ptrdiff_t to);

// The word characters[from..<to] with its first character upper-cased, when
// that character is a lower-case letter, no later character is upper case
// ("iPhone") and upper-casing changes something; nothing otherwise, and
// nothing for offsets outside 0 <= from < to <= size.
std::optional<std::string> capitalizedWord(const text::GraphemeString& characters, std::ptrdiff_t from,
                                           std::ptrdiff_t to);

}  // namespace quillbox
