#pragma once

// The comparison key of user phrases, and whole-phrase matching of a list of
// phrases in a text (case-insensitive; any whitespace run of the text stands
// for one space of a phrase).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Support/Text/GraphemeString.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

namespace PhraseKey {

// The text split at whitespace, empty pieces dropped, joined with one space
// and lower-cased (full Unicode mapping, no locale), in NFC: two phrases are
// the same when their keys are equal. Whitespace alone gives "".
std::string normalized(std::string_view text);
// The same split and join, with the case kept.
std::string collapsed(std::string_view text);

}  // namespace PhraseKey

class PhraseMatcher {
public:
    // One occurrence: its character range in the scanned text and the position
    // of the matching phrase in the list the matcher was built from.
    struct Match {
        OffsetRange range;
        std::ptrdiff_t pattern = 0;

        bool operator==(const Match&) const = default;
    };

    PhraseMatcher() = default;
    // Phrases may be any text; blank ones yield no pattern but keep their
    // position. Of phrases that differ only in case or spacing, the first wins.
    explicit PhraseMatcher(const std::vector<std::string>& phrases);
    // The same over phrases given in their matching form (see matchingForm()),
    // for a caller that needs the forms itself.
    static PhraseMatcher overForms(std::vector<text::GraphemeString> forms);

    // The matches in a text, given as its characters and the same characters
    // folded by lowercasedCharacters(): in order, never overlapping, leftmost
    // first and, at one start, the longest phrase first. Neither the character
    // before nor the one after a match may be a letter, a number or "_".
    std::vector<Match> matches(const text::GraphemeString& characters, const text::GraphemeString& lowered) const;

    // The form in which a phrase is matched: collapsed (PhraseKey::collapsed)
    // and folded character by character (lowercasedCharacters). Phrases with
    // the same form match the same occurrences.
    static text::GraphemeString matchingForm(std::string_view phrase);

    // Whether any phrase was usable; a matcher without buckets never matches.
    bool hasBuckets() const { return !buckets_.empty(); }

private:
    struct Pattern {
        text::GraphemeString chars;  // folded characters; words separated by exactly one " "
        std::ptrdiff_t index = 0;
        bool oneByteCharacters = false;  // every character is one byte
    };
    using Bucket = std::vector<Pattern>;

    // Files the forms in their buckets; the first of equal forms wins.
    void file(std::vector<text::GraphemeString> forms);
    const Bucket* bucket(std::string_view first) const;

    // Patterns filed under their first character, longest first, then by
    // index; a one-byte first character finds its bucket in `asciiBuckets_`.
    std::vector<Bucket> buckets_;
    std::array<int, 128> asciiBuckets_ = filledWith(-1);
    std::unordered_map<std::string, int, WordHash, std::equal_to<>> otherBuckets_;

    static constexpr std::array<int, 128> filledWith(int value) {
        std::array<int, 128> array{};
        array.fill(value);
        return array;
    }
};

}  // namespace quillbox
