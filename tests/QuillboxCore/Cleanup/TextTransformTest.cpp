/*
 * Checks both ends of a text edit made by a language model: the prompts that go out and the
 * cleaning of the answer that comes back. Each transform has a stable raw value, a title and a
 * system prompt, and the user's text is wrapped in text tags that the prompt refers to. Cleaning
 * compares the answer with the input, because a wrapper may go only if the user did not write it.
 * The prompts are compared by length and digest, so changing a single byte of their wording fails
 * a test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Digest/Digest.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"

using namespace quillbox;

namespace {

// Shared start of the system prompts, 123 bytes long including the trailing space. That length is
// the first term of the size check below.
const std::string opening =
    "You are a text editing tool. The user message contains text between <text> and </text> tags. Apply exactly one "
    "edit to it: ";

}  // namespace

TEST(TextTransform, CasesTitlesAndRawValues) {
    // The begin and end iterators come from two separate calls, so allCases must give the same
    // sequence both times for the range to be valid.
    const std::vector<TextTransform> all(allCases<TextTransform>().begin(), allCases<TextTransform>().end());
    EXPECT_EQ(all, (std::vector{TextTransform::fixGrammar, TextTransform::shorter, TextTransform::moreFormal,
                                TextTransform::moreCasual}));
    EXPECT_EQ(title(TextTransform::fixGrammar), "Fix grammar");
    EXPECT_EQ(title(TextTransform::shorter), "Make shorter");
    EXPECT_EQ(title(TextTransform::moreFormal), "Make more formal");
    EXPECT_EQ(title(TextTransform::moreCasual), "Make more casual");
    // Raw values must survive a round trip. The lookup is exact: another capital or an underscore
    // gives nullopt.
    for (const TextTransform transform : all) EXPECT_EQ(fromRawValue<TextTransform>(rawValue(transform)), transform);
    EXPECT_EQ(rawValue(TextTransform::moreFormal), "moreFormal");
    EXPECT_EQ(fromRawValue<TextTransform>("MoreFormal"), std::nullopt);
    EXPECT_EQ(fromRawValue<TextTransform>("more_formal"), std::nullopt);
}

TEST(TextTransform, SystemPromptsAreByteExact) {
    // Lengths and digests worked out independently from the wording of the prompts.
    struct Case {
        TextTransform transform;
        std::size_t instruction;
        std::string_view sha;
    };
    const std::vector<Case> cases = {
        {TextTransform::fixGrammar, 130, "c0f062b76b73e8298f60f540f9c2641b95b75abcd91beefc8e185843a36fa8ff"},
        {TextTransform::shorter, 153, "0aae8aa87b3cce1acca9c76b405d613a10fb38b340bea15e2893618932415e7e"},
        {TextTransform::moreFormal, 145, "eefefcc2d8ba4d0b8b351b0ff48c00ac023e105db781bd72bfafad99fca0307b"},
        {TextTransform::moreCasual, 130, "a7ecde157d5095ea0f8e2de6b4a2159caa458dd63166008554526991ccfb264c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.transform)));
        const std::string prompt = systemPrompt(c.transform);
        // size() counts bytes. 123 is the opening and 582 is what follows the instruction, the
        // same for each transform; for fixGrammar the sum is 123 + 130 + 582 = 835. Checking the
        // length first helps to tell a changed length from a changed wording when the digest
        // differs.
        EXPECT_EQ(prompt.size(), 123 + c.instruction + 582);
        EXPECT_EQ(sha256Hex(prompt), c.sha);
        EXPECT_TRUE(prompt.starts_with(opening));
        EXPECT_TRUE(prompt.ends_with("\n4. If nothing needs to change, return the text unchanged."));
    }
    EXPECT_TRUE(systemPrompt(TextTransform::shorter).starts_with(opening + "Make the text shorter"));
}

TEST(TextTransform, UserMessage) {
    // The tags sit on their own lines and the text goes in untrimmed, so empty text leaves two
    // line breaks in a row.
    EXPECT_EQ(TextTransforms::userMessage(""), "<text>\n\n</text>");
    EXPECT_EQ(TextTransforms::userMessage(" two\nlines "), "<text>\n two\nlines \n</text>");
}

// A wrapper is removed only when it encloses the whole answer, the input lacks it, and its content
// does not hold the same mark again. That last rule keeps "He said "hi" to me." intact, where the
// outer quotes may not form a pair.
TEST(TextTransform, SanitizeStripsWrappersTheInputLacks) {
    struct Case {
        std::string name;
        std::string output;
        std::string input;
        std::string expected;
    };
    // A fenced block needs an opening line, a body and a closing line, and a language tag must
    // follow the backticks directly. A lead-in goes only if white space follows its colon and some
    // text remains after it. The input is searched for the lead-in without regard to case: "sure,
    // here is" in the input protects "Sure, here is" in the answer.
    const std::vector<Case> cases = {
        {"plain text is trimmed", "  \n Hello there.\n ", "hello there", "Hello there."},
        {"fence with a language tag", "```json\n{\"a\": 1}\n```", "{\"a\":1}", "{\"a\": 1}"},
        {"fence keeps empty inner lines", "```\nline one\n\nline two\n```", "x", "line one\n\nline two"},
        {"closing fence may carry spaces", "```\nbody\n  ```", "x", "body"},
        {"fence with a word after a space", "``` json\nbody\n```", "x", "``` json\nbody\n```"},
        {"input begins with a fence", "```\nbody\n```", "```\nbody", "```\nbody\n```"},
        {"input ends with a fence", "```\nbody\n```", "body```", "```\nbody\n```"},
        {"inner text holds a fence", "```\na ``` b\n```", "x", "```\na ``` b\n```"},
        {"two lines are no fenced block", "```\n```", "x", "```\n```"},
        {"text tags", "<text>Fixed it.</text>", "fixed it", "Fixed it."},
        {"text tags around transcript tags", "<text><transcript>Done.</transcript></text>", "done", "Done."},
        {"tags the input has", "<text>Done.</text>", "<text>done", "<text>Done.</text>"},
        {"tags with inner tags", "<text>a <text> b</text>", "x", "<text>a <text> b</text>"},
        {"straight quotes", "\"Hello.\"", "hello", "Hello."},
        {"curly quotes", "\u201CHello.\u201D", "hello", "Hello."},
        {"mismatched quotes", "\"Hello.\u201D", "hello", "\"Hello.\u201D"},
        {"inner straight quote", "\"He said \"hi\" to me.\"", "x", "\"He said \"hi\" to me.\""},
        {"a lone quotation mark", "\"", "x", "\""},
        {"lead-in", "Sure, here is the revised text:\nThe meeting is at noon.", "the meeting is at noon",
         "The meeting is at noon."},
        {"lead-in the input has", "Sure, here is the revised text:\nThe meeting is at noon.",
         "sure, here is the revised text: the meeting", "Sure, here is the revised text:\nThe meeting is at noon."},
        {"lead-in without white space after the colon", "Here is the edited version:Done.", "done",
         "Here is the edited version:Done."},
        {"lead-in that is the whole text", "Here's the rewrite: ", "x", "Here's the rewrite:"},
        {"lead-in with a curly apostrophe and a tone", "Here\u2019s the text in a friendly tone: Hi!", "hi", "Hi!"},
        {"corrected version", "Corrected version: It works.", "it works", "It works."},
        {"lead-in then quotes", "Here is the result: \"All set.\"", "all set", "All set."},
        {"code in the answer stays", "Use `make` here.", "use make here", "Use `make` here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextTransforms::sanitize(c.output, c.input), c.expected);
    }
}

TEST(TextTransform, SanitizeRunsAtMostFourPasses) {
    // Five layers: curly quotes, text tags, straight quotes, transcript tags and a fence.
    const std::string output = "\u201C<text>\"<transcript>```\nDone.\n```</transcript>\"</text>\u201D";
    // The four outer layers come off and the fence, as the fifth, stays.
    EXPECT_EQ(TextTransforms::sanitize(output, "done"), "```\nDone.\n```");
    EXPECT_EQ(TextTransforms::sanitize("\"\"Done.\"\"", "done"), "\"\"Done.\"\"");  // inner quotes: not unwrapped
    // Three layers fit within the limit, so the bare text comes out.
    EXPECT_EQ(TextTransforms::sanitize("<text>\"```\nDone.\n```\"</text>", "done"), "Done.");
}
