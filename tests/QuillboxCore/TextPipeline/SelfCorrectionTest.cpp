/*
 * Checks that a value the speaker takes back, as in "3, no, 4", is replaced by the one that
 * follows the cue. A fresh SelfCorrection is applied to each input, first comparing the text and
 * then the recorded edits. Rows with unchanged text matter as much as the others, since they mark
 * where a cue word must be read as ordinary speech.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"

using namespace quillbox;
using Kind = EditOp::Kind;

TEST(SelfCorrection, Table) {
    struct Case {
        const char* text;
        const char* out;
    };
    // Both values must be of one type: "March 5, no, 6" stays because a bare number doesn't
    // replace a date. A bare hour takes over the am or pm of the retracted time, so "3 pm, no, 4"
    // gives "4:00 PM", but not when another word such as "tomorrow" follows. "no" works without
    // commas between weekdays, while "wait" between numbers needs them. A capital on either
    // weekday gives a capital in the result.
    const std::vector<Case> cases = {
        // Weekdays, with the capital of the retracted value.
        {"Let's meet on Monday, no, Tuesday.", "Let's meet on Tuesday."},
        {"see you on monday, sorry, Tuesday", "see you on Tuesday"},
        {"see you on Monday, sorry, tuesday", "see you on Tuesday"},
        {"on Monday no Tuesday", "on Tuesday"},
        {"I said no to Tuesday", "I said no to Tuesday"},
        // Numbers and times.
        {"at 3, no, 4 pm", "at 4 pm"},
        {"at 3 pm, no, 4", "at 4:00 PM"},
        {"at 3 am, no, 4", "at 4:00 AM"},
        {"at 3 p m, no, four.", "at 4:00 PM."},
        {"at 3 pm, no, 4 tomorrow", "at 3 pm, no, 4 tomorrow"},
        {"at 3 pm, no, 5 pm", "at 5 pm"},
        {"at nine thirty, no, ten fifteen", "at ten fifteen"},
        {"at 9:30, no, 10:15 pm", "at 10:15 pm"},
        {"at nine oh five, I mean nine oh seven", "at nine oh seven"},
        {"at 3, no, at 4", "at 4"},
        {"at 3, no, on Friday", "at 3, no, on Friday"},
        {"at 3, no, 4, no, 5", "at 5"},
        {"at 3, no, 4, no, later", "at 4, no, later"},
        {"at 3, wait, 4", "at 4"},
        {"at 3 wait 4", "at 3 wait 4"},
        {"twenty 3, no, 4", "twenty 3, no, 4"},
        {"about twenty-five, no, thirty people", "about thirty people"},
        {"two thousand twenty four, sorry, two thousand twenty five", "two thousand twenty five"},
        {"it was 3.5, no, 4.5", "it was 4.5"},
        {"it was three point five, actually four point five", "it was four point five"},
        // Dates, money, percentages, ordinals.
        {"March fifth, I mean March sixth", "March sixth"},
        {"March 5, no, 6", "March 5, no, 6"},
        {"March 5, no, March 6th", "March 6th"},
        {"it costs $5, no, $6", "it costs $6"},
        {"it costs 5 dollars, no, 6 dollars", "it costs 6 dollars"},
        {"50%, no, 60%", "60%"},
        {"up 5 percent, or rather 6 percent", "up 6 percent"},
        {"the third, no, the fourth", "the fourth"},
        {"on the 21st, scratch that, the 22nd", "on the 22nd"},
        {"in April, make that May", "in May"},
        // No value of the same type after the cue.
        {"at 3, no, Friday", "at 3, no, Friday"},
        {"on Monday, no, 5", "on Monday, no, 5"},
        {"it is 4, no", "it is 4, no"},
        // Short texts and texts without tokens.
        {"3 no", "3 no"},
        {"", ""},
        {"  ,,,  ", "  ,,,  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelfCorrection().apply(c.text).text, c.out) << "input: " << c.text;
    }
}

TEST(SelfCorrection, EditsReplaceTheRetractedStretch) {
    struct Case {
        const char* text;
        std::vector<EditOp> edits;
    };
    // An edit spans from the retracted value to the end of the new one. "3, no, 4" is three words
    // replaced by one, so the delta is -2, and it starts at 8, after "meet at ". A chain of
    // corrections is recorded as a single edit: "3, no, 4, no, 5" goes from five words to one,
    // giving -4.
    const std::vector<Case> cases = {
        {"meet at 3, no, 4", {test::edit("self-correction", Kind::replace, "3, no, 4", "4", -2, 8)}},
        {"at 3 pm, no, 4", {test::edit("self-correction", Kind::replace, "3 pm, no, 4", "4:00 PM", -2, 3)}},
        {"at 3, no, 4, no, 5", {test::edit("self-correction", Kind::replace, "3, no, 4, no, 5", "5", -4, 3)}},
        {"at 3 wait 4", {}},
    };
    for (const Case& c : cases) {
        const StageResult result = SelfCorrection().apply(c.text);
        EXPECT_EQ(result.edits, c.edits) << "input: " << c.text;
        EXPECT_TRUE(result.notes.empty());
    }
}

TEST(SelfCorrection, WordTables) {
    // The sizes pin the tables, so an added or dropped entry shows up here even if no sentence in
    // the other tests uses it.
    EXPECT_EQ(SelfCorrection::leadIns().size(), 20u);
    EXPECT_EQ(SelfCorrection::weekdays().size(), 7u);
    EXPECT_EQ(SelfCorrection::months().size(), 12u);
    EXPECT_EQ(SelfCorrection::moneyWords().size(), 5u);
    EXPECT_EQ(SelfCorrection::meridiems().size(), 6u);
    EXPECT_EQ(SelfCorrection::ordinalValues().size(), 21u);
    EXPECT_EQ(SelfCorrection::ordinalValues().at("twentieth"), 20);
    EXPECT_EQ(SelfCorrection::ordinalValues().at("thirtieth"), 30);
}
