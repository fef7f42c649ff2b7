#pragma once

// Numbers that the speech engine wrote out as words, turned into digits:
// plain numbers, decimals, percentages, dollar amounts with cents, clock
// times with AM and PM, display resolutions (4K) and dimensions (3-D).

#include <string_view>
#include <vector>

#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

// The pipeline's plug point for number formatting: the spans that turn the
// spoken numbers of a text into digits, as character offsets into that text
// (in NFC). Implementations must be callable from many threads at once.
class NumberFormatting {
public:
    virtual ~NumberFormatting() = default;
    virtual std::vector<TextSpan> spans(std::string_view in) const = 0;
};

// The rule-based formatter every pipeline is built with. It proposes spans
// only (in increasing order, never overlapping, each cut equal to its range)
// and keeps no state. Digits are plain ASCII: no grouping, no locale.
class SpokenNumberFormatter final : public NumberFormatting {
public:
    // The word after "k" in a resolution ("4K monitor").
    static const WordSet& displayWords();
    // The word after "d" that is not a dimension ("three d chord").
    static const WordSet& dimensionExclusions();

    std::vector<TextSpan> spans(std::string_view in) const override;
};

}  // namespace quillbox
