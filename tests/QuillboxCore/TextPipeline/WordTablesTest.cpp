/*
 * Pins down the contents of the spoken-number tables and the common-word list: which words belong,
 * how many entries each table has, and which characters the common words may use. Lookups are
 * expected to match exactly, so callers have to normalise case and spacing first.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/TextPipeline/WordTables.hpp"

using namespace quillbox;

TEST(SpokenNumbers, NumberWords) {
    for (const char* word : {"zero", "hundred", "fourty", "billion", "one", "nineteen", "ninety", "thousand"}) {
        EXPECT_TRUE(isSpokenNumberWord(word)) << word;
    }
    // Each word is a near miss: "Zero" differs only in case, "one " only by its trailing space.
    for (const char* word : {"Zero", "and", "first", "hundredth", "a", "oh", "", "one "}) {
        EXPECT_FALSE(isSpokenNumberWord(word)) << word;
    }
}

TEST(SpokenNumbers, Tables) {
    EXPECT_EQ(spokenTens().at("forty"), 40);
    EXPECT_EQ(spokenTens().at("fourty"), 40);
    EXPECT_EQ(spokenUnits().size(), 9u);
    EXPECT_EQ(spokenTeens().size(), 10u);
    EXPECT_EQ(spokenTens().size(), 9u);
    EXPECT_EQ(spokenScales().size(), 3u);
    EXPECT_EQ(spokenScales().at("billion"), 1000000000);
    EXPECT_EQ(ordinalWords().size(), 30u);
    EXPECT_TRUE(ordinalWords().contains("millionth"));
    EXPECT_FALSE(ordinalWords().contains("billionth"));
    // "zero" and "hundred" pass isSpokenNumberWord yet sit in none of these four tables, so a
    // table lookup alone does not cover every number word.
    for (const auto* table : {&spokenUnits(), &spokenTeens(), &spokenTens(), &spokenScales()}) {
        EXPECT_FALSE(table->contains("zero"));
        EXPECT_FALSE(table->contains("hundred"));
    }
}

TEST(CommonWords, MembershipIsExact) {
    for (const char* word : {"the", "i", "don't", "email", "miss", "versus", "they'd"}) {
        EXPECT_TRUE(commonWords().contains(word)) << word;
    }
    for (const char* word : {"The", "I", "Email", "", "don\u2019t", "kubernetes"}) {
        EXPECT_FALSE(commonWords().contains(word)) << word;
    }
}

TEST(CommonWords, SizeAndShape) {
    EXPECT_EQ(commonWords().size(), 622u);
    std::size_t contractions = 0;
    for (const std::string& word : commonWords()) {
        ASSERT_FALSE(word.empty());
        bool apostrophe = false;
        for (char c : word) {
            if (c == '\'') {
                apostrophe = true;
            } else {
                EXPECT_TRUE(c >= 'a' && c <= 'z') << word;
            }
        }
        // Counted once per word, however many apostrophes it holds.
        if (apostrophe) ++contractions;
    }
    EXPECT_EQ(contractions, 38u);
}
