/*
 * Covers the dictionary rules, which replace a heard form with a written one, and the functions
 * built on them. DictionaryReplacer finds whole words regardless of case, puts in the written form
 * as it stands and reports edits in character positions of the input. Further tests cover the
 * comparison and JSON form of a rule, the counting of phrases, and addedSpelling, which compares
 * two texts to find a written form that is new in the second.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

namespace {

// Builds an unstarred rule, as the star plays no part in the tests that use this.
DictionaryRule rule(std::string heard, std::string written) { return DictionaryRule(heard, written, false); }

}  // namespace

TEST(DictionaryReplacer, ApplyTable) {
    struct Case {
        const char* name;
        // Order matters only between heard forms that are equal apart from case, where the first
        // rule wins. Otherwise the longest match at a position is taken: "new york city" beats
        // "new york" wherever it stands in the list.
        std::vector<DictionaryRule> rules;
        // A space in a heard form matches any run of white space, line breaks included. Matches
        // have to end at a word border: "bob's" and "nyc!" qualify, "iphones" and "bobsled" do
        // not. Case is ignored but accents are not, so "cafe" passes over "café".
        std::string text;
        // Matching looks at the input only, so the "SQL" written for "sequel" is not expanded by
        // the second rule. A written form of two spaces is put in as it is, which leaves three
        // spaces before "what".
        std::string out;
        // A match that already has the written form gives no edit. The word change is written
        // minus heard: "NYC" for "new york city" is 1 - 3 = -2. In the emoji row the second "cafe"
        // is at 7, because the thumb with its skin tone counts as one character.
        std::vector<EditOp> edits;
    };
    const std::vector<Case> cases = {
        {"whitespace run between heard words",
         {rule("chat gpt", "ChatGPT")},
         "i use chat  gpt daily",
         "i use ChatGPT daily",
         {edit("dictionary", Kind::replace, "chat  gpt", "ChatGPT", -1, 6)}},
        {"a line break stands for a space too",
         {rule("chat gpt", "ChatGPT")},
         "chat\ngpt",
         "ChatGPT",
         {edit("dictionary", Kind::replace, "chat\ngpt", "ChatGPT", -1, 0)}},
        {"longest heard form at one start",
         {rule("new york", "New York"), rule("new york city", "NYC")},
         "new york city hall",
         "NYC hall",
         {edit("dictionary", Kind::replace, "new york city", "NYC", -2, 0)}},
        {"written forms are not matched again",
         {rule("sequel", "SQL"), rule("SQL", "Structured Query Language")},
         "sequel rocks",
         "SQL rocks",
         {edit("dictionary", Kind::replace, "sequel", "SQL", 0, 0)}},
        {"case of the text is not adapted",
         {rule("iphone", "iPhone")},
         "Iphone sales",
         "iPhone sales",
         {edit("dictionary", Kind::replace, "Iphone", "iPhone", 0, 0)}},
        {"already written", {rule("iphone", "iPhone")}, "iPhone sales", "iPhone sales", {}},
        {"a plural blocks the match", {rule("iphone", "iPhone")}, "iphones", "iphones", {}},
        {"a possessive keeps its ending",
         {rule("bob", "Robert")},
         "bob's car",
         "Robert's car",
         {edit("dictionary", Kind::replace, "bob", "Robert", 0, 0)}},
        {"inside a word", {rule("bob", "Robert")}, "bobsled", "bobsled", {}},
        {"an empty written form is never applied", {rule("um", "")}, "um what", "um what", {}},
        {"a written form of spaces deletes",
         {rule("uh", "  ")},
         "uh what",
         "   what",
         {edit("dictionary", Kind::delete_, "uh", std::nullopt, -1, 0)}},
        {"of two heard forms differing in case the first wins",
         {rule("Kubernetes", "K8s"), rule("kubernetes", "Kube")},
         "kubernetes",
         "K8s",
         {edit("dictionary", Kind::replace, "kubernetes", "K8s", 0, 0)}},
        {"every occurrence",
         {rule("jira", "Jira")},
         "jira and JIRA",
         "Jira and Jira",
         {edit("dictionary", Kind::replace, "jira", "Jira", 0, 0),
          edit("dictionary", Kind::replace, "JIRA", "Jira", 0, 9)}},
        {"a multi-word written form", {rule("nyc", "New York City")}, "nyc!", "New York City!",
         {edit("dictionary", Kind::replace, "nyc", "New York City", 2, 0)}},
        {"empty text", {rule("a", "b")}, "", "", {}},
        {"no rules", {}, "chat gpt", "chat gpt", {}},
        {"a blank heard form matches nothing", {rule("  ", "X")}, "a  b", "a  b", {}},
        {"positions count characters",
         {rule("cafe", "Caf\u00E9")},
         "\U0001F44D\U0001F3FD caf\u00E9 cafe",
         "\U0001F44D\U0001F3FD caf\u00E9 Caf\u00E9",
         {edit("dictionary", Kind::replace, "cafe", "Caf\u00E9", 0, 7)}},
    };
    for (const Case& c : cases) {
        const DictionaryReplacer replacer(c.rules);
        EXPECT_EQ(replacer.apply(c.text), (StageResult{c.out, c.edits, {}})) << c.name;
        // applyTo has to give the same text as apply, without the edits.
        EXPECT_EQ(replacer.applyTo(c.text), c.out) << c.name;
    }
}

TEST(DictionaryReplacer, CanonicallyEquivalentInputsGiveTheSameResult) {
    // The heard form is decomposed on purpose, so it differs in bytes from the composed text it
    // has to match below.
    const DictionaryReplacer replacer({rule("cafe\u0301 noir", "Caf\u00E9 Noir")});
    const StageResult composed = replacer.apply("un caf\u00E9 noir");
    EXPECT_EQ(composed.text, "un Caf\u00E9 Noir");
    EXPECT_EQ(replacer.apply("un cafe\u0301 noir"), composed);
    // Nothing to replace: the text comes back in its composed form.
    EXPECT_EQ(replacer.apply("the cafe\u0301").text, "the caf\u00E9");
}

TEST(DictionaryReplacer, UsableRules) {
    const DictionaryReplacer replacer({rule("a", ""), rule("b", " "), rule("c", "C")});
    // Only the rule with an empty written form is dropped. The one written as a space stays,
    // because it deletes the heard word. The others keep their order.
    EXPECT_EQ(replacer.rules(), (std::vector<DictionaryRule>{rule("b", " "), rule("c", "C")}));
}

TEST(DictionaryRule, JoinedSpellings) {
    struct Case {
        const char* heard;
        const char* written;
        bool joined;
    };
    // A joined spelling is the heard words run together, ignoring case: "mac book pro" becomes
    // "macbookpro", which equals "MacBookPro" once folded. It takes at least two words, at least
    // one of them with two characters or more, and nothing but letters. Full folding turns the
    // sharp s into "ss", so "stra sse" matches as well.
    const std::vector<Case> cases = {
        {"chat gpt", "ChatGPT", true},
        {"mac book pro", "MacBookPro", true},
        {"e mail", "Email", true},
        {"Chat GPT", "chatgpt", true},
        {"stra sse", "Stra\u00DFe", true},  // full case folding
        {"a b c", "ABC", false},            // no word of two characters
        {"x ray", "X-ray", false},
        {"chat", "Chat", false},            // one word
        {"chat gpt4", "ChatGPT4", false},   // a digit is no letter
        {"chat gpt", "ChatGPTs", false},
        {"chat gpt", "Chat GPT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(rule(c.heard, c.written).isJoinedSpelling(), c.joined) << c.heard;
}

TEST(DictionaryRule, EqualityHashingAndJson) {
    // Rules are equal if their forms are canonically equivalent, but case and the star still
    // count.
    EXPECT_EQ(DictionaryRule("caf\u00E9", "x", true), DictionaryRule("cafe\u0301", "x", true));
    EXPECT_NE(DictionaryRule("cafe", "x", true), DictionaryRule("Cafe", "x", true));
    EXPECT_NE(DictionaryRule("cafe", "x", true), DictionaryRule("cafe", "x", false));
    const std::unordered_set<DictionaryRule> set = {DictionaryRule("caf\u00E9", "x", true),
                                                    DictionaryRule("cafe\u0301", "x", true)};
    // Equal rules also need equal hashes; otherwise the set could keep both spellings of the same
    // rule.
    EXPECT_EQ(set.size(), 1u);

    const Json written = DictionaryRule("chat gpt", "ChatGPT", true);
    // The keys come out in the order heard, written, starred, because Json keeps insertion order.
    EXPECT_EQ(dumpJson(written), R"({"heard":"chat gpt","written":"ChatGPT","starred":true})");
    // Reading goes by key, so another order and an unknown key make no difference.
    const Json file = parseJson(R"({"written": "Robert", "extra": 1, "starred": false, "heard": "bob"})");
    EXPECT_EQ(file.get<DictionaryRule>(), DictionaryRule("bob", "Robert", false));

    // Each text is valid JSON, so the failure has to come from the conversion to a rule: a missing
    // key, a wrong type or an array in place of an object. The number 1 does not pass for true.
    for (const char* bad : {R"({"heard": "a", "written": "b"})", R"({"heard": "a", "written": "b", "starred": 1})",
                            R"({"heard": 1, "written": "b", "starred": true})",
                            R"({"written": "b", "starred": true})", R"(["a", "b", true])"}) {
        EXPECT_THROW(parseJson(bad).get<DictionaryRule>(), nlohmann::json::exception) << bad;
    }
}

TEST(DictionaryReplacer, CasingOrJoinedRules) {
    // Gives the written forms, in rule order, of rules that change only case or join words.
    // "Kubernetes" for "kube" does neither, and the blank rules are left out although "\n" equals
    // its own written form.
    EXPECT_EQ(casingOrJoinedRules({rule("iphone", "iPhone"), rule("chat gpt", "ChatGPT"), rule("kube", "Kubernetes"),
                                   rule("  ", "X"), rule("\n", "\n")}),
              (std::vector<std::string>{"iPhone", "ChatGPT"}));
}

TEST(DictionaryReplacer, PhraseCounts) {
    // The two lists run in parallel: phrase i counts under key i. The longest phrase wins at each
    // place, so "JIRA board" is one hit for "j" and its "board" is not counted again. With the two
    // single words that makes 3, and "b", having no hits, is missing from the map instead of being
    // 0.
    EXPECT_EQ(phraseCounts("jira, JIRA board and Jira", {"jira", "jira board", "board"}, {"j", "j", "b"}),
              (std::map<std::string, int>{{"j", 3}}));
    // Phrases with one matching form count each occurrence under each of their keys, once.
    EXPECT_EQ(phraseCounts("SQL and sql", {"SQL", "x", "sql", "SQL", "s q l"}, {"long", "long", "sql", "sql", "sql"}),
              (std::map<std::string, int>{{"long", 2}, {"sql", 2}}));
    EXPECT_TRUE(phraseCounts("", {"a"}, {"a"}).empty());
    EXPECT_TRUE(phraseCounts("a b", {}, {}).empty());
}

TEST(DictionaryReplacer, AddedSpelling) {
    const std::vector<DictionaryRule> jira = {rule("jira", "JIRA board")};
    // The heard form was already in the first text, so its written form in the second is an
    // ordinary replacement and not an addition.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("open the jira", "Open the JIRA board.", jira), std::nullopt);
    // Neither "jira" nor "JIRA board" occurs in the first text, so the written form counts as
    // added.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("open the ticket", "Open the JIRA board ticket.", jira), "JIRA board");
    // The first text already has the written form; case and the double space make no difference.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("open the JIRA  board", "Open the jira board.", jira), std::nullopt);
    // Casing rules and joined spellings never give a result, nor do they
    // when another rule shares their written key.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("use it", "use iPhone", {rule("iphone", "iPhone")}), std::nullopt);
    EXPECT_EQ(DictionaryReplacer::addedSpelling("use it", "use ChatGPT", {rule("chat gpt", "ChatGPT")}), std::nullopt);
    // "chatgpt" and "ChatGPT" are one written key when case is ignored, so the joined rule rules
    // out the "chatty" rule as well.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("use it", "use ChatGPT",
                                                {rule("chat gpt", "ChatGPT"), rule("chatty", "chatgpt")}),
              std::nullopt);
    // The first rule in order that was added wins; blank rules are ignored.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("x", "Robert and K8s",
                                                {rule(" ", "Z"), rule("kube", "K8s"), rule("bob", "Robert")}),
              "K8s");
    EXPECT_EQ(DictionaryReplacer::addedSpelling("", "", {}), std::nullopt);
    // A written form that is another rule's heard form: an unchanged text adds nothing.
    const std::vector<DictionaryRule> chain = {rule("SQL", "Structured Query Language"), rule("sequel", "SQL")};
    // "SQL" is the heard form of the first rule and the written form of the second. Finding it in
    // the first text has to count for both, or the second rule would report it as new.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("use SQL", "Use SQL.", chain), std::nullopt);
    // Here "sequel" accounts for the "SQL" in the second text, so nothing was added.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("use sequel", "Use SQL.", chain), std::nullopt);
    // With neither "sequel" nor "SQL" in the first text, the same second text does give a result.
    EXPECT_EQ(DictionaryReplacer::addedSpelling("use it", "Use SQL.", chain), "SQL");
}
