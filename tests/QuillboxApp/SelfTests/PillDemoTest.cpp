// The overlay demo's pure parts: its launch switches, the synthetic speech's
// word table and the level it gives.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QuillboxApp/SelfTests/PillDemo.hpp"

namespace quillbox {
namespace {

using DemoArgs = std::vector<std::string>;

// Each case is a whole command line, program name included, and the parse is compared as one
// value. A refused or absent option leaves its default, so O{} means a demo with no chosen skin, a
// factor of 1 and both click tests off.
TEST(PillDemoOptions, ReadTheSwitchesAsTheLaunchGivesThem) {
    struct Case {
        DemoArgs arguments;
        // No value means the launch did not ask for the demo; that differs from O{}, where it did
        // and kept the defaults.
        std::optional<PillDemo::Options> expected;
    };
    using O = PillDemo::Options;
    // A slow-motion value has to be a number from its first character to its last: "2x", " 2" and
    // "" are refused, and "1e39" is too since a float ends near 3.4e38. Refusing a value does not
    // cancel the demo. Zero is accepted, and waitScale then gives 0.
    const std::vector<Case> cases = {
        {{"quillbox", "--pill-demo"}, O{}},
        // Raw values are compared exactly.
        {{"quillbox", "--pill-demo", "Glass"}, O{}},
        {{"quillbox", "--pill-demo", "glass"}, O{PillSkinKind::glass, 1.0f, false, false}},
        // The slow-motion switch may come before the demo switch.
        {{"quillbox", "--pill-slowmo", "4", "--pill-demo", "hifi"}, O{PillSkinKind::hifi, 4.0f, false, false}},
        {{"quillbox", "--pill-demo", "--pill-slowmo"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "2x"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", " 2"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "\t2"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", ""}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "0.5"}, O{std::nullopt, 0.5f, false, false}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "0"}, O{std::nullopt, 0.0f, false, false}},
        // Only the first slow-motion switch counts, even without a valid value.
        {{"quillbox", "--pill-demo", "--pill-slowmo", "x", "--pill-slowmo", "3"}, O{}},
        // The waits need a finite factor that is not negative.
        {{"quillbox", "--pill-demo", "--pill-slowmo", "-1"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "inf"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "-inf"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "nan"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-slowmo", "1e39"}, O{}},
        // Numbers are read in the C locale, whatever the user's.
        {{"quillbox", "--pill-demo", "--pill-slowmo", "0,5"}, O{}},
        {{"quillbox", "--pill-demo", "--pill-click-test"}, O{std::nullopt, 1.0f, true, false}},
        {{"quillbox", "--card-click-test", "--pill-demo", "--pill-click-test"}, O{std::nullopt, 1.0f, true, true}},
        // Without the demo switch the others do nothing.
        {{"quillbox", "--pill-click-test"}, std::nullopt},
        {{"quillbox", "--card-click-test", "--pill-slowmo", "2"}, std::nullopt},
        {{"quillbox", "--PILL-DEMO"}, std::nullopt},
    };
    // The checks do not stop the loop, so one wrong case does not hide the later ones, and the
    // printed arguments tell which line failed.
    for (const auto& c : cases) {
        const auto parsed = PillDemo::options(c.arguments);
        EXPECT_EQ(parsed, c.expected) << ::testing::PrintToString(c.arguments);
    }
}

TEST(PillDemoOptions, AFactorWithADecimalCommaIsNoNumberInTheUsersLocaleEither) {
    // With a null name setlocale only asks. The text it returns may be overwritten by the next
    // call, so it is copied before the loop below changes the locale.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    // The spelling of the encoding differs between systems, so both are tried. A failed call
    // leaves the locale as it was, while the first success has already switched it.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    // Skipping here needs no restore, because no attempt changed the locale.
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Both parses run while the comma is the decimal sign. A parser that followed the locale would
    // take "0,5" as a half and stop at the point in "0.5".
    const auto withComma = PillDemo::options({"quillbox", "--pill-demo", "--pill-slowmo", "0,5"});
    const auto withPoint = PillDemo::options({"quillbox", "--pill-demo", "--pill-slowmo", "0.5"});
    // The locale belongs to the whole process. It goes back before the assertion, which can leave
    // the test early and would otherwise hand the comma to the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(withComma && withPoint);
    // A factor of 1 is the default, so the comma value was refused and not cut to 0.
    EXPECT_EQ(withComma->slowmo, 1.0f) << comma;
    EXPECT_EQ(withPoint->slowmo, 0.5f) << comma;
}

// A factor of 4 only doubles the scale and a factor of 0.5 shrinks it to about 0.707. Zero stays
// zero.
TEST(PillDemoOptions, TheWaitScaleIsTheFactorsSquareRoot) {
    EXPECT_DOUBLE_EQ(PillDemo::waitScale(4.0f), 2.0);
    EXPECT_DOUBLE_EQ(PillDemo::waitScale(1.0f), 1.0);
    EXPECT_DOUBLE_EQ(PillDemo::waitScale(0.0f), 0.0);
    EXPECT_NEAR(PillDemo::waitScale(0.5f), 0.70711, 1e-5);
}

TEST(PillDemoWords, TheTableHasTheWordsOfTheScript) {
    const auto& words = PillDemo::words();
    // This has to stop the test on failure, as the indexing and back() below rely on the size.
    ASSERT_EQ(words.size(), 80u);
    struct First {
        double start, length;
        std::int64_t syllables;
        float peakDb;
        bool hissy;
    };
    // The numbers are rounded copies of the computed table: times to four decimals, levels to two,
    // which sets the tolerances below. Word 0 ends at 0.4 + 0.2202 = 0.6202, so word 1 at 0.7315
    // follows after a gap of 0.111 s.
    const First first[] = {{0.4, 0.2202, 1, -30.23f, false},
                           {0.7315, 0.3428, 1, -28.12f, true},
                           {1.2054, 0.3042, 2, -29.85f, false},
                           {1.6319, 0.2800, 2, -21.35f, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(words[i].start, first[i].start, 1e-4) << i;
        EXPECT_NEAR(words[i].length, first[i].length, 1e-4) << i;
        EXPECT_EQ(words[i].syllables, first[i].syllables) << i;
        EXPECT_NEAR(words[i].peakDb, first[i].peakDb, 5e-3) << i;
        EXPECT_EQ(words[i].hissy, first[i].hissy) << i;
    }
    EXPECT_NEAR(words.back().start, 46.238, 1e-3);
    EXPECT_NEAR(words.back().start + words.back().length, 46.477, 1e-3);
    int hissy = 0;
    // Indexed by the syllable count itself, so slot 0 stays unused.
    int bySyllables[4] = {};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& word = words[i];
        hissy += word.hissy ? 1 : 0;
        // Both limits are assertions because the count becomes an array index two lines on; 4
        // would write past the end.
        ASSERT_GE(word.syllables, 1);
        ASSERT_LE(word.syllables, 3);
        ++bySyllables[word.syllables];
        EXPECT_GE(word.length, 0.18);
        EXPECT_LE(word.length, 0.40);
        EXPECT_GE(word.peakDb, -34.0f);
        EXPECT_LE(word.peakDb, -20.0f);
        if (i > 0) {
            // Words keep at least 0.1 s between the end of one and the start of the next, which
            // also proves that they are sorted and never overlap. The 1e-9 absorbs rounding in the
            // sums.
            EXPECT_GE(word.start - (words[i - 1].start + words[i - 1].length), 0.1 - 1e-9) << i;
        }
    }
    EXPECT_EQ(hissy, 16);
    // The three counts add up to the 80 words: 17 + 36 + 27.
    EXPECT_EQ(bySyllables[1], 17);
    EXPECT_EQ(bySyllables[2], 36);
    EXPECT_EQ(bySyllables[3], 27);
    EXPECT_EQ(&PillDemo::words(), &words);  // built once
}

// Compares the overall level and the three bands at one moment, naming the time when one is off.
void expectDemoLevel(double t, float db, float low, float mid, float high) {
    const LevelReading reading = PillDemo::level(t);
    EXPECT_NEAR(reading.db, db, 1e-3) << t;
    EXPECT_NEAR(reading.low, low, 1e-3) << t;
    EXPECT_NEAR(reading.mid, mid, 1e-3) << t;
    EXPECT_NEAR(reading.high, high, 1e-3) << t;
}

TEST(PillDemoLevel, MurmursBetweenWordsAndPeaksInThem) {
    // At time 0 both sines of the murmur are 0, which leaves its base of -57 dB, with the bands 2,
    // 3 and 6 dB lower.
    expectDemoLevel(0, -57, -59, -60, -63);
    // Before the first word: the murmur of that moment.
    expectDemoLevel(0.3, -58.486f, -60.486f, -61.486f, -64.486f);
    // Near the peak of word 0, and inside the hissy word 1.
    expectDemoLevel(0.51, -30.228f, -32.228f, -37.228f, -46.228f);
    // A hissy word turns the bands round: low, mid and high lie 16, 8 and 1 dB under the level,
    // where the plain word above has 2, 7 and 16.
    expectDemoLevel(0.9, -28.124f, -44.124f, -36.124f, -29.124f);
}

TEST(PillDemoLevel, AWordSoundsFromItsStartUntilJustBeforeItsEnd) {
    const auto& word = PillDemo::words()[2];
    // The murmur stays within 1.5 dB of -57. It is worked out in double and narrowed once, since
    // the readings below are compared exactly and another rounding order could differ in the last
    // bit.
    const auto murmur = [](double t) {
        const float base = static_cast<float>(1.5 * std::sin(37.1 * t) * std::sin(5.3 * t) - 57);
        return LevelReading(base, base - 2, base - 3, base - 6);
    };
    // At the start the syllable's envelope is 0: 25.2 dB under the peak, over the murmur.
    const LevelReading atStart = PillDemo::level(word.start);
    // Word 2 peaks at -29.85 dB, so it starts near -55.08 dB, just above the murmur's highest
    // value of -55.5.
    EXPECT_NEAR(atStart.db, word.peakDb - 25.229f, 1e-2);
    EXPECT_FLOAT_EQ(atStart.low, atStart.db - 2);
    EXPECT_FLOAT_EQ(atStart.high, atStart.db - 16);
    const double end = word.start + word.length;
    // The end itself no longer belongs to the word. Word 3 starts only at 1.6319, so the murmur is
    // heard here.
    EXPECT_EQ(PillDemo::level(end), murmur(end));
    // From the end of the last word on, silence only.
    for (double t : {46.478, 47.0, 120.0}) EXPECT_EQ(PillDemo::level(t), murmur(t)) << t;
}

TEST(PillDemoCards, FourCardsWithTheSampleTexts) {
    EXPECT_EQ(PillDemo::firstSample.size(), 109u);
    EXPECT_EQ(PillDemo::secondSample.size(), 466u);
    // A backward search from position 0 can match only there, so this tests a prefix: the second
    // sample is the first, a space and 356 more characters.
    EXPECT_EQ(PillDemo::secondSample.rfind(PillDemo::firstSample + " ", 0), 0u);
    const auto& cards = PillDemo::demoCards();
    std::vector<std::string> names;
    for (const auto& [name, card] : cards) {
        names.push_back(name);
        EXPECT_FALSE(card.pair.has_value()) << name;
        // Compares two conditions, so it fails both for a cancelled card without a countdown and
        // for another card that has one.
        EXPECT_EQ(card.countdown.has_value(), card.kind == DeliveryCard::Kind::cancelled) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"card-secure", "card-nowhere", "card-failed", "card-cancelled"}));
    // The indexes follow the order of the names above: 2 is card-failed and 3 is card-cancelled.
    EXPECT_EQ(cards[2].second.transcript, PillDemo::secondSample);
    EXPECT_EQ(cards[3].second.actions, std::vector<CardAction>{CardAction::undo});
}

}  // namespace
}  // namespace quillbox
