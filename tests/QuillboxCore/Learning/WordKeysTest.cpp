/*
 * Checks the word-level helpers that spelling comparison rests on. The first half covers sound
 * keys, a fine phonetic one and a coarser class one, and edit distances counted in Unicode
 * scalars. The second half covers splitting a text into words with their offsets and flags, and
 * the keys made from whole phrases. The tests are independent tables of inputs and results and
 * share no state.
 */
#include <string>

#include <gtest/gtest.h>

#include "QuillboxCore/Learning/TakeTokens.hpp"
#include "QuillboxCore/Learning/WordKeys.hpp"

using namespace quillbox::suggester;

namespace {

// The class key can be read off the phonetic key: similar sounds share a letter (M and N, F and P,
// X, J and S), then equal neighbours collapse. "judge" goes from JJ to S, "gnome" from NM to N.
struct KeyCase {
    const char* word;
    const char* phonetic;
    const char* cls;
};

TEST(WordKeys, PhoneticAndClassKeys) {
    // Pairs show where a letter is silent: the b of "dumb" but not of "dumbo", the g of "sign" but
    // not of "signal". A space makes no difference, so "new york" and "newyork" share a key. Words
    // without a usable sound, such as "123" or "w", give empty keys.
    const KeyCase cases[] = {
        {"knight", "NT", "NT"},       {"thumb", "0M", "TN"},        {"school", "SKL", "SKL"},
        {"church", "XRX", "SRS"},     {"judge", "JJ", "S"},          {"ghost", "KST", "KST"},
        {"phone", "FN", "PN"},        {"nation", "NXN", "NSN"},      {"which", "WX", "WS"},
        {"xylophone", "SLFN", "SLPN"}, {"accident", "AKSTNT", "AKSTNT"}, {"gnome", "NM", "N"},
        {"michael", "MXL", "NSL"},    {"coffee", "KF", "KP"},        {"signed", "SNT", "SNT"},
        {"catch", "KX", "KS"},        {"aerial", "ERL", "ERL"},      {"quick", "KK", "K"},
        // Edge cases beyond the table.
        {"", "", ""},                 {"123", "", ""},               {"-", "", ""},
        {"w", "", ""},                {"y", "", ""},                 {"h", "", ""},
        {"x", "S", "S"},              {"a", "A", "A"},               {"ae", "E", "E"},
        {"Zo\u00eb", "S", "S"},       {"dumb", "TM", "TN"},          {"dumbo", "TMB", "TNP"},
        {"sign", "SN", "SN"},         {"signal", "SKNL", "SKNL"},    {"cologne", "KLKN", "KLKN"},
        {"new york", "NYRK", "NYRK"}, {"newyork", "NYRK", "NYRK"},   {"Stra\u00dfe", "STR", "STR"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(phoneticKey(c.word), c.phonetic) << c.word;
        EXPECT_EQ(classKey(c.word), c.cls) << c.word;
    }
}

// Edits are divided by the longer length, so "kitten" and "sitting" give 3/7. Two empty texts give
// 0 instead of dividing by zero. An accented letter counts as one scalar although it takes two
// bytes; written with a combining mark it counts as two, since nothing is composed first.
TEST(WordKeys, ScalarDistances) {
    EXPECT_EQ(scalarDistance("kitten", "sitting"), 3u);
    EXPECT_DOUBLE_EQ(normalizedDistance("kitten", "sitting"), 3.0 / 7.0);
    EXPECT_EQ(scalarDistance("", "abc"), 3u);
    EXPECT_DOUBLE_EQ(normalizedDistance("", "abc"), 1.0);
    EXPECT_EQ(scalarDistance("", ""), 0u);
    EXPECT_DOUBLE_EQ(normalizedDistance("", ""), 0.0);
    EXPECT_EQ(scalarDistance("r\u00e9sum\u00e9", "resume"), 2u);
    EXPECT_DOUBLE_EQ(normalizedDistance("r\u00e9sum\u00e9", "resume"), 2.0 / 6.0);
    EXPECT_EQ(scalarDistance("re\u0301sume\u0301", "resume"), 2u);  // eight scalars: two marks to delete
    EXPECT_DOUBLE_EQ(normalizedDistance("re\u0301sume\u0301", "resume"), 2.0 / 8.0);
}

// The limit is inclusive: a distance of 2 is returned at limit 2, and anything larger gives an
// empty result. withinOneEdit takes no limit and returns 0, 1 or nothing.
TEST(WordKeys, BoundedDistanceAndOneEdit) {
    struct Case {
        const char32_t* a;
        const char32_t* b;
        std::size_t limit;
        std::optional<std::size_t> bounded;
        std::optional<std::size_t> oneEdit;
    };
    const Case cases[] = {
        {U"quillbox", U"quillbox", 3, 0, 0},
        {U"quillbox", U"quilbox", 3, 1, 1},      // deletion
        {U"quillbox", U"quillbax", 3, 1, 1},     // substitution
        {U"quillbox", U"quillboxe", 1, 1, 1},    // insertion, limit 1 uses the one-edit test
        {U"quillbox", U"qulibox", 3, 2, std::nullopt},
        {U"quillbox", U"qulibox", 1, std::nullopt, std::nullopt},
        {U"abcdef", U"ab", 3, std::nullopt, std::nullopt},  // lengths differ by more than the limit
        {U"abc", U"xyz", 2, std::nullopt, std::nullopt},     // a whole row exceeds the limit
        {U"", U"ab", 2, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        // The message shows a length because a u32string cannot be written to a stream.
        EXPECT_EQ(boundedScalarDistance(c.a, c.b, c.limit), c.bounded) << std::u32string(c.a).size();
        EXPECT_EQ(withinOneEdit(c.a, c.b), c.oneEdit);
    }
}

TEST(TakeTokens, Tokenize) {
    const std::vector<Word> words = tokenize("I can't go. Then 'quoted' word, rock-solid rock  solid 3 cats don\u2019t");
    std::vector<std::string> texts;
    for (const Word& word : words) texts.push_back(word.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"I", "can't", "go", "Then", "quoted", "word", "rock", "solid", "rock",
                                               "solid", "3", "cats", "don't"}));
    struct Flags {
        bool startsSentence;
        bool isAlpha;
        bool adjacent;
    };
    // One row per word, in the order of the texts above. "can't" and "3" are not alphabetic. Two
    // spaces between "rock" and "solid" still leave them adjacent; punctuation does not.
    const Flags expected[] = {
        {true, true, false},  {false, false, true}, {false, true, true},  {true, true, false},  // . breaks adjacency
        {false, true, false}, {false, true, false},  // an opening and a closing apostrophe break it
        {false, true, false}, {false, true, false}, {false, true, true},                        // ", " and "-" break it
        {false, true, true},  {false, false, true}, {false, true, true},  {false, false, true},
    };
    // Has to stop the test on a mismatch, since the loop indexes both arrays with one counter.
    ASSERT_EQ(words.size(), std::size(expected));
    for (std::size_t k = 0; k < words.size(); ++k) {
        EXPECT_EQ(words[k].startsSentence, expected[k].startsSentence) << words[k].text;
        EXPECT_EQ(words[k].isAlpha, expected[k].isAlpha) << words[k].text;
        EXPECT_EQ(words[k].adjacentToPrevious, expected[k].adjacent) << words[k].text;
    }
    // The quoted token's range holds its apostrophes.
    const std::string quoted = "'quoted' word";
    const std::vector<Word> quotedWords = tokenize(quoted);
    EXPECT_EQ(quoted.substr(quotedWords[0].start, quotedWords[0].end - quotedWords[0].start), "'quoted'");
    EXPECT_FALSE(quotedWords[1].adjacentToPrevious);
    // A line break starts a new sentence even without punctuation.
    EXPECT_TRUE(tokenize("one\ntwo")[1].startsSentence);
    // A no-break space separates words but, unlike a plain space, does not leave them adjacent.
    EXPECT_FALSE(tokenize("one\u00a0two")[1].adjacentToPrevious);
    EXPECT_TRUE(tokenize(" -- ... ").empty());
}

TEST(TakeTokens, Keys) {
    EXPECT_EQ(normalizedHeard("  Chat,  GPT! "), "chat gpt");
    EXPECT_EQ(separatorKey("A,\t\n B"), "a, b");
    // The words have to come from the same text, as phraseKey uses both together.
    auto key = [](const std::string& text) {
        const std::vector<Word> words = tokenize(text);
        return phraseKey(text, words);
    };
    EXPECT_EQ(key("Foo,  bar"), key("foo, bar"));
    // The literal is split because a hex escape takes in every hex digit after it: written in one
    // piece, the b and a of "bar" would become part of the escape. The separator is kept between
    // the \x01 marks, which is why "foo bar" and "foo, bar" differ.
    EXPECT_EQ(key("Foo,  bar"), "foo\x01, \x01" "bar");
    EXPECT_NE(key("foo bar"), key("foo, bar"));
    EXPECT_EQ(key(""), "");
}

}  // namespace
