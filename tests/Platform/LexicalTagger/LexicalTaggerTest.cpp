/*
 * Checks the parts of word tagging that need no dictionary files: the class names, the tagger
 * without answers, the table-driven fake and the WordNet tagger's closed classes. Words go in as
 * strings, and nullopt comes back where no class is known.
 */
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/LexicalTagger/Fake/FakeLexicalTagger.hpp"
#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"

using namespace quillbox;

namespace quillbox {
// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// LexicalClass. Failures then print the tag name.
inline void PrintTo(LexicalClass lexicalClass, std::ostream* os) { *os << rawValue(lexicalClass); }
}  // namespace quillbox

TEST(LexicalTagger, RawValuesAreTheTagNames) {
    EXPECT_EQ(rawValue(LexicalClass::noun), "Noun");
    EXPECT_EQ(rawValue(LexicalClass::adjective), "Adjective");
    EXPECT_EQ(rawValue(LexicalClass::determiner), "Determiner");
    EXPECT_EQ(rawValue(LexicalClass::interjection), "Interjection");
}

TEST(LexicalTagger, NullTaggerKnowsNoWord) {
    const NullLexicalTagger tagger;
    for (const char* word : {"great", "the", "", "I"}) EXPECT_EQ(tagger.lexicalClass(word), std::nullopt) << word;
    tagger.prewarm();
}

// A word matches a table key as spelled or in lower case, but the keys themselves are not folded:
// "GREAT" finds "great", while "stuff" does not find "Stuff".
TEST(LexicalTagger, FakeAnswersFromItsTableAndRecords) {
    const FakeLexicalTagger tagger(std::unordered_map<std::string, LexicalClass>{
        {"great", LexicalClass::adjective}, {"FBI", LexicalClass::noun}, {"Stuff", LexicalClass::verb}});
    EXPECT_EQ(tagger.lexicalClass("great"), LexicalClass::adjective);
    EXPECT_EQ(tagger.lexicalClass("GREAT"), LexicalClass::adjective);  // by its lower-case form
    EXPECT_EQ(tagger.lexicalClass("FBI"), LexicalClass::noun);
    EXPECT_EQ(tagger.lexicalClass("fbi"), std::nullopt);
    EXPECT_EQ(tagger.lexicalClass("stuff"), std::nullopt);
    // Words are recorded in order and as asked, misses included.
    EXPECT_EQ(tagger.askedWords(), (std::vector<std::string>{"great", "GREAT", "FBI", "fbi", "stuff"}));
    tagger.prewarm();
    tagger.prewarm();
    EXPECT_EQ(tagger.prewarmCount(), 2U);
}

// closedClass is static and reads no files. It does not fold case, so "The" has no class although
// "the" has one.
TEST(WordNetLexicalTagger, ClosedClassesComeFromOurTables) {
    struct Case {
        const char* word;
        std::optional<LexicalClass> expected;
    };
    const std::vector<Case> cases = {
        {"i", LexicalClass::pronoun},       {"them", LexicalClass::pronoun},       {"the", LexicalClass::determiner},
        {"those", LexicalClass::determiner}, {"of", LexicalClass::preposition},    {"up", LexicalClass::preposition},
        {"because", LexicalClass::conjunction}, {"wow", LexicalClass::interjection}, {"am", LexicalClass::verb},
        {"should", LexicalClass::verb},     {"idea", std::nullopt},                {"The", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WordNetLexicalTagger::closedClass(c.word), c.expected) << c.word;
}
