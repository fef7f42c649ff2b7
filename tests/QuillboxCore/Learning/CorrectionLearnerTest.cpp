/*
 * Checks what the learner concludes when a pasted text is compared with the later contents of its
 * field. The analyse call takes both texts and the learned rules, and returns new proposals
 * together with the rules that an edit has undone; proposals takes the two texts alone. Further
 * tests pin the steps below that: splitting into words, keys for comparison, sound codes, capitals
 * and everyday words. The tests share no state, so their order does not matter.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Learning/CorrectionLearner.hpp"

using namespace quillbox;

namespace {

struct LearnerCase {
    const char* name;
    std::string pasted;
    // May hold other text around the paste; those extra words must not count as changes.
    std::string field;
    std::vector<CorrectionProposal> proposals;
};

TEST(CorrectionLearner, ProposalsFromEdits) {
    // The limits are tested apart from each other. The run of four changes only 4 of 12 words, so
    // its length alone rules it out, while the rewrite changes 3 of 4.
    const std::vector<LearnerCase> cases = {
        {"one letter changed", "open the zorbex panel now", "open the Zorbix panel now", {{"zorbex", "Zorbix"}}},
        {"far in spelling, same sound", "ask vay about it", "ask Vhee about it", {{"vay", "Vhee"}}},
        {"everyday words joined with a capital", "we keep notes in the home page", "we keep notes in the HomePage",
         {{"home page", "HomePage"}}},
        {"everyday words joined without a capital", "we keep notes in the home page", "we keep notes in the homepage", {}},
        {"everyday word for everyday word", "I said their house is big", "I said there house is big", {}},
        {"a change of case only", "hello new york friends", "hello New York friends", {}},
        {"three of four words changed: a rewrite", "one two three four", "uno dos tres four", {}},
        {"a repeat is proposed once", "the zorbex and the zorbex again", "the Zorbix and the Zorbix again",
         {{"zorbex", "Zorbix"}}},
        // Were the changed punctuation a change, four of four words would differ: a rewrite.
        {"punctuation is no change", "alpha, beta, zorbex, delta,", "alpha. beta. Zorbix. delta.", {{"zorbex", "Zorbix"}}},
        {"a run of four words is too long", "say alpha bravo charlie delta now please friend and more words here",
         "say alphas bravos charlies deltas now please friend and more words here", {}},
        {"the pasted text inside a longer field", "open the zorbex panel",
         "Notes from today. open the Zorbix panel and then more text follows here", {{"zorbex", "Zorbix"}}},
        {"a pasted text of one word", "zorbex", "Zorbix", {}},
        {"a field without words", "open the zorbex panel", " ... !! ", {}},
        {"curly apostrophes match straight ones", "don\u2019t open zorbex now", "don't open Zorbix now",
         {{"zorbex", "Zorbix"}}},
    };
    for (const LearnerCase& c : cases) {
        const CorrectionAnalysis analysis = CorrectionLearner::analyse(c.pasted, c.field, {});
        EXPECT_EQ(analysis.proposals, c.proposals) << c.name;
        // No learned rules are passed in, so no edit here can undo one.
        EXPECT_TRUE(analysis.reverted.empty()) << c.name;
    }
}

TEST(CorrectionLearner, HalfChangedIsJudgedAndMoreIsARewrite) {
    // Exactly half of the pasted words changed: the gaps are judged, and a
    // similar pair is proposed.
    EXPECT_EQ(CorrectionLearner::proposals("zorbex quux three four", "Zorbix quuxe three four"),
              (std::vector<CorrectionProposal>{{"zorbex quux", "Zorbix quuxe"}}));
    // Three of four words differ now, so the whole edit is dropped, including the zorbex change
    // that counted above.
    EXPECT_TRUE(CorrectionLearner::proposals("zorbex quux three four", "Zorbix quuxe thre four").empty());
}

TEST(CorrectionLearner, RevertedLearnedSpellings) {
    const DictionaryRule zorbix("zorbex", "Zorbix", false);
    const DictionaryRule longRule("alpha bravo charlie delta", "Alfa Brava Charly Dolta", true);
    // The last rule repeats the first spelling pair with the other flag, so two rules match the
    // same edit.
    const std::vector<DictionaryRule> learned = {zorbix, longRule, DictionaryRule("zorbex", "Zorbix", true)};

    const CorrectionAnalysis reverted =
        CorrectionLearner::analyse("open the Zorbix panel now and the Zorbix again",
                                   "open the zorbex panel now and the zorbex again", learned);
    // Two places went back to the old spelling and two rules fit them, yet one entry comes out.
    EXPECT_EQ(reverted.reverted, std::vector<DictionaryRule>{zorbix});
    // Undoing Zorbix must not come back as a fresh proposal from Zorbix to zorbex.
    EXPECT_TRUE(reverted.proposals.empty());

    // A run of four words counts as a revert, though it could never be proposed.
    const CorrectionAnalysis longRevert = CorrectionLearner::analyse(
        "say Alfa Brava Charly Dolta now please friend and more words here",
        "say alpha bravo charlie delta now please friend and more words here", learned);
    EXPECT_EQ(longRevert.reverted, std::vector<DictionaryRule>{longRule});
    EXPECT_TRUE(longRevert.proposals.empty());
}

TEST(CorrectionLearner, FieldLengthLimit) {
    const std::string pasted = "open the zorbex panel";
    const std::string edited = "open the Zorbix panel";
    std::string field = edited + ' ';
    // The edited text and its space take 22 characters, so 399,978 are padded and the field lands
    // exactly on the limit, which is still accepted.
    field += std::string(CorrectionLearner::maxFieldCharacters - field.size(), 'x');
    ASSERT_EQ(field.size(), 400000u);
    EXPECT_EQ(CorrectionLearner::proposals(pasted, field), (std::vector<CorrectionProposal>{{"zorbex", "Zorbix"}}));
    field += 'x';
    // One character past the limit stops the analysis, though the edit itself is the same.
    EXPECT_TRUE(CorrectionLearner::proposals(pasted, field).empty());
    // Characters, not bytes: 400,000 "é" are analysed.
    std::string accented = edited + ' ';
    // Here k counts characters, while each accented letter takes two bytes in UTF-8. The string
    // ends at 400,000 characters but 799,978 bytes, so a limit on bytes would fail the check
    // below.
    for (std::size_t k = accented.size(); k < CorrectionLearner::maxFieldCharacters; ++k) accented += "\u00e9";
    EXPECT_EQ(CorrectionLearner::proposals(pasted, accented).size(), 1u);
}

TEST(CorrectionLearner, PhoneticCodes) {
    // Neighbours with equal codes collapse, so rabbit matches robot. An h does not part them: s
    // and c in washcloth give one 2. A vowel does, hence the two 2s in backache. The first letter
    // also absorbs an equal code after it, as in scold, and zeros fill short codes.
    const std::pair<const char*, const char*> cases[] = {
        {"robot", "R130"}, {"rabbit", "R130"}, {"washcloth", "W243"}, {"backache", "B220"},
        {"scold", "S430"}, {"low", "L000"},     {"vay", "V000"},      {"Vhee", "V000"},
        {"\u00e9cole", "E240"}, {"9lives", ""},  {"", ""},
    };
    for (const auto& [word, code] : cases) EXPECT_EQ(CorrectionLearner::phoneticCode(word), code) << word;
}

TEST(CorrectionLearner, WordsAndKeys) {
    // The long dash separates words as a space does, and the lone dots yield no word. Quotes and
    // brackets are stripped from the edges, but underscores and the inner apostrophe stay.
    const std::vector<CorrectionLearner::Word> words = CorrectionLearner::words("\"Hello,\" she said\u2014 it's  (ok) _x_ ...");
    const std::vector<CorrectionLearner::Word> expected = {
        {"Hello", "hello"}, {"she", "she"}, {"said", "said"}, {"it's", "it's"}, {"ok", "ok"}, {"_x_", "_x_"}};
    EXPECT_EQ(words, expected);
    // Case, outer and doubled spaces, the curly apostrophe and the final mark all vanish, so
    // differently typed copies compare equal.
    EXPECT_EQ(CorrectionLearner::key("  Don\u2019t  STOP!\n"), "don't stop");
}

TEST(CorrectionLearner, CapitalsAndEverydayWords) {
    EXPECT_TRUE(CorrectionLearner::addsCapitals("HomePage", "home page"));
    EXPECT_TRUE(CorrectionLearner::addsCapitals("Their", "their"));
    // Capitals are weighed against the old text: one against five is no gain.
    EXPECT_FALSE(CorrectionLearner::addsCapitals("Their", "THEIR"));
    EXPECT_FALSE(CorrectionLearner::addsCapitals("homepage", "home page"));
    EXPECT_FALSE(CorrectionLearner::addsCapitals("", ""));
    EXPECT_TRUE(CorrectionLearner::isEveryday("home  page"));
    EXPECT_TRUE(CorrectionLearner::isEveryday("Don\u2019t"));
    EXPECT_TRUE(CorrectionLearner::isEveryday(""));
    // One word outside the everyday set is enough to fail the whole phrase.
    EXPECT_FALSE(CorrectionLearner::isEveryday("home zorbex"));
}

}  // namespace
