#pragma once

// The counted-list stage: a list dictated as running text ("first, ...
// second, ...", "one, ... two, ...", "step one ... step two ...",
// "(a) ... (b) ...") becomes a numbered list, one item per line. Its edits
// are recorded as spoken-command edits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct CountedLists {
    static constexpr std::string_view stageName = "spoken command";

    // What stands before a marker.
    enum class Kind : std::uint8_t {
        clauseStart,  // the start of the text or of a line, or a sentence or clause end and a blank
        comma,        // a comma and a blank
        soft,         // anything else, a marker glued to the character before included
    };

    // One recognised item marker.
    struct Candidate {
        std::ptrdiff_t firstWord = 0;
        std::ptrdiff_t lastWord = 0;
        std::ptrdiff_t start = 0;  // the opening parenthesis of "(a)"
        std::ptrdiff_t end = 0;    // after a closing parenthesis and a "," or ":" taken in
        std::string family;        // "ordinal", "cardinal", "paren/letter", "step/number" ...
        std::int64_t value = 0;    // 1 to 12, or 0 for a closing marker ("last", "finally")
        Kind kind = Kind::soft;

        bool operator==(const Candidate&) const = default;
    };

    static const WordValues& cardinalValues();  // "one" 1 ... "ten" 10
    static const WordValues& ordinalValues();   // "first" 1 ... "tenth" 10, "firstly" 1 ... "tenthly" 10
    static const WordValues& letterValues();    // "a" 1 ... "j" 10
    static const WordSet& closingWords();       // "lastly", "finally", "last"
    static const WordSet& markerNouns();        // "number", "step", "point", "option"
    // Right before a mid-sentence ordinal, a word that shows it is no marker ("the first").
    static const WordSet& ordinalBlockers();
    // Right after a marker without punctuation, a word that shows it is no marker ("first time").
    static const WordSet& itemBlockers();
    // Words that count things in a sentence that announces a list.
    static const WordSet& countWords();
    static const WordSet& countNouns();

    // The text with its counted lists laid out, the edits of stage "spoken
    // command" (the line feed that ends a list is not reported) and no notes.
    // Never fails.
    StageResult apply(std::string_view text) const;
};

}  // namespace quillbox
