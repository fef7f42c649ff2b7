/*
 * Checks the pure text functions behind the phrase page: the tag and preview made from an
 * expansion, and the badge and footer made from a transform and the thorough model's state. No
 * widget or file is involved, so tables of inputs and expected results are enough. The current
 * time and the model state are passed in as values, which keeps the results repeatable.
 */
#include "QuillboxApp/Editors/PhrasePageTexts.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillbox {
namespace {

using namespace PhrasePageTexts;

TEST(PhrasePageTexts, KindTag) {
    // A clipboard placeholder wins over a date, whatever the order or case, and both win over the
    // line count. Lines are breaks plus one: \r\n is a single break, \r\r is two, and the five
    // different separators in one string give 6 LINES.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Copied: {CLIPBOARD}", "CLIPBOARD"},
        {"{date} and {Clipboard}", "CLIPBOARD"},
        {"Today is {Date}", "DATE"},
        {"one line", "TEXT"},
        {"", "TEXT"},
        {"word\n", "2 LINES"},
        {"a\r\nb", "2 LINES"},
        {"a\r\rb", "3 LINES"},
        {"a\vb\fc\u0085d\u2028e\u2029f", "6 LINES"},
        {"a\n\nb", "3 LINES"},
    };
    for (const auto& [expansion, tag] : cases) EXPECT_EQ(kindTag(expansion), tag) << expansion;
}

TEST(PhrasePageTexts, ExpansionPreview) {
    const Instant now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 14);
    const std::string today = "Today\u2019s date, like " + previewDate(now);
    // A placeholder gets its italic description when it is the whole expansion after trimming.
    // Inside other text it stays as written, as in "Dear {date} team".
    const std::vector<std::pair<std::string, Preview>> cases{
        {" \n{DaTe}\t ", {today, true}},
        {"{date}", {today, true}},
        {"  {clipboard}\n", {"Whatever you copied before you started talking", true}},
        {"Best,\n\n  Ann\t", {"Best, \u23CE Ann", false}},
        {"Dear {date} team", {"Dear {date} team", false}},
        {"a\r\nb\u2028c", {"a \u23CE b \u23CE c", false}},
    };
    for (const auto& [expansion, preview] : cases) EXPECT_EQ(expansionPreview(expansion, now), preview) << expansion;
    EXPECT_EQ(previewDate(now).find(':'), std::string::npos);
    EXPECT_NE(previewDate(now).find("2026"), std::string::npos);
}

TEST(PhrasePageTexts, BadgesAndFooter) {
    const MenuTransform& cleanUp = menuTransforms[0];
    const MenuTransform& grammar = menuTransforms[1];
    const ThoroughModel downloading{CleanerState::downloading(0.42), "Gemma 4 E4B"};
    const ThoroughModel ready{CleanerState::ready(1.5), "Gemma 4 E4B"};
    const ThoroughModel failed{CleanerState::failed("out of memory"), "Gemma 4 E4B"};
    using Dot = Badge::Dot;
    EXPECT_EQ(badge(cleanUp, std::nullopt), (Badge{"NO MODEL \u00B7 INSTANT", Dot::none}));
    // A transform that needs no model ignores the model's state.
    EXPECT_EQ(badge(cleanUp, downloading), (Badge{"NO MODEL \u00B7 INSTANT", Dot::none}));
    EXPECT_EQ(badge(grammar, std::nullopt), (Badge{"NEEDS THOROUGH", Dot::none}));
    EXPECT_EQ(badge(grammar, downloading), (Badge{"THOROUGH \u00B7 DOWNLOADING 42%", Dot::warning}));
    EXPECT_EQ(badge(grammar, ready), (Badge{"THOROUGH \u00B7 READY", Dot::accent}));
    EXPECT_EQ(badge(grammar, failed), (Badge{"THOROUGH \u00B7 UNAVAILABLE", Dot::warning}));

    // The plain footer serves for no model and for a ready one; a download appends a sentence with
    // the model's name.
    EXPECT_EQ(transformsFooter(std::nullopt), transformsFooterText);
    EXPECT_EQ(transformsFooter(ready), transformsFooterText);
    EXPECT_EQ(transformsFooter(downloading), std::string(transformsFooterText) + " Gemma 4 E4B is still downloading.");
}

}  // namespace
}  // namespace quillbox
