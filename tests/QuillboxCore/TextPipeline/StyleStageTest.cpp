/*
 * Checks the last stage of styling: dropping the final full stop and lower-casing sentence starts,
 * as a pair of options asks. Named presets stand for certain pairs, and the formal one changes
 * nothing. The stop and the capitals are tested in separate tables, the first with the casual
 * style, which leaves capitals alone, and the second with the very casual style, which applies
 * both rules.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

namespace {

const StyleOptions casual = options(StylePreset::casual);
const StyleOptions veryCasual = options(StylePreset::veryCasual);

// Returns the text alone. The protected words are those whose capital must survive lower-casing;
// they default to none.
std::string styled(StyleOptions style, std::string_view text, std::unordered_set<std::string> protectedWords = {}) {
    return StyleStage(style, std::move(protectedWords)).apply(text).text;
}

}  // namespace

TEST(StyleOptions, PresetsAndRawValues) {
    EXPECT_EQ(StyleOptions::formal().preset(), StylePreset::formal);
    EXPECT_EQ(casual.preset(), StylePreset::casual);
    EXPECT_EQ(veryCasual.preset(), StylePreset::veryCasual);
    // A pair of options that no preset uses is valid and reports no preset.
    EXPECT_EQ(StyleOptions(Capitalisation::lowercase, EndingPunctuation::keep).preset(), std::nullopt);
    EXPECT_EQ(title(StylePreset::veryCasual), "Very casual");
    EXPECT_EQ(title(StylePreset::formal), "Formal");
    EXPECT_EQ(casual, StyleOptions(Capitalisation::sentence, EndingPunctuation::dropFinalFullStop));
    // Going to the raw value and back must give the same preset, for each one in the list.
    for (StylePreset preset : allStylePresets) EXPECT_EQ(fromRawValue<StylePreset>(rawValue(preset)), preset);
    EXPECT_EQ(rawValue(StylePreset::veryCasual), "veryCasual");
    EXPECT_EQ(fromRawValue<Capitalisation>("lowercase"), Capitalisation::lowercase);
    EXPECT_EQ(fromRawValue<EndingPunctuation>("dropFinalFullStop"), EndingPunctuation::dropFinalFullStop);
    // Raw values are matched with their exact case, so "Keep" is unknown even though "keep" names
    // an option.
    EXPECT_EQ(fromRawValue<EndingPunctuation>("Keep"), std::nullopt);
    EXPECT_EQ(fromRawValue<Capitalisation>(""), std::nullopt);
    EXPECT_EQ(StyleStage::abbreviations().size(), 14U);
}

// The two spaces at the end must survive as well, so the formal style may not trim or rebuild the
// text.
TEST(StyleStage, FormalReturnsTheInputExactly) {
    const std::string text = "Hello There. Done.  ";
    EXPECT_EQ(StyleStage(StyleOptions::formal(), {}).apply(text), (StageResult{text, {}, {}}));
}

TEST(StyleStage, EditsAreReplacementsUnderBlend) {
    EXPECT_EQ(StyleStage(casual, {}).apply("See you soon."),
              (StageResult{"See you soon", {edit("blend", Kind::replace, "soon.", "soon", 0, 8)}, {}}));
    // The stop after the bracket is an edit of its own at 11, the length of "(see below)". Its
    // kind stays replace even though nothing replaces it, and the delta is -1 because the lone "."
    // counts as a run. In the row above, "soon." becomes "soon" and the count stays the same.
    EXPECT_EQ(StyleStage(casual, {}).apply("(see below)."),
              (StageResult{"(see below)", {edit("blend", Kind::replace, ".", std::nullopt, -1, 11)}, {}}));
    // The last word's lower-casing and its stop make one edit.
    EXPECT_EQ(StyleStage(veryCasual, {}).apply("Sure. Thanks."),
              (StageResult{"sure. thanks",
                           {edit("blend", Kind::replace, "Sure", "sure", 0, 0),
                            edit("blend", Kind::replace, "Thanks.", "thanks", 0, 6)},
                           {}}));
}

TEST(StyleStage, FinalStopTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Exactly 24 words: twenty numbers, then "a b c end". This is the longest text that still
    // loses its stop; the row with "zero" in front has 25 and keeps it.
    const std::string words24 = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                                "fifteen sixteen seventeen eighteen nineteen twenty a b c end.";
    // The stop goes just from short texts: two sentences or two lines lose it, three of either
    // keep it. The dot in "3.5" does not count as a sentence end. Abbreviations, file names, dots
    // in a row and list items keep their stop. White space after the stop stays, so "Done.  \n"
    // loses one character and no more.
    const std::vector<Case> cases = {
        {"Thanks. Talk soon. See you.", "Thanks. Talk soon. See you."},
        {words24, words24.substr(0, words24.size() - 1)},
        {"zero " + words24, "zero " + words24},
        {"Meet me at the office etc.", "Meet me at the office etc."},
        {"Call Dr.", "Call Dr."},
        {"Open readme.md.", "Open readme.md."},
        {"It is e.g.", "It is e.g."},
        {"Wait...", "Wait..."},
        {"Wait\u2026.", "Wait\u2026."},
        {"Wait\u2026", "Wait\u2026"},
        {"- milk\n- eggs.", "- milk\n- eggs."},
        {"1. milk\n2. eggs.", "1. milk\n2. eggs."},
        {"(see below).", "(see below)"},
        {"She said \u201Cyes\u201D.", "She said \u201Cyes\u201D"},
        {"Done.  \n", "Done  \n"},
        {"Line one\nLine two.", "Line one\nLine two"},
        {"A\nB\nC.", "A\nB\nC."},
        {"Version 3.5 is out.", "Version 3.5 is out"},
        {"Ok!", "Ok!"},
        {".", "."},
        {"   ", "   "},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(styled(casual, c.in), c.out) << c.in;
}

TEST(StyleStage, LowercaseTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // "Paris" keeps its capital, but not when the text also has "paris", which shows that the word
    // occurs in lower case. "I" and words with further capitals, such as "NASA" and "McDonald's",
    // are left alone. A line break or a list marker starts a sentence; a colon or a dash within a
    // line does not. Sentences inside closed quotes are untouched, while an unclosed quote
    // protects nothing.
    const std::vector<Case> cases = {
        {"Sure. See you soon.", "sure. see you soon"},
        {"I think so", "I think so"},
        {"I'm here", "I'm here"},
        {"I\u2019m here", "I\u2019m here"},
        {"NASA launched", "NASA launched"},
        {"McDonald's is open", "McDonald's is open"},
        {"Paris is nice", "Paris is nice"},
        {"Paris is nice and paris is big", "paris is nice and paris is big"},
        {"Yes.No", "Yes.No"},
        {"Yes!No", "yes!No"},
        {"Well: The plan", "well: The plan"},
        {"Yes. No! Maybe? Then\u2026 Good", "yes. no! maybe? then\u2026 good"},
        {"Done\nThe end", "done\nthe end"},
        {"- The first\n- The second", "- the first\n- the second"},
        {"Well - The dash", "well - The dash"},
        {"Update.txt is ready", "Update.txt is ready"},
        {"She wrote \u201CFine. Thanks for asking\u201D today", "she wrote \u201CFine. Thanks for asking\u201D today"},
        {"She wrote \"Fine. Thanks\" today", "she wrote \"Fine. Thanks\" today"},
        {"Ok \"unclosed. Thanks", "ok \"unclosed. thanks"},
        {"Hope said so", "hope said so"},
        {"\u00C9t\u00E9 is here. \u00E9t\u00E9 again", "\u00E9t\u00E9 is here. \u00E9t\u00E9 again"},
    };
    for (const Case& c : cases) EXPECT_EQ(styled(veryCasual, c.in), c.out) << c.in;
    // The same text as the "Hope" row above, which comes out in lower case; the protected word
    // alone makes the difference.
    EXPECT_EQ(styled(veryCasual, "Hope said so", {"Hope"}), "Hope said so");
    // Lower case with the stop kept.
    EXPECT_EQ(styled(StyleOptions(Capitalisation::lowercase, EndingPunctuation::keep), "Sure. See you."), "sure. see you.");
}

TEST(StyleStage, WordsOfTexts) {
    // Marks around a word are stripped, but the apostrophe inside "it's" and the original case are
    // kept, and an empty text adds nothing. The result has the type that the stage takes for its
    // protected words.
    EXPECT_EQ(StyleStage::words({"Hello, World", "it's ChatGPT", ""}),
              (std::unordered_set<std::string>{"Hello", "World", "it's", "ChatGPT"}));
}
