/*
 * Checks how a recognised transcript is merged with its vocabulary-rescored version, starting from
 * the parts and ending with whole sentences. Words are reduced to keys, and terms with their
 * spoken forms are built from those keys. The two texts are then split into same and changed runs,
 * and inside a changed run the new words are cut into segments that have to account for the old
 * words. Where that division is not clear, the old words stay. The last test moves word timings
 * from the old text onto the new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillboxCore/Speech/RescoreMerge.hpp"

using namespace quillbox;

namespace {

using M = VocabularyBoosterMerging;
using Words = std::vector<std::string>;

// Replacements default to none, so a test can build terms from the bias alone.
std::vector<M::KnownTerm> termsFor(const std::vector<VocabularyBias::Term>& bias,
                                   const std::vector<VocabularyRescore::Replacement>& replacements = {}) {
    return M::knownTerms(bias, replacements);
}

}  // namespace

TEST(RescoreMerge, WordKeys) {
    EXPECT_EQ(M::wordKey("Kubernetes."), "kubernetes");
    EXPECT_EQ(M::wordKey("it's"), "its");
    EXPECT_EQ(M::wordKey("C3PO!"), "c3po");
    // Text made up of punctuation has an empty key, which is how the lone comma in the sentence
    // below disappears from the key list.
    EXPECT_EQ(M::wordKey("—"), "");
    // Lower-casing has to reach beyond ASCII, and the letter keeps its diaeresis.
    EXPECT_EQ(M::wordKey("Ärger,"), "ärger");
    EXPECT_EQ(M::wordKeys("  Ship it , NOW!\n"), (Words{"ship", "it", "now"}));
}

TEST(RescoreMerge, KnownTermsGatherSpokenFormsPerKeyList) {
    const std::vector<M::KnownTerm> terms = termsFor(
        {{"Kubernetes", {"cooper nettys", "Cooper, Nettys!"}}, {"GitHub", {}}, {"...", {"dots"}}},
        {{"cube control", "kubectl"}, {"cooper netties", "kubernetes"}});
    // Both aliases of Kubernetes reduce to the same keys, so one form remains, and the replacement
    // written "kubernetes" adds its form to that entry. The "..." term has no keys and is dropped
    // along with "dots". A replacement for an unlisted term, kubectl, opens a new entry after
    // those from the bias.
    const std::vector<M::KnownTerm> expected = {
        {{"kubernetes"}, {{"cooper", "nettys"}, {"cooper", "netties"}}},
        {{"github"}, {}},
        {{"kubectl"}, {{"cube", "control"}}},
    };
    EXPECT_EQ(terms, expected);
}

TEST(RescoreMerge, RunsAlignByLongestCommonSubsequence) {
    using Run = M::Run;
    // Same holds one index into the old words and one into the new. Changed holds two half-open
    // ranges in the same order, so b at old [1, 2) became X at new [1, 2).
    EXPECT_EQ(M::runs({"a", "b", "c"}, {"a", "X", "c"}),
              (std::vector<Run>{M::Same{0, 0}, M::Changed{{1, 2}, {1, 2}}, M::Same{2, 2}}));
    // A deletion is a change whose new range is empty but still marks its position: {1, 1} is the
    // point after "a". Insertions mirror this with an empty old range.
    EXPECT_EQ(M::runs({"a", "b"}, {"a"}), (std::vector<Run>{M::Same{0, 0}, M::Changed{{1, 2}, {1, 1}}}));
    EXPECT_EQ(M::runs({}, {"x", "y"}), (std::vector<Run>{M::Changed{{0, 0}, {0, 2}}}));
    EXPECT_EQ(M::runs({"p", "q"}, {"r", "p", "q"}), (std::vector<Run>{M::Changed{{0, 0}, {0, 1}}, M::Same{0, 1}, M::Same{1, 2}}));
    EXPECT_TRUE(M::runs({}, {}).empty());
}

TEST(RescoreMerge, SegmentsPreferLongerTermsAndStopAtInnerPunctuation) {
    const std::vector<M::KnownTerm> terms = termsFor({{"git", {}}, {"git hub", {}}});
    // Both terms match at word 0. The two-word one wins, so the result is a single segment over
    // [0, 2) and not "git" followed by a loose "hub".
    EXPECT_EQ(M::segments({"git", "hub"}, {0, 2}, terms), (std::vector<M::Segment>{{{0, 2}, terms[1]}}));
    // A comma after the first word stops the two-word match.
    EXPECT_EQ(M::segments({"git,", "hub"}, {0, 2}, terms),
              (std::vector<M::Segment>{{{0, 1}, terms[0]}, {{1, 2}, std::nullopt}}));
    EXPECT_TRUE(M::segments({"git"}, {1, 1}, terms).empty());
}

TEST(RescoreMerge, Merges) {
    const std::vector<VocabularyBias::Term> kube = {{"Kubernetes", {"cooper nettys"}}};
    struct Case {
        const char* name;
        std::string recognised;
        std::string rescored;
        std::vector<M::KnownTerm> terms;
        std::string merged;
    };
    // "ab" may be said "a" or "a b", "q" may be "b c" or "c": "a b c" splits two ways.
    const std::vector<M::KnownTerm> twoWays = {{{"ab"}, {{"a"}, {"a", "b"}}}, {{"q"}, {{"b", "c"}, {"c"}}}};
    // Builds 65 old words, which end up in one changed run opposite the two new words "x y".
    std::string manyOld;
    for (int i = 0; i < 65; ++i) manyOld += "old" + std::to_string(i) + " ";
    // A new segment may replace several old words when the division is clear. "kubectl" stands
    // alone in its run and takes both "cube" and "control", even with no known terms. "five six"
    // against "two three four" could split 1+2 or 2+1 with nothing to decide it, so the recognised
    // words are kept. Punctuation around the replaced words survives: "(cooper nettys)" becomes
    // "(Kubernetes)".
    const std::vector<Case> cases = {
        {"alias as spoken form", "deploy to cooper nettys today", "deploy to Kubernetes today", termsFor(kube),
         "deploy to Kubernetes today"},
        {"replacement as spoken form", "deploy to cooper nettys today", "deploy to Kubernetes today",
         termsFor({{"Kubernetes", {}}}, {{"cooper nettys", "Kubernetes"}}), "deploy to Kubernetes today"},
        {"punctuation carried over", "ship it, cooper nettys.", "ship it, Kubernetes", termsFor(kube),
         "ship it, Kubernetes."},
        {"leading punctuation carried over", "say (cooper nettys)", "say Kubernetes", termsFor(kube),
         "say (Kubernetes)"},
        {"two for two", "the cat sat", "the hat mat", {}, "the hat mat"},
        {"all for one", "use cube control now", "use kubectl now", {}, "use kubectl now"},
        {"three for two keeps the old words", "one two three four", "one five six", {}, "one two three four"},
        {"two ways keeps the old words", "x a b c y", "x ab q y", twoWays, "x a b c y"},
        {"deletion", "um so yes", "so yes", {}, "so yes"},
        {"insertion", "so yes", "so yes indeed", {}, "so yes indeed"},
        {"too many old words", manyOld + "end", "x y end", {}, manyOld + "end"},
    };
    for (const Case& c : cases) EXPECT_EQ(M::merge(c.recognised, c.rescored, c.terms), c.merged) << c.name;
}

TEST(RescoreMerge, AlignmentLimitsAndFallbacks) {
    std::vector<M::Segment> many;
    for (std::size_t i = 0; i < 65; ++i) many.push_back({{i, i + 1}, std::nullopt});
    // One word per segment would fit here, yet 65 segments are over the limit, so no alignment is
    // given.
    EXPECT_EQ(M::alignment(many, Words(65, "w")), std::nullopt);
    // The result holds the number of old words that each segment takes. A single segment takes the
    // whole run, here 3.
    EXPECT_EQ(M::alignment({{{0, 1}, std::nullopt}}, Words{"a", "b", "c"}), (std::vector<std::size_t>{3}));
    EXPECT_EQ(M::alignment({{{0, 1}, std::nullopt}, {{1, 2}, std::nullopt}}, Words{"a", "b"}),
              (std::vector<std::size_t>{1, 1}));
    // A term with spoken forms that fit one way.
    const M::KnownTerm kube{{"kubernetes"}, {{"cooper", "nettys"}}};
    // The spoken form claims "cooper nettys", which leaves "x" for the plain segment: 2 + 1 words.
    EXPECT_EQ(M::alignment({{{0, 1}, kube}, {{1, 2}, std::nullopt}}, Words{"cooper", "nettys", "x"}),
              (std::vector<std::size_t>{2, 1}));
}

TEST(RescoreMerge, Retime) {
    const std::vector<WordTiming> abc = {{"a", 0, 1, 0.9f}, {"b", 1, 2, 0.5f}, {"c", 2, 3, 0.8f}};
    // A one-for-one change passes the old word's times and confidence on to the new word.
    EXPECT_EQ(M::retime(abc, "a X c"),
              (std::vector<WordTiming>{{"a", 0, 1, 0.9f}, {"X", 1, 2, 0.5f}, {"c", 2, 3, 0.8f}}));

    const std::vector<WordTiming> bc = {{"b", 1, 2, 0.7f}, {"c", 2, 3, 0.6f}};
    const std::vector<WordTiming> spread = M::retime(bc, "Y Z W");
    ASSERT_EQ(spread.size(), 3u);
    // Three words replace two, so the span from 1 to 3 is cut into equal parts of 2/3 each. They
    // share the lower of the two old confidences, 0.6.
    const double bounds[] = {1, 1 + 2.0 / 3, 1 + 4.0 / 3, 3};
    for (std::size_t q = 0; q < 3; ++q) {
        EXPECT_DOUBLE_EQ(spread[q].start, bounds[q]);
        EXPECT_DOUBLE_EQ(spread[q].end, bounds[q + 1]);
        EXPECT_EQ(spread[q].confidence, 0.6f);
    }

    // Insertions sit at the end of the last word so far (0 before any), with no confidence.
    EXPECT_EQ(M::retime(abc, "new a b c more"),
              (std::vector<WordTiming>{{"new", 0, 0, 0}, abc[0], abc[1], abc[2], {"more", 3, 3, 0}}));
    // Deletions drop their words.
    EXPECT_EQ(M::retime(abc, "a c"), (std::vector<WordTiming>{abc[0], abc[2]}));
    EXPECT_TRUE(M::retime(abc, "  ").empty());
    // Without old timings there is nothing to place words against, so the result is empty and not
    // a row of zero-length insertions.
    EXPECT_TRUE(M::retime({}, "a b").empty());
}
