/*
 * Checks a regex wrapper that reports matches as ranges of user-perceived characters, while ICU
 * beneath it matches on smaller units. Each match is therefore mapped back to character positions
 * and widened where it touches only part of a character. The cases go on to groups, case folding
 * and replacement templates. A bad pattern shows in two ways: the constructor throws, and compile
 * returns no value.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Text/Regex.hpp"

using namespace quillbox::text;

namespace {

// Drops the groups, so a whole list of matches can be compared in one expectation.
std::vector<CharacterRange> rangesOf(const std::vector<RegexMatch>& matches) {
    std::vector<CharacterRange> ranges;
    for (const RegexMatch& m : matches) ranges.push_back(m.range);
    return ranges;
}

}  // namespace

TEST(Regex, MatchOffsetsCountCharactersAfterEmojiAndFlags) {
    // Family (7 UTF-16 units), thumbs up with skin tone (4), flag (4), decomposed é (2).
    const GraphemeString text(
        "\U0001F468\u200D\U0001F469\u200D\U0001F467 says \U0001F44D\U0001F3FD to \U0001F1E9\U0001F1EA caf"
        "e\u0301 hi");
    // ICU counts marks as word characters, so no \b falls between "e" and U+0301.
    const Regex words("\\b[a-z]+\\b");
    const std::vector<RegexMatch> matches = words.findAll(text);
    // The family is character 0, "says" covers 2 to 5, the thumb is 7, "to" covers 9 and 10, the
    // flag is 12 and the é is 17, so "hi" starts at 19. Range ends are exclusive.
    const std::vector<CharacterRange> expected = {{2, 6}, {9, 11}, {19, 21}};
    EXPECT_EQ(rangesOf(matches), expected);
    EXPECT_EQ(text.utf8(matches.back().range), "hi");

    const std::optional<RegexMatch> flag = Regex("\\x{1F1E9}\\x{1F1EA}").find(text);
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->range, (CharacterRange{12, 13}));
}

TEST(Regex, MatchesInsideACharacterWidenToWholeCharacters) {
    const GraphemeString text("cafe\u0301 ok");
    // The engine stops before U+0301; the range still covers all of "é".
    const auto letters = Regex("\\p{L}+").findAll(text);
    ASSERT_EQ(letters.size(), 2u);
    // The match ends inside character 3, so its end is rounded up to 4.
    EXPECT_EQ(letters[0].range, (CharacterRange{0, 4}));
    EXPECT_EQ(text.utf8(letters[0].range), "cafe\u0301");
    EXPECT_EQ(letters[1].range, (CharacterRange{5, 7}));

    // The mark alone lies inside character 3.
    const auto mark = Regex("\\x{301}").find(text);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->range, (CharacterRange{3, 4}));
    // An empty match inside a character is no position between characters.
    EXPECT_EQ(Regex("(?=\\x{301})").find(text), std::nullopt);
    // This match takes the "e" itself, so it is not empty and widens to the whole character.
    EXPECT_EQ(Regex("e(?=\\x{301})").find(text).value().range, (CharacterRange{3, 4}));
}

TEST(Regex, GroupsFromAndEmptyMatches) {
    const GraphemeString text("\U0001F600b ab");
    const Regex either("(a)|(b)");
    const auto first = either.find(text);
    ASSERT_TRUE(first);
    EXPECT_EQ(either.groupCount(), 2u);
    // groupCount leaves out the whole match, while groups holds it at index 0, hence two against
    // three.
    ASSERT_EQ(first->groups.size(), 3u);
    EXPECT_EQ(first->groups[0], (CharacterRange{1, 2}));
    // A group that took no part has no value, which differs from an empty range.
    EXPECT_EQ(first->groups[1], std::nullopt);
    EXPECT_EQ(first->groups[2], (CharacterRange{1, 2}));

    // Searching from an offset still lets look-behind see what comes before.
    const auto afterA = Regex("(?<=a)b").find(text, 2);
    ASSERT_TRUE(afterA);
    EXPECT_EQ(afterA->range, (CharacterRange{4, 5}));
    // The text has five characters, so 5 is a valid start with nothing left to find, and 6 is out
    // of range.
    EXPECT_EQ(either.find(text, 5), std::nullopt);
    EXPECT_THROW(either.find(text, 6), std::out_of_range);

    // Empty matches at every character boundary, none between CR and LF.
    const std::vector<CharacterRange> empties = {{0, 0}, {1, 1}, {2, 2}};
    // The emoji and the CR LF pair are two characters, which leaves the boundaries 0, 1 and 2.
    EXPECT_EQ(rangesOf(Regex("x*").findAll(GraphemeString("\U0001F600\r\n"))), empties);
}

TEST(Regex, CaseInsensitiveUsesFullCaseFolding) {
    const GraphemeString text("Die STRASSE und \u00C9T\u00C9");
    EXPECT_EQ(Regex("stra\u00DFe").find(text), std::nullopt);
    const auto street = Regex("stra\u00DFe", {.caseInsensitive = true}).find(text);
    ASSERT_TRUE(street);
    // The range covers seven characters although the pattern has six, because ß folds to "ss" and
    // so matches "SS".
    EXPECT_EQ(street->range, (CharacterRange{4, 11}));
    const auto summer = Regex("\u00E9t\u00E9", {.caseInsensitive = true}).find(text);
    ASSERT_TRUE(summer);
    EXPECT_EQ(summer->range, (CharacterRange{16, 19}));
    EXPECT_TRUE(Regex("^terminal", {.caseInsensitive = true}).search("Terminal 2"));
    EXPECT_FALSE(Regex("^terminal").search("Terminal 2"));
}

TEST(Regex, ReplacesWithGroupReferences) {
    const Regex trailing("\\s+$");
    // The greedy \s+ takes the space, tab and newline in one match, so nothing is left at the end.
    EXPECT_EQ(trailing.replaceAll("done \t\n", ""), "done");
    const Regex pair("(\\w+)=(\\w+)");
    EXPECT_EQ(pair.replaceAll("a=1, b=2", "$2:$1"), "1:a, 2:b");
    EXPECT_EQ(pair.replaceFirst("a=1, b=2", "[$0]"), "[a=1], b=2");
    // The template is \$1 once C++ has read the literal, and the backslash makes the dollar sign
    // plain text.
    EXPECT_EQ(pair.replaceAll("\U0001F600 x=y", "\\$1"), "\U0001F600 $1");
    // The pattern has two groups, so a reference to a third is an error and not an empty string.
    EXPECT_THROW(pair.replaceAll("a=1", "$3"), RegexError);
}

TEST(Regex, CompileErrorsAndEscaping) {
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    EXPECT_EQ(Regex::compile("[a-"), std::nullopt);
    ASSERT_TRUE(Regex::compile("ok"));
    EXPECT_EQ(Regex::compile("ok")->pattern(), "ok");
    // A try block instead of EXPECT_THROW, because the message is checked as well. FAIL returns
    // from the test and throws nothing the handler could catch.
    try {
        Regex bad("a{2");
        FAIL() << "compiled";
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("could not be compiled"), std::string::npos);
    }

    const std::string literal = "a.b*c? (x|y) [z] {2} ^$ \\ + - & ~ # / \u00E4 \U0001F600";
    const Regex exact("^" + Regex::escapedPattern(literal) + "$");
    EXPECT_TRUE(exact.search(literal));
    // Differs from the literal only in having a dash for the first dot. An unescaped dot would
    // match it too.
    EXPECT_FALSE(exact.search("a-b*c? (x|y) [z] {2} ^$ \\ + - & ~ # / \u00E4 \U0001F600"));
    // The look-arounds stand in for \b, which would find no boundary between the last "+" and a
    // space.
    const Regex inside("(?<![\\p{L}\\p{N}_])" + Regex::escapedPattern("c++") + "(?![\\p{L}\\p{N}_])",
                       {.caseInsensitive = true});
    EXPECT_TRUE(inside.search("I write C++ daily"));
    EXPECT_FALSE(inside.search("I write Cxx daily"));
}
