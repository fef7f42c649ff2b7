/*
 * Checks how the two sides of a selection preview are split into marked and unmarked segments. The
 * original side is compared word by word, with case and punctuation ignored, and marks dropped
 * words; the result side is compared character by character and marks what is new. On both sides
 * the segments joined together must give back the text they came from. Fixed examples, a plain
 * subsequence table and seeded random pairs check that the marks are as few as possible, and a
 * counter of computations shows when the cache answers.
 */
#include "QuillboxApp/TransformSelection/SelectionDiff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quillbox {
namespace {

using Segments = std::vector<SelectionDiff::Segment>;

// Used to show that splitting a text neither loses nor repeats a part of it.
std::string joined(const Segments& segments) {
    std::string text;
    for (const auto& segment : segments) text += segment.text;
    return text;
}

// The marked texts, in order.
std::vector<std::string> marked(const Segments& segments) {
    std::vector<std::string> texts;
    for (const auto& segment : segments) {
        if (segment.marked) texts.push_back(segment.text);
    }
    return texts;
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(SelectionDiffTest, CaseAndPunctuationMarkNothingOnTheOriginalSide) {
    const std::string original = "Hello, World today";
    const std::string result = "Hello world today!";
    const Segments left = SelectionDiff::originalSegments(original, result);
    // Neighbouring unmarked pieces are merged, so a text without marks comes back as one segment.
    EXPECT_EQ(left, (Segments{{original, false}}));
    const Segments right = SelectionDiff::resultSegments(result, original);
    EXPECT_EQ(joined(right), result);
    // The small letter and the exclamation mark are new; the dropped comma
    // leaves no mark.
    EXPECT_EQ(marked(right), (std::vector<std::string>{"w", "!"}));
}

TEST(SelectionDiffTest, DroppedWordsAreMarkedAndTheSpaceBetweenThemIsNot) {
    const std::string original = "we really very much like it";
    const Segments left = SelectionDiff::originalSegments(original, "we much like it");
    // Two dropped words give two marked segments with the plain space between them, while the
    // surviving words after them are merged with their spaces into one.
    EXPECT_EQ(left, (Segments{{"we ", false}, {"really", true}, {" ", false}, {"very", true}, {" much like it", false}}));
}

TEST(SelectionDiffTest, SpacingAndLineBreaksMarkNothingOnTheOriginalSide) {
    const std::string original = "one two\nthree";
    EXPECT_EQ(SelectionDiff::originalSegments(original, "one   two three\n"), (Segments{{original, false}}));
}

TEST(SelectionDiffTest, TokensKeepPunctuationWithTheWordButNotInTheKey) {
    const auto tokens = SelectionDiff::tokens("Hi,  THERE ...");
    // The tokens are "Hi,", two spaces, "THERE", one space and "...". A run of spaces is a single
    // token, and a token of punctuation alone is a word with an empty key.
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].text, "Hi,");
    EXPECT_EQ(tokens[0].key, "hi");
    EXPECT_FALSE(tokens[1].isWord);
    EXPECT_EQ(tokens[1].text, "  ");
    EXPECT_EQ(tokens[2].key, "there");
    EXPECT_TRUE(tokens[4].isWord);
    EXPECT_EQ(tokens[4].key, "");
}

TEST(SelectionDiffTest, LongOrEmptyTextsAreNotCompared) {
    const std::string limit = repeated("a", SelectionDiff::maxCharacters);
    const std::string over = repeated("a", SelectionDiff::maxCharacters + 1);
    // Exactly the limit is compared: the added "b" is marked.
    EXPECT_EQ(marked(SelectionDiff::resultSegments(limit.substr(1) + "b", limit)), (std::vector<std::string>{"b"}));
    // The whole original is a single word here, so it is marked as one piece.
    EXPECT_EQ(marked(SelectionDiff::originalSegments(limit, "b")), (std::vector<std::string>{limit}));
    struct Case {
        std::string first, second;
    };
    // A text over the limit or empty on either side switches the comparison off, and the first
    // text comes back as one unmarked segment. That holds for an empty text too: the list has one
    // empty segment and is not empty itself.
    for (const Case& c : std::vector<Case>{{over, "b"}, {"b", over}, {"", "b"}, {"b", ""}}) {
        EXPECT_EQ(SelectionDiff::originalSegments(c.first, c.second), (Segments{{c.first, false}}));
        EXPECT_EQ(SelectionDiff::resultSegments(c.first, c.second), (Segments{{c.first, false}}));
    }
}

TEST(SelectionDiffTest, AMultiScalarEmojiIsOneCharacter) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // A 2,000-character text with the emoji is within the limit.
    const std::string original = repeated("x", SelectionDiff::maxCharacters - 1) + family;
    // The family emoji is five scalars and 18 bytes. Counting scalars would make 2,004 and
    // counting bytes 2,017, so under either the text would not be compared and "y" would stay
    // unmarked.
    EXPECT_EQ(marked(SelectionDiff::resultSegments("y" + original.substr(1), original)), (std::vector<std::string>{"y"}));
    // The emoji is replaced whole, never split into its scalars.
    const std::string couple = "\U0001F468\u200D\U0001F469";
    // The couple's three scalars are also the first three of the family. Compared by scalar they
    // would all be found in the original and nothing would be marked.
    EXPECT_EQ(marked(SelectionDiff::resultSegments("a" + couple, "a" + family)), (std::vector<std::string>{couple}));
}

TEST(SelectionDiffTest, EveryScriptIsShortest) {
    struct Case {
        std::string original, result;
        std::size_t insertedCharacters;  // length of the result minus the common subsequence
    };
    // "kitten" and "sitting" share "ittn", so 7 less 4 leaves 3 inserted. "aaaa" to "aa" inserts
    // nothing, since characters that were only dropped do not count on the result side.
    const std::vector<Case> cases{
        {"abcabba", "cbabac", 2},
        {"kitten", "sitting", 3},
        {"abc", "xyz", 3},
        {"the cat sat", "the cat sat", 0},
        {"aaaa", "aa", 0},
    };
    for (const Case& c : cases) {
        const Segments right = SelectionDiff::resultSegments(c.result, c.original);
        EXPECT_EQ(joined(right), c.result);
        std::size_t count = 0;
        // size() counts bytes, which equals characters here because the cases are plain ASCII.
        for (const auto& text : marked(right)) count += text.size();
        EXPECT_EQ(count, c.insertedCharacters) << c.original << " -> " << c.result;
        EXPECT_EQ(joined(SelectionDiff::originalSegments(c.original, c.result)), c.original);
    }
}

// The common subsequence's length by the textbook table.
std::size_t commonLength(const std::string& a, const std::string& b) {
    // Row 0 and column 0 stand for an empty prefix and stay 0, which spares the loops a special
    // case at the edges.
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Equal characters extend the best of both shorter prefixes by one. Otherwise the
            // better result of leaving out one character on either side is carried on.
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
        }
    }
    return table[a.size()][b.size()];
}

TEST(SelectionDiffTest, RandomPairsInsertExactlyWhatTheCommonSubsequenceLacks) {
    // A fixed seed gives the same pairs on each run, so a failure can be repeated.
    std::mt19937 random(7);
    auto text = [&] {
        // Lengths run from 1 to 24. An empty text must not occur, because it is not compared and
        // the count below would not hold.
        std::string out(random() % 24 + 1, ' ');
        // With three letters, repeats are frequent and a pair often has several equally good
        // alignments, which is where a wrong script would show.
        for (char& c : out) c = "abc"[random() % 3];
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        const std::string original = text(), result = text();
        const Segments right = SelectionDiff::resultSegments(result, original);
        ASSERT_EQ(joined(right), result);
        std::size_t count = 0;
        for (const auto& piece : marked(right)) count += piece.size();
        // Which characters are marked may differ between equally short scripts, so their number is
        // compared and not their positions.
        ASSERT_EQ(count, result.size() - commonLength(original, result)) << original << " -> " << result;
    }
}

TEST(SelectionDiffTest, TheSecondCallComesFromTheCacheAndTheSidesKeepTheirOwnEntries) {
    const std::string original = "a first cached text";
    const std::string result = "a second cached text";
    const Segments right = SelectionDiff::resultSegments(result, original);
    const Segments left = SelectionDiff::originalSegments(original, result);
    // Earlier tests in the same process may have raised the counter, so the checks use its
    // difference from here. Both sides are computed before this point, so neither may have pushed
    // the other out of the cache.
    const std::size_t before = SelectionDiff::computations();
    EXPECT_EQ(SelectionDiff::resultSegments(result, original), right);
    EXPECT_EQ(SelectionDiff::originalSegments(original, result), left);
    EXPECT_EQ(SelectionDiff::computations(), before);
    // The same texts in the other roles are a new pair.
    SelectionDiff::resultSegments(original, result);
    EXPECT_EQ(SelectionDiff::computations(), before + 1);
}

}  // namespace
}  // namespace quillbox
