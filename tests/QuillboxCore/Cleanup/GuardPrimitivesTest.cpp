/*
 * Checks the building blocks for comparing words: character classes, token trimming, a canonical
 * form for spelled-out names and numbers, correction cues, the closing mark of a text, and the
 * word tables. Tables of short examples pin down edge cases such as combining marks, curly
 * apostrophes and cues just out of reach. Size checks on the tables make an added or lost entry
 * visible. The last test holds the guard's ASCII classification against the general character
 * functions.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/TextHelpers.hpp"

using namespace quillbox;
using G = SmartCleanupGuard;

TEST(GuardPrimitives, CharacterClasses) {
    struct Case {
        const char* character;
        // The flags are independent: some characters are both upper and lower case, others are
        // neither.
        bool upper, lower, punctOrSymbol;
    };
    // A letter with a combining mark is classified as one character. The title-case letter U+01C5
    // is neither upper nor lower, and an emoji counts as a symbol.
    const std::vector<Case> cases = {
        {"A", 1, 0, 0},        {"a", 0, 1, 0},       {"1", 0, 0, 0},         {"$", 0, 0, 1},
        {".", 0, 0, 1},        {"\u2019", 0, 0, 1},  {"E\u0301", 1, 0, 0},   {"e\u0301", 0, 1, 0},
        {"\u00DF", 0, 1, 0},   {"\u01C5", 0, 0, 0},  {"\u4E2D", 0, 0, 0},    {"\u00AA", 1, 1, 0},  // ª: cased, no mapping
        {"\u02B0", 1, 1, 0},   {"\u216B", 1, 0, 0},  {"\U0001F600", 0, 0, 1}, {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        EXPECT_EQ(guardtext::isUppercaseLetter(c.character), c.upper);
        EXPECT_EQ(guardtext::isLowercaseLetter(c.character), c.lower);
        EXPECT_EQ(guardtext::isPunctuationOrSymbol(c.character), c.punctOrSymbol);
    }
}

TEST(GuardPrimitives, TrimmedToken) {
    struct Case {
        std::string token, trimmed;
    };
    // Outer punctuation and symbols go first, then a possessive ending: "(Oslo's)" becomes
    // "Oslo's" and then "Oslo". The straight ending is tried before the curly one, so a straight
    // ending uncovered by removing a curly one stays.
    const std::vector<Case> cases = {
        {"(Oslo's)", "Oslo"},
        {"\u201CAPI\u2019s\u201D", "API"},
        {"---", ""},
        {"e-mail", "e-mail"},
        {"$5.00,", "5.00"},
        {"it's", "it"},
        {"Jones'S", "Jones'S"},   // only a lower-case s
        {"\"'s\"", "s"},          // the apostrophe is trimmed as punctuation first
        {"cats'", "cats"},
        {"Oslo's's", "Oslo's"},   // one straight ending at most
        {"Oslo's\u2019s", "Oslo's"}, // a curly ending after a straight one
        {"+1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(G::trimmedToken(c.token), c.trimmed);
    }
}

TEST(GuardPrimitives, CanonicalForm) {
    struct Case {
        std::string text, canonical;
    };
    // Single capitals are joined across spaces, dots and hyphens, and the last dot stays: "A. P.
    // I. docs" gives "API. docs". Digit words become digits when the run holds "oh" or "zero", so
    // "one two three" is left alone. Case does not matter in "One Oh One", unlike in "MP Three". A
    // "point" between numbers becomes a dot, as in "3 point five" giving "3.5".
    const std::vector<Case> cases = {
        {"the A P I", "the API"},
        {"A. P. I. docs", "API. docs"},
        {"U-S-B", "USB"},
        {"U.S.B-C port", "USBC port"},
        {"USB-C", "USBC"},
        {"USB C", "USBC"},
        {"USB   B cable", "USBB cable"},
        {"room one oh one", "room 101"},
        {"Room One Oh One", "Room 101"},
        {"zero one two", "012"},
        {"one two three", "one two three"},
        {"version 2 point 5", "version 2.5"},
        {"3 point five", "3.5"},
        {"1 point 2 point 3", "1.2.3"},
        {"MP three", "MP3"},
        {"MP Three", "MP Three"},   // case-sensitive
        {"three D", "3D"},
        {"one oh one Dalmatians", "101 Dalmatians"},
        {"I am here", "I am here"},
        {"caf\u00E9 A P I", "caf\u00E9 API"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(G::canonicalForm(c.text), c.canonical);
    }
}

TEST(GuardPrimitives, CorrectionCues) {
    // Splitting at white space leaves punctuation on the words, so the cue search has to see past
    // "five," and "that!" by itself.
    const auto words = [](std::string_view text) { return text::splitAtWhiteSpace(text); };
    // The second argument is the index of the word from 0; here it is "five,", and the cue follows
    // at once.
    EXPECT_TRUE(G::isCorrectedAway(words("at five, actually six"), 1));
    EXPECT_TRUE(G::isCorrectedAway(words("at five, no wait, six"), 1));
    EXPECT_TRUE(G::isCorrectedAway(words("five. Scratch that! six"), 0));
    EXPECT_TRUE(G::isCorrectedAway(words("five a b c actually six"), 0));   // the cue starts four words later
    EXPECT_FALSE(G::isCorrectedAway(words("five a b c d actually six"), 0)); // five words later
    EXPECT_FALSE(G::isCorrectedAway(words("actually five"), 1));            // a cue before the word
    EXPECT_FALSE(G::isCorrectedAway(words("five no"), 0));                  // "no wait" does not fit
    EXPECT_TRUE(G::isCorrectedAway(words("five never mind"), 0));
    // An index past the end gives false instead of reading outside the list.
    EXPECT_FALSE(G::isCorrectedAway(words("five"), 3));
}

TEST(GuardPrimitives, TerminalMark) {
    EXPECT_EQ(G::terminalMark("Done."), '.');
    // White space and line breaks after the mark are skipped, including CR LF.
    EXPECT_EQ(G::terminalMark("Ready?  \n"), '?');
    EXPECT_EQ(G::terminalMark("Go!\r\n"), '!');
    EXPECT_EQ(G::terminalMark("list,"), std::nullopt);
    EXPECT_EQ(G::terminalMark("   "), std::nullopt);
    EXPECT_EQ(G::terminalMark(""), std::nullopt);
    EXPECT_EQ(G::terminalMark("end.\u0301"), std::nullopt);  // a full stop carrying a mark is another character
}

TEST(GuardPrimitives, Tables) {
    // The result is a digit character, not a number, and "ten" has none because it needs two
    // digits.
    EXPECT_EQ(G::digitWord("oh"), '0');
    EXPECT_EQ(G::digitWord("nine"), '9');
    EXPECT_EQ(G::digitWord("ten"), std::nullopt);
    EXPECT_EQ(G::correctionCues().size(), 10u);
    EXPECT_EQ(G::numberWordValues().size(), 28u);
    EXPECT_EQ(G::ordinalValues().size(), 10u);
    // 198 distinct listed words; number words and ordinals add 37 (one is listed already).
    EXPECT_EQ(G::stopWords().size(), 198u + 27u + 10u);
    EXPECT_EQ(G::literalPattern.size(), 174u);
    // Bytes and characters differ by 174 - 168 = 6 because characters outside ASCII take more than
    // one byte in UTF-8.
    EXPECT_EQ(text::characterCount(G::literalPattern), 168u);
}

TEST(GuardPrimitives, AsciiPunctuationAndSymbolsAgreeWithTheCharacterDatabase) {
    // The loop covers codes 0 to 126. Stopping below 0x7F also keeps the counter from overflowing
    // where char is signed.
    for (char c = 0; c >= 0 && c < 0x7F; ++c) {
        // Building the string from a count and a character keeps code 0 as a real one-character
        // text; a C string would end there.
        const std::string character(1, c);
        EXPECT_EQ(guardtext::isPunctuationOrSymbol(character),
                  text::isPunctuation(character) || text::isSymbol(character))
            << static_cast<int>(c);
    }
}
