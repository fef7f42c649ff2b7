/*
 * Pins how BlendStage fits a text into its surroundings. The text before the insertion point
 * decides the case of the first word, and the text after it decides whether a final full stop
 * stays. Protected words are exempt from lower-casing, and firstWords collects such a set from
 * sample texts. Each change is reported as an edit, so the table checks the edits along with the
 * resulting text.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

namespace {

using Optional = std::optional<std::string>;
// Lets the rows tell an absent side from an empty one; the two do not compare equal, as the last
// test shows.
const Optional absent = std::nullopt;

}  // namespace

TEST(BlendStage, ApplyTable) {
    struct Case {
        // The last character that counts in the text before decides the case. Spaces after it are
        // skipped, so "first;  " acts like "first;". A letter, digit, comma or semicolon lowers
        // the first word; a full stop, question mark, ellipsis or colon raises it. A line break
        // outranks the comma before it, so "Dear Sam," and a new line give "Thanks". After an
        // opening bracket, a quote or an emoji the case stays as it is.
        std::optional<InsertionContext> context;
        // Compared with the whole first word: "Kubernetes" shields "Kubernetes" but not
        // "Kubernetes's", which is lowered.
        std::unordered_set<std::string> protectedWords;
        std::string text;
        // White space around the text survives: "Hello. \n" loses its full stop but keeps the
        // space and the line feed. One of two full stops is not removed, so "etc.." keeps both.
        std::string out;
        // Positions refer to the input, even when two edits apply: in "That is fine." the full
        // stop is at 12. Removing it counts as -1 word, because a lone "." counts as one word in
        // these edits.
        std::vector<EditOp> edits;
    };
    // The full stop goes only if something follows on the same line. An empty, blank or absent
    // rest keeps it, and so does a line break before "world".
    const std::vector<Case> cases = {
        // No context: capitalise, keep the full stop.
        {std::nullopt, {}, "hello there", "Hello there", {edit("blend", Kind::replace, "hello", "Hello", 0, 0)}},
        {std::nullopt, {}, "Hello there.", "Hello there.", {}},
        {InsertionContext(absent, absent), {}, "hello", "Hello", {edit("blend", Kind::replace, "hello", "Hello", 0, 0)}},
        // Mid-sentence: lower-case.
        {InsertionContext("I think", absent), {}, "Maybe later.", "maybe later.",
         {edit("blend", Kind::replace, "Maybe", "maybe", 0, 0)}},
        {InsertionContext("Dear Sam,", absent), {}, "Thanks", "thanks", {edit("blend", Kind::replace, "Thanks", "thanks", 0, 0)}},
        {InsertionContext("first;  ", absent), {}, "Then", "then", {edit("blend", Kind::replace, "Then", "then", 0, 0)}},
        {InsertionContext("item 3", absent), {}, "Was", "was", {edit("blend", Kind::replace, "Was", "was", 0, 0)}},
        {InsertionContext("Dear Sam,\n", absent), {}, "thanks", "Thanks", {edit("blend", Kind::replace, "thanks", "Thanks", 0, 0)}},
        {InsertionContext("Dear Sam,\r\n  ", absent), {}, "thanks", "Thanks", {edit("blend", Kind::replace, "thanks", "Thanks", 0, 0)}},
        {InsertionContext("Dear Sam,\u2028", absent), {}, "thanks", "Thanks", {edit("blend", Kind::replace, "thanks", "Thanks", 0, 0)}},
        {InsertionContext("we use", absent), {}, "NASA data", "NASA data", {}},
        {InsertionContext("we use", absent), {}, "McDonald", "McDonald", {}},
        {InsertionContext("we use", absent), {}, "\u00C9t\u00E9", "\u00E9t\u00E9", {edit("blend", Kind::replace, "\u00C9t\u00E9", "\u00E9t\u00E9", 0, 0)}},
        // Sentence start: capitalise.
        {InsertionContext("Done. ", absent), {}, "next step", "Next step", {edit("blend", Kind::replace, "next", "Next", 0, 0)}},
        {InsertionContext("Really?", absent), {}, "yes", "Yes", {edit("blend", Kind::replace, "yes", "Yes", 0, 0)}},
        {InsertionContext("Wait\u2026 ", absent), {}, "no", "No", {edit("blend", Kind::replace, "no", "No", 0, 0)}},
        {InsertionContext("Note:", absent), {}, "  iPhone", "  iPhone", {}},
        {InsertionContext("", absent), {}, "ok", "Ok", {edit("blend", Kind::replace, "ok", "Ok", 0, 0)}},
        {InsertionContext(" \t ", absent), {}, "ok", "Ok", {edit("blend", Kind::replace, "ok", "Ok", 0, 0)}},
        // Anything else: leave.
        {InsertionContext("(", absent), {}, "Hello", "Hello", {}},
        {InsertionContext("(", absent), {}, "hello", "hello", {}},
        {InsertionContext("she said \"", absent), {}, "Go", "Go", {}},
        {InsertionContext("a \U0001F44D", absent), {}, "Go", "Go", {}},
        // The pronoun I and protected words keep their case.
        {InsertionContext("so", absent), {}, "I think so", "I think so", {}},
        {InsertionContext("so", absent), {}, "I'm here", "I'm here", {}},
        {InsertionContext("so", absent), {}, "I\u2019ll go", "I\u2019ll go", {}},
        {InsertionContext("so", absent), {}, "Ian agreed", "ian agreed", {edit("blend", Kind::replace, "Ian", "ian", 0, 0)}},
        {InsertionContext("we use", absent), {"Kubernetes"}, "Kubernetes is great", "Kubernetes is great", {}},
        {InsertionContext("we use", absent), {}, "Kubernetes is great", "kubernetes is great",
         {edit("blend", Kind::replace, "Kubernetes", "kubernetes", 0, 0)}},
        {InsertionContext("we use", absent), {"Kubernetes"}, "Kubernetes's logo", "kubernetes's logo",
         {edit("blend", Kind::replace, "Kubernetes's", "kubernetes's", 0, 0)}},
        // Texts that do not open with a letter are never re-cased.
        {InsertionContext("so", absent), {}, "3 Apples", "3 Apples", {}},
        {std::nullopt, {}, "\"hello\"", "\"hello\"", {}},
        {std::nullopt, {}, "  \n", "  \n", {}},
        // The final full stop goes when text follows on the line.
        {InsertionContext(absent, " world"), {}, "Hello.", "Hello", {edit("blend", Kind::delete_, ".", std::nullopt, -1, 5)}},
        {InsertionContext(absent, "world"), {}, "Hello. \n", "Hello \n", {edit("blend", Kind::delete_, ".", std::nullopt, -1, 5)}},
        {InsertionContext(absent, ""), {}, "Hello.", "Hello.", {}},
        {InsertionContext(absent, "   "), {}, "Hello.", "Hello.", {}},
        {InsertionContext(absent, "\nworld"), {}, "Hello.", "Hello.", {}},
        {InsertionContext(absent, " \t\u00A0world"), {}, "Hello.", "Hello.", {}},
        {InsertionContext(absent, absent), {}, "Hello.", "Hello.", {}},
        {InsertionContext(absent, "x"), {}, "etc..", "Etc..", {edit("blend", Kind::replace, "etc", "Etc", 0, 0)}},
        {InsertionContext(absent, "x"), {}, "Really?", "Really?", {}},
        {InsertionContext(absent, "x"), {}, ".", "", {edit("blend", Kind::delete_, ".", std::nullopt, -1, 0)}},
        // Both at once.
        {InsertionContext("I think", " and more"), {}, "That is fine.", "that is fine",
         {edit("blend", Kind::replace, "That", "that", 0, 0), edit("blend", Kind::delete_, ".", std::nullopt, -1, 12)}},
        {std::nullopt, {}, "", "", {}},
    };
    for (const Case& c : cases) {
        // Tests the context before looking into it, since both it and its first side may be
        // absent. The text after is not part of the label, so several "Hello." rows share "- |
        // Hello.".
        const std::string label = (c.context && c.context->before ? *c.context->before : "-") + " | " + c.text;
        EXPECT_EQ(BlendStage(c.context, c.protectedWords).apply(c.text), (StageResult{c.out, c.edits, {}})) << label;
    }
}

TEST(BlendStage, FirstWords) {
    // Punctuation ahead of the first word is skipped, so "'tis" gives "tis", while an apostrophe
    // inside stays, as in "iPhone's". Blank texts add nothing, which leaves four words from six
    // texts.
    EXPECT_EQ(BlendStage::firstWords({"Kubernetes cluster", "  ", "-- iPhone's case", "", "'tis", "42 things"}),
              (std::unordered_set<std::string>{"Kubernetes", "iPhone's", "tis", "42"}));
}

TEST(BlendStage, CanonicallyEquivalentInputsGiveTheSameResult) {
    // The protected word is given in decomposed form and the text in composed form. If the two
    // were compared byte by byte, "Café" would be lowered after "at the".
    const BlendStage stage(InsertionContext("we met at the", " today"), {"Cafe\u0301"});
    const StageResult composed = stage.apply("Caf\u00E9.");
    // The full stop is at 4, because the accented letter counts as one character in either form.
    EXPECT_EQ(composed, (StageResult{"Caf\u00E9", {edit("blend", Kind::delete_, ".", std::nullopt, -1, 4)}, {}}));
    EXPECT_EQ(stage.apply("Cafe\u0301."), composed);
    EXPECT_EQ(InsertionContext("caf\u00E9", absent), InsertionContext("cafe\u0301", absent));
    // Absent and empty stay distinct as values, even though both keep a final full stop.
    EXPECT_NE(InsertionContext("a", absent), InsertionContext("a", ""));
}
