/*
 * Checks UTF-8 repair, validation, decoding, slicing and escaping for logs. Hand-picked cases fix
 * the expected results, and random bytes compare the repair with ICU's. The offset tests keep
 * three units apart, namely bytes, UTF-16 units and code points, by using characters of one to
 * four bytes.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include "Support/Text/Utf8.hpp"

using namespace quillbox::text;

TEST(Utf8, ReplacesEachIllFormedSequenceWithOneReplacementCharacter) {
    const std::string r = "\uFFFD";
    struct Case {
        std::string input;
        std::string repaired;
    };
    // A cut-off sequence whose bytes so far were possible becomes one replacement: E2 82 gives
    // one. Where the second byte can't follow the first, each byte is replaced alone: ED A0 80
    // gives three. The case with a NUL passes its length, since a string built from the bare
    // literal would end at the NUL.
    const std::vector<Case> cases = {
        {"plain \u00e9\U0001F600", "plain \u00e9\U0001F600"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC0\xAF", r + r},                         // overlong "/"
        {"\xED\xA0\x80", r + r + r},                 // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},         // past U+10FFFF
        {"\xF0\x9F\x98", r},                         // truncated emoji at the end
        {"\xE2\x82" "a", r + "a"},                   // truncated, then ASCII
        {"\x80\x80", r + r},                         // stray continuation bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repairUtf8(c.input), c.repaired);
        // Validation and repair must agree: a text is valid exactly when repairing it changes
        // nothing.
        EXPECT_EQ(isValidUtf8(c.input), c.input == c.repaired);
        EXPECT_TRUE(isValidUtf8(repairUtf8(c.input)));
    }
}

TEST(Utf8, RepairAgreesWithIcuOnArbitraryBytes) {
    // Bytes drawn mostly from the edges of the UTF-8 ranges, where decoders go wrong.
    const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                      0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4,
                                      0xF5, 0xFF};
    // The fixed seed repeats the same byte strings on each run, so the round number in a failure
    // leads back to its input.
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        for (int k = length(random); k > 0; --k) bytes.push_back(static_cast<char>(alphabet[pick(random)]));
        std::string viaIcu;
        // The trip through UTF-16 and back makes ICU put U+FFFD in place of what it can't decode.
        icu::UnicodeString::fromUTF8(bytes).toUTF8String(viaIcu);
        ASSERT_EQ(repairUtf8(bytes), viaIcu) << "round " << round;
        ASSERT_EQ(isValidUtf8(bytes), bytes == viaIcu) << "round " << round;
    }
}

TEST(Utf8, DecodesAndMeasures) {
    const std::string text = "a\u00e9\u20AC\U0001F600";
    // Offsets here are bytes: the letters start at 0, 1 and 3, and the emoji at 6.
    const DecodedScalar e = decodeUtf8(text, 1);
    EXPECT_EQ(e.scalar, U'\u00e9');
    EXPECT_EQ(e.length, 2u);
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(decodeUtf8(text, 6).scalar, U'\U0001F600');
    EXPECT_EQ(utf16Length(text), 1u + 1u + 1u + 2u);

    std::string out;
    for (char32_t scalar : {U'a', U'\u00e9', U'\u20AC', U'\U0001F600'}) appendUtf8(out, scalar);
    EXPECT_EQ(out, text);

    EXPECT_FALSE(firstScalar(""));
    const auto first = firstScalar("\u00e9x");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->scalar, U'\u00e9');
    // Not single because a second code point follows; the two bytes of the first do not matter.
    EXPECT_FALSE(first->single);
    EXPECT_TRUE(firstScalar("\u00e9")->single);

    EXPECT_TRUE(isAscii("plain text that is longer than a word"));
    // The one non-ASCII character comes last, so a check that ignores the tail after whole words
    // would miss it.
    EXPECT_FALSE(isAscii("plain text that is longer than a word\u00e9"));
}

TEST(Utf8, SlicesByUtf16UnitsAndCodePoints) {
    const std::string text = "a\u00e9\U0001F600b";  // UTF-16: a, é, two surrogates, b
    struct Case {
        std::size_t location, length;
        std::optional<std::string> slice;
    };
    // Offset 3 starts inside the surrogate pair, 2+1 ends inside it and 4+2 runs past the five
    // units, so none has a slice. The empty slice at the very end is still valid.
    for (const Case& c : {Case{0, 2, "a\u00e9"}, Case{2, 2, "\U0001F600"}, Case{4, 1, "b"}, Case{5, 0, ""},
                          Case{3, 1, std::nullopt}, Case{2, 1, std::nullopt}, Case{4, 2, std::nullopt}}) {
        EXPECT_EQ(utf16Slice(text, c.location, c.length), c.slice) << c.location << "+" << c.length;
    }
    // Unit 4 is the "b", after 1 + 2 + 4 bytes. Past the end this function gives nothing, while
    // the code point version below gives the size of the text.
    EXPECT_EQ(byteOffsetOfUtf16(text, 4), 7u);
    EXPECT_EQ(byteOffsetOfUtf16(text, 9), std::nullopt);
    EXPECT_EQ(byteOffsetOfScalar(text, 3), 7u);
    EXPECT_EQ(byteOffsetOfScalar(text, 10), text.size());
}

TEST(Utf8, EscapesOutsideTextForALogLine) {
    struct Case {
        std::string text, escaped;
    };
    // Control characters are escaped even when well-formed: U+0085 comes out as its two bytes, C2
    // and 85.
    const Case cases[] = {
        {"", ""},
        {"plain words, a path /tmp/x.wav", "plain words, a path /tmp/x.wav"},
        {"caf\u00e9 \u20AC \U0001F600", "caf\u00e9 \u20AC \U0001F600"},  // well-formed stays
        {"a\tb\nc\rd", "a\\x09b\\x0Ac\\x0Dd"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"esc\x1b[31mred\x7f", "esc\\x1B[31mred\\x7F"},
        {"c1 \u0085 next line", "c1 \\xC2\\x85 next line"},
        {"lone \xff byte", "lone \\xFF byte"},
        {"cut \xe2\x82", "cut \\xE2\\x82"},             // a truncated euro sign, one sequence
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},    // each byte ill-formed on its own
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
        {"backslash \\x41 stays", "backslash \\x41 stays"},
    };
    // The message shows the escaped form, which keeps raw control bytes out of the test output.
    for (const Case& c : cases) EXPECT_EQ(escapedForLog(c.text), c.escaped) << c.escaped;
}
