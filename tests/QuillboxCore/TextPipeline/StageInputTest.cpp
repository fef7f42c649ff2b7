// Every stage takes any text: empty, broken UTF-8, lone combining marks,
// CR LF, emoji sequences and very long texts.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/CountedLists.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"
#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"

using namespace quillbox;

namespace {

// Hides the different stage classes behind one call, so the same inputs can go through each of
// them.
struct Stage {
    const char* name;
    std::function<StageResult(std::string_view)> apply;
};

// Each lambda builds its stage inside the call, so one input cannot affect the next. A stage added
// here is run on the odd and the very long inputs without further changes.
std::vector<Stage> stages() {
    return {
        {"filler", [](std::string_view t) { return FillerRemover().apply(t); }},
        {"spoken command", [](std::string_view t) { return SpokenCommands(SpokenCommandTable::entries()).apply(t); }},
        {"self-correction", [](std::string_view t) { return SelfCorrection().apply(t); }},
        {"counted lists", [](std::string_view t) { return CountedLists().apply(t); }},
    };
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The result is well-formed and every edit lies inside the input.
void expectSound(const Stage& stage, const std::string& input) {
    const StageResult result = stage.apply(input);
    // Edit positions count characters, so the limit must as well; a byte length would be too
    // generous for emoji and accents.
    const auto length = static_cast<std::int64_t>(text::characterCount(input));
    EXPECT_TRUE(text::isValidUtf8(result.text)) << stage.name;
    for (const EditOp& edit : result.edits) {
        EXPECT_GE(edit.position, 0) << stage.name;
        // A position equal to the length is allowed, because an edit may sit at the very end of
        // the text.
        EXPECT_LE(edit.position, length) << stage.name;
        // An edit with neither an old nor a new text would describe no change.
        EXPECT_TRUE(edit.fromText || edit.toText) << stage.name;
    }
}

}  // namespace

TEST(StageInput, OddTextsGiveSoundResults) {
    // The row with the NUL passes its length, 13, because a plain literal would end at the NUL and
    // leave just "um".
    const std::vector<std::string> inputs = {
        "",
        "\u0301",
        "\u0301\u0301 um \u0301",
        "um\r\num\r\n",
        "new line\r\nnew line\r\n",
        "\xff\xfe um um \xc3",
        "first, \xe2\x82 eggs. second, milk",
        std::string("um\0um the the", 13),
        "\U0001F468\u200D\U0001F469\u200D\U0001F467 um \U0001F1E9\U0001F1EA comma \U0001F44D\U0001F3FD",
        "at \U0001F44D, no, 4",
        "(\u0301) (a) x (b) y",
        "'tis, no, ’tis",
        "- , : ; . \u2026 ! ?",
        "\u2028um\u2029um\u0085um",
        "a.m., no, p.m.",
        "$, no, $",
        "%, no, %",
        ":, no, 9:",
        "twenty-, no, -five",
        "nine oh, no, o",
    };
    for (const Stage& stage : stages()) {
        for (const std::string& input : inputs) expectSound(stage, input);
    }
}

// A stray byte and a sequence cut short at the end each become one U+FFFD, and the filler or
// command beside it is still found.
TEST(StageInput, BrokenUtf8IsRepairedAndTheStageStillWorks) {
    EXPECT_EQ(FillerRemover().apply("\xff um yes").text, "\uFFFD yes");
    EXPECT_EQ(SpokenCommands(SpokenCommandTable::entries()).apply("hi comma \xc3").text, "hi, \uFFFD");
}

TEST(StageInput, CanonicallyEquivalentWordsAreTheSameWord) {
    // "café" with a precomposed é and with e + U+0301.
    EXPECT_EQ(FillerRemover().apply("caf\u00E9 cafe\u0301 au lait").text, "caf\u00E9 au lait");
}

TEST(StageInput, VeryLongTexts) {
    // No time is measured. Work that grows with the square of the length, or recursion per word,
    // would show as a test that hangs or crashes. The last input is a single word of 200000
    // characters, so long words are covered as well as many words.
    const std::vector<std::string> inputs = {
        repeated("um ", 40000),
        repeated("the ", 40000),
        repeated("so, um, ", 20000),
        repeated("comma new line bullet ", 10000),
        repeated("next ", 40000),
        repeated("at 3, no, 4, no, ", 10000),
        repeated("one two three four five six seven eight nine ", 5000),
        repeated("first, a second, b ", 10000),
        repeated("one, x, two, y, ", 10000),
        repeated("two things, one a, two b, ", 10000),
        repeated("x", 200000),
    };
    for (const Stage& stage : stages()) {
        for (const std::string& input : inputs) expectSound(stage, input);
    }
    // Beyond being sound, the results must be right at this size: nothing is left of the fillers,
    // and 40000 repeats shrink to one word with its space.
    EXPECT_EQ(FillerRemover().apply(repeated("um ", 40000)).text, "");
    EXPECT_EQ(FillerRemover().apply(repeated("the ", 40000)).text, "the ");
}
