#pragma once

// Learning spellings from the user's own corrections: the pasted text and
// the field's text some seconds later are aligned word by word, and each
// small, similar change becomes a proposal to remember a spelling; a learned
// spelling that the user changed back is reported as reverted.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

namespace quillbox {

// One changed run: the pasted words (heard) and the words the user left in
// their place (corrected), each joined with single spaces.
struct CorrectionProposal {
    std::string heard;
    std::string corrected;

    bool operator==(const CorrectionProposal&) const = default;
};

struct CorrectionAnalysis {
    std::vector<CorrectionProposal> proposals;  // in text order, no duplicates
    std::vector<DictionaryRule> reverted;       // learned rules changed back, in text order, each once

    bool operator==(const CorrectionAnalysis&) const = default;
};

// Pure functions of their arguments; safe on any thread.
struct CorrectionLearner {
    CorrectionLearner() = delete;

    // Largest letter edit distance, relative to the longer form, for two
    // forms to count as similar.
    static constexpr double maxDistanceRatio = 0.65;
    // Longest run of words, on either side, that can become a proposal.
    static constexpr std::size_t maxPhraseWords = 3;
    // Longest field (in characters) that is analysed.
    static constexpr std::size_t maxFieldCharacters = 400000;

    // A word as written (trimmed of punctuation) and its comparison key.
    struct Word {
        std::string surface;
        std::string key;

        bool operator==(const Word&) const = default;
    };

    // Consecutive pasted words and the field words that stand in their place.
    struct Gap {
        std::vector<Word> original;
        std::vector<Word> edited;
    };

    // Never fails; an input it will not judge (a field too long, fewer than
    // two pasted words, no field words, a rewrite) gives the empty analysis.
    static CorrectionAnalysis analyse(const std::string& pasted, const std::string& field,
                                      const std::vector<DictionaryRule>& learned);
    static std::vector<CorrectionProposal> proposals(const std::string& pasted, const std::string& field);

    // The steps below are exposed for tests and for the spelling suggester.

    // The text split at white space, each piece trimmed of everything but
    // letters, numbers and "_" at its ends; empty pieces dropped.
    static std::vector<Word> words(const std::string& text);
    // The text lower-cased, U+2019 made straight, its pieces trimmed as in
    // words() and joined with single spaces (NFC).
    static std::string key(const std::string& text);
    // The four-character sound code (Soundex) of a text's letters and digits,
    // or empty when the first of them is not a letter.
    static std::string phoneticCode(const std::string& text);
    static bool isSimilar(const std::string& heard, const std::string& corrected);
    static bool isEveryday(const std::string& text);
    static bool addsCapitals(const std::string& corrected, const std::string& heard);
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::CorrectionProposal> {
    std::size_t operator()(const quillbox::CorrectionProposal& proposal) const noexcept {
        const std::size_t h = std::hash<std::string>{}(proposal.heard);
        return h ^ (std::hash<std::string>{}(proposal.corrected) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
