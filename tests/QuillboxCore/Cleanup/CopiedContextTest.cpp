/*
 * Checks how the guard notices that text surrounding the cursor has been pasted into a cleaned-up
 * output. The small steps come first: finding the cheapest window of words, cutting four-word
 * runs, and turning surroundings into phrases. The detection tests then pass an input, an output
 * and raw surrounding strings to copiedSurroundingText and compare the yes or no verdict. Expected
 * phrases are built with the words helper, so a change in word normalisation shows up in several
 * tests at once.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"

using namespace quillbox;
using G = SmartCleanupGuard;

namespace {

// Word lists in the expectations go through the same normalisation that phrase words must equal,
// which lets the tests spell them as plain text.
std::vector<std::string> words(std::string_view text) { return TextMetrics::normalizedWords(text); }

}  // namespace

TEST(CopiedContext, BestWindow) {
    // A window is half open and counted in words: {1, 4} covers "b c d". Replacing x by c costs
    // one edit, and a three-word needle allows 3 / 2 = 1.
    EXPECT_EQ(G::bestWindow(words("a b c d e"), words("b x d")), (WordWindow{1, 4}));
    // A one-word needle allows 1 / 2 = 0 edits, so it has to be found exactly.
    EXPECT_EQ(G::bestWindow(words("a b c d e"), words("z")), std::nullopt);
    EXPECT_EQ(G::bestWindow(words("a b c d e"), words("c")), (WordWindow{2, 3}));
    EXPECT_EQ(G::bestWindow({}, words("a")), std::nullopt);
    EXPECT_EQ(G::bestWindow(words("a"), {}), std::nullopt);
    // Exact copies: the first one wins; a later one only when cheaper or longer.
    EXPECT_EQ(G::bestWindow(words("x a b y a b"), words("a b")), (WordWindow{1, 3}));
    // "a q b" at word 1 would cost one edit, which the limit allows, yet the free copy at {5, 7}
    // beats it although it comes later.
    EXPECT_EQ(G::bestWindow(words("x a q b y a b"), words("a b")), (WordWindow{5, 7}));
    // Half the needle's length (rounded down) is the most a window may cost.
    EXPECT_EQ(G::bestWindow(words("p q r s"), words("p x y s")), (WordWindow{0, 4}));
    // Two words differ here as in the case above, but three words allow one edit where four allow
    // two.
    EXPECT_EQ(G::bestWindow(words("p q r"), words("p x y")), std::nullopt);
}

TEST(CopiedContext, FourGrams) {
    EXPECT_TRUE(G::fourGrams(words("a b c")).empty());
    // The runs overlap and are joined by one space; five words give 5 - 4 + 1 = 2 of them.
    EXPECT_EQ(G::fourGrams(words("a b c d e")), (std::unordered_set<std::string>{"a b c d", "b c d e"}));
}

TEST(CopiedContext, ContextPhrases) {
    // The whole line comes first, then the name runs inside it. The lower-case "de" is kept
    // because it sits between name words, while "Flights" and "10" each stand alone and give no
    // phrase.
    const std::vector<ContextPhrase> rio = G::contextPhrases("Flights to Rio de Janeiro tomorrow at 10");
    ASSERT_EQ(rio.size(), 2u);
    EXPECT_EQ(rio[0], (ContextPhrase{40, words("Flights to Rio de Janeiro tomorrow at 10"), false}));
    EXPECT_EQ(rio[1], (ContextPhrase{14, words("Rio de Janeiro"), true}));

    // The length is taken after the outer spaces and the tab are cut off: "we sailed to Port of
    // Spain" has 26 characters.
    const std::vector<ContextPhrase> port = G::contextPhrases("  we sailed to Port of Spain\t");
    ASSERT_EQ(port.size(), 2u);
    EXPECT_EQ(port[0].characters, 26u);
    EXPECT_EQ(port[1], (ContextPhrase{13, words("Port of Spain"), true}));

    const std::vector<ContextPhrase> team = G::contextPhrases("we met the Blue Lagoon Team there");
    ASSERT_EQ(team.size(), 2u);
    EXPECT_EQ(team[1], (ContextPhrase{16, words("Blue Lagoon Team"), true}));

    // A line that is a name run from end to end gives one flagged phrase, not the line plus a copy
    // of it.
    const std::vector<ContextPhrase> title = G::contextPhrases("Quarterly Budget Review");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_TRUE(title[0].isNameRun);

    // A line that starts with a pronoun is no name run; an all-capital IT is no pronoun.
    EXPECT_FALSE(G::contextPhrases("I Love Lucy")[0].isNameRun);
    EXPECT_TRUE(G::contextPhrases("IT Support Desk")[0].isNameRun);
    EXPECT_FALSE(G::contextPhrases("2024 2025")[0].isNameRun);  // names only, but nothing capitalised

    // A blank line still gives one phrase, with no words and length 0, so the first element exists
    // here too.
    const std::vector<ContextPhrase> empty = G::contextPhrases("  \t ");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], (ContextPhrase{0, {}, false}));

    // Particles such as "von" and plain digits pass without a capital, but an ordinary small word,
    // an empty word or digits mixed with a small letter do not.
    EXPECT_TRUE(G::looksLikeNameWord("von"));
    EXPECT_TRUE(G::looksLikeNameWord("McKay"));
    EXPECT_TRUE(G::looksLikeNameWord("42"));
    EXPECT_FALSE(G::looksLikeNameWord("to"));
    EXPECT_FALSE(G::looksLikeNameWord(""));
    EXPECT_FALSE(G::looksLikeNameWord("4b"));
}

TEST(CopiedContext, Detection) {
    struct Case {
        std::string name;
        std::string input;
        std::string output;
        // One string may hold several lines; the line break case mixes CR LF, LF and an empty
        // line.
        std::vector<std::string> contexts;
        bool copied;
    };
    // Many cases come in pairs that differ in one respect. A name run counts as copied when the
    // speaker did not say it and is fine when the input has it. A line matching the dictated core
    // may occur once, but a second copy is reported. In the finance case the extra sentence shares
    // "please review the quarterly" with the surroundings, and four words in a row are enough.
    const std::vector<Case> cases = {
        {"no contexts", "fix the tests", "The build failed on the staging server. Fix the tests.", {}, false},
        {"a surrounding line pasted before the input", "fix the tests",
         "The build failed on the staging server. Fix the tests.", {"The build failed on the staging server"}, true},
        {"the surroundings say what was dictated", "fix the tests", "Fix the tests.", {"fix the tests"}, false},
        {"a name run the speaker did not say", "fly there tomorrow", "Fly to Rio de Janeiro tomorrow.",
         {"Flights to Rio de Janeiro tomorrow at 10"}, true},
        {"a name run the speaker said", "fly to Rio de Janeiro tomorrow", "Fly to Rio de Janeiro tomorrow.",
         {"Flights to Rio de Janeiro tomorrow at 10"}, false},
        {"a title may not appear even once", "the review is done", "The Quarterly Budget Review is done.",
         {"Quarterly Budget Review"}, true},
        {"an extra shares four words with the surroundings", "send it to finance",
         "Please review the quarterly budget. Send it to finance.",
         {"please review the quarterly budget numbers before friday"}, true},
        {"an output equal to the input", "send it to finance", "Send it to finance.",
         {"please review the quarterly budget numbers before friday"}, false},
        {"line breaks split the surroundings", "ok thanks", "Ok, thanks. Kind regards, Maria Lopez",
         {"Hi Tom,\r\nthe draft is attached.\n\nKind regards,\nMaria Lopez"}, true},
        {"a second copy of the input after surrounding words", "ship the new build to staging today",
         "Ship the new build to staging today. ship the new build to staging today",
         {"reminder: ship the new build to staging today or tomorrow"}, false},
        {"a surrounding line that is the core may occur once", "build fails on the staging box",
         "Build failed on the staging box.", {"build failed on the staging box"}, false},
        {"two copies that share a space both count", "build fails on the staging box",
         "Build failed on the staging box. Build failed on the staging box.", {"build failed on the staging box"},
         true},
        {"a short line equal to the core, once", "budget review meetings", "Budget review meeting.",
         {"budget review meeting"}, false},
        {"a short line equal to the core, twice", "budget review meetings",
         "Budget review meeting. Budget review meeting.", {"budget review meeting"}, true},
        {"composed and decomposed forms are the same", "meet at Caf\u00E9 Rouge", "Meet at Cafe\u0301 Rouge.",
         {"Cafe\u0301 Rouge"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(G::copiedSurroundingText(c.input, c.output, c.contexts), c.copied);
    }
}

TEST(CopiedContext, SecondCopyOfTheInputWithASurroundingCore) {
    // The core (found approximately) holds four words of the surroundings
    // and the extra part is a second copy of the input.
    const std::string input = "send weekly report to the team";
    // Against the six-word input both halves of the output cost one edit: the first adds "the",
    // the second drops it. The first is longer, seven words to five, so it is the core. The
    // leftover "send weekly report to team" has no four-word run in common with this line, so the
    // verdict cannot come from the extra's own runs.
    const std::string context = "reminder send the weekly report to the team by noon";
    const std::string output = "Send the weekly report to the team. send weekly report to team";
    EXPECT_TRUE(G::copiedSurroundingText(input, output, {context}));
    // The same repeated output passes when the surroundings share nothing with it: repetition
    // alone is not copying.
    EXPECT_FALSE(G::copiedSurroundingText(input, output, {"unrelated words in this line only"}));
}
