/*
 * Builds the list of terms that speech recognition is asked to favour, and filters the terms it
 * reports back. makeVocabularyBias puts the saved spellings before the extra terms, drops repeats
 * without regard to letter case and stops at VocabularyBias::maxTerms. filterAppliedBoostTerms
 * works on the other end and takes out terms known only from the hints. The last test covers the
 * provider that has no vocabulary.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "QuillboxApp/Libraries/VocabularyProviding.hpp"

namespace quillbox {
namespace {

std::vector<std::string> texts(const VocabularyBias& bias) { return bias.terms(); }

TEST(MakeVocabularyBias, OffOrEmptyGivesNothing) {
    std::vector<DictionaryRule> rules = {{"quill box", "Quillbox", false}};
    // Switched off, even usable rules and extra terms give nullopt. The same result stands for an
    // empty list, so callers have one case to handle.
    EXPECT_EQ(makeVocabularyBias(false, rules, {{"Extra", {}}}), std::nullopt);
    EXPECT_EQ(makeVocabularyBias(true, {}, {}), std::nullopt);
    // Rules whose written form is blank leave nothing to boost.
    EXPECT_EQ(makeVocabularyBias(true, {{"heard", "   ", false}}, {}), std::nullopt);
}

TEST(MakeVocabularyBias, SavedSpellingsComeFirstAndExtraTermsAreNotRepeated) {
    // Hushwell is second here but starred, so it comes out first.
    std::vector<DictionaryRule> rules = {{"quill box", "Quillbox", false}, {"hush well", "Hushwell", true}};
    // "QUILLBOX" and "hushwell" differ from saved spellings only in letter case and are dropped;
    // the saved form's letters win.
    std::vector<VocabularyBias::Term> extras = {{"QUILLBOX", {"kwil box"}}, {"parseConfig", {}}, {"hushwell", {}}};
    std::optional<VocabularyBias> bias = makeVocabularyBias(true, rules, extras);
    ASSERT_TRUE(bias);
    EXPECT_EQ(texts(*bias), (std::vector<std::string>{"Hushwell", "Quillbox", "parseConfig"}));
    // The saved spelling keeps its own alias; the dropped extra term adds nothing to it.
    EXPECT_EQ(bias->entries()[1].aliases, (std::vector<std::string>{"quill box"}));

    std::optional<VocabularyBias> extrasOnly = makeVocabularyBias(true, {}, {{"parseConfig", {}}});
    ASSERT_TRUE(extrasOnly);
    EXPECT_EQ(texts(*extrasOnly), (std::vector<std::string>{"parseConfig"}));
}

TEST(MakeVocabularyBias, AtMostTwoHundredDistinctTermsWithSavedSpellingsKept) {
    // 150 spellings and 150 extra terms compete for 200 places: the spellings all fit, and Extra0
    // to Extra49 fill the other 50.
    std::vector<DictionaryRule> rules;
    for (int i = 0; i < 150; ++i)
        rules.emplace_back("heard " + std::to_string(i), "Written" + std::to_string(i), false);
    std::vector<VocabularyBias::Term> extras;
    for (int i = 0; i < 150; ++i) extras.push_back({"Extra" + std::to_string(i), {}});
    // A repeat of an extra term, in other letter case, takes no second place.
    extras.insert(extras.begin() + 1, {"EXTRA0", {}});
    std::optional<VocabularyBias> bias = makeVocabularyBias(true, rules, extras);
    ASSERT_TRUE(bias);
    std::vector<std::string> terms = texts(*bias);
    ASSERT_EQ(terms.size(), VocabularyBias::maxTerms);
    for (int i = 0; i < 150; ++i) EXPECT_EQ(terms[i], "Written" + std::to_string(i));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(terms[150 + i], "Extra" + std::to_string(i));
    std::unordered_set<std::string> distinct(terms.begin(), terms.end());
    EXPECT_EQ(distinct.size(), terms.size());

    // More saved spellings than the cap: no extra term gets in.
    std::vector<DictionaryRule> many;
    // The last 50 rules, W200 to W249, are starred. They move to the front, so the cap cuts off
    // unstarred spellings.
    for (int i = 0; i < 250; ++i) many.emplace_back("h" + std::to_string(i), "W" + std::to_string(i), i >= 200);
    std::optional<VocabularyBias> full = makeVocabularyBias(true, many, {{"Extra", {}}});
    ASSERT_TRUE(full);
    std::vector<std::string> fullTerms = texts(*full);
    ASSERT_EQ(fullTerms.size(), VocabularyBias::maxTerms);
    EXPECT_EQ(fullTerms.front(), "W200");  // starred spellings first
    EXPECT_EQ(std::count(fullTerms.begin(), fullTerms.end(), "Extra"), 0);
}

TEST(FilterAppliedBoostTerms, DropsTermsThatCameFromTheHintsAlone) {
    std::vector<DictionaryRule> rules = {{"quill box", "Quillbox", false}};
    // "quillbox" is both a hint and a saved spelling, so it stays. "parseConfig" is a hint only
    // and goes, also when reported as "ParseConfig". "Other" is in neither list and is kept.
    std::vector<VocabularyBias::Term> hints = {{"quillbox", {}}, {"parseConfig", {}}};
    EXPECT_EQ(filterAppliedBoostTerms(std::vector<std::string>{"Quillbox", "ParseConfig", "Other"}, hints, rules),
              (std::vector<std::string>{"Quillbox", "Other"}));
    // When the filter leaves nothing, the result is nullopt and not an empty list, the same as for
    // no report at all.
    EXPECT_EQ(filterAppliedBoostTerms(std::vector<std::string>{"parseconfig"}, hints, rules), std::nullopt);
    EXPECT_EQ(filterAppliedBoostTerms(std::nullopt, hints, rules), std::nullopt);
    // Without hints there is nothing to drop, so a term that matches no rule still stays.
    EXPECT_EQ(filterAppliedBoostTerms(std::vector<std::string>{"ParseConfig"}, {}, rules),
              (std::vector<std::string>{"ParseConfig"}));
}

TEST(VocabularyProviders, EmptyVocabularyHasNothing) {
    EmptyVocabulary empty;
    const VocabularyProviding& provider = empty;
    EXPECT_TRUE(provider.currentRules().empty());
    EXPECT_TRUE(provider.currentSnippets().empty());
}

}  // namespace
}  // namespace quillbox
