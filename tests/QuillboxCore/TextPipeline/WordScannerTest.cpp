/*
 * Checks the word scanner that works on whole characters rather than bytes or code points. Text is
 * lower-cased character by character without changing the count, so offsets found in the lowered
 * copy also fit the original. The tests cover lower-casing, word borders, blank ranges, raising a
 * first letter and the normal form that stages receive.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/TextPipeline/WordScanner.hpp"

using namespace quillbox;
using text::GraphemeString;

namespace quillbox {
// GoogleTest finds this printer through the argument's type, so it must be in the same namespace
// as ScanWord. A failed comparison then shows "0-5 hello" instead of raw bytes.
void PrintTo(const ScanWord& word, std::ostream* os) { *os << word.start << "-" << word.end << " " << word.lower; }
}  // namespace quillbox

namespace {

std::vector<ScanWord> scan(const GraphemeString& characters) {
    return scanWords(characters, lowercasedCharacters(characters));
}

}  // namespace

TEST(WordScanner, LowercasedCharactersKeepTheCount) {
    const GraphemeString characters("ABC\r\n\u00C9");
    const GraphemeString lowered = lowercasedCharacters(characters);
    // Three letters, one line break and one accented letter: CR and LF together form a single
    // character.
    ASSERT_EQ(lowered.size(), 5u);
    EXPECT_EQ(lowered.utf8(), "abc\r\n\u00E9");
    // "ŉ" lower-cases to itself, "İ" to two scalars that stay one character;
    // "ﬀ" (already lower case) and a character whose lower form is two
    // characters are left alone.
    const GraphemeString special("\u0130X\uFB00");
    const GraphemeString folded = lowercasedCharacters(special);
    ASSERT_EQ(folded.size(), 3u);
    EXPECT_EQ(folded[0], "i\u0307");
    EXPECT_EQ(folded[1], "x");
    EXPECT_EQ(folded[2], "\uFB00");
}

TEST(WordScanner, ScanWordsTable) {
    struct Case {
        const char* text;
        std::vector<ScanWord> words;
    };
    // Ends are exclusive, so "hello" covers 0 to 5. One apostrophe between letters joins a word,
    // but two in a row split it, and one at the edge is left out. In the row with the emoji, the
    // thumb and its skin tone are one character, which puts "ok" at 8 to 10.
    const std::vector<Case> cases = {
        {"Hello, world_2 it's", {{0, 5, "hello"}, {7, 14, "world_2"}, {15, 19, "it's"}}},
        {"--", {}},
        {"", {}},
        {"a''b", {{0, 1, "a"}, {3, 4, "b"}}},
        {"Don't rock'n'roll l\u2019Homme snake_case", {{0, 5, "don't"}, {6, 17, "rock'n'roll"},
                                                    {18, 25, "l\u2019homme"}, {26, 36, "snake_case"}}},
        {"rock' 'tis", {{0, 4, "rock"}, {7, 10, "tis"}}},
        {"it'", {{0, 2, "it"}}},
        {"_x 3d \u00BD", {{0, 2, "_x"}, {3, 5, "3d"}, {6, 7, "\u00BD"}}},  // "½" is a number
        // Combining marks stay inside their character (" " + U+0301 is one
        // white-space character); a lone mark is no word.
        {"Cafe\u0301 \u0301 \U0001F44D\U0001F3FD ok", {{0, 4, "cafe\u0301"}, {8, 10, "ok"}}},
        {"\u0301x", {{1, 2, "x"}}},
        {"A\r\nB", {{0, 1, "a"}, {2, 3, "b"}}},
        {"\u0130STANBUL", {{0, 8, "i\u0307stanbul"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(GraphemeString(c.text)), c.words) << c.text;
}

TEST(WordScanner, AShortLoweredTwinIsRefolded) {
    const GraphemeString characters("Big Dog");
    // The lowered copy has one character against seven, so it cannot be indexed in step with the
    // text. The scanner lowers the text itself instead of reading past the end.
    EXPECT_EQ(scanWords(characters, GraphemeString("b")), (std::vector<ScanWord>{{0, 3, "big"}, {4, 7, "dog"}}));
}

TEST(WordScanner, OnlySpacesOrTabs) {
    const GraphemeString characters("a \t\nb\u00A0c");
    // An empty range holds nothing that could fail, so it is true. Reversed, negative or overlong
    // ranges are false rather than an error.
    EXPECT_TRUE(onlySpacesOrTabs(characters, 1, 1));
    EXPECT_TRUE(onlySpacesOrTabs(characters, 1, 3));
    EXPECT_FALSE(onlySpacesOrTabs(characters, 3, 1));
    EXPECT_FALSE(onlySpacesOrTabs(characters, 1, 4));  // the newline
    EXPECT_FALSE(onlySpacesOrTabs(characters, 5, 6));  // a no-break space
    EXPECT_FALSE(onlySpacesOrTabs(characters, -1, 2));
    EXPECT_FALSE(onlySpacesOrTabs(characters, 1, 99));
}

TEST(WordScanner, CapitalizedWordTable) {
    struct Case {
        const char* text;
        std::optional<std::string> capitalized;
    };
    // No value means there is nothing to raise: the word already has a capital, at the front or
    // inside as in "iPhone", or it starts with a digit or underscore.
    const std::vector<Case> cases = {
        {"hello", "Hello"},
        {"Hello", std::nullopt},
        {"iPhone", std::nullopt},
        {"eBay", std::nullopt},
        {"3d", std::nullopt},
        {"_x", std::nullopt},
        {"\u00E9t\u00E9", "\u00C9t\u00E9"},
        {"e\u0301t\u00E9", "E\u0301t\u00E9"},  // the first character keeps its combining mark
        {"\u00DFtra", "SStra"},               // full upper-case mapping
        {"\u02B0ello", std::nullopt},         // a modifier letter: lower case, but upper-casing changes nothing
    };
    for (const Case& c : cases) {
        const GraphemeString characters(c.text);
        EXPECT_EQ(capitalizedWord(characters, 0, characterCount(characters)), c.capitalized) << c.text;
    }
    const GraphemeString sentence("say hello");
    EXPECT_EQ(capitalizedWord(sentence, 4, 9), "Hello");
    // Empty, reversed and out-of-range spans give no value. The sentence has 9 characters, so an
    // end of 9 is still allowed and 10 is not.
    EXPECT_EQ(capitalizedWord(sentence, 4, 4), std::nullopt);
    EXPECT_EQ(capitalizedWord(sentence, 5, 4), std::nullopt);
    EXPECT_EQ(capitalizedWord(sentence, 4, 10), std::nullopt);
    EXPECT_EQ(capitalizedWord(sentence, -1, 3), std::nullopt);
}

TEST(WordScanner, StageCharactersAreNfc) {
    // The letter and its combining accent are composed into one code point, whereas the scan table
    // above shows a plain GraphemeString keeping them apart.
    EXPECT_EQ(stageCharacters("Cafe\u0301").utf8(), "Caf\u00E9");
    // A byte that is not valid UTF-8 becomes the replacement character instead of being dropped.
    EXPECT_EQ(stageCharacters("a\xFF").utf8(), "a\uFFFD");
}
