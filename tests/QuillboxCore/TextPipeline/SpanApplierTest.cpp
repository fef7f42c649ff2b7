/*
 * Applies lists of text spans to short strings and compares the whole StageResult: the text, the
 * recorded edits and the notes. A span has a range, which is what the edit records and what
 * decides order and overlap, and a cut, which is what is removed from the text. The two differ
 * when surrounding spaces or commas go along with a word. Offsets count characters of the input,
 * and spans that don't fit the text are dropped without failing the call.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"

using namespace quillbox;
using quillbox::test::edit;
using text::GraphemeString;
using Kind = EditOp::Kind;

namespace {

// With nullopt as the cut, exactly the replaced characters are removed. Equal start and end make
// an insertion: span(1, 1, "X") on "ab" gives "aXb".
TextSpan span(std::ptrdiff_t start, std::ptrdiff_t end, std::string replacement) {
    return TextSpan({start, end}, std::nullopt, std::move(replacement));
}

// The wider cut removes neighbours that the edit must not mention. On "so um well", span(3, 5, 3,
// 6, "") takes out "um " with its space, yet the edit records just "um" at 3.
TextSpan span(std::ptrdiff_t start, std::ptrdiff_t end, std::ptrdiff_t cutStart, std::ptrdiff_t cutEnd,
              std::string replacement) {
    return TextSpan({start, end}, OffsetRange{cutStart, cutEnd}, std::move(replacement));
}

}  // namespace

TEST(SpanApplier, CutDefaultsToTheRange) {
    const TextSpan s({2, 5}, std::nullopt, "x");
    EXPECT_EQ(s.cut, (OffsetRange{2, 5}));
}

TEST(SpanApplier, Table) {
    struct Case {
        // Streamed into the failure message, since all rows share one assertion.
        const char* name;
        std::string text;
        std::vector<TextSpan> spans;
        std::string out;
        std::vector<EditOp> edits;
    };
    // Range end is the second sort key so that (0, 0) comes before (0, 3) and "^" lands in front
    // of "A". Edits hold the trimmed replacement: " hi " for "hi" changes the text but records
    // nothing, and one that trims to nothing becomes a delete_. Positions stay in input offsets,
    // so "D" is recorded at 4 although it ends up at 3 in "^A D". In "a um uh b" the first cut
    // ends at 5 and the second starts at 4, so nothing is copied between them and both replacement
    // spaces remain.
    const std::vector<Case> cases = {
        {"no spans", "hello world", {}, "hello world", {}},
        {"same range twice: the first given wins",
         "one two",
         {span(0, 3, "1"), span(0, 3, "uno")},
         "1 two",
         {edit("t", Kind::replace, "one", "1", 0, 0)}},
        {"two insertions at one offset, in given order",
         "ab",
         {span(1, 1, "X"), span(1, 1, "Y")},
         "aXYb",
         {edit("t", Kind::insert, std::nullopt, "X", 1, 1), edit("t", Kind::insert, std::nullopt, "Y", 1, 1)}},
        {"sorted by range start, then range end",
         "abc def",
         {span(4, 7, "D"), span(0, 3, "A"), span(0, 0, "^")},
         "^A D",
         {edit("t", Kind::insert, std::nullopt, "^", 1, 0), edit("t", Kind::replace, "abc", "A", 0, 0),
          edit("t", Kind::replace, "def", "D", 0, 4)}},
        {"overlap: the earlier wins", "abcdef", {span(0, 4, "X"), span(2, 6, "Y")}, "Xef",
         {edit("t", Kind::replace, "abcd", "X", 0, 0)}},
        {"a cut past the end is skipped", "abc", {span(1, 2, 1, 4, "")}, "abc", {}},
        {"a range past the end is skipped", "abc", {span(2, 9, "x")}, "abc", {}},
        {"a cut that does not contain its range is skipped", "abcdef", {span(1, 4, 2, 4, ""), span(1, 3, 1, 2, "")},
         "abcdef", {}},
        {"an inverted range is skipped", "abcdef", {span(4, 2, 2, 4, "x")}, "abcdef", {}},
        {"an inverted cut is skipped", "abcdef", {span(2, 2, 3, 1, "x")}, "abcdef", {}},
        {"negative bounds are skipped", "abcdef", {span(-1, 2, "x"), span(0, 1, -1, 1, "y")}, "abcdef", {}},
        {"a replacement equal but for surrounding spaces", "say hi now", {span(4, 6, " hi ")}, "say  hi  now", {}},
        {"a word and the space after it removed",
         "so um well",
         {span(3, 5, 3, 6, "")},
         "so well",
         {edit("t", Kind::delete_, "um", std::nullopt, -1, 3)}},
        {"a cut reaching before the cursor copies nothing twice",
         "a um uh b",
         {span(2, 4, 1, 5, " "), span(5, 7, 4, 8, " ")},
         "a  b",
         {edit("t", Kind::delete_, "um", std::nullopt, -1, 2), edit("t", Kind::delete_, "uh", std::nullopt, -1, 5)}},
        {"the cut reaches behind the cursor",
         "x, um, y",
         {span(0, 1, "X"), span(3, 5, 1, 5, "")},
         "X, y",
         {edit("t", Kind::replace, "x", "X", 0, 0), edit("t", Kind::delete_, "um", std::nullopt, -1, 3)}},
        {"tabs are trimmed from the recorded text, line breaks are not",
         "a b",
         {span(1, 2, "\t\n\t")},
         "a\t\n\tb",
         {edit("t", Kind::replace, " ", "\n", 0, 1)}},
        {"word delta counts white-space separated runs",
         "chat  gpt rocks",
         {span(0, 9, "ChatGPT")},
         "ChatGPT rocks",
         {edit("t", Kind::replace, "chat  gpt", "ChatGPT", -1, 0)}},
        {"offsets are characters, not bytes",
         "caf\u00E9 \U0001F44D\U0001F3FD ok",
         {span(5, 6, "!"), span(7, 9, "OK")},
         "caf\u00E9 ! OK",
         {edit("t", Kind::replace, "\U0001F44D\U0001F3FD", "!", 0, 5), edit("t", Kind::replace, "ok", "OK", 0, 7)}},
        {"CR LF is one character", "a\r\nb", {span(1, 2, " ")}, "a b",
         {edit("t", Kind::delete_, "\r\n", std::nullopt, 0, 1)}},
        {"a canonically equivalent replacement records nothing", "caf\u00E9", {span(3, 4, "e\u0301")},
         "cafe\u0301", {}},
        {"ill-formed bytes in a replacement are repaired", "a b", {span(2, 3, "\xFF" "c")}, "a \uFFFDc",
         {edit("t", Kind::replace, "b", "\uFFFDc", 0, 2)}},
        {"an empty text takes an insertion", "", {span(0, 0, "hi there")}, "hi there",
         {edit("t", Kind::insert, std::nullopt, "hi there", 2, 0)}},
    };
    for (const Case& c : cases) {
        // The two notes must come out unchanged and in order, also in rows where no span is
        // applied.
        const StageResult result = applySpans(c.spans, GraphemeString(c.text), "t", {"n1", "n2"});
        EXPECT_EQ(result, (StageResult{c.out, c.edits, {"n1", "n2"}})) << c.name;
    }
}
