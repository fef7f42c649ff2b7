#pragma once

// What the saved-spellings page and its CSV import sheet show, as plain
// values: the search over the words, the placeholder and empty texts, and
// the import sheet's counts, visible rows, footer and button label.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Libraries/SpellingCSV.hpp"
#include "QuillboxCore/Learning/SpellingSuggester.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox::SpellingPageTexts {

// Whether `text` contains `query` ignoring case under the user's locale
// (lower case by its rules, then case folding; accents still count); an
// empty query is contained everywhere.
bool containsIgnoringCase(std::string_view text, std::string_view query);

// The words whose written form or one of whose heard forms contains the
// query trimmed of white space, in their order; all of them when nothing
// remains of the query. The query is not split into terms.
std::vector<SpellingWord> filteredWords(const std::vector<SpellingWord>& words, std::string_view query);

// "Search 1 word", "Search 24 words": the number counts words, not spellings.
std::string searchPlaceholder(std::size_t wordCount);

inline constexpr std::string_view emptyLibraryText = "Add a name or term that Quillbox gets wrong.";
// "No words match “<trimmed query>”."
std::string noMatchText(std::string_view query);

// The accessibility labels of a row's star and of its word button.
std::string starLabel(const SpellingWord& word);
std::string rowLabel(const SpellingWord& word);

// What the import sheet shows of the editor's import.
struct ImportSheet {
    struct Cell {
        std::string text;
        bool blank = false;  // the text was empty: "Blank", in italics
        bool operator==(const Cell&) const = default;
    };
    struct Row {
        std::string line;  // the CSV line number
        Cell heard;
        Cell written;
        std::string result;                  // "New", "Already saved", "Duplicate row", "Error · …"
        bool isError = false;
        std::optional<std::string> warning;  // the everyday-word warning, under "New" only
        bool operator==(const Row&) const = default;
    };

    std::string caption;
    bool showsTable = false;  // a preview with at least one row
    std::size_t newCount = 0;
    std::size_t alreadySavedCount = 0;  // existing and repeated rows
    std::size_t errorCount = 0;
    std::vector<Row> visibleRows;       // the first six, then every later invalid row
    std::size_t hiddenCount = 0;
    std::optional<std::string> moreRows;  // "… and 4 more rows"
    std::optional<std::string> errorLine;  // the import error, else the file's problem
    std::string footer;
    std::string importLabel;  // "Import 1 spelling"
    bool canImport = false;

    bool operator==(const ImportSheet&) const = default;

    // The counts line's three groups: "<n> new", "<n> already saved", "<n> error(s)".
    std::string newGroup() const;
    std::string alreadySavedGroup() const;
    std::string errorGroup() const;

    static ImportSheet of(const std::optional<SpellingImportPreview>& preview, std::string_view fileName,
                          const std::optional<std::string>& importError, bool canImport);
    static ImportSheet of(const SpellingEditor& editor);
};

// --- The spelling suggestions ---------------------------------------------

// "Remove ‘a’ → A, ‘b’ → B, and ‘c’ → C" for a hazard; else the heard forms
// joined with ", ", " → " and the written form.
std::string suggestionTitle(const SpellingSuggestion& suggestion);
// "Heard 4 times"; for a hazard "Rewrites an everyday word. Heard 1 time."
// or, never heard, "Matched nothing in your recent takes.".
std::string suggestionDetail(const SpellingSuggestion& suggestion);
// The detail after the heard chips: "· 4 times".
std::string suggestionChipDetail(const SpellingSuggestion& suggestion);
// "Suggestions · heard a lot lately", or "Suggestions" when there are none.
std::string suggestionsEyebrow(bool any);
// "Maybe · 3 weaker guesses"; the accessible label "Maybe, 1 weaker guess".
std::string maybeTitle(std::size_t count);
std::string maybeLabel(std::size_t count);
inline constexpr std::size_t exampleLines = 5;
// The fragments of the first five evidence items.
std::vector<std::string> examples(const SpellingSuggestion& suggestion);
// Where the written form and the heard forms occur in a fragment, ignoring
// case, as character (grapheme) ranges in order of the terms, each term
// scanned from the start and resumed after each match.
std::vector<text::CharacterRange> highlights(std::string_view fragment, const SpellingSuggestion& suggestion);

// How many rows the import sheet lists before it lists only invalid ones.
inline constexpr std::size_t importRowsShown = 6;

}  // namespace quillbox::SpellingPageTexts
