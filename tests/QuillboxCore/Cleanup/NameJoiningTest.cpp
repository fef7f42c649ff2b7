/*
 * Finds names that were heard as separate words, puts the written form back and marks spoken
 * corrections with commas. A candidate carries the phrase as heard, the name as written and a
 * range, and the other checks build on it: the context check and the replacement use the range,
 * while the kept-phrase check counts the heard text. Ranges are half-open, count characters, and
 * fit only the text they were found in. Marking corrections is separate and works on plain text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillboxCore/Cleanup/NameJoining.hpp"

namespace quillbox {
namespace {

using Candidate = NameJoining::Candidate;

// Drops the heard text and the range, for tests where it matters which spelling was chosen.
std::vector<std::string> writtenOf(const std::vector<Candidate>& candidates) {
    std::vector<std::string> written;
    for (const Candidate& candidate : candidates) written.push_back(candidate.written);
    return written;
}

TEST(NameJoiningCandidates, FindsSplitNamesWithTheirRanges) {
    const auto found = NameJoining::candidates("luma grid luma grid", {"Lumagrid"});
    ASSERT_EQ(found.size(), 2u);
    // The end is one past the last character: nine characters from 0 end at 9, the space between
    // is character 9, and the second match covers 10 up to 19.
    EXPECT_EQ(found[0], (Candidate{"luma grid", "Lumagrid", {0, 9}}));
    EXPECT_EQ(found[1], (Candidate{"luma grid", "Lumagrid", {10, 19}}));
}

TEST(NameJoiningCandidates, SeparatorsBetweenTheWords) {
    struct Case {
        std::string text;
        bool joined;
    };
    // Spaces and tabs may separate the words, in runs too, but a hyphen, a comma or a line break
    // stops the match. "lumagrid" is already one word, so there is nothing to join.
    const std::vector<Case> cases{
        {"open luma  grid now", true}, {"open luma\tgrid now", true}, {"open luma-grid now", false},
        {"open luma, grid now", false}, {"open luma\ngrid now", false}, {"open lumagrid now", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameJoining::candidates(c.text, {"Lumagrid"}).size(), c.joined ? 1u : 0u) << c.text;
    }
    const auto spaced = NameJoining::candidates("open luma  grid now", {"Lumagrid"});
    ASSERT_EQ(spaced.size(), 1u);
    // The heard text keeps both spaces as they stand in the input, which makes it ten characters
    // long and the range 5 to 15.
    EXPECT_EQ(spaced[0].heard, "luma  grid");
    EXPECT_EQ(spaced[0].range, (text::CharacterRange{5, 15}));
}

// A name qualifies by its own form before any text is compared: a digit, hyphen or space in it
// rules it out even where the text would match. The limits are tried from both sides: two letters
// fail and three pass, 32 + 32 = 64 passes and 33 + 32 = 65 fails.
TEST(NameJoiningCandidates, OnlyLetterNamesOfThreeToSixtyFourCharacters) {
    const std::string long65(65, 'a');
    const std::string long64(64, 'a');
    EXPECT_TRUE(NameJoining::candidates("a b", {"Ab"}).empty());
    EXPECT_TRUE(NameJoining::candidates("luma grid2", {"Lumagrid2"}).empty());
    EXPECT_TRUE(NameJoining::candidates("luma grid", {"Luma-grid"}).empty());
    EXPECT_TRUE(NameJoining::candidates("luma grid", {"Luma grid"}).empty());
    EXPECT_TRUE(NameJoining::candidates(std::string(33, 'a') + " " + std::string(32, 'a'), {long65}).empty());
    EXPECT_EQ(NameJoining::candidates(std::string(32, 'a') + " " + std::string(32, 'a'), {long64}).size(), 1u);
    EXPECT_EQ(NameJoining::candidates("ab c", {"Abc"}).size(), 1u);
}

TEST(NameJoiningCandidates, FirstOfNamesEqualIgnoringCaseWins) {
    // Both spellings match the same words. The order of the list decides, and there is one
    // candidate, not two for the same range.
    const auto found = NameJoining::candidates("luma grid", {"LumaGrid", "Lumagrid"});
    EXPECT_EQ(writtenOf(found), (std::vector<std::string>{"LumaGrid"}));
}

TEST(NameJoiningCandidates, AtMostFourWordsAndTheLongestMatch) {
    EXPECT_EQ(NameJoining::candidates("al be co de", {"Albecode"}).size(), 1u);
    // The name would be allowed by its length; it is the fifth word that rules out the match.
    EXPECT_TRUE(NameJoining::candidates("al be co de ef", {"Albecodeef"}).empty());
    // A longer match from the same word replaces a shorter one.
    const auto found = NameJoining::candidates("luma grid pro max", {"Lumagrid", "Lumagridpro"});
    // "Lumagrid" also matches at the first word but is not reported beside the longer name, so the
    // ranges do not overlap. The range ends at 4 + 1 + 4 + 1 + 3 = 13.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].written, "Lumagridpro");
    EXPECT_EQ(found[0].range, (text::CharacterRange{0, 13}));
}

TEST(NameJoiningCandidates, RangesCountCharactersNotBytes) {
    // "café" is four characters but five bytes in UTF-8, so a byte offset would start at 6 instead
    // of 5. Case is ignored for "Ü" too, but "ü" does not equal "u" nor "ß" equal "ss", so the
    // first name does not match.
    const auto found = NameJoining::candidates("café über straße", {"Uberstrasse", "Überstraße"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].written, "Überstraße");
    EXPECT_EQ(found[0].range, (text::CharacterRange{5, 16}));
    EXPECT_EQ(NameJoining::applying(found, "café über straße"), "café Überstraße");
}

TEST(NameJoiningCandidates, NoUsableNameGivesNothing) {
    EXPECT_TRUE(NameJoining::candidates("luma grid", {}).empty());
    EXPECT_TRUE(NameJoining::candidates("luma grid", {"", "x1"}).empty());
}

TEST(NameJoiningSoftwareContext, WordsAroundTheName) {
    struct Case {
        std::string text;
        bool inContext;
    };
    // A word such as "repo" right after the name, or "deploy" right before it with an optional
    // "the", makes the context. Case is ignored, but whole words are needed ("repos" and
    // "redeploy" fail), and punctuation in between breaks the link.
    const std::vector<Case> cases{
        {"luma grid repo", true},
        {"luma grid build", true},
        {"deploy luma grid", true},
        {"restart the luma grid", true},
        {"Deploy The luma grid", true},
        {"check luma grid\tRepository today", true},
        {"luma grid", false},
        {"luma grid, repo", false},
        {"luma grid2 repo", false},
        {"deploy: luma grid", false},
        {"luma grid repos", false},
        {"redeploy luma grid", false},
    };
    for (const Case& c : cases) {
        const auto found = NameJoining::candidates(c.text, {"Lumagrid"});
        // Each text must yield its match, the negative ones included, so a false result below
        // comes from the surrounding words and not from a name that was not found.
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(NameJoining::hasSoftwareContext(c.text, found[0].range), c.inContext) << c.text;
    }
}

TEST(NameJoiningApplying, ReplacesEveryRangeFromTheEnd) {
    const std::string text = "luma grid luma grid";
    const auto found = NameJoining::candidates(text, {"Lumagrid"});
    // Each replacement shortens the text by one character. Working from the front, the first would
    // leave 18 characters, and the second range, 10 to 19, would no longer fit.
    EXPECT_EQ(NameJoining::applying(found, text), "Lumagrid Lumagrid");
    EXPECT_EQ(NameJoining::applying({}, text), text);
    // Order of the list does not matter.
    EXPECT_EQ(NameJoining::applying({found[1], found[0]}, text), "Lumagrid Lumagrid");
    // The text has 19 characters, so this range starts inside it and ends beyond it. It must throw
    // and not be cut to fit.
    EXPECT_THROW(NameJoining::applying({Candidate{"x", "X", {18, 25}}}, text), std::out_of_range);
}

TEST(NameJoiningHeardPhrases, CountsWholePhrasesIgnoringCaseAndSpacing) {
    const std::vector<Candidate> two{Candidate{"luma grid", "Lumagrid", {0, 9}},
                                     Candidate{"luma grid", "Lumagrid", {10, 19}}};
    // Two candidates with the same phrase require two occurrences. This text has one, as the
    // joined "Lumagrid" does not count as the phrase that was heard.
    EXPECT_FALSE(NameJoining::heardPhrasesKept(two, "open luma grid and Lumagrid"));
    EXPECT_TRUE(NameJoining::heardPhrasesKept(two, "Luma  Grid and luma grid"));
    EXPECT_FALSE(NameJoining::heardPhrasesKept(two, "luma grids and luma grid"));
    EXPECT_TRUE(NameJoining::heardPhrasesKept({}, "anything"));
    // The dot in the phrase stands for itself and does not match any other character, so "axb c"
    // is not an occurrence.
    const std::vector<Candidate> dotted{Candidate{"a.b c", "Abc", {0, 5}}};
    EXPECT_FALSE(NameJoining::heardPhrasesKept(dotted, "axb c"));
    EXPECT_TRUE(NameJoining::heardPhrasesKept(dotted, "A.B C"));
}

TEST(NameJoiningCorrections, MarksCuesAfterAnchorWords) {
    struct Case {
        std::string text;
        std::string marked;
    };
    // The word before the cue must be an anchor: a number, time, ordinal or weekday, or a
    // capitalised word that does not open a sentence. "actually", "sorry" and "i mean" get a comma
    // in front; "no wait", "scratch that" and "no sorry" get one behind as well if a word follows
    // on the same line.
    const std::vector<Case> cases{
        {"meet at three actually four", "meet at three, actually four"},
        {"fly to Boston no wait Denver", "fly to Boston, no wait, Denver"},
        {"Monday scratch that Tuesday", "Monday, scratch that, Tuesday"},
        {"fly to Boston actually Denver", "fly to Boston, actually Denver"},
        {"call at 5pm sorry 6pm", "call at 5pm, sorry 6pm"},
        {"the fifth i mean sixth", "the fifth, i mean sixth"},
        {"room 4 no sorry five", "room 4, no sorry, five"},
        // Not anchors, or already separated.
        {"I think sorry", "I think sorry"},
        {"I actually", "I actually"},
        {"I'm actually fine", "I'm actually fine"},
        {"Call me. Boston actually Denver", "Call me. Boston actually Denver"},
        {"three, actually four", "three, actually four"},
        {"actually four", "actually four"},
        {"four", "four"},
        // A comma after the cue needs a space or tab and a following word.
        {"at nine no wait", "at nine, no wait"},
        {"at nine no wait\nten", "at nine, no wait\nten"},
    };
    for (const Case& c : cases) EXPECT_EQ(NameJoining::markingCorrections(c.text), c.marked) << c.text;
}

TEST(NameJoiningCorrections, CueWordsMustStandTogether) {
    // The comma inside "no, wait" splits the cue, so the text stays as it is. Two spaces do not
    // split it, and they are kept in the result.
    EXPECT_EQ(NameJoining::markingCorrections("at three no, wait four"), "at three no, wait four");
    EXPECT_EQ(NameJoining::markingCorrections("at three no  wait four"), "at three, no  wait, four");
}

}  // namespace
}  // namespace quillbox
