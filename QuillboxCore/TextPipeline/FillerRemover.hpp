#pragma once

// The first stage of the text pipeline: removes hesitation sounds ("um",
// "uh" ...) and words said twice in a row ("the the"), mending the commas,
// spaces and the sentence-start capital around each removal.

#include <string_view>

#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct FillerRemover {
    static constexpr std::string_view stageName = "filler";

    // The hesitation sounds, lower case (12 words). The language-model
    // cleanup reads the same set when it judges a model's output.
    static const WordSet& fillerWords();
    // Words whose doubling is meant ("had had", "bye bye", "knock knock").
    static const WordSet& doubledAllowList();

    // The text without its fillers and stutters, with one edit of stage
    // "filler" per change and no notes. Never fails.
    StageResult apply(std::string_view text) const;
};

}  // namespace quillbox
