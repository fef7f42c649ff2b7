#pragma once

// The one way a pipeline stage changes its text: it describes each change as
// a TextSpan over the characters of its input, and applySpans() writes the
// new text and records one EditOp per change.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/History/HistoryRecords.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

// One change a stage wants to make: `cut` is removed and `replacement` put in
// its place; `range` (inside `cut`) is what the recorded edit is about.
struct TextSpan {
    OffsetRange range;
    OffsetRange cut;
    std::string replacement;

    TextSpan() = default;
    // Without a cut, the cut is the range.
    TextSpan(OffsetRange range, std::optional<OffsetRange> cut, std::string replacement)
        : range(range), cut(cut.value_or(range)), replacement(std::move(replacement)) {}

    bool operator==(const TextSpan&) const = default;
};

// What a stage returns: the new text, its edits in the order it made them,
// and messages for the run's notes.
struct StageResult {
    std::string text;
    std::vector<EditOp> edits;
    std::vector<std::string> notes;

    bool operator==(const StageResult&) const = default;
};

// Applies the spans to the characters of a stage's input, earliest `range`
// first (ties by range end, then in the given order). A span applies only when
// its range starts at or after the end of the cut applied before it and
// 0 <= cut.start <= range.start <= range.end <= cut.end <= the number of
// characters; any other span is skipped, so of two overlapping spans the
// earlier wins. Each applied span whose replacement, trimmed of spaces and
// tabs, differs from the text of its range records one EditOp under `stage`.
// Ill-formed UTF-8 in a replacement is written as U+FFFD. The notes pass
// through unchanged. Never fails.
StageResult applySpans(std::vector<TextSpan> spans, const text::GraphemeString& to, std::string_view stage,
                       std::vector<std::string> notes);

}  // namespace quillbox
