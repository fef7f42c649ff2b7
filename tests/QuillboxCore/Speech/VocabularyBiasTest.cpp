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
    EXPECT_TRUE(VocabularyBias(std::vector<std::string>{"", " \t\n"}).isEmpty());
}

TEST(VocabularyBias, NormalisesTextsAndAliases) {
    struct Case {
        const char* name;
        std::vector<Term> given;
        std::vector<Term> expected;
    };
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
    given.push_back({"TERM7", {"term seven"}});
    const VocabularyBias bias(given);
    ASSERT_EQ(bias.entries().size(), 200u);
    EXPECT_EQ(bias.entries().front().text, "term0");
    EXPECT_EQ(bias.entries().back().text, "term199");
    EXPECT_EQ(bias.entries()[7], (Term{"term7", {"term seven"}}));
    EXPECT_EQ(VocabularyBias(given, 3).terms(), (std::vector<std::string>{"term0", "term1", "term2"}));
}

TEST(VocabularyBias, TermsAndPromptText) {
    const VocabularyBias bias(std::vector<std::string>{"a  b", "A B", ""});
    EXPECT_EQ(bias.entries(), (std::vector<Term>{{"a b", {}}}));
    const VocabularyBias kube(std::vector<std::string>{"Kubernetes", "kubectl"});
    EXPECT_EQ(kube.terms(), (std::vector<std::string>{"Kubernetes", "kubectl"}));
    EXPECT_EQ(kube.promptText(), "Kubernetes, kubectl");
    EXPECT_NE(kube, VocabularyBias(std::vector<std::string>{"kubectl", "Kubernetes"}));
}
