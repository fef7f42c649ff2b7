/*
 * Feeds the text helpers strings in which bytes, code points and characters as a reader sees them
 * differ: combining marks, CR LF, emoji with skin tones, flags and ill-formed bytes. The table
 * tests pass one text to related helpers, so splitting and counting, or the two trims, are
 * compared on the same input. Positions and ranges in the expected values count whole characters
 * from zero.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/TextHelpers.hpp"

using namespace quillbox::text;

TEST(TextHelpers, SplitsAtWhiteSpaceCharacters) {
    struct Case {
        std::string text;
        std::vector<std::string_view> pieces;
    };
    // The pieces are views of string literals, which live as long as the program. Leading,
    // trailing or doubled white space yields no empty piece, and a text of white space alone gives
    // no pieces at all.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\r\n ", {}},
        {"  one two\tthree\r\n", {"one", "two", "three"}},
        {"a\u00A0b\u3000c", {"a", "b", "c"}},                  // no-break and ideographic spaces
        {"a\u2028b\u0085c", {"a", "b", "c"}},                  // line separators
        {"a\u200Bb", {"a\u200Bb"}},                            // zero-width space is not White_Space
        {"x \u0301y", {"x", "y"}},                             // a space carrying a mark is a space character
        {"\U0001F44D\U0001F3FD ok \U0001F1E9\U0001F1EA", {"\U0001F44D\U0001F3FD", "ok", "\U0001F1E9\U0001F1EA"}},
        {"caf" "e\u0301  au lait", {"cafe\u0301", "au", "lait"}},
        {"a\xFF b", {"a\xFF", "b"}},                           // ill-formed bytes are not white space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitAtWhiteSpace(c.text), c.pieces);
        EXPECT_EQ(wordCount(c.text), c.pieces.size());
        // Counting over segmented characters must agree with counting over the raw string,
        // ill-formed bytes included.
        EXPECT_EQ(wordCount(GraphemeString(c.text)), c.pieces.size());
    }
}

TEST(TextHelpers, JoinsPartsWithTheSeparatorBetweenEachTwo) {
    EXPECT_EQ(joined(std::vector<std::string>{}, ", "), "");
    EXPECT_EQ(joined(std::vector<std::string>{"one"}, ", "), "one");
    EXPECT_EQ(joined(std::vector<std::string>{"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(joined(std::vector<std::string_view>{"user", "name"}, " "), "user name");
}

TEST(TextHelpers, FirstAndLastCharacter) {
    struct Case {
        std::string text;
        std::string_view first;
        std::string_view last;
    };
    // CR LF is one character but LF CR is two, so the order of the same bytes changes the answer.
    // A mark with nothing before it is a character of its own.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"a", "a", "a"},
        {"ab", "a", "b"},
        {"\r\n", "\r\n", "\r\n"},
        {"\r\nx\r\n", "\r\n", "\r\n"},
        {"\n\r", "\n", "\r"},
        {"e\u0301t\u00E9", "e\u0301", "\u00E9"},
        {" \u0301x e\u0301", " \u0301", "e\u0301"},
        {"\U0001F44D\U0001F3FD ok \U0001F1E9\U0001F1EA", "\U0001F44D\U0001F3FD", "\U0001F1E9\U0001F1EA"},
        {"\u0301", "\u0301", "\u0301"},
        {"x\xFF", "x", "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(firstCharacter(c.text), c.first);
        EXPECT_EQ(lastCharacter(c.text), c.last);
    }
}

TEST(TextHelpers, CountsWordsOfACharacterRange) {
    const GraphemeString text("one \U0001F600two  three");
    EXPECT_EQ(wordCount(text, {0, 3}), 1u);
    // A range that cuts into words counts each part it holds as a word.
    EXPECT_EQ(wordCount(text, {2, 6}), 2u);   // "e", then "😀tw"
    EXPECT_EQ(wordCount(text, {3, 4}), 0u);
    EXPECT_EQ(wordCount(text, {5, 5}), 0u);
    // The two numbers are a begin and an end, not a begin and a length: {3, 4} above covers just
    // the space. An end before the begin throws, as does one past the 15 characters.
    EXPECT_THROW(wordCount(text, {5, 4}), std::out_of_range);
    EXPECT_THROW(wordCount(text, {0, 99}), std::out_of_range);
}

TEST(TextHelpers, TrimsWhiteSpaceOrOnlySpacesAndTabs) {
    struct Case {
        std::string text;
        std::string_view white;
        std::string_view spacesAndTabs;
    };
    // The two trims part where only one of them accepts a character: at the end of " \t hi there
    // \n " the narrow one drops the last space and stops at the line feed.
    const std::vector<Case> cases = {
        {"", "", ""},
        {" \t ", "", ""},
        {"plain", "plain", "plain"},
        {" \t hi there \n ", "hi there", "hi there \n"},
        {"\r\n\u00A0 hi\u3000\r\n", "hi", "\r\n\u00A0 hi\u3000\r\n"},
        {"\t\u00A0x\u2028", "x", "\u00A0x\u2028"},
        {" \u0301x ", "x", " \u0301x"},                    // the space with a mark is white space, not a space
        {"  \U0001F44D\U0001F3FD\t", "\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD"},
        {" e\u0301 ", "e\u0301", "e\u0301"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimWhiteSpace(c.text), c.white);
        EXPECT_EQ(trimSpacesAndTabs(c.text), c.spacesAndTabs);
    }
}

TEST(TextHelpers, TrimsCharactersOfAClass) {
    const auto punctuation = [](std::string_view character) { return isPunctuation(character); };
    // Only the ends are cut. The apostrophe inside stays because the letters on both sides stop
    // the trim first.
    EXPECT_EQ(trimCharacters("(Oslo's),", punctuation), "Oslo's");
    EXPECT_EQ(trimCharacters("---", punctuation), "");
    EXPECT_EQ(trimCharacters("e-mail", punctuation), "e-mail");
    EXPECT_EQ(trimCharacters("\u201CAPI\u201D", punctuation), "API");
    EXPECT_EQ(trimCharacters("'e\u0301'", punctuation), "e\u0301");
}

TEST(TextHelpers, FindsTextOnCharacterBoundaries) {
    // The text has 23 characters. The accented letter is three bytes but one character, so byte
    // offsets after it would be two higher than the positions expected here.
    const GraphemeString text("cafe\u0301 cafe au lait, cafe");
    EXPECT_EQ(findCharacters(text, "cafe"), 5u);              // the first "cafe" is "caf" + "e" + U+0301
    EXPECT_EQ(findCharacters(text, "cafe", 6), 19u);
    EXPECT_EQ(findCharacters(text, "cafe\u0301"), 0u);
    EXPECT_EQ(findCharacters(text, "\u0301"), std::nullopt);  // inside a character
    EXPECT_EQ(findCharacters(text, "zzz"), std::nullopt);
    EXPECT_EQ(findCharacters(text, "", 3), 3u);
    EXPECT_EQ(findCharacters(text, "cafe", text.size()), std::nullopt);
    // Starting exactly at the end is allowed and finds nothing; one past it throws.
    EXPECT_THROW(findCharacters(text, "x", text.size() + 1), std::out_of_range);
    const GraphemeString crlf("a\r\nb");
    EXPECT_EQ(findCharacters(crlf, "\n"), std::nullopt);       // CR LF is one character
    EXPECT_EQ(findCharacters(crlf, "\r\nb"), 1u);
    EXPECT_TRUE(containsCharacters(GraphemeString(" a b "), " b "));
    EXPECT_FALSE(containsCharacters(GraphemeString(" ab "), " b "));
}
