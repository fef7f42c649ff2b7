/*
 * Tests the built-in list of everyday words, the check that a phrase consists of such words, and
 * the warning for a dictionary rule that would replace everyday speech. The list is stored in one
 * plain form, and the phrase check accepts other capitals, spacing and curly apostrophes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"

using namespace quillbox;

TEST(OrdinaryWords, TheEverydayList) {
    const WordSet& words = OrdinaryWords::everydayWords();
    // The exact size, and the number of contractions below, mean that any edit to the list must
    // change these figures too.
    EXPECT_EQ(words.size(), 1244u);
    std::size_t contractions = 0;
    for (const std::string& word : words) {
        if (word.find('\'') != std::string::npos) ++contractions;
        // Entries use lower-case ASCII letters and the straight apostrophe, so a phrase must be
        // brought to that form before it is looked up.
        for (const char c : word) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '\'') << word;
    }
    EXPECT_EQ(contractions, 37u);
    for (const char* word : {"the", "can't", "i'm", "let's", "yard", "hunter", "december", "zero"}) {
        EXPECT_TRUE(words.contains(word)) << word;
    }
    EXPECT_FALSE(words.contains("zorblat"));
    EXPECT_FALSE(words.contains("may "));
}

TEST(OrdinaryWords, IsOrdinary) {
    struct Case {
        std::string text;
        bool ordinary;
    };
    // Each word must be in the list, so "see zorblat" fails because of its second word.
    // Punctuation is not stripped, as "can't!" shows, and text without any words is not ordinary.
    const std::vector<Case> cases = {
        {"", false},
        {" \t\n", false},
        {"The", true},
        {"THE", true},
        {"can\u2019t", true},
        {"can't!", false},
        {"e-mail", false},
        {"see  you", true},
        {"see\tyou", true},
        {"see zorblat", false},
        {"'", false},
        {"mark 2", false},
        {"caf\u00E9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrdinaryWords::isOrdinary(c.text), c.ordinary);
    }
}

TEST(OrdinaryWords, Warning) {
    struct Case {
        std::string heard;
        std::string written;
        std::optional<std::string> warning;
    };
    // The message uses the cleaned forms: "see  you" appears with one space and " cu " without its
    // padding. There is no warning when the two sides differ just in case or in joined words, or
    // when the written side is blank. A hyphen is a real difference, so "Work-space" does warn.
    const std::vector<Case> cases = {
        {"mark", "Marq", "\u2018mark\u2019 is an everyday word, so every \u2018mark\u2019 you say becomes Marq."},
        {"see  you", " cu ", "\u2018see you\u2019 is an everyday phrase, so every \u2018see you\u2019 you say becomes cu."},
        {"see\tyou", "cu", "\u2018see you\u2019 is an everyday phrase, so every \u2018see you\u2019 you say becomes cu."},
        {"luma grid", "Lumagrid", std::nullopt},
        {"mark", "MARK", std::nullopt},
        {"mark", "Mark", std::nullopt},
        {"see zorblat", "SZ", std::nullopt},
        {"mark", "   ", std::nullopt},
        {"", "x", std::nullopt},
        {"work space", "Workspace", std::nullopt},  // a joined spelling
        {"work space", "Work-space", "\u2018work space\u2019 is an everyday phrase, so every \u2018work space\u2019 "
                                     "you say becomes Work-space."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard + " -> " + c.written);
        EXPECT_EQ(OrdinaryWords::warning(c.heard, c.written), c.warning);
        // The overload that takes a rule must give the same answer as the one that takes two
        // strings.
        EXPECT_EQ(OrdinaryWords::warning(DictionaryRule(c.heard, c.written, true)), c.warning);
    }
}
