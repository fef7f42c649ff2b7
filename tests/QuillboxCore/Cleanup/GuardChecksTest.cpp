/*
 * Checks the guard's comparisons between what was dictated and what came back: meaning, quoted or
 * path-like literals, acronyms, numbers, protected spellings, names and nearby words. Most tests
 * run a table of input and output pairs through one check, which answers with nothing when the
 * output is acceptable and otherwise with the reason or the lost text. The helper steps behind the
 * checks, such as splitting text into quantities or content words, are tested directly beside
 * them. A recurring rule is that something the speaker corrected away may be missing from the
 * output. The last test compares a fast literal search with the full pattern on generated text.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"

using namespace quillbox;
using G = SmartCleanupGuard;

namespace {

struct Pair {
    std::string input;
    std::string output;
    // Empty means the check accepts the output; otherwise this is the exact text the check must
    // return.
    std::optional<std::string> result;
};

// No case folding happens in this helper, so the words must be passed in lower case already.
WordSet lowerSet(std::initializer_list<const char*> words) {
    WordSet set;
    for (const char* word : words) set.emplace(word);
    return set;
}

}  // namespace

TEST(GuardMeaning, MeaningChanges) {
    // Correction phrases such as "no wait" and "never mind" do not count as negations, while a
    // plain "never" does. Time of day works one way: dropping "pm" or turning "tonight" into "at
    // 8" passes, but adding either is reported. A question turned into a statement is reported for
    // "What time is it?", yet "Is it ready?" may become "It is ready."
    const std::vector<Pair> cases = {
        {"I can't come", "I can come", "negation changed"},
        {"no wait, send it", "send it", std::nullopt},
        {"no sorry, the blue one", "the blue one", std::nullopt},
        {"never mind, send it", "send it", std::nullopt},
        {"never send it", "send it", "negation changed"},
        {"it's not here", "It is not here.", std::nullopt},
        {"we should ship", "we ship", "certainty changed"},
        {"we ship", "we should ship", "certainty changed"},
        {"we shouldn't ship", "we should not ship", std::nullopt},  // one negation, should on both sides
        {"we could, actually we will", "we will", std::nullopt},
        {"maybe maybe it works", "maybe it works", std::nullopt},
        {"meet at 5 pm", "meet at 5 am", "time of day added or changed"},
        {"meet at 5 pm", "meet at 5", std::nullopt},
        {"see you tonight", "see you at 8", std::nullopt},
        {"see you at 8", "see you tonight", "time of day added or changed"},
        {"call at seven", "call at seven p.m.", "time of day added or changed"},
        {"What time is it?", "The time is now.", "question changed into a statement"},
        {"what's up", "What's up?", std::nullopt},
        {"Is it ready?", "It is ready.", std::nullopt},
        {"why", "!!!", std::nullopt},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.input + " | " + c.output);
        EXPECT_EQ(G::meaningChange(c.input, c.output), c.result);
    }
    EXPECT_EQ(G::negationCount("shouldn't"), 1u);
    // The ending n't is cut off, so "shouldn't" leaves "should" and "can't" leaves "ca". That is
    // why "shouldn't ship" and "should not ship" agree on certainty, while the negation is counted
    // separately.
    EXPECT_EQ(G::certaintyTokens("shouldn't couldn't can't stay"),
              (std::vector<std::string>{"should", "could", "ca", "stay"}));
}

TEST(GuardMeaning, TimesOfDay) {
    using Set = std::set<std::string>;
    // The verb "am" has no number before it and so is not a time.
    EXPECT_EQ(G::timesOfDay("I am here"), Set{});
    EXPECT_EQ(G::timesOfDay("at seven p.m. sharp"), Set{"p"});
    EXPECT_EQ(G::timesOfDay("7:30am"), Set{"a"});
    EXPECT_EQ(G::timesOfDay("at 5PM"), Set{"p"});
    EXPECT_EQ(G::timesOfDay("at 5 p. m."), Set{"p"});
    // The result is a set of halves of the day, "a" or "p", so two different times in one text
    // give both.
    EXPECT_EQ(G::timesOfDay("at 9 A.M. or 5 pm"), (Set{"a", "p"}));
    // "noon" alone is enough to give "p", just as "midnight" gives "a" below.
    EXPECT_EQ(G::timesOfDay("the pm agreed at noon"), Set{"p"});
    EXPECT_EQ(G::timesOfDay("at midnight"), Set{"a"});
    EXPECT_EQ(G::timesOfDay("5 amps"), Set{});    // a letter follows the m
    EXPECT_EQ(G::timesOfDay("at \u0665 pm"), Set{"p"});  // Arabic-Indic five is a number
}

TEST(GuardLiterals, Literals) {
    const auto texts = [](std::string_view text) {
        std::vector<std::string> out;
        for (const G::Literal& literal : G::literals(text)) out.push_back(literal.text);
        return out;
    };
    EXPECT_EQ(texts("run `make test` now"), std::vector<std::string>{"`make test`"});
    // Curly quotes come back as straight ones, so a change of quote style does not look like a
    // changed literal. Repeats are kept, not merged.
    EXPECT_EQ(texts("say \u201Chello\u201D and \"hello\""), (std::vector<std::string>{"\"hello\"", "\"hello\""}));
    // The comma after the path is punctuation of the sentence and is left out of the literal.
    EXPECT_EQ(texts("open ~/notes/plan.txt, please"), std::vector<std::string>{"~/notes/plan.txt"});
    EXPECT_EQ(texts("rename .env to .env.local"), (std::vector<std::string>{".env", ".env.local"}));
    // A file name with neither a slash nor a leading dot is treated as an ordinary word, and so is
    // a slash standing alone.
    EXPECT_EQ(texts("open file.txt"), std::vector<std::string>{});
    EXPECT_EQ(texts("either / or"), std::vector<std::string>{});
    EXPECT_EQ(texts("write to (ann@example.com)."), std::vector<std::string>{"ann@example.com"});
    const std::vector<G::Literal> found = G::literals("a `b` c");
    ASSERT_EQ(found.size(), 1u);
    // The range counts characters from 0, is half open and includes the backticks: they sit at 2
    // and 4, so the end is 5.
    EXPECT_EQ(found[0].range, (text::CharacterRange{2, 5}));
}

TEST(GuardLiterals, ChangedLiteral) {
    // Literals are compared with their case and marks, so a path with one new capital is reported.
    // A correction excuses the dropped literal when its replacement survives: with "actually"
    // between them, foo may go if bar is kept, but an output holding baz instead gets foo
    // reported.
    const std::vector<Pair> cases = {
        {"please run `make test` now", "Run `make test` right away.", std::nullopt},
        {"please run `make test` now", "Please run make test now.", "`make test`"},
        {"she said \u201Chello\u201D", "She said \"hello\".", std::nullopt},
        {"open ~/notes/plan.txt, please", "Open ~/notes/plan.txt.", std::nullopt},
        {"open ~/notes/plan.txt, please", "Open ~/notes/Plan.txt.", "~/notes/plan.txt"},
        {"rename .env to .env.local", "Rename .env to .env.local.", std::nullopt},
        {"use `foo` actually `bar`", "Use `bar`.", std::nullopt},
        {"use `foo` sorry no `bar`", "Use `bar`.", "`foo`"},
        {"use `foo` actually `bar`", "Use `baz`.", "`foo`"},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.input + " | " + c.output);
        EXPECT_EQ(G::changedLiteral(c.input, c.output), c.result);
    }
}

TEST(GuardLiterals, AcronymsAndNumbers) {
    // Case does not matter in the output, so "api" still stands for API. Digits may be part of an
    // acronym, and capitals outside ASCII count. A single letter is too short, and "AT&T" is not
    // taken as one.
    const std::vector<Pair> acronyms = {
        {"the API is down", "the api is down", std::nullopt},
        {"the API is down", "the interface is down", "API"},
        {"plug in USB3", "Plug in the cable.", "USB3"},
        {"call AT&T", "Call them.", std::nullopt},
        {"I saw A then B", "Saw them.", std::nullopt},
        {"the \u00C9COLE rules", "The school rules.", "\u00C9COLE"},
    };
    for (const Pair& c : acronyms) {
        SCOPED_TRACE(c.input + " | " + c.output);
        EXPECT_EQ(G::missingAcronym(c.input, c.output), c.result);
    }
    // Number words, ordinals and digits can stand for each other, but each word is its own
    // quantity: "twenty five" is a 20 and a 5, so "25" does not cover "twenty". Decimals are
    // compared as written, which makes "3.50" differ from "3.5". The reported text is the input's
    // own form.
    const std::vector<Pair> numbers = {
        {"five", "5", std::nullopt},
        {"5", "five", std::nullopt},
        {"1,000", "1000", std::nullopt},
        {"3.50", "3.5", "3.50"},
        {"twenty five", "25", "twenty"},
        {"meet at five, actually six", "meet at six", std::nullopt},
        {"the third item", "item 3", std::nullopt},
        {"pages 1-2", "pages 1 and 2", std::nullopt},
        {"pages 1-2", "page 1", "2"},
        {"it costs 12.", "It costs 12.", std::nullopt},
        {"room \u0661\u0662", "room 12", "\u0661\u0662"},
    };
    for (const Pair& c : numbers) {
        SCOPED_TRACE(c.input + " | " + c.output);
        EXPECT_EQ(G::missingNumber(c.input, c.output), c.result);
    }
    // Four words give five quantities, because "1-2" is split. Each holds its accepted forms, the
    // index of its word and the text to report. Both halves of "1-2" therefore have index 0, and
    // "1,000" at index 3 loses its comma.
    const std::vector<G::Quantity> found = G::quantities("1-2, third 3.50. 1,000");
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0], (G::Quantity{{"1"}, 0, "1"}));
    EXPECT_EQ(found[1], (G::Quantity{{"2"}, 0, "2"}));
    EXPECT_EQ(found[2], (G::Quantity{{"third", "3"}, 1, "third"}));
    EXPECT_EQ(found[3], (G::Quantity{{"3.50"}, 2, "3.50"}));
    EXPECT_EQ(found[4], (G::Quantity{{"1000"}, 3, "1000"}));
}

TEST(GuardSpellings, ProtectedPhrases) {
    const std::vector<DictionaryRule> dictionary = {DictionaryRule("lisbon", "Lisbon", false),
                                                    DictionaryRule("q box", "Quillbox", true)};
    const std::vector<Snippet> snippets = {Snippet("my sig", "Best, Ann"), Snippet("blank", "")};
    // A phrase is protected once the input holds it in its exact written form, and the output must
    // then hold it with the same case.
    const std::vector<Pair> cases = {
        {"fly to Lisbon", "fly to lisbon", "Lisbon"},
        {"fly to lisbon", "fly to Porto", std::nullopt},  // the input never had the written form
        {"Lisbon and Quillbox", "Lisbon and Quillbox", std::nullopt},
        {"Quillbox. Best, Ann", "Quillbox.", "Best, Ann"},
        {"Best, Ann and Lisbon", "Lisbon", "Best, Ann"},
        {"Lisbon, Best, Ann", "Best, Ann", "Lisbon"},  // written forms before expansions
        {"Lisbon\u0301", "Lisbo", std::nullopt},       // "Lisbon" is not a whole-character prefix here
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.input + " | " + c.output);
        EXPECT_EQ(G::missingProtectedPhrase(c.input, c.output, dictionary, snippets), c.result);
    }
}

TEST(GuardSpellings, Names) {
    // A capital at the start of a sentence, after a colon or after a list dash says nothing about
    // a name, so those words are skipped, and so are "I" and its contractions. Other names are
    // looked up without regard to case, but a word in full capitals is stricter: "Nasa" does not
    // replace "NASA".
    const std::vector<Pair> cases = {
        {"We flew to Lima at noon", "We flew there at noon", "Lima"},
        {"We flew to Lima at noon", "we flew to lima at noon", std::nullopt},
        {"Lima called.", "Called back.", std::nullopt},
        {"done. Next we go", "done. next we go", std::nullopt},
        {"- Apples and - Pears", "apples and pears", std::nullopt},
        {"so I think I'm sure I\u2019ll go", "so we go", std::nullopt},
        {"we asked NASA", "we asked Nasa", "NASA"},
        {"fly to Oslo, sorry, to Bergen", "fly to Bergen", std::nullopt},
        {"hello: World", "hello", std::nullopt},
        {"meet \u00C9mile", "meet e\u0301mile", std::nullopt},  // case-insensitive, canonically equal
        {"we met \u00C9mile", "we met him", "\u00C9mile"},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.input + " | " + c.output);
        EXPECT_EQ(G::missingName(c.input, c.output), c.result);
    }
}

TEST(GuardSpellings, NearbySpellings) {
    const WordSet nearby = lowerSet({"kalamata"});
    // The answer is the spelling as it stands in the set, in lower case, not the form used in
    // either text.
    EXPECT_EQ(G::changedNearbySpelling("fly to kalamata today", "fly to Kalamatta today", nearby), "kalamata");
    EXPECT_EQ(G::changedNearbySpelling("fly to Kalamata today", "Fly to kalamata today.", nearby), std::nullopt);
    // A place the speaker took back with "sorry" may disappear.
    EXPECT_EQ(G::changedNearbySpelling("fly to kalamata, sorry, Athens", "fly to Athens", nearby), std::nullopt);
    EXPECT_EQ(G::changedNearbySpelling("fly to kalamata", "fly away", WordSet{}), std::nullopt);

    // Kalamata takes the place of "there", and a replaced word is tolerated. In the next case
    // "there" stays, so the same word is an insertion and is reported.
    EXPECT_EQ(G::addedNearbySpelling("fly there today", "fly Kalamata today", nearby), std::nullopt);
    EXPECT_EQ(G::addedNearbySpelling("fly there today", "fly there Kalamata today", nearby), "kalamata");
    // The spelling is already in the input, so the new capital adds nothing.
    EXPECT_EQ(G::addedNearbySpelling("fly to kalamata", "fly to Kalamata", nearby), std::nullopt);
    EXPECT_EQ(G::addedNearbySpelling("fly there", "fly there", nearby), std::nullopt);
    EXPECT_EQ(G::addedNearbySpelling("fly there", "fly there Kalamata", WordSet{}), std::nullopt);
    // A filler takes no part in the alignment, unless written in capitals.
    EXPECT_EQ(G::addedNearbySpelling("fly um today", "fly Kalamata today", nearby), "kalamata");
    // "UM" stays in the alignment and pairs up with Kalamata as a replacement; the small "um"
    // above drops out and leaves an insertion.
    EXPECT_EQ(G::addedNearbySpelling("fly UM today", "fly Kalamata today", nearby), std::nullopt);
    // The first inserted spelling in output order.
    EXPECT_EQ(G::addedNearbySpelling("go now", "go now Paros kalamata", lowerSet({"kalamata", "paros"})), "paros");

    // With 401 input words the check gives up and reports nothing, although a word was plainly
    // added.
    std::string longInput;
    for (int i = 0; i < 401; ++i) longInput += "word ";
    EXPECT_EQ(G::addedNearbySpelling(longInput, longInput + "kalamata", nearby), std::nullopt);
    // Ten fillers and 400 words make 410 in the input, yet the check still runs, so its limit
    // applies to what is left after fillers are dropped. The 401 words of the output do not stop
    // it either.
    std::string fillers;
    for (int i = 0; i < 10; ++i) fillers += "um ";
    std::string within;
    for (int i = 0; i < 400; ++i) within += "word ";
    EXPECT_EQ(G::addedNearbySpelling(fillers + within, within + "kalamata", nearby), "kalamata");
}

TEST(GuardContentWords, ContentWordsAndMatching) {
    EXPECT_EQ(G::contentWords("please update the readme file and push it"),
              (std::vector<std::string>{"please", "update", "readme", "file", "push"}));
    // Words containing digits, number words and ordinals drop out, and the three spellings of
    // "files" fold into one lower-case entry.
    EXPECT_EQ(G::contentWords("mp3 a4 go to the third twenty Files files FILES"), (std::vector<std::string>{"files"}));
    EXPECT_EQ(G::contentWords("caf\u00E9 cafe\u0301"), std::vector<std::string>{"caf\u00E9"});
    EXPECT_TRUE(G::contentWordsMatch("deploying", "deployed"));
    // Sharing three leading letters is too little, even though one word is the whole start of the
    // other. The accented pair below shares four characters and matches.
    EXPECT_FALSE(G::contentWordsMatch("cats", "cat"));
    EXPECT_FALSE(G::contentWordsMatch("deploy", "depo"));
    EXPECT_TRUE(G::contentWordsMatch("file", "file"));
    EXPECT_TRUE(G::contentWordsMatch("\u00E9t\u00E9s\u00E9", "\u00E9t\u00E9sx"));  // characters, not bytes
}

TEST(GuardLiterals, FastLiteralSearchFindsWhatThePatternFinds) {
    // Random texts over the characters that matter to the pattern, compared
    // with the whole pattern run by the engine.
    const text::Regex pattern(G::literalPattern);
    // Backtick, double quote, dot and backslash are listed twice so that they are drawn twice as
    // often.
    const std::string alphabet = "``\"\"..@/\\\\aZ9_-' \t\r\n\x0B;:,)(~";
    // The fixed start value gives the same texts on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // cycles. The unsigned multiplication may wrap around, which is well defined.
        return (state >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Lengths run from 0 to 39, so empty texts are drawn as well.
        const std::size_t length = next() % 40;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
        // Both searches get the same split into characters, in which CR followed by LF is one
        // character; their ranges can then be compared directly.
        const text::GraphemeString characters(text);
        // The assertion ends the test at the first mismatch and prints the text that caused it.
        ASSERT_EQ(guardtext::literalMatches(characters), pattern.findAll(characters)) << text;
    }
    // Non-ASCII text takes the whole pattern.
    const text::GraphemeString other("caf\u00E9 /x \u201Cq\u201D .e\u0301/y");
    EXPECT_EQ(guardtext::literalMatches(other), pattern.findAll(other));
}
