#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Utf8.hpp"

using namespace quillbox::text;

TEST(CaseMapping, FullMappingsOfWholeTexts) {
    EXPECT_EQ(lowercased("\u00C0B \u039F\u0394\u039F\u03A3"), "\u00E0b \u03BF\u03B4\u03BF\u03C2");  // final sigma
    EXPECT_EQ(lowercased("\u03A3"), "\u03C3");                    // a lone sigma is not final
    EXPECT_EQ(uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(lowercased("\u0130"), "i\u0307");                   // root locale: dotted I keeps its dot
    EXPECT_EQ(lowercased("I"), "i");                               // and no dotless i
    EXPECT_EQ(uppercased("i"), "I");
    EXPECT_EQ(titlecased("hello wORLD it's \u00DFtadt"), "Hello World It's Sstadt");
    EXPECT_EQ(lowercased("MIXED ascii 123"), "mixed ascii 123");
    EXPECT_EQ(uppercased("bad \xFF"), "BAD \uFFFD");
}

TEST(CaseMapping, CaseFoldingAndCaselessEquality) {
    EXPECT_EQ(caseFolded("Stra\u00DFe"), "strasse");
    EXPECT_EQ(caseFolded("\u03A3\u0391\u03A3"), "\u03C3\u03B1\u03C3");  // no final-sigma rule in folding
    EXPECT_EQ(caseFolded("\u0130"), "i\u0307");                        // no locale: no Turkish dotless i
    EXPECT_EQ(caseFolded("ABC xyz"), "abc xyz");

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"ChatGPT", "chatgpt", true},
        {"STRASSE", "stra\u00DFe", true},
        {"\u00C9t\u00E9", "e\u0301T\u00C9", true},       // canonically equivalent once folded
        {"\u1F88", "\u1F00\u03B9", true},                  // ᾈ folds to ἀι
        {"\u03C2", "\u03A3", true},                         // final sigma
        {"K", "\u212A", true},                               // the Kelvin sign folds to k
        {"x-ray", "X ray", false},
        {"a", "a\u0301", false},
        {"", "", true},
        {"\xFF", "\uFFFD", true},                           // repaired first
    };
    for (const Case& c : cases) EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(CaseMapping, LowercasingOneCharacterKeepsItOneCharacter) {
    struct Case {
        const char* character;
        const char* lowered;
    };
    const std::vector<Case> cases = {
        {"A", "a"},
        {"1", "1"},
        {"\r\n", "\r\n"},
        {"\u00C9", "\u00E9"},              // É
        {"E\u0301", "e\u0301"},            // decomposed É
        {"\u0130", "i\u0307"},             // İ: two scalars, one character
        {"\u00DF", "\u00DF"},              // ß stays ß
        {"\u1E9E", "\u00DF"},              // capital sharp s
        {"\u03A3", "\u03C3"},              // Σ on its own
        {"\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD"},
        {"AB", "AB"},                      // two characters when lower-cased: left as given
    };
    for (const Case& c : cases) EXPECT_EQ(lowercasedCharacter(c.character), c.lowered) << c.character;
}

TEST(CaseMapping, LowercasedPerCharacterKeepsOffsets) {
    const GraphemeString upper("ABC\r\n\u00C9");
    const GraphemeString lower = lowercasedPerCharacter(upper);
    EXPECT_EQ(lower.size(), 5u);
    EXPECT_EQ(lower.utf8(), "abc\r\n\u00E9");
    EXPECT_EQ(lower, GraphemeString("abc\r\n\u00E9"));

    // İ grows by a byte but stays one character, so the word after it keeps its offsets.
    const GraphemeString turkish("\u0130STANBUL STRA\u1E9EE \U0001F1F9\U0001F1F7!");
    const GraphemeString folded = lowercasedPerCharacter(turkish);
    ASSERT_EQ(folded.size(), turkish.size());
    EXPECT_EQ(folded.utf8(), "i\u0307stanbul stra\u00DFe \U0001F1F9\U0001F1F7!");
    EXPECT_EQ(folded[0], "i\u0307");
    EXPECT_EQ(folded.utf8(9, 15), "stra\u00DFe");
    EXPECT_EQ(turkish.utf8(9, 15), "STRA\u1E9EE");
}

TEST(CaseMapping, EveryScalarFoldsToExactlyOneCharacter) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED) continue;
        std::string character;
        appendUtf8(character, c);
        const GraphemeString folded = lowercasedPerCharacter(GraphemeString(character));
        ASSERT_EQ(folded.size(), 1u) << std::hex << static_cast<unsigned>(c);
        // Segmenting the folded bytes again finds the same single character.
        ASSERT_EQ(GraphemeString(folded.str()).size(), 1u) << std::hex << static_cast<unsigned>(c);
        const std::string full = lowercased(character);
        if (characterCount(full) == 1) {
            ASSERT_EQ(folded[0], full) << std::hex << static_cast<unsigned>(c);
        }
    }
}
