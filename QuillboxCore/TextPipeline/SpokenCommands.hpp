#pragma once

// The spoken-command stage: replaces spoken commands ("new line", "comma",
// "bullet point" ...) by what they stand for, keeps a bulleted or numbered
// list open across list commands and capitalises the word that starts a new
// sentence or line. Words that only look like a command stay text.

#include <cstddef>
#include <string_view>
#include <vector>

#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommandTable.hpp"

namespace quillbox {

class SpokenCommands {
public:
    static constexpr std::string_view stageName = "spoken command";

    // One occurrence of a command in the text: word indices, both inclusive.
    struct Match {
        SpokenCommand entry;
        std::ptrdiff_t firstWord = 0;
        std::ptrdiff_t lastWord = 0;

        bool operator==(const Match&) const = default;
    };

    // Keeps the entries in matching order: most words first, and the given
    // order among entries with as many words.
    explicit SpokenCommands(std::vector<SpokenCommand> entries);

    const std::vector<SpokenCommand>& entries() const { return entries_; }

    // The text with its accepted commands replaced, one edit of stage
    // "spoken command" per change and no notes. A list never continues from
    // one call to the next. Never fails.
    StageResult apply(std::string_view text) const;

private:
    std::vector<SpokenCommand> entries_;
};

}  // namespace quillbox
