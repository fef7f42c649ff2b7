// The WordNet backend: its choosing rule on small index files of our own,
// and its answers on the files of Debian's wordnet-base package.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

namespace quillbox {
// LexicalTaggerTest.cpp defines the same inline function. If both are linked into one program, the
// two bodies must stay identical.
inline void PrintTo(LexicalClass lexicalClass, std::ostream* os) { *os << rawValue(lexicalClass); }
}  // namespace quillbox

namespace {

// Binary mode keeps the bytes as given. The stream is a temporary, closed at the end of the
// statement, so the file is complete when this returns.
void write(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// Index lines in WordNet's layout: lemma pos synset_cnt p_cnt [pointers] sense_cnt tagsense_cnt [offsets].
void writeFixture(const std::filesystem::path& folder) {
    // The first two lines stand for the licence header, whose lines begin with spaces and are not
    // entries. The place of the sense counts depends on p_cnt: bark has two pointers before its "2
    // 1", rock one before its "3 0", ice_cream none before its "1 0".
    write(folder / "index.noun",
          "  1 This software and database is being provided to you, the LICENSEE, by  \n"
          "  2 Princeton University under the following license.  \n"
          "bark n 2 2 @ ~ 2 1 00000001 00000002  \n"
          "rock n 3 1 @ 3 0 00000001 00000002 00000003  \n"
          "idea n 1 1 @ 1 1 00000001  \n"
          "tie n 2 1 @ 2 1 00000001 00000002  \n"
          "ice_cream n 1 0 1 0 00000001  \n"
          "goose n 1 0 1 0 00000001  \n"
          "box n 1 0 1 1 00000001  \n");
    // rock has 2 tagged senses here against 0 as a noun, and bark 1 in both files. The entry for
    // be has four pointers, then 13 senses with 11 tagged, and lists a single offset.
    write(folder / "index.verb",
          "bark v 1 1 @ 1 1 00000001  \n"
          "rock v 2 1 @ 2 2 00000001 00000002  \n"
          "tie v 2 1 @ 2 1 00000001 00000002  \n"
          "be v 13 4 @ ~ $ + 13 11 00000001  \n"
          "hope v 1 0 1 1 00000001  \n");
    // With this line tie has 2 senses and 1 tagged as noun, verb and adjective alike, so the
    // counts cannot decide.
    write(folder / "index.adj", "tie a 2 0 2 1 00000001 00000002  \nlate a 1 0 1 1 00000001  \n");
    write(folder / "index.adv", "quickly r 1 0 1 1 00000001  \n");
    // An exception line holds the inflected form first, then its base form. No adj.exc or adv.exc
    // is written, and the tagger must work without them.
    write(folder / "noun.exc", "geese goose\n");
    write(folder / "verb.exc", "was be\nwere be\n");
}

}  // namespace

// The class with more tagged senses wins, then the one with more senses, then the earlier class.
// For rock the verb's 2 tagged senses beat the noun's 0, although the noun has 3 senses against 2;
// for bark the tagged counts are equal and the noun's 2 senses beat the verb's 1.
TEST(WordNetLexicalTagger, ChoosesByTaggedSensesThenSensesThenOrder) {
    const test::TempDir folder;
    writeFixture(folder.path());
    const WordNetLexicalTagger tagger(folder.path());
    struct Case {
        const char* word;
        std::optional<LexicalClass> expected;
    };
    // The inflected words are not in the fixture's index files, so each must be led back to a base
    // form that is: "rocking" loses "ing" to become rock. "s" and "'s" have nothing left without
    // their ending and must give no class.
    const std::vector<Case> cases = {
        {"bark", LexicalClass::noun},       // tagged 1 each, noun has more senses
        {"rock", LexicalClass::verb},       // verb has more tagged senses, noun more senses
        {"tie", LexicalClass::noun},        // tied on both counts: noun first
        {"idea", LexicalClass::noun},
        {"Idea", LexicalClass::noun},
        {"ideas", LexicalClass::noun},      // detachment "s"
        {"boxes", LexicalClass::noun},      // detachment "xes"
        {"geese", LexicalClass::noun},      // noun exceptions
        {"was", LexicalClass::verb},        // closed class first
        {"hoped", LexicalClass::verb},      // detachment "ed" → "e"
        {"hoping", LexicalClass::verb},     // detachment "ing" → "e"
        {"rocking", LexicalClass::verb},
        {"later", LexicalClass::adjective},  // detachment "er" → "e"
        {"quickly", LexicalClass::adverb},
        {"idea's", LexicalClass::noun},     // the part before "'s"
        {"idea\u2019s", LexicalClass::noun},
        {"it's", LexicalClass::pronoun},
        {"won't", LexicalClass::verb},
        {"the", LexicalClass::determiner},
        {"ice_cream", std::nullopt},        // collocations are left out
        {"s", std::nullopt},
        {"xyzzy", std::nullopt},
        {"", std::nullopt},
        {"'s", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tagger.lexicalClass(c.word), c.expected) << c.word;
}

// The constructor itself must notice the missing file, before a word is asked, and name both the
// file and the package that brings it.
TEST(WordNetLexicalTagger, MissingIndexFilesAreACleanError) {
    const test::TempDir folder;
    writeFixture(folder.path());
    std::filesystem::remove(folder / "index.adv");
    try {
        WordNetLexicalTagger tagger(folder.path());
        FAIL() << "made a tagger without index.adv";
    } catch (const LexicalTaggerError& error) {
        EXPECT_EQ(std::string(error.what()), "The WordNet index file " + (folder / "index.adv").string() +
                                                 " is missing; install the package wordnet-base.");
    }
    EXPECT_THROW(WordNetLexicalTagger(folder / "nowhere"), LexicalTaggerError);
}

// The constructor checks the files but their contents are read at the first question, so files can
// still vanish in between. That failure must not throw; it is logged, and words of the closed
// classes keep their answers.
TEST(WordNetLexicalTagger, FilesGoneBeforeTheFirstAnswerLeaveTheClosedClasses) {
    const test::TempDir folder;
    writeFixture(folder.path());
    const WordNetLexicalTagger tagger(folder.path());
    std::filesystem::remove(folder / "index.noun");
    // A folder under the file's name cannot be read as a file, even by root, whom a change of
    // permissions would not stop.
    std::filesystem::create_directory(folder / "index.noun");
    // Capturing has to start before the first question, because that is when the read fails and
    // the line is logged.
    LogCapture capture;
    EXPECT_EQ(tagger.lexicalClass("idea"), std::nullopt);
    EXPECT_EQ(tagger.lexicalClass("the"), LexicalClass::determiner);
    EXPECT_TRUE(capture.contains("tagger", "Could not read the WordNet files"));
}

// The default constructor looks for the installed package. There is no skip here: without
// wordnet-base the constructor throws and the test fails.
TEST(WordNetLexicalTagger, DebianWordNetFiles) {
    const WordNetLexicalTagger tagger;
    tagger.prewarm();
    struct Case {
        const char* word;
        std::optional<LexicalClass> expected;
    };
    // Capitals do not keep a word from its class, as "I" and "FBI" show, and "that's" is answered
    // by the part before the apostrophe.
    const std::vector<Case> cases = {
        {"great", LexicalClass::adjective}, {"stupid", LexicalClass::adjective}, {"idiot", LexicalClass::noun},
        {"idiots", LexicalClass::noun},     {"FBI", LexicalClass::noun},         {"agent", LexicalClass::noun},
        {"ran", LexicalClass::verb},        {"run", LexicalClass::verb},         {"saw", LexicalClass::verb},
        {"quickly", LexicalClass::adverb},  {"fast", LexicalClass::adverb},   {"better", LexicalClass::adjective},
        {"was", LexicalClass::verb},        {"I", LexicalClass::pronoun},        {"that", LexicalClass::determiner},
        {"that's", LexicalClass::determiner}, {"don't", LexicalClass::verb},     {"with", LexicalClass::preposition},
        {"qwzrtx", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tagger.lexicalClass(c.word), c.expected) << c.word;
}
