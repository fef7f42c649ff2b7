/*
 * Sorts text into Unicode classes at two levels. The scalar functions settle most ASCII input by
 * range checks and take most other answers from ICU's character data. The string overloads pull
 * the first scalar out of a character with firstScalar and pass it to the scalar function. The
 * case tests on a character go further and compare it with its own case mappings. Nothing here
 * keeps state, so calls are independent of each other.
 */
#include "Support/Text/CharacterClasses.hpp"

#include <unicode/uchar.h>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::text {

namespace {

inline UChar32 icu(char32_t scalar) { return static_cast<UChar32>(scalar); }

}  // namespace

bool isWhiteSpace(char32_t scalar) {
    // The range U+0009..U+000D takes in tab, line feed, vertical tab, form feed and carriage
    // return.
    if (scalar < 0x80) return scalar == U' ' || (scalar >= U'\t' && scalar <= U'\r');
    return u_hasBinaryProperty(icu(scalar), UCHAR_WHITE_SPACE);
}

bool isNewline(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isAlphabetic(char32_t scalar) {
    if (scalar < 0x80) return isAsciiLetter(scalar);
    return u_hasBinaryProperty(icu(scalar), UCHAR_ALPHABETIC);
}

bool isNumeric(char32_t scalar) {
    if (scalar < 0x80) return isAsciiDigit(scalar);
    // Wider than isDecimalDigit: "½" has a numeric type but is no decimal digit.
    return u_getIntPropertyValue(icu(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercase(char32_t scalar) {
    if (scalar < 0x80) return isAsciiUppercase(scalar);
    return u_hasBinaryProperty(icu(scalar), UCHAR_UPPERCASE);
}

bool isLowercase(char32_t scalar) {
    if (scalar < 0x80) return isAsciiLowercase(scalar);
    return u_hasBinaryProperty(icu(scalar), UCHAR_LOWERCASE);
}

bool isPunctuation(char32_t scalar) { return u_ispunct(icu(scalar)); }

bool isSymbol(char32_t scalar) { return (U_GET_GC_MASK(icu(scalar)) & U_GC_S_MASK) != 0; }

bool isCased(char32_t scalar) {
    if (scalar < 0x80) return isAsciiLetter(scalar);
    return u_hasBinaryProperty(icu(scalar), UCHAR_CASED);
}

bool isLetterOrMark(char32_t scalar) {
    if (scalar < 0x80) return isAsciiLetter(scalar);
    return (U_GET_GC_MASK(icu(scalar)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isDecimalDigit(char32_t scalar) {
    if (scalar < 0x80) return isAsciiDigit(scalar);
    return u_charType(icu(scalar)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isWhiteSpace(std::string_view character) {
    const auto f = firstScalar(character);
    return f && isWhiteSpace(f->scalar);
}

bool isNewline(std::string_view character) {
    const auto f = firstScalar(character);
    return f && isNewline(f->scalar);
}

bool isAlphabetic(std::string_view character) {
    const auto f = firstScalar(character);
    return f && isAlphabetic(f->scalar);
}

bool isNumeric(std::string_view character) {
    const auto f = firstScalar(character);
    return f && isNumeric(f->scalar);
}

bool isPunctuation(std::string_view character) {
    const auto f = firstScalar(character);
    return f && isPunctuation(f->scalar);
}

bool isSymbol(std::string_view character) {
    const auto f = firstScalar(character);
    return f && isSymbol(f->scalar);
}

bool isWordCharacter(std::string_view character) {
    // "_" is compared as a whole character, so "_" + U+0301 is not a word character, while "e" +
    // U+0301 is one through its first scalar.
    return character == "_" || isAlphabetic(character) || isNumeric(character);
}

bool isUppercase(std::string_view character) {
    const auto f = firstScalar(character);
    if (!f) return false;
    if (f->single && isUppercase(f->scalar)) return true;
    // ASCII that failed the test above has no upper case to find, so the two string mappings are
    // skipped.
    if (f->single && f->scalar < 0x80) return false;
    // Both halves are needed: "1" + U+20E3 also survives upper-casing, but lower-casing leaves it
    // alone too, so it counts as caseless.
    return uppercased(character) == character && lowercased(character) != character;
}

bool isLowercase(std::string_view character) {
    const auto f = firstScalar(character);
    if (!f) return false;
    if (f->single && isLowercase(f->scalar)) return true;
    if (f->single && f->scalar < 0x80) return false;
    return lowercased(character) == character && uppercased(character) != character;
}

}  // namespace quillbox::text
