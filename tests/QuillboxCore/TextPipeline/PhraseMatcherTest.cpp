#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"

using namespace quillbox;
using text::GraphemeString;
using Match = PhraseMatcher::Match;

namespace quillbox {
void PrintTo(const PhraseMatcher::Match& match, std::ostream* os) {
    *os << match.range.start << "-" << match.range.end << " #" << match.pattern;
}
}  // namespace quillbox

namespace {

std::vector<Match> find(const std::vector<std::string>& phrases, const std::string& text) {
    const GraphemeString characters = stageCharacters(text);
    return PhraseMatcher(phrases).matches(characters, lowercasedCharacters(characters));
}

}  // namespace

TEST(PhraseKey, NormalizedAndCollapsed) {
    EXPECT_EQ(PhraseKey::normalized("  Hello\tWORLD \n"), "hello world");
    EXPECT_EQ(PhraseKey::normalized(" \n\r\n\u00A0 "), "");
    EXPECT_EQ(PhraseKey::normalized("New  York"), PhraseKey::normalized("new york"));
    EXPECT_EQ(PhraseKey::collapsed(" New   York "), "New York");
    EXPECT_EQ(PhraseKey::collapsed("a\u2028b\u3000c"), "a b c");
    // Full lower-case mapping, and canonically equivalent texts give one key.
    EXPECT_EQ(PhraseKey::normalized("\u0130STANBUL"), "i\u0307stanbul");
    EXPECT_EQ(PhraseKey::normalized("Cafe\u0301"), PhraseKey::normalized("CAF\u00C9"));
}

TEST(PhraseMatcher, MatchesTable) {
    struct Case {
        std::vector<std::string> phrases;
        std::string text;
        std::vector<Match> matches;
    };
    const std::vector<Case> cases = {
        // Of phrases that differ only in case or spacing the first wins.
        {{"New York", "new  york"}, "NEW YORK and new york", {{{0, 8}, 0}, {{13, 21}, 0}}},
        // Longest first at one start; no match starts inside an earlier one.
        {{"new", "new york"}, "we love New York", {{{8, 16}, 1}}},
        {{"york", "new york"}, "New York", {{{0, 8}, 1}}},
        {{"new york"}, "New\n   York", {{{0, 11}, 0}}},
        {{"new york"}, "new\r\nyork", {{{0, 8}, 0}}},  // CR LF is one character
        {{"new york"}, "newyork new-york", {}},
        // Word boundaries: letters, numbers and "_" on either side block a match.
        {{"cat"}, "concatenate", {}},
        {{"cat"}, "cats", {}},
        {{"cat"}, "cat_dog", {}},
        {{"cat"}, "cat-dog", {{{0, 3}, 0}}},
        {{"cat"}, "(cat)", {{{1, 4}, 0}}},
        {{"cat"}, "cat's", {{{0, 3}, 0}}},
        {{".net"}, "asp.net", {}},
        {{".net"}, "use .net now", {{{4, 8}, 0}}},
        {{"a+"}, "grade A+ work", {{{6, 8}, 0}}},
        {{"a+"}, "A+A+", {{{2, 4}, 0}}},  // the first is followed by a letter
        {{"(x)"}, "(x)(X)", {{{0, 3}, 0}, {{3, 6}, 0}}},  // a match may follow one that ends in punctuation
        {{"ab"}, "abab", {}},
        {{"mp"}, "mp3", {}},
        // Blank phrases keep their position.
        {{"", "  \n", "dog"}, "a dog", {{{2, 5}, 2}}},
        {{}, "a dog", {}},
        {{"dog"}, "", {}},
        // Case-insensitive in both directions; ranges point into the text.
        {{"iPhone"}, "IPHONE iphone iPhone", {{{0, 6}, 0}, {{7, 13}, 0}, {{14, 20}, 0}}},
        // Canonically equivalent characters are equal, in the text and in the phrase.
        {{"caf\u00E9"}, "Cafe\u0301 au lait", {{{0, 4}, 0}}},
        {{"cafe\u0301"}, "CAF\u00C9", {{{0, 4}, 0}}},
        // A combining mark makes another character: "e" + U+0301 is no "e".
        {{"cafe"}, "cafe\u0301", {}},
        {{"\U0001F44D"}, "ok \U0001F44D\U0001F3FD \U0001F44D", {{{5, 6}, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(find(c.phrases, c.text), c.matches) << c.text;
}

TEST(PhraseMatcher, Buckets) {
    EXPECT_FALSE(PhraseMatcher().hasBuckets());
    EXPECT_FALSE(PhraseMatcher({"", " \t "}).hasBuckets());
    EXPECT_TRUE(PhraseMatcher({"", "x"}).hasBuckets());
}

TEST(PhraseMatcher, ALoweredTwinOfAnotherLengthIsRefolded) {
    const GraphemeString characters("Say NEW YORK");
    EXPECT_EQ(PhraseMatcher({"new york"}).matches(characters, GraphemeString("x")),
              (std::vector<Match>{{{4, 12}, 0}}));
}
