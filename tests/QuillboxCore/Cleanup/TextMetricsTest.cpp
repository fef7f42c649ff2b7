/*
 * Pins down the numbers behind the text statistics: word counts, normalized words, words per
 * minute, word errors and edit distance. Word errors are judged with case, punctuation and accent
 * encoding evened out, so two texts that differ only in those count as equal. Edit distance is
 * generic and runs here over characters, whole words and integers. The tests share no state, and
 * each passes literal input and compares the result with a fixed value or bound.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Text/GraphemeString.hpp"

using namespace quillbox;

namespace {

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view c : text::GraphemeString(text)) out.emplace_back(c);
    return out;
}

}  // namespace

TEST(TextMetrics, WordCount) {
    EXPECT_EQ(TextMetrics::wordCount(""), 0u);
    EXPECT_EQ(TextMetrics::wordCount("\n  "), 0u);
    EXPECT_EQ(TextMetrics::wordCount("a b"), 2u);
    EXPECT_EQ(TextMetrics::wordCount("a\u2003b"), 2u);
    EXPECT_EQ(TextMetrics::wordCount("  one\r\ntwo\t\tthree  "), 3u);
    EXPECT_EQ(TextMetrics::wordCount("a\u200Bb"), 1u);  // a zero-width space is no white space
}

TEST(TextMetrics, NormalizedWords) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    // An apostrophe survives only inside a word, a curly one becomes straight, and a dash or
    // hyphen splits. Lowercasing is not case folding: ß stays ß and does not become "ss".
    const std::vector<Case> cases = {
        {"Don\u2019t STOP\u2014now!", {"don't", "stop", "now"}},
        {"'quoted' \u2018this\u2019", {"quoted", "this"}},
        {"C3PO's", {"c3po's"}},
        {"--", {}},
        {"e-mail", {"e", "mail"}},
        {"caf\u00E9 cafe\u0301", {"caf\u00E9", "caf\u00E9"}},  // accents kept, both forms equal
        {"r\u00E9sum\u00E9 \u00BD 3\u00B2", {"r\u00E9sum\u00E9", "3"}},  // ½ and ² are not decimal digits
        {"STRASSE Stra\u00DFe", {"strasse", "stra\u00DFe"}},
        {"\u0663\u0664 apples", {"\u0663\u0664", "apples"}},
        {"it''s ''", {"it''s"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextMetrics::normalizedWords(c.text), c.words);
    }
}

TEST(TextMetrics, WordsPerMinute) {
    // 30 words in 15 seconds give 30 * 60 / 15 = 120. A zero or negative duration yields 0 instead
    // of an infinite or negative rate.
    EXPECT_DOUBLE_EQ(TextMetrics::wordsPerMinute(30, 15), 120);
    EXPECT_DOUBLE_EQ(TextMetrics::wordsPerMinute(30, 0), 0);
    EXPECT_DOUBLE_EQ(TextMetrics::wordsPerMinute(30, -2), 0);
    EXPECT_DOUBLE_EQ(TextMetrics::wordsPerMinute(7, 60), 7);
    EXPECT_DOUBLE_EQ(TextMetrics::wordsPerMinute("one two three", 9), 20);
}

TEST(TextMetrics, ErrorCountsAndRate) {
    EXPECT_EQ(TextMetrics::errorCounts("The cat sat.", "the cat sat"), (TextMetrics::ErrorCounts{0, 3}));
    // One replaced word (cat, dog) and one added word (down) make 2 errors. The second number is
    // the word count of the first text, so the added word does not raise it.
    EXPECT_EQ(TextMetrics::errorCounts("The cat sat.", "the dog sat down"), (TextMetrics::ErrorCounts{2, 3}));
    EXPECT_EQ(TextMetrics::errorCounts("caf\u00E9 au lait", "Cafe\u0301 au lait"), (TextMetrics::ErrorCounts{0, 3}));
    EXPECT_DOUBLE_EQ(TextMetrics::wer("", ""), 0);
    // An empty reference cannot be divided by, so the rate is set to 1 when the other text has
    // words and to 0 when it has none.
    EXPECT_DOUBLE_EQ(TextMetrics::wer("", "word"), 1);
    EXPECT_DOUBLE_EQ(TextMetrics::wer("...", "!!"), 0);
    // Three added words over two reference words give 3 / 2, so the rate is not capped at 1.
    EXPECT_DOUBLE_EQ(TextMetrics::wer("a b", "a b c d e"), 1.5);
    EXPECT_DOUBLE_EQ(TextMetrics::wer("one two three four", "one two tree four"), 0.25);
}

TEST(TextMetrics, EditDistance) {
    // Two edits: drop the f and append an n.
    EXPECT_EQ(TextMetrics::editDistance(characters("flaw"), characters("lawn")), 2u);
    EXPECT_EQ(TextMetrics::editDistance(std::vector<std::string>{}, characters("abcd")), 4u);
    EXPECT_EQ(TextMetrics::editDistance(characters("abcd"), std::vector<std::string>{}), 4u);
    EXPECT_EQ(TextMetrics::editDistance(characters("kitten"), characters("sitting")), 3u);
    EXPECT_EQ(TextMetrics::editDistance(characters("sitting"), characters("kitten")), 3u);
    // Composed and decomposed characters are the same item.
    EXPECT_EQ(TextMetrics::editDistance(characters("caf\u00E9"), characters("cafe\u0301")), 0u);
    const std::vector<std::string_view> a = {"caf\u00E9", "x"};
    const std::vector<std::string_view> b = {"cafe\u0301"};
    EXPECT_EQ(TextMetrics::editDistance(a, b), 1u);
    EXPECT_EQ(TextMetrics::editDistance(std::vector<int>{1, 2, 3}, std::vector<int>{1, 3}), 1u);
    // Replacing three items and deleting the other three costs 6, so the distance cannot exceed
    // the longer length.
    EXPECT_LE(TextMetrics::editDistance(characters("abcdef"), characters("uvw")), 6u);
}
