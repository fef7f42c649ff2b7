/*
 * Checks how swear words are dropped or swapped for milder ones, and how the words around them are
 * repaired afterwards. Some outcomes depend on the word classes a LexicalTagger reports, so one
 * shared table runs under both a fake tagger and a null tagger, and each of those tests adds cases
 * of its own. Further tests cover protected words and phrases, recorded edits, malformed input and
 * deferred prewarming of the tagger.
 */
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "Platform/LexicalTagger/Fake/FakeLexicalTagger.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/ProfanityRemover.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

namespace {

// The classes the examples need, as a tagger that reads words in context would give them.
std::shared_ptr<const FakeLexicalTagger> fakeTagger() {
    // These entries steer the class-dependent cases. "great", "idiot" and "fast" let a preceding
    // "fucking" be dropped as an intensifier, whereas "go", a verb, leads to "messing up" instead.
    // Changing a class here can therefore change expected texts further down.
    return std::make_shared<FakeLexicalTagger>(std::unordered_map<std::string, LexicalClass>{
        {"great", LexicalClass::adjective}, {"stupid", LexicalClass::adjective}, {"fast", LexicalClass::adverb},
        {"wow", LexicalClass::interjection}, {"motherfucking", LexicalClass::adjective}, {"idiot", LexicalClass::noun},  {"FBI", LexicalClass::noun},
        {"car", LexicalClass::noun},         {"go", LexicalClass::verb},      {"is", LexicalClass::verb},
        {"was", LexicalClass::verb},         {"broke", LexicalClass::verb},   {"that", LexicalClass::determiner},
        {"this", LexicalClass::determiner},  {"it", LexicalClass::pronoun},   {"he", LexicalClass::pronoun},
        {"dog", LexicalClass::noun},         {"rules", LexicalClass::noun},   {"the", LexicalClass::determiner},
    });
}

// Builds a new remover per call, so protected words from one case can't reach the next. It returns
// the text alone; tests that care about edits call apply themselves.
std::string softened(std::string_view text, std::shared_ptr<const LexicalTagger> tagger,
                     std::unordered_set<std::string> words = {}, std::vector<std::string> phrases = {}) {
    return ProfanityRemover(std::move(words), std::move(phrases), std::move(tagger)).apply(text).text;
}

struct Case {
    std::string in;
    std::string out;
};

// Results that do not depend on the tagger.
const std::vector<Case>& taggerFreeCases() {
    static const std::vector<Case> cases = {
        {"What the fuck is this", "What is this"},
        {"Where the hell is it?", "Where is it?"},
        {"Holy shit, that was close.", "That was close."},
        {"Holy crap", ""},
        {"We lost again, fuck it.", "We lost again."},
        {"Yeah, fuck it, let's go", "Yeah, let's go"},
        {"So, fuck it, let's go", "So let's go"},
        {"Screw you, I'm leaving", "I'm leaving"},
        {"I said screw you", "I said screw you"},
        {"Dammit, I missed it", "I missed it"},
        {"That's it, dammit.", "That's it."},
        {"oh dammit\nnext line", "oh\nnext line"},
        {"Damn it, I forgot", "I forgot"},
        {"Fine. Shit!", "Fine."},
        {"We lost fuck it, again", "We lost again"},
        {"damn it all", "damn it all"},
        {"Shit! We lost", "We lost"},
        {"Well, shit.", "Well."},
        {"I don't give a shit", "I don't give a hoot"},
        {"He gives two fucks", "He gives two hoots"},
        {"I shit you not", "I kid you not"},
        {"He fucked it up", "He messed it up"},
        {"they fucked me over", "they cheated me"},
        {"they fucked over the team", "they cheated the team"},
        {"he fucked her", "he slept with her"},
        {"Fuck the rules", "Forget the rules"},
        {"I said fuck the rules", "I said mess up the rules"},
        {"fuck this plan", "forget this plan"},
        {"a pain in the ass", "a pain in the neck"},
        {"you ass", "you butt"},
        {"an asshole", "a jerk"},
        {"An asshole did it", "A jerk did it"},
        {"what bullshit", "what nonsense"},
        {"Bullshit, he said", "He said"},
        {"that is bullshit", "that is nonsense"},
        {"talk shit", "talk nonsense"},
        {"a piece of shit", "a piece of junk"},
        {"my shit is here", "my stuff is here"},
        {"SHIT is here", "Stuff is here"},
        {"dogs shit everywhere", "dogs stuff everywhere"},
        {"they shit everywhere", "they dump everywhere"},
        {"it shits", "it dumps"},
        {"my shits", "my stuff"},
        {"stop bitching", "stop complaining"},
        {"she bitched", "she complained"},
        {"you bitch", "you jerk"},
        {"they bitch about it", "they complain about it"},
        {"stop bitchin' about it", "stop complaining about it"},
        {"a bitchin car", "a great car"},
        {"pissed off", "annoyed"},
        {"Pissed off again", "Annoyed again"},
        {"stop screwing around", "stop messing around"},
        {"a crappy idea", "a bad idea"},
        {"a apple and a fucker", "a apple and a jerk"},
        {"a asshole", "a jerk"},
        {"", ""},
        {"Nothing to see here.", "Nothing to see here."},
        // Glued into a token: left alone.
        {"open shit.txt", "open shit.txt"},
        {"mail @fuck", "mail @fuck"},
        {"a fuck-up", "a fuck-up"},
        {"see foo/crap", "see foo/crap"},
        {"use my_shit", "use my_shit"},
        {"go #shit", "go #shit"},
    };
    return cases;
}

}  // namespace

TEST(ProfanityRemover, WordTable) {
    // The count covers the whole word table, so adding or removing an entry must be matched here.
    EXPECT_EQ(ProfanityRemover::words().size(), 31U);
    EXPECT_TRUE(ProfanityRemover::words().contains("bitchin"));
}

TEST(ProfanityRemover, RulesWithTheFakeTagger) {
    const auto tagger = fakeTagger();
    for (const Case& c : taggerFreeCases()) EXPECT_EQ(softened(c.in, tagger), c.out) << c.in;
    // These rows need the classes from fakeTagger. In "a fucking idiot" the noun lets the middle
    // word go, and the article must then become "an" because it now stands before a vowel. "Shit
    // that was great" loses its first word as an exclamation, but "Shit the dog", with no verb
    // after it, has the word replaced by "Stuff".
    const std::vector<Case> classCases = {
        {"That was fucking great", "That was great"},
        {"Fucking stupid idea", "Stupid idea"},
        {"a fucking idiot", "an idiot"},
        {"A fucking idiot", "An idiot"},
        {"a fucking FBI agent", "an FBI agent"},
        {"it is fucking motherfucking great", "it is great"},
        {"that goddamn dog", "that dog"},
        {"that damned dog", "that dog"},
        {"Damn, that was close", "That was close"},
        {"Fuck, that is great", "That is great"},
        {"Shit that was great", "That was great"},
        {"Shit the dog", "Stuff the dog"},
        {"he drove fucking fast", "he drove fast"},
        {"stop fucking go", "stop messing up go"},
        {"Fuck it, that was close", "That was close"},
        {"Fuck it I give up", "I give up"},
    };
    for (const Case& c : classCases) EXPECT_EQ(softened(c.in, tagger), c.out) << c.in;
}

TEST(ProfanityRemover, RulesWithTheNullTagger) {
    const auto tagger = std::make_shared<NullLexicalTagger>();
    for (const Case& c : taggerFreeCases()) EXPECT_EQ(softened(c.in, tagger), c.out) << c.in;
    // Without classes no intensifier is removed and no verb sense is found.
    const std::vector<Case> fallbacks = {
        {"That was fucking great", "That was messing up great"},
        {"Fucking stupid idea", "Messing up stupid idea"},
        {"a fucking idiot", "a messing up idiot"},
        {"that goddamn dog", "that goddamn dog"},
        {"that damned dog", "that damned dog"},
        {"a motherfucking idiot", "an idiot"},
    };
    for (const Case& c : fallbacks) EXPECT_EQ(softened(c.in, tagger), c.out) << c.in;
    // No tagger at all behaves the same.
    EXPECT_EQ(softened("That was fucking great", nullptr), "That was messing up great");
}

TEST(ProfanityRemover, ProtectedWordsAndPhrases) {
    const auto tagger = fakeTagger();
    // Protection ignores case, and one protected word is enough to keep the whole expression "holy
    // shit", which would otherwise be removed as a unit.
    EXPECT_EQ(softened("holy shit", tagger, {"Shit"}), "holy shit");
    EXPECT_EQ(softened("my shit is here", tagger, {"SHIT"}), "my shit is here");
    // The phrase is given in lower case with two spaces and still covers "Bullshit Bingo", so case
    // and the amount of spacing don't matter for phrases.
    EXPECT_EQ(softened("call Bullshit Bingo now", tagger, {}, {"bullshit  bingo"}), "call Bullshit Bingo now");
    EXPECT_EQ(softened("dammit", tagger, {"dammit"}), "dammit");
    EXPECT_EQ(softened("dammit", tagger, {}, {"Dammit"}), "dammit");
    // Overlapping protected phrases each protect their own words.
    EXPECT_EQ(softened("new crap city ass", tagger, {}, {"new crap", "crap city ass"}), "new crap city ass");
    // A written form is not capitalised after a sentence-start removal.
    EXPECT_EQ(softened("Holy shit, iOS works", tagger, {"iOS"}), "iOS works");
    EXPECT_EQ(softened("Holy shit, kubernetes works", tagger, {"kubernetes"}), "kubernetes works");
    // The control for the row before it: without the protected word, the new first word does get
    // its capital.
    EXPECT_EQ(softened("Holy shit, kubernetes works", tagger), "Kubernetes works");
}

TEST(ProfanityRemover, EditsCarryPositionsOfTheStageInput) {
    const auto tagger = fakeTagger();
    // Edits are filed under the stage name "filler". Positions refer to the input: "he" is
    // recorded at 11 and "fucked" at 14, although the output begins with "He". The removed "Holy
    // shit," is two words, hence -2, and the one-for-one replacements have delta 0.
    EXPECT_EQ(ProfanityRemover({}, {}, tagger).apply("Holy shit, he fucked it up"),
              (StageResult{"He messed it up",
                           {edit("filler", Kind::delete_, "Holy shit,", std::nullopt, -2, 0),
                            edit("filler", Kind::replace, "he", "He", 0, 11),
                            edit("filler", Kind::replace, "fucked", "messed", 0, 14)},
                           {}}));
    // Edits aren't sorted by position: the deletion at 5 comes before the article change at 3 that
    // it makes necessary. Sorting them would break this comparison.
    EXPECT_EQ(ProfanityRemover({}, {}, tagger).apply("so a fucking idiot"),
              (StageResult{"so an idiot",
                           {edit("filler", Kind::delete_, "fucking", std::nullopt, -1, 5),
                            edit("filler", Kind::replace, "a", "an", 0, 3)},
                           {}}));
    // One rule can leave two separate edits. "fucked" is replaced at 5 and the "over" belonging to
    // it is deleted at 15, while "me" between them stays out of both.
    EXPECT_EQ(ProfanityRemover({}, {}, tagger).apply("they fucked me over"),
              (StageResult{"they cheated me",
                           {edit("filler", Kind::replace, "fucked", "cheated", 0, 5),
                            edit("filler", Kind::delete_, "over", std::nullopt, -1, 15)},
                           {}}));
    EXPECT_EQ(ProfanityRemover({}, {}, tagger).apply("no swearing"), (StageResult{"no swearing", {}, {}}));
}

TEST(ProfanityRemover, OddTextsGiveSoundResults) {
    const auto tagger = fakeTagger();
    // The inputs mix a leading combining mark, bytes that aren't valid UTF-8, CR LF, a line
    // separator, emoji and long runs of the same word. Keep the space after \xff, because a C++
    // hex escape takes in every hex digit that follows it.
    const std::vector<std::string> inputs = {
        "\u0301fuck", "fuck\u0301 it", "\xff shit \xfe", "the\r\nfuck", "shit\u2028shit", "a \u00E9 fucking", ",,, fuck ,,,",
        "fuck fuck fuck fuck", "holy holy shit shit", "a a a fucking an", "fucking", "FUCKING FUCK", "\U0001F4A9 shit \U0001F4A9",
        "fuck it it it up up over over", "damn it damn it", "’s fuck’s", "fuck\tyou\t,", "Pissed", "a\n fucking\n idiot",
    };
    for (const std::string& input : inputs) {
        // Protecting "fuck it" makes the phrase protection take part as well, since several of the
        // inputs contain those words.
        const StageResult result = ProfanityRemover({}, {"fuck it"}, tagger).apply(input);
        // No exact output is pinned here, just two properties: the result is valid UTF-8 even when
        // the input isn't, and each edit position lies within the input.
        EXPECT_TRUE(text::isValidUtf8(result.text)) << input;
        // The length is measured on the input, in characters rather than bytes, because that is
        // what positions refer to. The cast makes both sides of the comparison signed. A position
        // equal to the length, just past the last character, is accepted.
        const auto length = static_cast<std::int64_t>(text::characterCount(input));
        for (const EditOp& e : result.edits) {
            EXPECT_GE(e.position, 0) << input;
            EXPECT_LE(e.position, length) << input;
        }
    }
}

TEST(ProfanityRemover, PrewarmRunsOnTheExecutor) {
    const auto tagger = fakeTagger();
    ManualExecutor executor;
    ProfanityRemover::prewarm(tagger, executor);
    // Still zero, because prewarm merely queues the work; the tagger is touched when the executor
    // is drained.
    EXPECT_EQ(tagger->prewarmCount(), 0U);
    executor.drain();
    EXPECT_EQ(tagger->prewarmCount(), 1U);
    ProfanityRemover::prewarm(nullptr, executor);
    // With a null tagger nothing is queued at all, so the drain finds no task to run.
    EXPECT_EQ(executor.drain(), 0U);
}
