#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "Support/Text/CharacterClasses.hpp"

using namespace quillbox::text;

TEST(CharacterClasses, ClassifyCharactersByTheirFirstScalar) {
    // Flags: whitespace, newline, letter, number, punctuation, upper, lower.
    struct Case {
        const char* character;
        bool space, newline, letter, number, punct, upper, lower;
    };
    const std::vector<Case> cases = {
        {"a", 0, 0, 1, 0, 0, 0, 1},
        {"Z", 0, 0, 1, 0, 0, 1, 0},
        {"5", 0, 0, 0, 1, 0, 0, 0},
        {"\u00BD", 0, 0, 0, 1, 0, 0, 0},        // ½ has a numeric type
        {"\u00B2", 0, 0, 0, 1, 0, 0, 0},        // superscript two
        {"\u216B", 0, 0, 1, 1, 0, 1, 0},        // Roman numeral twelve: letter, number and upper case
        {"1\uFE0F\u20E3", 0, 0, 0, 1, 0, 0, 0}, // keycap one reads its "1"
        {"_", 0, 0, 0, 0, 1, 0, 0},
        {"-", 0, 0, 0, 0, 1, 0, 0},
        {"\u00AB", 0, 0, 0, 0, 1, 0, 0},        // «
        {"$", 0, 0, 0, 0, 0, 0, 0},
        {" ", 1, 0, 0, 0, 0, 0, 0},
        {"\t", 1, 0, 0, 0, 0, 0, 0},
        {"\u00A0", 1, 0, 0, 0, 0, 0, 0},        // no-break space
        {"\r\n", 1, 1, 0, 0, 0, 0, 0},
        {"\u0085", 1, 1, 0, 0, 0, 0, 0},
        {"\u2028", 1, 1, 0, 0, 0, 0, 0},
        {" \u0301", 1, 0, 0, 0, 0, 0, 0},       // a space carrying a mark is still white space
        {"e\u0301", 0, 0, 1, 0, 0, 0, 1},
        {"E\u0301", 0, 0, 1, 0, 0, 1, 0},
        {"\u00DF", 0, 0, 1, 0, 0, 0, 1},        // ß
        {"\u00AA", 0, 0, 1, 0, 0, 0, 1},        // ª has the Lowercase property
        {"\u01C5", 0, 0, 1, 0, 0, 0, 0},        // ǅ is title case: neither
        {"\u4E2D", 0, 0, 1, 0, 0, 0, 0},        // 中 has no case
        {"\U0001F44D\U0001F3FD", 0, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        const std::string_view ch = c.character;
        EXPECT_EQ(isWhiteSpace(ch), c.space);
        EXPECT_EQ(isNewline(ch), c.newline);
        EXPECT_EQ(isLetter(ch), c.letter);
        EXPECT_EQ(isNumber(ch), c.number);
        EXPECT_EQ(isPunctuation(ch), c.punct);
        EXPECT_EQ(isUppercase(ch), c.upper);
        EXPECT_EQ(isLowercase(ch), c.lower);
        EXPECT_EQ(isWordCharacter(ch), c.letter || c.number || ch == "_");
    }
}

TEST(CharacterClasses, AsciiShortcutsAgreeWithTheCharacterDatabase) {
    for (char32_t c = 0; c < 0x80; ++c) {
        SCOPED_TRACE(static_cast<int>(c));
        const auto scalar = static_cast<UChar32>(c);
        EXPECT_EQ(isWhiteSpace(c), static_cast<bool>(u_hasBinaryProperty(scalar, UCHAR_WHITE_SPACE)));
        EXPECT_EQ(isAlphabetic(c), static_cast<bool>(u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC)));
        EXPECT_EQ(isNumeric(c), u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
        EXPECT_EQ(isUppercase(c), static_cast<bool>(u_hasBinaryProperty(scalar, UCHAR_UPPERCASE)));
        EXPECT_EQ(isLowercase(c), static_cast<bool>(u_hasBinaryProperty(scalar, UCHAR_LOWERCASE)));
    }
}

TEST(CharacterClasses, SmallAsciiHelpers) {
    EXPECT_TRUE(isAsciiScalar("a"));
    EXPECT_FALSE(isAsciiScalar("\r\n"));
    EXPECT_FALSE(isAsciiScalar("\u00e9"));
    EXPECT_TRUE(isSpaceOrTab(" "));
    EXPECT_TRUE(isSpaceOrTab("\t"));
    EXPECT_FALSE(isSpaceOrTab("\u00A0"));
    EXPECT_FALSE(isSpaceOrTab(" \u0301"));
    static_assert(isAsciiLetter(U'q') && !isAsciiLetter(U'\u00e9') && isAsciiDigit(U'7'));
}

TEST(CharacterClasses, SymbolsCasedLettersMarksAndDecimalDigits) {
    struct Case {
        char32_t scalar;
        bool symbol, cased, letterOrMark, decimalDigit;
    };
    const std::vector<Case> cases = {
        {U'a', 0, 1, 1, 0},
        {U'Q', 0, 1, 1, 0},
        {U'7', 0, 0, 0, 1},
        {U'$', 1, 0, 0, 0},
        {U'+', 1, 0, 0, 0},
        {U'^', 1, 0, 0, 0},          // modifier symbol
        {U'-', 0, 0, 0, 0},          // a dash is punctuation, not a symbol
        {U'\u00A9', 1, 0, 0, 0},     // ©
        {U'\u20AC', 1, 0, 0, 0},     // €
        {U'\u00AA', 0, 1, 1, 0},     // ª is cased (Lowercase) without an upper-case form
        {U'\u01C5', 0, 1, 1, 0},     // ǅ title case
        {U'\u4E2D', 0, 0, 1, 0},     // 中 is a letter without case
        {U'\u0301', 0, 0, 1, 0},     // a combining mark
        {U'\u0663', 0, 0, 0, 1},     // Arabic-Indic three
        {U'\u00BD', 0, 0, 0, 0},     // ½ is numeric but not a decimal digit
        {U'\U0001F600', 1, 0, 0, 0}, // an emoji is an other symbol
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scalar));
        EXPECT_EQ(isSymbol(c.scalar), c.symbol);
        EXPECT_EQ(isCased(c.scalar), c.cased);
        EXPECT_EQ(isLetterOrMark(c.scalar), c.letterOrMark);
        EXPECT_EQ(isDecimalDigit(c.scalar), c.decimalDigit);
    }
    EXPECT_TRUE(isSymbol("\u00A9\uFE0F"));
    EXPECT_FALSE(isSymbol(""));
    for (char32_t c = 0; c < 0x80; ++c) {
        const auto scalar = static_cast<UChar32>(c);
        EXPECT_EQ(isCased(c), static_cast<bool>(u_hasBinaryProperty(scalar, UCHAR_CASED))) << static_cast<int>(c);
        EXPECT_EQ(isLetterOrMark(c), static_cast<bool>(u_isalpha(scalar))) << static_cast<int>(c);
    }
}
