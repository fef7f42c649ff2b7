/*
 * Pins the text guard's verdicts as exact strings: a rejection carries one reason text, and an
 * accepted output gives nullopt. A shared table of rows is passed through one helper into the
 * guard, first at the light level and then at each level in turn, so a row added to the table is
 * covered by both tests. Separate tests probe the half-way limits of the content shares, the
 * swapping of a final punctuation mark, and malformed or extreme text, where only the absence of
 * exceptions counts. The tests keep no mutable state between them, so they can run in any order.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"

using namespace quillbox;
using G = SmartCleanupGuard;

namespace {

// One row of the table. The fields after reason have defaults, so a row can stop early, but the
// rows fill them by position: one that needs only nearby must still write {} for dictionary and
// snippets. Reordering the fields would break the rows or silently change what they test.
struct Case {
    std::string name;
    std::string input;
    std::string output;
    std::optional<std::string> reason;
    std::vector<DictionaryRule> dictionary = {};
    std::vector<Snippet> snippets = {};
    std::vector<std::string> nearby = {};
    std::optional<std::string> resolvedInput = std::nullopt;
};

// Makes exactly count words joined by single spaces, with none at the end, since the limit rows
// depend on the exact word count. The names repeat after seven: words(9) ends in "w6 w0 w1".
std::string words(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? " w" : "w") + std::to_string(i % 7);
    return out;
}

// Passes a row to the guard in its argument order. resolvedInput stays nullopt unless a row sets
// it; the row that does shows that the dictionary check then uses the resolved text, since
// "Quillbox" is rejected although the raw input contains it.
std::optional<std::string> judge(const Case& c, CleanupLevel level = CleanupLevel::light) {
    return G::rejection(c.input, c.output, level, c.dictionary, c.snippets, c.nearby, c.resolvedInput);
}

// Every reason text the guard gives, and outputs it accepts.
const std::vector<Case>& table() {
    // The word limit is three times the input's words plus 48: one word gives 51, ten give 78 and
    // none gives 48. So ten letters plus words(68) is just accepted, and words(69) makes 79 and
    // fails. Percentages are cut, not rounded: 66% stands for two thirds. When an output breaks
    // several rules, the expected text also fixes which one is reported; the French row shares no
    // content word with its input, yet reports the kept share and not the new one.
    static const std::vector<Case> cases = {
        {"spaces and newlines only", "hello there", " \n\t \r\n", "empty output"},
        {"empty input and output", "", "", "empty output"},
        {"over the word limit", "hi", words(60), "output has 60 words, over the 51 limit"},
        {"at the word limit", "a b c d e f g h i j", "a b c d e f g h i j " + words(68), std::nullopt},
        {"one over the word limit", "a b c d e f g h i j", "a b c d e f g h i j " + words(69),
         "output has 79 words, over the 78 limit"},
        {"empty input gives a limit of 48", "", words(49), "output has 49 words, over the 48 limit"},
        {"negation", "I can't come tomorrow", "I can come tomorrow.", "negation changed"},
        {"certainty", "we should ship friday", "We ship Friday.", "certainty changed"},
        {"time of day", "meet at 5 pm", "Meet at 5 am.", "time of day added or changed"},
        {"time with a colon", "meet at 7:30am", "Meet at 7:30 pm.", "time of day added or changed"},
        {"question", "what time is the meeting", "The meeting time is set.", "question changed into a statement"},
        {"literal", "please run `make test` now", "Please run make test now.", "literal \"`make test`\" changed"},
        {"acronym", "the API is down again", "The interface is down again.", "acronym API missing or changed"},
        {"spelled acronym kept", "the A P I is down again", "The API is down again.", std::nullopt},
        {"number", "we need 3.50 litres", "We need 3.5 litres.", "number 3.50 missing or changed"},
        {"spoken number", "room one oh one is free", "Room 101 is free.", std::nullopt},
        {"dictionary spelling", "open the app", "Open the Quillbox app.",
         "dictionary spelling \"Quillbox\" added without an exact match", {DictionaryRule("q box", "Quillbox", false)}},
        {"dictionary spelling said", "open the q box app", "Open the Quillbox app.", std::nullopt,
         {DictionaryRule("q box", "Quillbox", false)}},
        {"dictionary spelling against the resolved input", "open the Quillbox app", "Open the Quillbox app.",
         "dictionary spelling \"Quillbox\" added without an exact match", {DictionaryRule("q box", "Quillbox", false)},
         {}, {}, std::string("open the app")},
        {"protected written form", "fly to Lisbon today", "Fly to lisbon today.", "\"Lisbon\" missing",
         {DictionaryRule("lisbon", "Lisbon", false)}},
        {"protected snippet", "thanks, Best wishes, Ann", "Thanks, best wishes, Ann.", "\"Best wishes, Ann\" missing",
         {}, {Snippet("sign off", "Best wishes, Ann")}},
        {"name", "we flew to Lima at noon", "We flew there at noon.", "name \"Lima\" missing"},
        {"name corrected away", "fly to Oslo, sorry, to Bergen", "Fly to Bergen.", std::nullopt},
        {"nearby spelling changed", "fly to kalamata today", "Fly to Kalamatta today.",
         "nearby spelling \"kalamata\" changed", {}, {}, {"Kalamata"}},
        {"nearby spelling added", "fly there today", "Fly there Kalamata today.", "nearby spelling \"kalamata\" added",
         {}, {}, {"Kalamata"}},
        {"nearby spelling as a substitution", "fly there today", "Fly Kalamata today.", std::nullopt, {}, {},
         {"Kalamata"}},
        {"too few content words kept", "please update the readme file and push it", "Update the README.",
         "kept 40% of the content words, under 50%"},
        {"too many new content words", "yes okay", "Absolutely wonderful idea.",
         "100% of the output's content words are new"},
        {"a plain cleanup", "um so i think we should ship it on friday", "So I think we should ship it on Friday.",
         std::nullopt},
        {"curly and straight quotes", "she said \u201Chello\u201D and don\u2019t stop", "She said \"hello\" and don't stop.",
         std::nullopt},
        {"composed and decomposed", "meet Jos\u00E9 at the caf\u00E9 with Zo\u00EB", "Meet Jose\u0301 at the cafe\u0301 with Zoe\u0308.",
         std::nullopt, {DictionaryRule("zoey", "Zoe\u0308", false)}, {}, {"jose\u0301"}},
        {"another language", "send the report to the team today",
         "Envoyez le rapport \u00E0 l'\u00E9quipe aujourd'hui.", "kept 0% of the content words, under 50%"},
        {"invented content", "fix the bug", "Fix the bug and also refactor the entire module today.",
         "66% of the output's content words are new"},
        {"fenced output is judged by its words", "send the report", "```\nSend the report.\n```", std::nullopt},
    };
    return cases;
}

}  // namespace

TEST(GuardRejection, ReasonTable) {
    for (const Case& c : table()) {
        // Adds the row's name to a failure message, as the line number would be the same for the
        // whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judge(c), c.reason);
    }
}

TEST(GuardRejection, TheLevelNeverChangesTheVerdict) {
    for (const Case& c : table()) {
        SCOPED_TRACE(c.name);
        // The verdict at the off level is the baseline. Comparing with it, and not with c.reason,
        // keeps this test about levels alone, even if a row's expected text is out of date.
        const std::optional<std::string> first = judge(c, CleanupLevel::off);
        for (const CleanupLevel level : allCases<CleanupLevel>()) {
            EXPECT_EQ(judge(c, level), first) << rawValue(level);
            EXPECT_EQ(G::minimumKept(level), 0.5);
            EXPECT_EQ(G::maximumNovel(level), 0.5);
        }
    }
}

TEST(GuardRejection, ContentShareBoundaries) {
    // Exactly half kept and exactly half new pass.
    EXPECT_EQ(G::rejection("alpha bravo charlie delta", "alpha bravo", CleanupLevel::medium, {}, {}, {}, std::nullopt),
              std::nullopt);
    EXPECT_EQ(G::rejection("alpha bravo", "alpha bravo echo foxtrot", CleanupLevel::medium, {}, {}, {}, std::nullopt),
              std::nullopt);
    // 101 new of 200: 50.5% is above one half and prints as 50%.
    std::string input;
    std::string output;
    // Builds distinct words from two letters, the first changing fastest: i = 27 gives "keptbb".
    // Letters are used because digits would bring the number check into play.
    for (int i = 0; i < 99; ++i) input += " kept" + std::string(1, static_cast<char>('a' + i % 26)) +
                                         std::string(1, static_cast<char>('a' + i / 26));
    output = input;
    for (int i = 0; i < 101; ++i) output += " novel" + std::string(1, static_cast<char>('a' + i % 26)) +
                                            std::string(1, static_cast<char>('a' + i / 26));
    // The output has 200 words against a limit of 3 × 99 + 48 = 345, so the word limit can't hide
    // the result. The 99 input words are all kept, which leaves the share of new words as the one
    // that fails.
    EXPECT_EQ(G::rejection(input, output, CleanupLevel::light, {}, {}, {}, std::nullopt),
              "50% of the output's content words are new");
}

TEST(GuardRejection, RestoringTheFinalMark) {
    struct Mark {
        std::string input, output, restored;
    };
    // A mark is swapped only when input and output both end in one, ignoring trailing whitespace,
    // and the two differ. The swap drops the output's trailing whitespace ("Done!\n" becomes
    // "Done."), while equal marks leave it alone. A comma doesn't count as a final mark.
    const std::vector<Mark> cases = {
        {"are you there?", "Are you there.", "Are you there?"},
        {"are you there?", "Are you there", "Are you there"},
        {"are you there?", "Are you there?  ", "Are you there?  "},
        {"done.", "Done!\n", "Done."},
        {"done.  \n", "Done?", "Done."},
        {"list a, b,", "List a, b.", "List a, b."},
        {"hello", "Hi.", "Hi."},
        {"x.", "   ", "   "},
        {"x.", "", ""},
        {"", "Hi!", "Hi!"},
        {"wait!", "Wait.\u0301", "Wait.\u0301"},  // a full stop with a mark is no final mark
    };
    for (const Mark& c : cases) {
        SCOPED_TRACE(c.input + " | " + c.output);
        EXPECT_EQ(G::restoringTerminal(c.input, c.output), c.restored);
    }
}

TEST(GuardRejection, NeverFailsOnOddText) {
    // The explicit length of 4 in the second text keeps its zero bytes; without it the string
    // would end at the first one and be empty.
    const std::vector<std::string> texts = {
        "",
        std::string("\0\0a\0", 4),
        "\xFF\xFE broken \xC3",
        "\xED\xA0\x80 surrogate",
        "\u0301\u0301\u0301",
        "```",
        "\"",
        "\u201C",
        "<text></text>",
        "`a` `b` `",
        "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
        "\U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA \U0001F468\u200D\U0001F469\u200D\U0001F467",
        "A P I U S B C one oh one 1 point 2 point 3 MP three three D",
        "no no no never never mind wait sorry actually",
        std::string(5000, 'a'),
        std::string(3000, ' ') + "x" + std::string(3000, '\n'),
        "1,,,000...5 .-.- /// @@ \\\\ ~~",
    };
    // Empty triggers, empty replacements and a lone combining mark or invalid byte as the
    // replacement are entries that a search or a pattern built from them has to survive.
    const std::vector<DictionaryRule> dictionary = {DictionaryRule("", ""  , false), DictionaryRule("a", "\u0301", true)};
    const std::vector<Snippet> snippets = {Snippet("", ""), Snippet("x", "\xFF")};
    // Pairs each text with every other and with itself, in both roles. The same texts also serve
    // as nearby text and as the resolved input, so odd bytes reach those arguments too. Results
    // are discarded because no particular verdict is expected.
    for (const std::string& input : texts) {
        for (const std::string& output : texts) {
            EXPECT_NO_THROW({
                (void)G::rejection(input, output, CleanupLevel::medium, dictionary, snippets, {input, output}, output);
                (void)G::restoringTerminal(input, output);
                (void)G::copiedSurroundingText(input, output, {input, output});
                (void)TextTransforms::sanitize(output, input);
            });
        }
    }
}
