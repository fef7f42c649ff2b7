/*
 * Builds a stage's output by copying the input and putting each span's replacement in place of its
 * cut, recording an edit wherever the wording changes. Spans are sorted first, then taken in one
 * pass behind a cursor that marks how much input is used up; a span that starts before the cursor
 * or has bad bounds is skipped.
 */
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"

#include <algorithm>

#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

bool applies(const TextSpan& span, std::ptrdiff_t cursor, std::ptrdiff_t count) {
    const OffsetRange& range = span.range;
    const OffsetRange& cut = span.cut;
    // The cut may begin before the cursor as long as the range does not. After a cut ending at 5,
    // a span with range 5 to 8 and cut 4 to 8 still applies.
    return range.start >= cursor && cut.end <= count && cut.start >= 0 && cut.start <= range.start &&
           range.start <= range.end && range.end <= cut.end;
}

}  // namespace

StageResult applySpans(std::vector<TextSpan> spans, const text::GraphemeString& to, std::string_view stage,
                       std::vector<std::string> notes) {
    std::stable_sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
        if (a.range.start != b.range.start) return a.range.start < b.range.start;
        // At the same start the shorter range goes first, so an insertion comes before a
        // replacement there.
        return a.range.end < b.range.end;
    });

    const auto count = static_cast<std::ptrdiff_t>(to.size());
    StageResult result;
    result.text.reserve(to.utf8().size());
    result.notes = std::move(notes);
    std::ptrdiff_t cursor = 0;
    const auto index = [](std::ptrdiff_t offset) { return static_cast<std::size_t>(offset); };

    for (const TextSpan& span : spans) {
        if (!applies(span, cursor, count)) continue;
        if (span.cut.start > cursor) result.text.append(to.utf8(index(cursor), index(span.cut.start)));
        // The output stays well-formed whatever a replacement holds.
        std::string repaired;
        std::string_view replacement = span.replacement;
        if (!text::isValidUtf8(replacement)) {
            repaired = text::repairUtf8(replacement);
            replacement = repaired;
        }
        result.text.append(replacement);
        cursor = span.cut.end;

        const std::string_view fromText = to.utf8(index(span.range.start), index(span.range.end));
        const std::string_view toText = text::trimSpacesAndTabs(replacement);
        // The output is already written, so a change of outer spaces or tabs alone takes effect
        // without an edit.
        if (text::canonicallyEquivalent(fromText, toText)) continue;
        EditOp edit;
        edit.stage = std::string(stage);
        edit.kind = toText.empty() ? EditOp::Kind::delete_
                    : fromText.empty() ? EditOp::Kind::insert
                                       : EditOp::Kind::replace;
        if (!fromText.empty()) edit.fromText = std::string(fromText);
        if (!toText.empty()) edit.toText = std::string(toText);
        // Replacing one word with three gives +2.
        edit.wordDelta = static_cast<std::int64_t>(text::wordCount(toText)) -
                         static_cast<std::int64_t>(text::wordCount(to, {index(span.range.start), index(span.range.end)}));
        // Positions count characters of the input, not of the output.
        edit.position = span.range.start;
        result.edits.push_back(std::move(edit));
    }
    if (cursor < count) result.text.append(to.utf8(index(cursor), to.size()));
    return result;
}

}  // namespace quillbox
