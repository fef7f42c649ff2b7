/*
 * Checks composing to NFC, comparing by canonical equivalence and stripping diacritics. The first
 * and the last return text in which ill-formed bytes have become U+FFFD. GraphemeString serves to
 * show that composed texts are equal as characters.
 */
#include <utility>

#include <gtest/gtest.h>

#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Normalization.hpp"

using namespace quillbox::text;

TEST(Normalization, ComposesToNfc) {
    EXPECT_EQ(nfc("caf" "e\u0301"), "caf\u00e9");
    EXPECT_EQ(nfc("\u1100\u1161\u11A8"), "\uAC01");           // Hangul jamo compose
    EXPECT_EQ(nfc("\u212B"), "\u00C5");                       // Angstrom sign becomes Å
    // The dot below has the lower combining class, so it moves first and joins the a as U+1EA1,
    // and the dot above stays behind.
    EXPECT_EQ(nfc("a\u0307\u0323"), "\u1EA1\u0307");          // marks reordered, then composed
    EXPECT_EQ(nfc("\uFB01"), "\uFB01");                       // compatibility forms stay
    EXPECT_EQ(nfc("plain ascii"), "plain ascii");
    EXPECT_EQ(nfc("bad \xFF" "byte e\u0301"), "bad \uFFFDbyte \u00e9");
}

TEST(Normalization, DecomposedAndPrecomposedAreOneEqualCharacter) {
    const GraphemeString decomposed(nfc("e\u0301"));
    const GraphemeString precomposed(nfc("\u00e9"));
    EXPECT_EQ(decomposed.size(), 1u);
    // GraphemeString compares bytes, so this holds only because nfc gave both the same ones.
    EXPECT_EQ(decomposed, precomposed);
    EXPECT_EQ(GraphemeString("e\u0301").size(), 1u);  // one character even before normalising
}

TEST(Normalization, CanonicalEquivalence) {
    EXPECT_TRUE(canonicallyEquivalent("e\u0301", "\u00e9"));
    EXPECT_TRUE(canonicallyEquivalent("a\u0323\u0307", "a\u0307\u0323"));
    EXPECT_TRUE(canonicallyEquivalent("\u212B", "A\u030A"));
    // The ligature has only a compatibility mapping to "fi", which canonical equivalence leaves
    // out.
    EXPECT_FALSE(canonicallyEquivalent("\uFB01", "fi"));
    EXPECT_FALSE(canonicallyEquivalent("e", "\u00e9"));
    EXPECT_TRUE(canonicallyEquivalent("", ""));
}

TEST(Normalization, DiacriticsFolded) {
    // In the two-mark case U+1EA0 splits into A and a dot below, and both that dot and the breve
    // are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"r\u00e9sum\u00e9", "resume"},   // precomposed
        {"re\u0301sume\u0301", "resume"}, // decomposed
        {"Zo\u00eb", "Zoe"},
        {"\u1EA0\u0306", "A"},            // two marks on one letter
        {"stra\u00dfe \u00e6 \u00f8", "stra\u00dfe \u00e6 \u00f8"},  // no decomposition: kept
        {"plain", "plain"},
        {"bad \xFF", "bad \uFFFD"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(diacriticsFolded(input), expected) << input;
}
