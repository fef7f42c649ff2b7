/*
 * Checks how suggestions for a spelling dictionary are derived from takes (raw text and final
 * text), saved rules and corrections. Small builders make the inputs. Most tests go through the
 * suggest wrapper and look a finding up by its id, which is the kind, a bar and the written form
 * in lower case. Others drive a SuggesterRun by hand to see what lies between input and result:
 * recorded groups, evidence fragments, ranking and indexes. In those, tokenizeTakes comes before
 * evidence or buildIndexes, which work on its words. The later tables hold edge cases, one finding
 * kind per table.
 */
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Learning/SpellingSuggester.hpp"
#include "QuillboxCore/Learning/SuggesterRun.hpp"
#include "Support/Text/TextHelpers.hpp"

using namespace quillbox;
using suggester::Position;
using SuggesterRun = suggester::Run;

namespace {

// An empty final text means "same as the raw text", so this helper cannot build a take whose final
// text is empty while its raw text is not.
SuggestionTake take(std::string id, std::string raw, std::string final = {}, std::vector<std::string> boost = {}) {
    SuggestionTake t;
    t.id = std::move(id);
    t.rawText = std::move(raw);
    // Reads t.rawText, not raw, because raw was moved from on the line above; the two assignments
    // have to stay in this order.
    t.finalText = final.empty() ? t.rawText : std::move(final);
    t.boostTermsApplied = std::move(boost);
    return t;
}

// Takes "t0", "t1", ... with these raw texts (final text the same).
std::vector<SuggestionTake> takes(const std::vector<std::string>& raws) {
    std::vector<SuggestionTake> out;
    // The id is built from the size before the push, so numbering starts at t0 and matches the
    // index in raws.
    for (const std::string& raw : raws) out.push_back(take("t" + std::to_string(out.size()), raw));
    return out;
}

// Takes of words no pass finds anything in, to reach a number of takes.
void padTo(std::vector<SuggestionTake>& list, std::size_t size) {
    while (list.size() < size) list.push_back(take("pad" + std::to_string(list.size()), "the cat sat on the mat"));
}

// With no argument no word counts as known, so a test that does not care about the word check is
// not filtered by it. The lambda owns its set, so the check may outlive the argument it was made
// from.
SpellingSuggester::KnownWordCheck known(std::set<std::string> words = {}) {
    return [words = std::move(words)](const std::string& word) { return words.contains(word); };
}

std::vector<SpellingSuggestion> suggest(const std::vector<SuggestionTake>& list, const std::vector<DictionaryRule>& rules,
                                        const std::vector<CorrectionProposal>& corrections = {},
                                        const SpellingSuggester::KnownWordCheck& isKnown = known()) {
    return SpellingSuggester::suggest(list, rules, corrections, SpellingSuggester::defaultLimit, isKnown);
}

// The pointer refers into list, so the list has to be a named variable that lives as long as the
// pointer is used. Null means no suggestion has this id.
const SpellingSuggestion* find(const std::vector<SpellingSuggestion>& list, const std::string& id) {
    for (const SpellingSuggestion& s : list)
        if (s.id() == id) return &s;
    return nullptr;
}

// For runs driven step by step (the run keeps references to these two).
const std::vector<SuggestionTake> noTakes;
const std::vector<DictionaryRule> noRules;

// One small fixture per finding kind, with its evidence.

TEST(SpellingSuggester, MisheardVariantWithEvidence) {
    const std::vector<SuggestionTake> list = takes({"we deploy to kubernetis today", "kubernetis again",
                                                    "so kubernetis it is", "and kubernetis once more"});
    // The rule's heard form is quite unlike the takes' word, so the match comes from the written
    // form: "kubernetis" is one substitution away from "kubernetes", 1/10 = 0.1.
    const auto found = suggest(list, {{"cooper netties", "Kubernetes", false}});
    const SpellingSuggestion* s = find(found, "misheardVariant|kubernetes");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->written, "Kubernetes");
    EXPECT_EQ(s->heardForms, std::vector<std::string>{"kubernetis"});
    // All four sightings are counted, though only the first three are kept as evidence below.
    EXPECT_EQ(s->count, 4);
    EXPECT_DOUBLE_EQ(s->confidence, 0.9);  // three or more sightings, close: 0.85 + 0.05
    EXPECT_EQ(s->evidence, (std::vector<SuggestionEvidence>{
                               {"t0", "deploy to kubernetis today"}, {"t1", "kubernetis again"}, {"t2", "so kubernetis it is"}}));
}

// Distances are edits divided by the longer length. "zente" against "zenta" is 1/5 = 0.2 and is
// reported after one sighting; "zonte" is 2/5 = 0.4 and needs a second one. The capitalised and
// boosted case reaches 0.95, where plain repeated sightings in the test above stop at 0.9.
TEST(SpellingSuggester, MisheardVariantConfidences) {
    const std::vector<DictionaryRule> rules = {{"zen tah", "Zenta", false}, {"cooper netties", "Kubernetes", false}};
    struct Case {
        const char* name;
        std::vector<SuggestionTake> takes;
        std::set<std::string> knownWords;
        std::optional<double> confidence;  // none: no finding
    };
    const std::vector<Case> cases = {
        {"once at distance 0.2: strong", {take("a", "a zente b")}, {}, 0.45},
        {"once at distance 0.4: nothing", {take("a", "a zonte b")}, {}, std::nullopt},
        {"twice at distance 0.4: weak", {take("a", "a zonte b"), take("b", "zonte")}, {}, 0.5},
        {"a word the dictionary knows", {take("a", "a zente b")}, {"zente"}, std::nullopt},
        {"three times, capitalised mid-sentence and boosted",
         {take("a", "we use Kubernetis", "", {"KUBERNETES"}), take("b", "kubernetis"), take("c", "kubernetis")}, {}, 0.95},
        {"too short", {take("a", "a zen b")}, {}, std::nullopt},
        {"holds a digit", {take("a", "a zent4 b")}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = suggest(c.takes, rules, {}, known(c.knownWords));
        // Stays empty when there is no finding of this kind, which then equals the nullopt in the
        // table. Comparing optionals is exact, without the small tolerance of EXPECT_DOUBLE_EQ.
        std::optional<double> confidence;
        for (const SpellingSuggestion& s : found)
            if (s.kind == SuggestionKind::misheardVariant) confidence = s.confidence;
        EXPECT_EQ(confidence, c.confidence) << c.name;
    }
}

TEST(SpellingSuggester, CasingWithEvidence) {
    // The final texts agree on "NovaDesk" three times, but the third raw text already has a
    // capital N. It therefore adds nothing to the count of 2 or to the evidence.
    std::vector<SuggestionTake> list = {take("a", "we use novadesk daily", "we use NovaDesk daily"),
                                        take("b", "open novadesk now", "open NovaDesk now"),
                                        take("c", "Novadesk is here", "NovaDesk is here")};
    const auto found = suggest(list, {});
    const SpellingSuggestion* s = find(found, "casing|novadesk");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->written, "NovaDesk");
    EXPECT_EQ(s->heardForms, std::vector<std::string>{"novadesk"});
    EXPECT_EQ(s->count, 2);  // the takes that hold it all in lower case
    EXPECT_DOUBLE_EQ(s->confidence, 0.7);
    EXPECT_EQ(s->evidence,
              (std::vector<SuggestionEvidence>{{"a", "we use novadesk daily"}, {"b", "open novadesk now"}}));
}

TEST(SpellingSuggester, JoinedCompoundWithEvidence) {
    // The saved heard form is "quilbox", not "quill box"; a phrase that is already a saved heard
    // form would give no finding, as JoinedCompoundEdges shows.
    const std::vector<DictionaryRule> rules = {{"quilbox", "Quillbox", false}};
    const std::vector<SuggestionTake> list = takes({"open quill box now", "the quill box"});
    SuggesterRun run(list, rules, {}, known(), {});
    // This call fills the groups, so run.groups() is read only after it. The run is built directly
    // because the suggest wrapper gives back only the finished list.
    const auto found = run.suggestions(20);
    const auto& group = run.groups().at("joinedCompound|quillbox");
    // Compared exactly to pin the unrounded value kept in the form; the suggestion made from it is
    // checked against 0.8 further down.
    EXPECT_EQ(group.forms.at("quill box").confidence, 0.7999999999999999);  // 0.7 + 0.1 in doubles
    const SpellingSuggestion* s = find(found, "joinedCompound|quillbox");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->heardForms, std::vector<std::string>{"quill box"});
    EXPECT_EQ(s->count, 2);
    EXPECT_DOUBLE_EQ(s->confidence, 0.8);
    EXPECT_EQ(s->evidence, (std::vector<SuggestionEvidence>{{"t0", "open quill box now"}, {"t1", "the quill box"}}));
}

TEST(SpellingSuggester, CorrectionsBecomeMisheardVariants) {
    // There are no takes here, so the finding comes from corrections alone. The two equal
    // proposals give a count of 2 but a single evidence entry, filed under the id "correction".
    // The other three give nothing; "hello" is passed in as a known word.
    const std::vector<DictionaryRule> rules = {{"zorbecks", "ZORBIX", false}};
    const std::vector<CorrectionProposal> corrections = {
        {"zorbex", "Zorbix"}, {"zorbex", "Zorbix"}, {"their", "there"}, {"new york", "New York"}, {"hello", "Hullo"}};
    const auto found = suggest({}, rules, corrections, known({"hello"}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].written, "ZORBIX");  // the saved spelling's capitals
    EXPECT_EQ(found[0].heardForms, std::vector<std::string>{"zorbex"});
    EXPECT_EQ(found[0].count, 2);
    EXPECT_DOUBLE_EQ(found[0].confidence, 0.7);
    EXPECT_EQ(found[0].evidence, (std::vector<SuggestionEvidence>{{"correction", "zorbex -> Zorbix"}}));
}

// Each rule stands for one outcome. "the" is an everyday word and is reported at once; "you" is
// everyday too, but its true flag keeps it out. unusedA and unusedB differ only in the capitals of
// the written form, so they share one id. capitalsOnly and joined change nothing but capitals or a
// space and are not reported even when unheard.
TEST(SpellingSuggester, Hazards) {
    const DictionaryRule everyday("the", "Thee", false);
    const DictionaryRule starred("you", "U", true);
    const DictionaryRule unusedA("zorbex", "Zorbix", false);
    const DictionaryRule unusedB("zorbecks", "zorbix", false);
    const DictionaryRule capitalsOnly("novadesk", "NovaDesk", false);
    const DictionaryRule joined("chat gpt", "ChatGPT", false);
    const DictionaryRule nineWords("zeta eta theta iota kappa lambda mu nu xi", "Count", false);
    const std::vector<DictionaryRule> rules = {everyday, starred, unusedA, unusedB, capitalsOnly, joined, nineWords};

    std::vector<SuggestionTake> list = takes({"the cat and the hat", "you and the zeta eta theta iota kappa lambda mu nu xi"});
    // 99 takes are one short of what is needed to call a rule unused, so only the everyday-word
    // hazard appears; the same list at 100 takes brings the unused rules in.
    padTo(list, 99);
    const auto few = suggest(list, rules);
    ASSERT_EQ(few.size(), 1u) << few.back().id() << " " << few.back().heardForms.front();
    EXPECT_EQ(few[0].id(), "removeHazard|thee");
    EXPECT_EQ(few[0].hazardRules, std::vector<DictionaryRule>{everyday});
    EXPECT_GE(few[0].count, 3);
    EXPECT_DOUBLE_EQ(few[0].confidence, 0.95);
    EXPECT_EQ(few[0].evidence.front(), (SuggestionEvidence{"t0", "the cat and"}));

    padTo(list, 100);
    const auto many = suggest(list, rules);
    const SpellingSuggestion* unused = find(many, "removeHazard|zorbix");
    ASSERT_NE(unused, nullptr);
    // Both rules are kept, in rule order, while the heard forms below come out sorted: "zorbecks"
    // before "zorbex".
    EXPECT_EQ(unused->hazardRules, (std::vector<DictionaryRule>{unusedA, unusedB}));
    EXPECT_EQ(unused->heardForms, (std::vector<std::string>{"zorbecks", "zorbex"}));
    EXPECT_DOUBLE_EQ(unused->confidence, 0.51);  // two forms at 0.3: 1 - 0.49
    EXPECT_EQ(unused->count, 0);
    const SpellingSuggestion* long_ = find(many, "removeHazard|count");
    // The phrase does occur in take t1, yet the rule is still reported as unused.
    ASSERT_NE(long_, nullptr);  // nine heard words are never looked for
    EXPECT_DOUBLE_EQ(long_->confidence, 0.3);
    EXPECT_EQ(find(many, "removeHazard|novadesk"), nullptr);
    EXPECT_EQ(find(many, "removeHazard|chatgpt"), nullptr);
    EXPECT_EQ(find(many, "removeHazard|u"), nullptr);
    // The three are "thee", "zorbix" and "count".
    EXPECT_EQ(many.size(), 3u);

    // An everyday-word spelling never heard still counts as a hazard.
    const auto unheard = suggest({}, {everyday});
    ASSERT_EQ(unheard.size(), 1u);
    // Lower than the 0.95 above, where the word was really heard in the takes.
    EXPECT_DOUBLE_EQ(unheard[0].confidence, 0.75);
    EXPECT_TRUE(unheard[0].evidence.empty());
}

// Three findings with the same kind, heard form and case-insensitive written form fall into one
// form. Counts add up (2 + 3 + 0 = 5), the highest confidence wins (0.7), and one finding that is
// not weak makes the whole form not weak. e1 is recorded twice but kept once.
TEST(SpellingSuggester, RecordMergesFindings) {
    SuggesterRun run(noTakes, noRules, {}, known(), {});
    const SuggestionEvidence e1{"a", "one"}, e2{"b", "two"}, e3{"c", "three"}, e4{"d", "four"};
    run.record(SuggestionKind::casing, "NovaDesk", "novadesk", 2, {e1}, true, 0.4);
    run.record(SuggestionKind::casing, "Novadesk", "novadesk", 3, {e1, e2}, false, 0.7);
    run.record(SuggestionKind::casing, "NOVADESK", "novadesk", 0, {e3, e4}, true, 0.1);
    ASSERT_EQ(run.groups().size(), 1u);
    const auto& group = run.groups().at("casing|novadesk");
    EXPECT_EQ(group.written, "NovaDesk");  // the first written form recorded
    const auto& form = group.forms.at("novadesk");
    EXPECT_EQ(form.count, 5);
    EXPECT_DOUBLE_EQ(form.confidence, 0.7);
    EXPECT_FALSE(form.weak);
    EXPECT_EQ(form.evidence, (std::vector<SuggestionEvidence>{e1, e2, e3}));  // the fourth is dropped

    const DictionaryRule rule("x", "Hazard", false);
    // Two heard forms bring the same rule into one group, which keeps it once. The written forms
    // "Hazard" and "hazard" meet under the lower-case id.
    run.record(SuggestionKind::removeHazard, "Hazard", "x", 0, {}, false, 0.3, rule);
    run.record(SuggestionKind::removeHazard, "hazard", "y", 0, {}, false, 0.3, rule);
    EXPECT_EQ(run.groups().at("removeHazard|hazard").hazardRules, std::vector<DictionaryRule>{rule});
    SpellingSuggestion hazard;
    hazard.written = "Kubernetes";
    hazard.kind = SuggestionKind::removeHazard;
    EXPECT_EQ(hazard.id(), "removeHazard|kubernetes");
}

TEST(SpellingSuggester, EvidenceFragmentsKeepTwoWordsOfContext) {
    const std::vector<SuggestionTake> list = takes({"One, two three four five!"});
    SuggesterRun run(list, noRules, {}, known(), {});
    // Has to run first: evidence looks its positions up among the words made here.
    ASSERT_TRUE(run.tokenizeTakes());
    // A position is the take index, the first word and the number of words. {0, 2, 2} covers
    // "three four", so two words before and the one left after give the whole sentence. The comma
    // inside a fragment stays, but the final "!" after the last word is cut. Results follow the
    // order of the positions given.
    EXPECT_EQ(run.evidence({Position{0, 0, 1}, Position{0, 4, 1}, Position{0, 2, 2}}),
              (std::vector<SuggestionEvidence>{{"t0", "One, two three"}, {"t0", "three four five"},
                                               {"t0", "One, two three four five"}}));
}

// Forms of one group combine as one minus the product of their doubts. "Two" gives 1 - 0.5 * 0.5 =
// 0.75; "Three" would reach 1 - 0.3 * 0.3 * 0.3 = 0.973 and is held at 0.95. Two weak forms do not
// add up: "Weak" stays at 0.50.
TEST(SpellingSuggester, Ranking) {
    SuggesterRun run(noTakes, noRules, {}, known(), {});
    auto fragments = [](const std::string& take, int n) {
        std::vector<SuggestionEvidence> out;
        for (int k = 0; k < n; ++k) out.push_back({take, std::to_string(k)});
        return out;
    };
    run.record(SuggestionKind::misheardVariant, "Three", "a", 3, fragments("a", 3), false, 0.7);
    run.record(SuggestionKind::misheardVariant, "Three", "b", 3, fragments("b", 3), false, 0.7);
    run.record(SuggestionKind::misheardVariant, "Three", "c", 2, fragments("c", 2), false, 0.7);
    run.record(SuggestionKind::misheardVariant, "Two", "a", 1, {}, false, 0.5);
    run.record(SuggestionKind::misheardVariant, "Two", "b", 1, {}, false, 0.5);
    run.record(SuggestionKind::misheardVariant, "Weak", "a", 1, {}, true, 0.5);
    run.record(SuggestionKind::misheardVariant, "Weak", "b", 1, {}, true, 0.5);
    // Same name, count and confidence for each kind, so only the tie-break between kinds decides
    // their order.
    for (SuggestionKind kind : allSuggestionKinds) run.record(kind, "Same", "s", 1, {}, false, 0.45);
    // 0.854 and 0.846 both round to 0.85, so the count decides and "Higher" with 2 comes before
    // "High" with 1. Without rounding before the sort, "High" would lead.
    run.record(SuggestionKind::casing, "High", "h", 1, {}, false, 0.854);
    run.record(SuggestionKind::casing, "Higher", "h", 2, {}, false, 0.846);
    run.record(SuggestionKind::removeHazard, "Unused", "u", 0, {}, false, 0.3);

    const auto ranked = run.ranked(20);
    std::vector<std::string> ids;
    // substr cuts rather than rounds: an unrounded 0.846 would show as 0.84 and fail the
    // comparison, so this also checks that ranked returns rounded values.
    for (const SpellingSuggestion& s : ranked) ids.push_back(s.id() + "@" + std::to_string(s.confidence).substr(0, 4));
    EXPECT_EQ(ids, (std::vector<std::string>{"misheardVariant|three@0.95", "casing|higher@0.85", "casing|high@0.85",
                                             "misheardVariant|two@0.75", "misheardVariant|weak@0.50",
                                             "casing|same@0.45", "joinedCompound|same@0.45", "misheardVariant|same@0.45",
                                             "removeHazard|same@0.45", "removeHazard|unused@0.30"}));
    const SpellingSuggestion& three = ranked.front();
    EXPECT_EQ(three.heardForms, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(three.count, 8);
    // Eight fragments were recorded for the group but four are shown: the three of form "a", then
    // the first of form "b".
    std::vector<SuggestionEvidence> shown = fragments("a", 3);
    shown.push_back({"b", "0"});
    EXPECT_EQ(three.evidence, shown);
    EXPECT_EQ(run.ranked(3).size(), 3u);
    // A smaller limit has to give the front part of the longer list, and ranking again must not
    // change the groups.
    EXPECT_EQ(run.ranked(3), std::vector<SpellingSuggestion>(ranked.begin(), ranked.begin() + 3));
}

TEST(SpellingSuggester, LimitsAndStops) {
    std::vector<SuggestionTake> list;
    // The empty last argument makes the final text equal to the raw one, so these takes hold no
    // edits.
    for (int k = 0; k < 25; ++k) list.push_back(take("t" + std::to_string(k), "w" + std::string(1, char('a' + k)) + "novadeskish", ""));
    std::vector<DictionaryRule> rules;
    for (int k = 0; k < 25; ++k) rules.push_back({"heard" + std::string(1, char('a' + k)), "The", false});
    // One everyday heard form with 25 different written forms: the ids differ, so the hazards
    // cannot merge and there are more of them than the limit of 20.
    for (int k = 0; k < 25; ++k) rules.push_back({"the", "Thee" + std::string(1, char('a' + k)), false});
    EXPECT_TRUE(SpellingSuggester::suggest(list, rules, {}, 0, known()).empty());
    EXPECT_EQ(SpellingSuggester::suggest(list, rules, {}, 20, known()).size(), 20u);
    EXPECT_EQ(SpellingSuggester::suggest(list, rules, {}, 100, known()).size(), 25u);

    // Stopped before the first walk, or by the word check during the passes.
    padTo(list, 200);
    // The stop is requested before the call, and the result is an empty list, not a partial one.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(SpellingSuggester::suggest(list, rules, {}, 20, known(), stopped.get_token()).empty());
    const std::vector<SuggestionTake> misheard = takes({"kubernetis", "kubernetis"});
    std::stop_source source;
    int asked = 0;
    // Requests the stop from inside the run, at the first word it is asked about. It answers
    // false, "not known", so the word itself would still qualify and only the stop can empty the
    // result.
    const auto stopWhenAsked = [&](const std::string&) {
        ++asked;
        source.request_stop();
        return false;
    };
    EXPECT_TRUE(SpellingSuggester::suggest(misheard, {{"cooper netties", "Kubernetes", false}}, {}, 20, stopWhenAsked,
                                           source.get_token())
                    .empty());
    EXPECT_EQ(asked, 1);
    // The same input without a stop does give a finding, which shows that the empty result above
    // is due to the stop.
    EXPECT_FALSE(SpellingSuggester::suggest(misheard, {{"cooper netties", "Kubernetes", false}}, {}, 20, known()).empty());
}

// The order of takes may change the order of evidence but nothing else. Each misspelling occurs at
// most three times here, and a form keeps three fragments, so a shuffle cannot change which ones
// are kept. Adding a fourth sighting of a word would make the kept evidence depend on the order.
TEST(SpellingSuggester, ShuffledTakesGiveTheSameSuggestions) {
    std::vector<SuggestionTake> list = {
        take("a", "we deploy to kubernetis", "we deploy to Kubernetes"), take("b", "open novadesk now", "open NovaDesk now"),
        take("c", "the quill box opens", "the Quillbox opens"),           take("d", "novadesk and kubernetis", "NovaDesk and Kubernetes"),
        take("e", "a quill box", "a Quillbox"),                            take("f", "kubernetis on novadesk", "Kubernetes on NovaDesk")};
    const std::vector<DictionaryRule> rules = {{"cooper netties", "Kubernetes", false}, {"quilbox", "Quillbox", false},
                                               {"the", "Thee", false}};
    // Sorts only the evidence inside each suggestion. The order of the suggestions is left alone,
    // so the comparison also covers the ranking.
    auto normalised = [&](std::vector<SpellingSuggestion> found) {
        for (SpellingSuggestion& s : found) std::sort(s.evidence.begin(), s.evidence.end(), [](const auto& x, const auto& y) {
            return x.takeID != y.takeID ? x.takeID < y.takeID : x.fragment < y.fragment;
        });
        return found;
    };
    const auto expected = normalised(suggest(list, rules));
    // Keeps the rounds below from passing by comparing empty lists.
    EXPECT_GE(expected.size(), 4u);
    // A fixed seed, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(list.begin(), list.end(), random);
        EXPECT_EQ(normalised(suggest(list, rules)), expected) << round;
    }
}

}  // namespace

namespace {

// The one suggestion of a kind, as "written/heard@confidence", or "none".
std::string only(const std::vector<SpellingSuggestion>& found, SuggestionKind kind) {
    // More than one finding of the kind is joined with "; ", so an unexpected extra one makes the
    // comparison fail and shows up in its message.
    std::string out;
    for (const SpellingSuggestion& s : found) {
        if (s.kind != kind) continue;
        if (!out.empty()) out += "; ";
        out += s.written + "/" + text::joined(s.heardForms, ",") + "@" + std::to_string(s.confidence).substr(0, 4);
    }
    return out.empty() ? "none" : out;
}

// The last two members have defaults, so most rows leave them out. Rows are filled by position:
// one that needs known words has to write {} for the corrections first.
struct EdgeCase {
    const char* name;
    std::vector<DictionaryRule> rules;
    std::vector<SuggestionTake> takes;
    std::string expected;
    std::vector<CorrectionProposal> corrections = {};
    std::set<std::string> knownWords = {};
};

// Looks at one kind only; findings of other kinds for the same input are ignored and do not fail a
// row.
void expectOnly(SuggestionKind kind, const std::vector<EdgeCase>& cases) {
    for (const EdgeCase& c : cases)
        EXPECT_EQ(only(suggest(c.takes, c.rules, c.corrections, known(c.knownWords)), kind), c.expected) << c.name;
}

// Several rows sit right at a bound. "zorbixanezz" is 2/11 from its target and matches;
// "zorbixanezzz" is 3/12 = 0.25, which would still be close enough, so its length is what rules it
// out. "zurbixen" against "zorbixan" is 2/8 = 0.25 and counts as strong after one sighting. The
// last two rows share their takes: a correction lifts 0.50 to 0.75.
TEST(SpellingSuggester, MisheardVariantCandidates) {
    const std::vector<SuggestionTake> zonteTwice = takes({"a zonte", "zonte b"});
    expectOnly(SuggestionKind::misheardVariant, {
        {"a written form of two words is no candidate", {{"x", "Zen Ta", false}}, takes({"a zente b"}), "none"},
        {"equal distances: the earlier candidate", {{"x", "Zentb", false}, {"y", "Zentc", false}}, takes({"a zenta b"}),
         "Zentb/zenta@0.45"},
        {"a class key of one letter: the first-letter stage", {{"x", "Kaka", false}}, takes({"a kaaka b"}), "Kaka/kaaka@0.45"},
        {"first-letter stage: length two apart", {{"x", "Zorbixane", false}}, takes({"a zorbixanezz b"}),
         "Zorbixane/zorbixanezz@0.45"},
        {"first-letter stage: length three apart", {{"x", "Zorbixane", false}}, takes({"a zorbixanezzz b"}), "none"},
        {"distance exactly 0.25 is strong", {{"x", "Zorbixan", false}}, takes({"a zurbixen b"}), "Zorbixan/zurbixen@0.45"},
        {"a saved heard form", {{"zente", "Zenta", false}}, takes({"a zente b"}), "none"},
        {"an everyday word", {{"x", "Thera", false}}, takes({"a there b"}), "none"},
        {"a saved written form heard right", {{"zorbex", "Zenta", false}, {"y", "Zente", false}}, takes({"a zenta b"}), "none"},
        {"weak without a correction", {{"x", "Zenta", false}}, zonteTwice, "Zenta/zonte@0.50"},
        {"strong with a correction", {{"x", "Zenta", false}}, zonteTwice, "Zenta/zonte@0.75", {{"zonte", "Zenta"}}},
    });
}

// A spelling is taken from a saved rule or from the final texts. In the final texts it needs a
// clear majority: 3 of 5 (0.6) is enough, 2 of 4 (0.5) is not. A capital only at the start counts
// for an unknown word such as "zarquon", but not for a known one such as "paris".
TEST(SpellingSuggester, CasingEdges) {
    // Builds takes from pairs of raw and final text, with ids t0, t1 and so on.
    auto typed = [](const std::vector<std::pair<std::string, std::string>>& rawAndFinal) {
        std::vector<SuggestionTake> out;
        for (const auto& [raw, final] : rawAndFinal) out.push_back(take("t" + std::to_string(out.size()), raw, final));
        return out;
    };
    const std::vector<SuggestionTake> heardLower = takes({"we use novadesk"});
    expectOnly(SuggestionKind::casing, {
        {"a saved spelling in capitals", {{"x", "NovaDesk", false}}, heardLower, "NovaDesk/novadesk@0.65"},
        {"a saved spelling all in lower case", {{"x", "novadesk", false}}, heardLower, "none"},
        {"a saved spelling with a digit", {{"x", "Nova2desk", false}}, takes({"we use nova2desk"}), "none"},
        {"a saved spelling with a space", {{"x", "Nova Desk", false}}, heardLower, "none"},
        {"two saved spellings: the later decides", {{"x", "NovaDesk", false}, {"y", "NOVADESK", false}}, heardLower,
         "NOVADESK/novadesk@0.65"},
        {"three of five typed sightings", {},
         typed({{"use novadesk", "use NovaDesk"}, {"use novadesk", "use NovaDesk"}, {"use novadesk", "use NovaDesk"},
                {"use novadesk", "use Novadesk"}, {"use novadesk", "use Novadesk"}}),
         "NovaDesk/novadesk@0.85"},
        {"two of four typed sightings", {},
         typed({{"use novadesk", "use NovaDesk"}, {"use novadesk", "use NovaDesk"}, {"use novadesk", "use Novadesk"},
                {"use novadesk", "use NOVADESK"}}),
         "none"},
        {"never heard in lower case", {}, typed({{"use NovaDesk", "use NovaDesk"}, {"use NovaDesk", "use NovaDesk"}}),
         "none"},
        {"a known word capitalised only at its start", {}, typed({{"use paris", "use Paris"}}), "none", {}, {"paris"}},
        {"an unknown word capitalised only at its start", {}, typed({{"use zarquon", "use Zarquon"}}),
         "Zarquon/zarquon@0.50"},
    });
    // Evidence shows only the sightings written all in lower case.
    const auto found = suggest({take("a", "Novadesk opens", "NovaDesk opens"), take("b", "use novadesk", "use NovaDesk")}, {});
    const SpellingSuggestion* casing = find(found, "casing|novadesk");
    ASSERT_NE(casing, nullptr);
    EXPECT_EQ(casing->evidence, (std::vector<SuggestionEvidence>{{"b", "use novadesk"}}));
}

// How close the joined words must be depends on the words. "homepages" is one edit from
// "homepage", but everyday words have to join exactly. "zorbux" differs from "zorbix" in a vowel,
// which leaves the class key the same; "zorbis" changes the key and fails at six letters, while
// "zorbisa" against "zorbixa" passes at seven.
TEST(SpellingSuggester, JoinedCompoundEdges) {
    expectOnly(SuggestionKind::joinedCompound, {
        {"a saved heard form", {{"quill box", "Quillbox", false}}, takes({"open quill box now", "the quill box"}), "none"},
        {"everyday words, joined exactly, seen three times", {{"x", "Homepage", false}},
         takes({"the home page", "my home page", "a home page"}), "Homepage/home page@0.60"},
        {"everyday words joined close to a target", {{"x", "Homepage", false}}, takes({"the home pages"}), "none"},
        {"six letters one edit away, same class", {{"x", "Zorbix", false}}, takes({"a zor bux b"}), "Zorbix/zor bux@0.40"},
        {"six letters one edit away, other class", {{"x", "Zorbix", false}}, takes({"a zor bis b"}), "none"},
        {"seven letters one edit away, other class", {{"x", "Zorbixa", false}}, takes({"a zor bisa b"}), "Zorbixa/zor bisa@0.40"},
        {"a dictionary word joined close to a target", {{"x", "Zorbixa", false}}, takes({"a zor bisa b"}), "none", {},
         {"zorbisa"}},
        {"split by a comma", {{"x", "Quillbox", false}}, takes({"the quill, box"}), "none"},
    });
}

// Covers which spellings become targets. "Zed" and "NYC" have only three letters and drop out; "
// Ab Cd " is trimmed; "Zorbix" and "ZORBIX" give one target with the first spelling. From the
// final texts only "iPhone" qualifies, not "NASA" or "Novadesk".
TEST(SpellingSuggester, Indexes) {
    const std::vector<DictionaryRule> rules = {{"a", "Zed", false},        {"b", " Ab Cd ", false}, {"c", "Foo-Bar Baz", false},
                                               {"d", "Zorbix", false},     {"e", "ZORBIX", false},  {"new york", "NYC", false}};
    const std::vector<SuggestionTake> list = {
        take("a", "I love New York", "I like my iPhone"), take("b", "new, york", "the iPhone works"),
        take("c", "so", "Iphone is great. NASA NASA NASA and Novadesk, Novadesk")};
    SuggesterRun run(list, rules, {}, known(), {});
    ASSERT_TRUE(run.tokenizeTakes());
    suggester::Indexes indexes;
    // Needs the words from tokenizeTakes above and fills the indexes passed in.
    ASSERT_TRUE(run.buildIndexes(indexes));
    std::vector<std::string> targets;
    for (const suggester::Target& t : indexes.targets)
        targets.push_back(t.written + "|" + t.compact + "|" + (t.singleToken ? "one" : "several") + "|" +
                          (t.fromRule ? "rule" : "typed"));
    EXPECT_EQ(targets, (std::vector<std::string>{"Ab Cd|abcd|several|rule", "Zorbix|zorbix|one|rule",
                                                 "iPhone|iphone|one|typed"}));
    // Both are 6 although "abcd" has four letters: a target of several words does not count
    // towards this range.
    EXPECT_EQ(indexes.shortestTarget, 6u);
    EXPECT_EQ(indexes.longestTarget, 6u);
    // "Iphone" opens its sentence, where a capital says nothing about the spelling, so it is not
    // counted beside the two "iPhone".
    EXPECT_EQ(indexes.casingCounts.at("iphone"), (std::map<std::string, int>{{"iPhone", 2}}));
    ASSERT_EQ(indexes.ruleHeardHits.size(), 1u);
    EXPECT_EQ(indexes.ruleHeardHits.begin()->second.count, 1);
    EXPECT_EQ(indexes.ruleHeardHits.begin()->second.positions, (std::vector<Position>{{0, 2, 2}}));
    EXPECT_EQ(indexes.windowHits.at("new york").count, 1);  // "new, york" is no window

    // Without a target longer than five letters no windows are collected.
    const std::vector<DictionaryRule> shortRules = {{"a", "Abcd", false}};
    const std::vector<SuggestionTake> shortList = takes({"I love New York", "the quill box"});
    SuggesterRun shortRun(shortList, shortRules, {}, known(), {});
    ASSERT_TRUE(shortRun.tokenizeTakes());
    suggester::Indexes shortIndexes;
    ASSERT_TRUE(shortRun.buildIndexes(shortIndexes));
    EXPECT_TRUE(shortIndexes.windowHits.empty());
}

}  // namespace

namespace {

// Texts from other applications and from files: ill-formed bytes read as
// U+FFFD, and word offsets still fall inside the texts.
TEST(SpellingSuggester, IllFormedTextIsReadAsReplacementCharacters) {
    // Holds a lead byte without its continuation, a four-byte sequence cut short and two bytes
    // that cannot occur in UTF-8, with real words in between.
    const std::string bad = "\xC3\x28 \xF0\x9F quill box \xFF\xFE";
    const std::vector<DictionaryRule> rules = {{"\xFF\xFF new york", "Quillbox", false}, {"\xC3\x28 zorbex", "\xE2\x82", false}};
    std::vector<SuggestionTake> list = {take("a", bad, bad), take("b", "\xFF\xFF new york and quill box"),
                                        take("c", "\xFF\xFF\xFF new york")};
    // From 100 takes on, unheard rules are reported as hazards, so the check for a missing
    // removeHazard below really shows that the heard phrase was found.
    padTo(list, 100);
    const auto found = suggest(list, rules, {{bad, bad}});
    const SpellingSuggestion* compound = find(found, "joinedCompound|quillbox");
    ASSERT_NE(compound, nullptr);
    // The bytes around the two words are not words themselves, so they add no context to the
    // fragment.
    EXPECT_EQ(compound->evidence.front(), (SuggestionEvidence{"a", "quill box"}));
    EXPECT_EQ(find(found, "removeHazard|quillbox"), nullptr);  // its heard phrase was found in two takes
    EXPECT_EQ(CorrectionLearner::proposals("\xFF open the zorbex panel", "\xFF open the Zorbix panel"),
              (std::vector<CorrectionProposal>{{"zorbex", "Zorbix"}}));
}

}  // namespace
