#pragma once

#include <string>
#include <string_view>

#include "Support/Text/GraphemeString.hpp"

namespace quillbox::text {

// ASCII case only: "A"–"Z" become "a"–"z" and every other byte stays, in
// any locale. For texts that are ASCII by their nature (file extensions,
// SQL keywords, header names) and for the ASCII fast paths below.
constexpr char asciiLowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLowercased(c);
    return out;
}

// Full case mappings of a whole text (ICU, root locale: no Turkish or
// Lithuanian rules). They are context-sensitive where Unicode says so (a
// final sigma lower-cases to "ς") and may change the length: "ß" upper-cases
// to "SS", "İ" lower-cases to "i" + U+0307. Ill-formed UTF-8 is repaired
// with U+FFFD first.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Each word (ICU word boundaries) starts with its first cased letter in title
// case and goes on in lower case: "hello wORLD" gives "Hello World".
std::string titlecased(std::string_view text);

// Full default case folding (ICU, no locale): "Straße" folds to "strasse",
// "ΣΑΣ" to "σασ". Ill-formed UTF-8 is repaired with U+FFFD first.
std::string caseFolded(std::string_view text);

// Whether two texts are equal ignoring case: their case-folded decomposed
// forms are canonically equivalent ("STRASSE" and "straße" are; "É" and
// "e" + U+0301 are).
bool equalIgnoringCase(std::string_view a, std::string_view b);

// One character lower-cased on its own, keeping it one character: "\r\n"
// stays; a single ASCII scalar maps "A"–"Z" to "a"–"z" and stays otherwise;
// any other character becomes its full lower-case form when that form is
// exactly one character, and stays as it is when it would be several.
// "İ" becomes "i" + U+0307 (one character, one byte longer), "ß" stays.
std::string lowercasedCharacter(std::string_view character);

// Every character of the text folded by lowercasedCharacter(); the result
// has the same number of characters, so offsets in it are offsets in `text`.
GraphemeString lowercasedPerCharacter(const GraphemeString& text);

}  // namespace quillbox::text
