#pragma once

// The pure half of vocabulary boosting: merging a rescorer's text into the
// recognised transcript word by word, and re-timing the words afterwards.
// These are the static operations of VocabularyBooster; the booster itself
// (the actor that builds and runs rescoring sessions) adds its state around
// them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuillboxCore/History/Transcription.hpp"
#include "QuillboxCore/Speech/VocabularyBias.hpp"
#include "QuillboxCore/Speech/VocabularyRescore.hpp"

namespace quillbox {

struct VocabularyBoosterMerging {
    // A half-open range of word positions.
    struct Range {
        std::size_t lower = 0;
        std::size_t upper = 0;

        std::size_t size() const { return upper - lower; }
        bool empty() const { return lower == upper; }
        bool operator==(const Range&) const = default;
    };

    // A term that a merge may produce: its word keys and the spoken forms
    // (lists of word keys) that may become it.
    struct KnownTerm {
        std::vector<std::string> words;
        std::vector<std::vector<std::string>> spoken;

        bool operator==(const KnownTerm&) const = default;
    };

    // One step of the alignment of two word lists.
    struct Same {
        std::size_t old = 0;
        std::size_t new_ = 0;
        bool operator==(const Same&) const = default;
    };
    struct Changed {
        Range old;  // either range may be empty, never both
        Range new_;
        bool operator==(const Changed&) const = default;
    };
    using Run = std::variant<Same, Changed>;

    // New words inside one changed run, with the known term they spell (none
    // for a single ordinary word).
    struct Segment {
        Range range;
        std::optional<KnownTerm> term;

        bool operator==(const Segment&) const = default;
    };

    // The word lowercased, keeping only letters and numbers; may be empty.
    static std::string wordKey(std::string_view word);
    // The keys of the text's whitespace words, empty keys dropped.
    static std::vector<std::string> wordKeys(std::string_view text);

    // One term per distinct key list, in first-seen order: the bias entries
    // with their aliases, then the replacements with their heard phrases.
    static std::vector<KnownTerm> knownTerms(const std::vector<VocabularyBias::Term>& bias,
                                             const std::vector<VocabularyRescore::Replacement>& replacements);

    // A longest-common-subsequence alignment; ties drop old words before
    // taking new ones, and every stretch of differing words is one change.
    static std::vector<Run> runs(const std::vector<std::string>& old, const std::vector<std::string>& new_);

    // The new words of the range cut into known terms (longest first) and
    // single words.
    static std::vector<Segment> segments(const std::vector<std::string>& words, Range range,
                                         const std::vector<KnownTerm>& terms);

    // How many old words each segment replaces, when that is clear; none when
    // it is ambiguous or impossible, or for more than 64 segments or old words.
    static std::optional<std::vector<std::size_t>> alignment(const std::vector<Segment>& segments,
                                                             const std::vector<std::string>& oldKeys);

    // The rescored text merged into the recognised one: changes are taken
    // where they spell known terms in a known spoken form, or replace one for
    // one or all for one; elsewhere the recognised words stay.
    static std::string merge(std::string_view recognised, std::string_view rescored,
                             const std::vector<KnownTerm>& terms);

    // The word timings re-timed to the merged text: unchanged words keep
    // theirs, replacements share the time of the words they replace.
    static std::vector<WordTiming> retime(const std::vector<WordTiming>& words, std::string_view merged);
};

}  // namespace quillbox
