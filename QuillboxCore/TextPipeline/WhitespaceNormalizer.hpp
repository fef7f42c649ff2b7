#pragma once

// The last stage of the pipeline: collapses runs of white space, trims the
// text and its lines, and takes the space out in front of punctuation that
// attaches to the word before it. Line breaks are kept exactly.

#include <string>
#include <string_view>

namespace quillbox {

struct WhitespaceNormalizer {
    // The normalised text; a text of white space only becomes "". Never fails.
    std::string apply(std::string_view text) const;
};

}  // namespace quillbox
