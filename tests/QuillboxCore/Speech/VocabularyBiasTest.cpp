/*
 * Checks how the list of vocabulary terms is built, either directly from texts and aliases or
 * collected from the user's dictionary rules. Both ways collapse whitespace, merge entries that
 * differ only in case and stop at 200 entries. Order matters throughout: the first spelling of a
 * term is the one kept, earlier entries survive the cap, and two biases with the same terms in
 * another order are not equal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillboxCore/Speech/VocabularyBias.hpp"

using namespace quillbox;

namespace {

using Term = VocabularyBias::Term;

}  // namespace

TEST(VocabularyBias, EmptyBias) {
    const VocabularyBias empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.terms().empty());
    EXPECT_EQ(empty.promptText(), "");
    // Blank texts are skipped, so a list of nothing but blanks equals no bias.
    EXPECT_TRUE(VocabularyBias(std::vector<std::string>{"", " \t\n"}).isEmpty());
}

TEST(VocabularyBias, NormalisesTextsAndAliases) {
    struct Case {
        const char* name;
        std::vector<Term> given;
        std::vector<Term> expected;
    };
    // Case is ignored without folding ß to ss. "straße eins" therefore merges into "Straße Eins",
    // while "STRASSE EINS" is a separate entry and "strasse eins" remains a valid alias. The
    // accented é and e followed by U+0301 count as the same letter. Among equal aliases the first
    // spelling stays, as with "eye phone".
    const std::vector<Case> cases = {
        {"whitespace collapsed, same text ignoring case merges",
         {{"  Kube   Ctl ", {"cube control"}}, {"kube ctl", {"cube cuddle"}}},
         {{"Kube Ctl", {"cube control", "cube cuddle"}}}},
        {"aliases equal to the text or to each other are dropped",
         {{"iPhone", {"iphone", " eye  phone", "Eye Phone", "", "\t"}}},
         {{"iPhone", {"eye phone"}}}},
        {"blank text skipped",
         {{" ", {"something"}}, {"GitHub", {}}},
         {{"GitHub", {}}}},
        {"unicode whitespace and case",
         {{"Straße\u00A0Eins\n", {}}, {"STRASSE EINS", {}}, {"straße eins", {"strasse eins"}}},
         {{"Straße Eins", {"strasse eins"}}, {"STRASSE EINS", {}}}},
        {"canonically equivalent texts are one entry",
         {{"Café", {}}, {"Cafe\u0301", {"caffay"}}},
         {{"Café", {"caffay"}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(VocabularyBias(c.given).entries(), c.expected) << c.name;
}

TEST(VocabularyBias, CapKeepsTheEarliestEntriesButStillMergesAliases) {
    std::vector<Term> given;
    for (int i = 0; i < 250; ++i) given.push_back({"term" + std::to_string(i), {}});
    // Arrives after the cap is full, but belongs to term7, which is already in the list, so its
    // alias is still added there.
    given.push_back({"TERM7", {"term seven"}});
    const VocabularyBias bias(given);
    ASSERT_EQ(bias.entries().size(), 200u);
    EXPECT_EQ(bias.entries().front().text, "term0");
    EXPECT_EQ(bias.entries().back().text, "term199");
    EXPECT_EQ(bias.entries()[7], (Term{"term7", {"term seven"}}));
    // The second argument replaces the default cap of 200.
    EXPECT_EQ(VocabularyBias(given, 3).terms(), (std::vector<std::string>{"term0", "term1", "term2"}));
}

TEST(VocabularyBias, TermsAndPromptText) {
    const VocabularyBias bias(std::vector<std::string>{"a  b", "A B", ""});
    // The double space collapses and case is ignored, so both texts become one entry under the
    // first spelling.
    EXPECT_EQ(bias.entries(), (std::vector<Term>{{"a b", {}}}));
    const VocabularyBias kube(std::vector<std::string>{"Kubernetes", "kubectl"});
    EXPECT_EQ(kube.terms(), (std::vector<std::string>{"Kubernetes", "kubectl"}));
    EXPECT_EQ(kube.promptText(), "Kubernetes, kubectl");
    EXPECT_NE(kube, VocabularyBias(std::vector<std::string>{"kubectl", "Kubernetes"}));
}

TEST(VocabularyBiasCollect, SavedSpellingsBecomeTerms) {
    using Rule = DictionaryRule;
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        std::vector<Term> expected;
    };
    // A rule holds the heard phrase, the written form and the star. The written form becomes the
    // term and the heard phrase its alias. A blank on either side drops the rule, starred or not.
    // "river" is an ordinary word, so Rivr is listed without it, whereas the star lets "table"
    // through as an alias of Tabl.
    const std::vector<Case> cases = {
        {"no rules", {}, {}},
        {"blank heard phrases", {{"  ", "Kubernetes", true}, {"\n", "kubectl", false}}, {}},
        {"blank written form", {{"cube control", " ", false}}, {}},
        {"same written form ignoring case merges, in rule order",
         {{"cube cuddle", "  Kube   Ctl ", false}, {"cube control", "kube ctl", false}},
         {{"Kube Ctl", {"cube cuddle", "cube control"}}}},
        {"starred first", {{"jason", "JSON", false}, {"cooper nettys", "Kubernetes", true}},
         {{"Kubernetes", {"cooper nettys"}}, {"JSON", {"jason"}}}},
        {"everyday heard word gives no alias unless starred",
         {{"river", "Rivr", false}, {"table", "Tabl", true}},
         {{"Tabl", {"table"}}, {"Rivr", {}}}},
        {"a rule that only fixes capitals has no alias", {{"iphone", "iPhone", false}}, {{"iPhone", {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(VocabularyBias::collect(c.rules).entries(), c.expected) << c.name;
    EXPECT_TRUE(VocabularyBias::collect({{" ", "x", true}}).isEmpty());
}

TEST(VocabularyBiasCollect, CapsAtTwoHundredStarredFirst) {
    std::vector<DictionaryRule> rules;
    // Rules 240 to 249 are starred. They take the first ten places, and the remaining 190 go to
    // Zork0 up to Zork189.
    for (int i = 0; i < 250; ++i) rules.emplace_back("zork" + std::to_string(i), "Zork" + std::to_string(i), i >= 240);
    // The last rule merges by its written form into Zork5, although the cap has been reached by
    // then.
    rules.emplace_back("zork again", "ZORK5", false);
    const VocabularyBias bias = VocabularyBias::collect(rules);
    ASSERT_EQ(bias.entries().size(), 200u);
    EXPECT_EQ(bias.entries().front().text, "Zork240");  // the ten starred ones lead
    EXPECT_EQ(bias.entries()[10].text, "Zork0");
    // Index 15 below is ten starred entries plus five, which is Zork5.
    EXPECT_EQ(bias.entries().back().text, "Zork189");
    // "zork5" only differs from the text in case: no alias from it.
    EXPECT_EQ(bias.entries()[15], (Term{"Zork5", {"zork again"}}));

    // Same rules, same bias; reordering within a group changes it.
    EXPECT_EQ(VocabularyBias::collect(rules), bias);
    // Both rules are unstarred and inside the cap, so the swap changes the order of the kept
    // entries.
    std::swap(rules[0], rules[1]);
    EXPECT_NE(VocabularyBias::collect(rules), bias);
}
