// Every stage of this file's share takes any text: empty, lone combining
// marks, CR LF, emoji sequences, ill-formed UTF-8, very long texts. None may
// crash or loop, every result is well-formed UTF-8, and every edit points into
// the stage's input.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

using namespace quillbox;
using text::GraphemeString;

namespace {

// Builds 16 texts that strain the character, word and match scanners. The first long one repeats
// words and punctuation to about 125,000 bytes, so quadratic work would show. The other is a
// single "a" followed by 5000 combining marks, which is one character of 10,001 bytes.
std::vector<std::string> awkwardTexts() {
    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += i % 7 == 0 ? "chat gpt, um. " : "word ";
    std::string longMarks = "a";
    for (int i = 0; i < 5000; ++i) longMarks += "\u0301";
    // The text with a NUL inside needs its explicit length of 12; built from a plain pointer, it
    // would end after "nul".
    return {
        "",
        "\u0301",
        "\u0301\u0301 \u0301",
        "\r\n",
        "\r\n\r\nchat\r\ngpt\r\n",
        "\r",
        "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA\U0001F1EB \U0001F44D\U0001F3FD",
        "\xFF\xFE chat \xC3 gpt \xE2\x82",
        std::string("nul\0byte sig", 12),
        "{{{{{{{{{{{{ {date {clipboard} sig }",
        "''' \u2019\u2019 it' 'tis",
        ". . . ..",
        "\u0130STANBUL \u1E9E \uFB00 \u03A3\u0391\u03A3",
        "\u00A0\u2028\u2029\u0085\v\f",
        longText,
        longMarks,
    };
}

// Checks what must hold for any stage: well-formed output, and edit positions counted in
// characters of the input, not of the result. A position equal to the input's size is allowed,
// since an insertion may come after the last character.
void expectSound(const StageResult& result, const GraphemeString& input, const std::string& label) {
    EXPECT_TRUE(text::isValidUtf8(result.text)) << label;
    for (const EditOp& edit : result.edits) {
        EXPECT_GE(edit.position, 0) << label;
        EXPECT_LE(edit.position, static_cast<std::int64_t>(input.size())) << label;
    }
}

}  // namespace

TEST(BadInput, EveryStageTakesAnyText) {
    // The heard forms include a lone mark, an ill-formed byte and a line break. "sig" is written
    // as a bare combining mark, which can join the character before it in the output, so the
    // result may have fewer characters than its pieces.
    const std::vector<DictionaryRule> rules = {{"chat gpt", "ChatGPT", false}, {"\u0301", "x", false},
                                               {"\xFF", "y", false},          {"um", "", false},
                                               {"\r\n", "z", false},          {"sig", "\u0301", false}};
    // One snippet expands to placeholders and one to unclosed braces, so the expansion itself is
    // awkward as well as the text.
    const std::vector<Snippet> snippets = {{"sig", "{clipboard}{date}"}, {"\U0001F44D", "{{{"}, {"\u0301", "x"}};
    const DictionaryReplacer dictionary(rules);
    // A fixed instant and a formatter that always gives "D" keep the result independent of clock
    // and locale.
    const SnippetExpander expander(snippets, Instant{}, std::nullopt, [](Instant) { return "D"; });
    std::vector<BlendStage> blends;
    for (const std::string& context : awkwardTexts()) {
        // Leaves out the two long texts, since each text below runs through each blend: 14
        // contexts and the one without context make 15 blends, or 240 runs for 16 texts.
        if (context.size() < 1000) blends.emplace_back(InsertionContext(context, context), std::unordered_set<std::string>{});
    }
    blends.emplace_back(std::nullopt, BlendStage::firstWords(awkwardTexts()));

    for (const std::string& text : awkwardTexts()) {
        // Cuts by bytes to keep failure messages short. This may split a character, which does no
        // harm in a label.
        const std::string label = text.substr(0, 40);
        const GraphemeString characters = stageCharacters(text);
        const GraphemeString lowered = lowercasedCharacters(characters);
        ASSERT_EQ(lowered.size(), characters.size()) << label;
        for (const ScanWord& word : scanWords(characters, lowered)) {
            // Words are half-open ranges with at least one character, so the end may equal the
            // character count but not pass it.
            ASSERT_LT(word.start, word.end) << label;
            ASSERT_LE(word.end, characterCount(characters)) << label;
        }
        PhraseMatcher matcher({"chat gpt", "\u0301", "sig", "{", "."});
        std::ptrdiff_t previousEnd = 0;
        for (const PhraseMatcher::Match& match : matcher.matches(characters, lowered)) {
            // Matches come in text order without overlap; one may start right where the last
            // ended. As each is non-empty, the ends keep growing, so the single check after the
            // loop bounds them all.
            ASSERT_LE(previousEnd, match.range.start) << label;
            ASSERT_LT(match.range.start, match.range.end) << label;
            previousEnd = match.range.end;
        }
        EXPECT_LE(previousEnd, characterCount(characters)) << label;

        expectSound(dictionary.apply(text), characters, label);
        expectSound(expander.apply(text), characters, label);
        for (const BlendStage& blend : blends) expectSound(blend.apply(text), characters, label);
        // Comparing a text with itself can never show an added spelling.
        EXPECT_EQ(DictionaryReplacer::addedSpelling(text, text, rules), std::nullopt) << label;
        const std::vector<std::string> triggers = expander.matchingTriggers(text);
        // For the empty text this means no triggers at all.
        EXPECT_LE(triggers.size(), characters.size()) << label;
    }
}

// The applier against a plain model of it: random spans, some out of order,
// overlapping, inverted or out of range, over a text with multi-byte
// characters.
TEST(BadInput, SpanApplierAgreesWithAPlainModel) {
    // These are 13 characters, since CR LF, the thumb with its skin tone and the "c" with its
    // accent count as one each. Offsets are therefore drawn from -2 to 15, which reaches past both
    // ends.
    const GraphemeString characters("a\u00E9 \r\n\U0001F44D\U0001F3FD b\tc\u0301 d e");
    const auto n = characterCount(characters);
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(20240105);
    std::uniform_int_distribution<int> offset(-2, static_cast<int>(n) + 2);
    std::uniform_int_distribution<int> spanCount(0, 6);
    const std::vector<std::string> replacements = {"", " ", "x", " y ", "\u00E9", "two words", "\t"};
    std::uniform_int_distribution<std::size_t> pick(0, replacements.size() - 1);

    for (int round = 0; round < 3000; ++round) {
        std::vector<TextSpan> spans;
        for (int k = spanCount(random); k > 0; --k) {
            // Named variables fix the order of the draws; as call arguments, the two ranges could
            // be drawn in either order.
            const int a = offset(random), b = offset(random), c = offset(random), d = offset(random);
            spans.emplace_back(OffsetRange{a, b}, OffsetRange{c, d}, replacements[pick(random)]);
        }
        // The model: stable order by range, then a walk that keeps the rules literally.
        std::vector<std::size_t> order(spans.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Sorts indices, so the spans handed to applySpans keep their original order. Being stable
        // matters for equal ranges: two insertions at offset 3 come out in the order given.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            const OffsetRange& l = spans[x].range;
            const OffsetRange& r = spans[y].range;
            return l.start != r.start ? l.start < r.start : l.end < r.end;
        });
        std::string expected;
        std::vector<EditOp> expectedEdits;
        std::ptrdiff_t cursor = 0;
        for (const std::size_t i : order) {
            const TextSpan& s = spans[i];
            // The chain demands 0 <= cut.start <= range.start <= range.end <= cut.end <= n, which
            // keeps the indexing below in bounds. The cursor is compared with range.start, not
            // cut.start, so a cut may reach back over text already handled: with the cursor at 5,
            // range 6 to 7 and cut 4 to 8 pass, and nothing is copied before the replacement.
            const bool ok = s.range.start >= cursor && s.cut.end <= n && s.cut.start >= 0 &&
                            s.cut.start <= s.range.start && s.range.start <= s.range.end && s.range.end <= s.cut.end;
            if (!ok) continue;
            for (auto k = cursor; k < s.cut.start; ++k) expected += characters[static_cast<std::size_t>(k)];
            expected += s.replacement;
            std::string from;
            for (auto k = s.range.start; k < s.range.end; ++k) from += characters[static_cast<std::size_t>(k)];
            // Only the edit sees the trimmed form; the text gets the replacement whole. Replacing
            // "b" with " y " writes " y " but reports "y", and inserting a single space reports
            // nothing.
            const std::string to(text::trimSpacesAndTabs(s.replacement));
            if (from != to) {
                // Both sides cannot be empty here, because equal strings were ruled out above.
                const EditOp::Kind kind = to.empty()     ? EditOp::Kind::delete_
                                          : from.empty() ? EditOp::Kind::insert
                                                         : EditOp::Kind::replace;
                // The counts are made signed before subtracting, so a deletion can go below zero.
                // Putting "two words" in place of "b" gives 2 - 1 = 1.
                expectedEdits.push_back(test::edit(
                    "m", kind, from.empty() ? std::nullopt : std::optional(from), to.empty() ? std::nullopt : std::optional(to),
                    static_cast<std::int64_t>(text::wordCount(to)) - static_cast<std::int64_t>(text::wordCount(from)),
                    s.range.start));
            }
            // Moving to the end of the cut, not of the range, drops the characters between them
            // without an edit.
            cursor = s.cut.end;
        }
        for (auto k = cursor; k < n; ++k) expected += characters[static_cast<std::size_t>(k)];

        // Compares text, edits and the notes, which have to pass through unchanged.
        ASSERT_EQ(applySpans(spans, characters, "m", {"note"}), (StageResult{expected, expectedEdits, {"note"}}))
            << "round " << round;
    }
}
