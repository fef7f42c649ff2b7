#pragma once

#include <string_view>

namespace quillbox::text {

// Properties of one Unicode scalar (ICU's character database).

bool isWhiteSpace(char32_t scalar);   // White_Space: spaces, tabs, no-break spaces, newlines
bool isNewline(char32_t scalar);      // U+000A..U+000D, U+0085, U+2028, U+2029
bool isAlphabetic(char32_t scalar);   // Alphabetic
bool isNumeric(char32_t scalar);      // Numeric_Type other than None: digits, fractions, superscripts, numerals
bool isUppercase(char32_t scalar);    // Uppercase
bool isLowercase(char32_t scalar);    // Lowercase
bool isPunctuation(char32_t scalar);  // General_Category P* (connector, dash, open, close, quotes, other)
bool isSymbol(char32_t scalar);       // General_Category S* (math, currency, modifier, other)
bool isCased(char32_t scalar);        // Cased: Uppercase, Lowercase or title case
bool isLetterOrMark(char32_t scalar); // General_Category L* or M* (letters and combining marks)
bool isDecimalDigit(char32_t scalar); // General_Category Nd

constexpr bool isAsciiUppercase(char32_t c) { return c >= U'A' && c <= U'Z'; }
constexpr bool isAsciiLowercase(char32_t c) { return c >= U'a' && c <= U'z'; }
constexpr bool isAsciiLetter(char32_t c) { return isAsciiUppercase(c) || isAsciiLowercase(c); }
constexpr bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Classes of one character (a grapheme cluster, as GraphemeString yields it).
// Unless said otherwise a class reads the character's first scalar, so "e" +
// U+0301 is a letter and " " + U+0301 is white space. The empty text belongs
// to no class.

bool isWhiteSpace(std::string_view character);   // first scalar White_Space
bool isNewline(std::string_view character);      // first scalar a newline scalar; "\r\n" is one
bool isAlphabetic(std::string_view character);   // first scalar Alphabetic
bool isNumeric(std::string_view character);      // first scalar has a numeric type
bool isPunctuation(std::string_view character);  // first scalar General_Category P*
bool isSymbol(std::string_view character);       // first scalar General_Category S*

// The letter class of the text pipeline: first scalar Alphabetic.
inline bool isLetter(std::string_view character) { return isAlphabetic(character); }
// The number class of the text pipeline: first scalar has a numeric type.
inline bool isNumber(std::string_view character) { return isNumeric(character); }
// A letter, a number or "_".
bool isWordCharacter(std::string_view character);

// Upper case: a single scalar with the Uppercase property, or a character
// that upper-casing leaves unchanged while lower-casing changes it ("E" +
// U+0301). Lower case likewise, with the roles swapped ("ß", "e" + U+0301).
// Characters without case ("1", "中") are neither.
bool isUppercase(std::string_view character);
bool isLowercase(std::string_view character);

// Whether the character is one ASCII scalar.
inline bool isAsciiScalar(std::string_view character) {
    return character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
}
// Whether the character is a space (U+0020) or a tab.
inline bool isSpaceOrTab(std::string_view character) { return character == " " || character == "\t"; }

}  // namespace quillbox::text
