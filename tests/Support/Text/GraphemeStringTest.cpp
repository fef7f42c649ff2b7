/*
 * Checks a string type that holds UTF-8 but is indexed by user-perceived characters. Construction
 * repairs and segments the bytes, and size, indexing, slices, byte offsets and iterators then
 * count in those characters. Text can also be appended character by character, in which case the
 * caller sets the boundaries, and equality takes them into account.
 */
#include <algorithm>
#include <iterator>
#include <ranges>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Text/GraphemeString.hpp"

using namespace quillbox::text;

namespace {

// Copies each character into a string of its own, so the result compares directly with an expected
// list.
std::vector<std::string> charactersOf(const GraphemeString& text) {
    return {text.begin(), text.end()};
}

}  // namespace

// Breaks the build if the iterator loses random access, which the subtraction and end() - 1 below
// rely on.
static_assert(std::random_access_iterator<GraphemeString::const_iterator>);

TEST(GraphemeString, SegmentsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> characters;
    };
    // Regional indicators pair from the left, so the five in the flag case give two flags and one
    // left over. Only CR followed by LF joins; LF followed by CR stays two characters.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"ascii", "ab c", {"a", "b", " ", "c"}},
        {"cr lf is one, lone cr and lf are not", "a\r\nb\n\rc", {"a", "\r\n", "b", "\n", "\r", "c"}},
        {"combining acute", "e\u0301t\u00e9", {"e\u0301", "t", "\u00e9"}},
        {"several marks", "a\u0323\u0307!", {"a\u0323\u0307", "!"}},
        {"skin tone", "\U0001F44D\U0001F3FD ok", {"\U0001F44D\U0001F3FD", " ", "o", "k"}},
        {"zwj family", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466x",
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "x"}},
        {"zwj with modifier and variation selector", "\U0001F3C3\U0001F3FD\u200D\u2640\uFE0F.",
         {"\U0001F3C3\U0001F3FD\u200D\u2640\uFE0F", "."}},
        {"flags pair up", "\U0001F1E9\U0001F1EA\U0001F1FA\U0001F1F8\U0001F1EB",
         {"\U0001F1E9\U0001F1EA", "\U0001F1FA\U0001F1F8", "\U0001F1EB"}},
        {"keycap", "1\uFE0F\u20E32", {"1\uFE0F\u20E3", "2"}},
        {"hangul jamo", "\u1100\u1161\u11A8\uAC00", {"\u1100\u1161\u11A8", "\uAC00"}},
        {"mark at the start stands alone", "\u0301a", {"\u0301", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphemeString text(c.text);
        EXPECT_EQ(text.size(), c.characters.size());
        EXPECT_EQ(charactersOf(text), c.characters);
        EXPECT_EQ(text.utf8(), c.text);
        // Counting the raw text must agree with the size of the segmented string.
        EXPECT_EQ(characterCount(c.text), c.characters.size());
    }
}

TEST(GraphemeString, IndexesAndSlicesByCharacter) {
    // 👍🏽 is 8 bytes, é (decomposed) 3, \r\n 2.
    const GraphemeString text("\U0001F44D\U0001F3FD e\u0301\r\nz");
    // The characters start at bytes 0, 8, 9, 12 and 14, and the text ends at byte 15. The offsets
    // below follow from this.
    ASSERT_EQ(text.size(), 5u);
    EXPECT_FALSE(text.isAscii());
    EXPECT_EQ(text[2], "e\u0301");
    EXPECT_EQ(text.at(3), "\r\n");
    EXPECT_THROW(text.at(5), std::out_of_range);

    EXPECT_EQ(text.utf8(1, 3), " e\u0301");
    EXPECT_EQ(text.utf8(CharacterRange{4, 5}), "z");
    // Both ends of a slice may equal the size, which gives an empty slice; a reversed range or an
    // end past the size throws.
    EXPECT_EQ(text.utf8(5, 5), "");
    EXPECT_THROW(text.utf8(3, 2), std::out_of_range);
    EXPECT_THROW(text.utf8(0, 6), std::out_of_range);

    EXPECT_EQ(text.byteOffset(0), 0u);
    EXPECT_EQ(text.byteOffset(2), 9u);
    // The index one past the last character is valid and gives the length in bytes.
    EXPECT_EQ(text.byteOffset(5), text.utf8().size());
    // A byte inside a character maps to that character.
    EXPECT_EQ(text.characterIndexAtByte(0), 0u);
    EXPECT_EQ(text.characterIndexAtByte(7), 0u);
    EXPECT_EQ(text.characterIndexAtByte(8), 1u);
    // Byte 10 is the second of the three bytes 9 to 11 that make up the decomposed é.
    EXPECT_EQ(text.characterIndexAtByte(10), 2u);
    // The end of the text maps to the size, and one byte further throws.
    EXPECT_EQ(text.characterIndexAtByte(text.utf8().size()), 5u);
    EXPECT_THROW(text.characterIndexAtByte(text.utf8().size() + 1), std::out_of_range);
}

TEST(GraphemeString, IteratesLikeAnArray) {
    const GraphemeString text("a\U0001F1E9\U0001F1EAb\r\n");
    std::vector<std::string_view> forward;
    for (std::string_view c : text) forward.push_back(c);
    ASSERT_EQ(forward.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(forward[i], text[i]);

    EXPECT_EQ(text.end() - text.begin(), 4);
    EXPECT_EQ(*(text.end() - 1), "\r\n");
    EXPECT_EQ(std::ranges::count(text, std::string_view("b")), 1);
    // A reverse iterator dereferences a temporary copy, so each view must point into the string
    // and not into the iterator.
    std::vector<std::string_view> backward(std::make_reverse_iterator(text.end()),
                                           std::make_reverse_iterator(text.begin()));
    EXPECT_EQ(backward.front(), "\r\n");
    EXPECT_EQ(backward.back(), "a");
}

TEST(GraphemeString, EqualityComparesBytesAndBoundaries) {
    EXPECT_EQ(GraphemeString("e\u0301x"), GraphemeString(std::string("e\u0301x")));
    EXPECT_NE(GraphemeString("e\u0301"), GraphemeString("\u00e9"));  // canonically equivalent, other bytes
    EXPECT_EQ(GraphemeString(), GraphemeString(""));

    // Built character by character, the given boundaries are kept even where
    // segmenting the bytes would join them.
    GraphemeString built;
    built.appendCharacter("e");
    built.appendCharacter("\u0301");
    EXPECT_EQ(built.size(), 2u);
    EXPECT_EQ(built.utf8(), "e\u0301");
    // The bytes are equal, but two characters stand against one.
    EXPECT_NE(built, GraphemeString("e\u0301"));

    GraphemeString same;
    // The text to come has four bytes, three for the accented e and one for x, in two characters.
    // Reserving must leave the content unchanged.
    same.reserve(4, 2);
    same.appendCharacter("e\u0301");
    same.appendCharacter("x");
    EXPECT_EQ(same, GraphemeString("e\u0301x"));
}

TEST(GraphemeString, RepairsIllFormedInput) {
    // The literal is split because the hex escape would otherwise take the b as a further digit.
    // The cut-off sequence E2 82 becomes a single U+FFFD, which gives four characters.
    const GraphemeString text(std::string("a\xFF" "b\xE2\x82"));
    EXPECT_EQ(text.utf8(), "a\uFFFDb\uFFFD");
    EXPECT_EQ(text.size(), 4u);
    EXPECT_EQ(text[1], "\uFFFD");
    EXPECT_EQ(characterCount("a\xFF" "b"), 3u);
}
