#pragma once

#include <string>
#include <vector>

namespace quillbox {

// The result of one rescoring of a transcript toward the bias terms.
struct VocabularyRescore {
    // One applied replacement: the words of the recognised transcript that
    // were replaced and the word or words that replaced them.
    struct Replacement {
        std::string heard;
        std::string term;

        bool operator==(const Replacement&) const = default;
    };

    std::string text;                       // the transcript as the rescorer rewrote it
    bool wasModified = false;               // whether the rescorer changed anything
    std::vector<std::string> appliedTerms;  // replacement words, distinct ignoring case, in reported order
    std::vector<Replacement> replacements;  // in reported order

    bool operator==(const VocabularyRescore&) const = default;
};

}  // namespace quillbox
