/*
 * Turns spoken numbers into digits, with their units, clock times and dimensions, and checks the
 * resulting text. The formatter itself returns just spans; the helper applies them to the same
 * text, so the tables cover both steps. A run of number words that does not form one valid number
 * is left in words rather than converted in part.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

using namespace quillbox;

namespace {

// The spans' offsets must refer to the same characters they are applied to, so both arguments come
// from one text. The label and the empty notes do not matter, as only the text is returned.
std::string formatted(std::string_view text) {
    return applySpans(SpokenNumberFormatter().spans(text), stageCharacters(text), "number format", {}).text;
}

}  // namespace

TEST(SpokenNumberFormatter, FormatsTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A lone "five" stays a word while "twelve" becomes 12, but a unit converts small numbers too:
    // "five percent" gives 5%. Digits after "point" are read one by one, so "three point fourteen"
    // is no decimal and just "fourteen" changes. Cents fill two places: "twenty dollars and five
    // cents" is $20.05. An hour and minutes need "am" or "pm" to become a time, and 23 is no hour
    // for "pm". The stop of "p.m." is kept before a capital or at the end, where it also ends the
    // sentence.
    const std::vector<Case> cases = {
        // Plain numbers: a single small word stays.
        {"five apples", "five apples"},
        {"twelve apples", "12 apples"},
        {"twenty five", "25"},
        {"twenty-five", "25"},
        {"Twenty Five people", "25 people"},
        {"zero", "zero"},
        {"one hundred and twenty three", "123"},
        {"two thousand and twenty four", "2024"},
        {"one thousand two hundred", "1200"},
        {"three billion two million one thousand and one", "3002001001"},
        // Invalid runs stay in words.
        {"twelve hundred", "twelve hundred"},
        {"nineteen ninety nine", "nineteen ninety nine"},
        {"one zero", "one zero"},
        {"a hundred", "a hundred"},
        {"thousand million", "thousand million"},
        {"one thousand one thousand", "one thousand one thousand"},
        {"five and", "five and"},
        {"and and", "and and"},
        // Ordinals.
        {"twenty first", "twenty first"},
        {"twenty-first century", "twenty-first century"},
        {"one third", "one third"},
        {"twenty, first", "20, first"},
        // Decimals and suffixes.
        {"three point one four", "3.14"},
        {"zero point five", "0.5"},
        {"three point fourteen", "three point 14"},
        {"three point five percent", "3.5%"},
        {"three point five dollars", "3.5 dollars"},
        {"five percent", "5%"},
        {"one dollar", "$1"},
        {"twenty dollars and five cents", "$20.05"},
        {"twenty dollars and fifty cents", "$20.50"},
        {"twenty dollars and five", "$20 and five"},
        {"twenty dollars and a hundred cents", "$20 and a hundred cents"},
        // Resolutions.
        {"four k monitor", "4K monitor"},
        {"eight k screens", "8K screens"},
        {"4 k display", "4K display"},
        {"forty k monitor", "40 k monitor"},
        {"four k run", "four k run"},
        {"thirty two k video", "32K video"},
        {"99999999999999999999999 k monitor", "99999999999999999999999 k monitor"},
        // Dimensions.
        {"three d printing", "3-D printing"},
        {"two d", "2-D"},
        {"3 d glasses", "3-D glasses"},
        {"three d chord", "three d chord"},
        {"four d batteries", "four d batteries"},
        {"five d", "five d"},
        // Clock times.
        {"three pm", "3 PM"},
        {"three p.m. Then", "3 PM. Then"},
        {"three p.m. and", "3 PM and"},
        {"three p.m.", "3 PM."},
        {"ten o'clock", "10:00"},
        {"seven o\u2019clock am", "7:00 AM"},
        {"three thirty pm", "3:30 PM"},
        {"ten oh five am", "10:05 AM"},
        {"eleven fifteen A M", "11:15 AM"},
        {"three thirty", "three thirty"},
        {"twenty three pm", "23 pm"},
        {"three a meeting", "three a meeting"},
        {"seven oh", "seven oh"},
        {"twelve am", "12 AM"},
        // Nothing to do.
        {"no numbers here", "no numbers here"},
        {"", ""},
        {"- -- ,", "- -- ,"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.in), c.out) << c.in;
}

TEST(SpokenNumberFormatter, SpansAreOrderedWithCutEqualToRange) {
    const std::string text = "meet at three thirty pm with twenty five people, five percent of them 4 k display fans";
    const std::vector<TextSpan> spans = SpokenNumberFormatter().spans(text);
    // Stops the test here on a wrong count, since the lines after the loop index into the vector.
    ASSERT_EQ(spans.size(), 4U);
    std::ptrdiff_t previousEnd = 0;
    for (const TextSpan& span : spans) {
        // The formatter removes nothing beyond the words it replaces.
        EXPECT_EQ(span.cut, span.range);
        // Spans may touch but not overlap. The applier drops the later of two overlapping spans
        // silently, so an overlap would lose a number without any error.
        EXPECT_GE(span.range.start, previousEnd);
        previousEnd = span.range.end;
    }
    EXPECT_EQ(spans[0].replacement, "3:30 PM");
    // "meet at " is 8 characters long and "three thirty pm" is 15, which gives 8 to 23.
    EXPECT_EQ(spans[0].range, (OffsetRange{8, 23}));
}
