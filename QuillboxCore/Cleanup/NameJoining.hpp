#pragma once

// One-word names (a project or product the user saved as a spelling, or a
// name from the text around the caret) that the recogniser wrote as two to
// four ordinary words ("luma grid" for "Lumagrid"): finding them, deciding
// whether software words around them make the joined name likely, joining
// them, and checking that a model's output did not join them where the
// transcript kept them apart. Also marks spoken self-corrections with commas
// ("at three actually four" becomes "at three, actually four") so that the
// cleanup can spot them.
//
// Everything is static, pure and callable from any thread. Texts are read as
// characters (grapheme clusters) in NFC; offsets and ranges count characters
// from 0 and are half-open.

#include <string>
#include <string_view>
#include <vector>

#include "Support/Text/GraphemeString.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct NameJoining {
    NameJoining() = delete;

    // One place where ordinary words spell a known name.
    struct Candidate {
        std::string heard;           // the words as they stand, with the spaces or tabs between them
        std::string written;         // the name as the caller gave it
        text::CharacterRange range;  // where `heard` stands in the text

        bool operator==(const Candidate&) const = default;
    };

    // A spoken self-correction cue: its lower-case words, and whether a comma
    // may also follow it.
    struct CorrectionCue {
        std::vector<std::string> words;
        bool commaAfter = false;
    };

    // "actually", "no wait", "no sorry", "sorry", "i mean", "or rather",
    // "make that", "scratch that", in this order.
    static const std::vector<CorrectionCue>& correctionCues();
    // The weekdays and months, lower case (19 words).
    static const WordSet& calendarWords();

    // A software word right after a name, and one (with an optional "the")
    // right before it; matched without regard to case.
    static constexpr std::string_view afterNamePattern =
        "^[ \\t]+(?:build|repository|repo|release|service|commit|branch|workflow|deployment|tests|version|codebase|"
        "logs|update)\\b";
    static constexpr std::string_view beforeNamePattern =
        "\\b(?:deploy|restart|debug|configure|upgrade|reinstall|uninstall|clone|fork)(?:[ \\t]+the)?[ \\t]+$";

    // The places where two to four consecutive words (runs of letters,
    // separated by spaces or tabs only) joined without separator equal one of
    // the names ignoring case. Only names of 3 to 64 characters, all letters,
    // take part; of names equal ignoring case the first wins. The longest
    // match starting at a word is taken, and the words inside a match are not
    // used again: in text order, never overlapping.
    static std::vector<Candidate> candidates(std::string_view text, const std::vector<std::string>& names);

    // Whether a software word follows the range (after at least one space or
    // tab) or precedes it. The range must lie within the text.
    static bool hasSoftwareContext(std::string_view text, text::CharacterRange range);

    // The text with each candidate's range replaced by its written name. The
    // candidates must come from this text and must not overlap; a range
    // outside the text throws std::out_of_range.
    static std::string applying(const std::vector<Candidate>& candidates, std::string_view text);

    // Whether the text still holds each heard phrase, as whole words and
    // ignoring case and the width of the spaces between its words, at least
    // as often as the candidates heard it. True for no candidates.
    static bool heardPhrasesKept(const std::vector<Candidate>& candidates, std::string_view text);

    // The text with a comma after a number, date or name word that a
    // correction cue follows, and after the cues that allow one when another
    // word follows them. Unchanged when nothing was marked.
    static std::string markingCorrections(std::string_view text);
};

}  // namespace quillbox
