/*
 * Turns words, import previews and suggestions into the strings and flags a page shows, keeping no
 * state between calls. Searches go through LocaleSearch, which folds text and query the same way
 * before comparing them. A preview passes through ImportSheet::of, which counts its rows, turns
 * the ones to show into cells with sheetRow and picks a footer from the counts and errors. The
 * suggestion texts build on one another, the chip detail being cut out of suggestionDetail.
 */
#include "QuillboxApp/Editors/SpellingPageTexts.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox::SpellingPageTexts {
namespace {

// Case-insensitive search under the user's locale: both texts in NFC,
// lower-cased by the locale's rules (Turkish dotted and dotless i) and then
// case-folded, so "STRASSE" finds "straße"; accents still count.
class LocaleSearch {
public:
    bool contains(std::string_view text, std::string_view query) const {
        // ICU's indexOf reports an empty pattern as not found, so the empty query has to be
        // answered before the search.
        if (query.empty()) return true;
        return folded(text).indexOf(folded(query)) >= 0;
    }

private:
    icu::UnicodeString folded(std::string_view text) const {
        icu::UnicodeString unicode =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        // If NFC can't be loaded or applied, the text goes on to the case steps as it was: the
        // search still works, but a composed and a decomposed accent may no longer match.
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString normal = nfc->normalize(unicode, status);
            if (U_SUCCESS(status)) unicode = normal;
        }
        // The locale's lower-casing has to come before the folding, which knows no locale: under
        // Turkish rules "I" becomes "ı" here, while folding first would already have made it "i".
        unicode.toLower(locale_);
        unicode.foldCase();
        return unicode;
    }

    icu::Locale locale_ = icu::Locale::getDefault();
};

// Adds a bare "s" for every count but 1, so 0 gives "0 words". The "guess" texts below need "es"
// and spell out their own ending.
std::string plural(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

ImportSheet::Cell cell(const std::string& text) {
    if (text.empty()) return {"Blank", true};
    return {text, false};
}

ImportSheet::Row sheetRow(const SpellingImportPreview::Row& row) {
    using Kind = SpellingImportPreview::Row::Status::Kind;
    ImportSheet::Row shown{std::to_string(row.id), cell(row.rule.heard), cell(row.rule.written), {}, false, {}};
    switch (row.status.kind) {
        case Kind::add:
            shown.result = "New";
            shown.warning = OrdinaryWords::warning(row.rule.heard, row.rule.written);
            break;
        case Kind::existing: shown.result = "Already saved"; break;
        case Kind::duplicate: shown.result = "Duplicate row"; break;
        case Kind::invalid:
            shown.result = "Error \u00B7 " + row.status.message;
            shown.isError = true;
            break;
    }
    return shown;
}

}  // namespace

bool containsIgnoringCase(std::string_view text, std::string_view query) { return LocaleSearch().contains(text, query); }

std::vector<SpellingWord> filteredWords(const std::vector<SpellingWord>& words, std::string_view query) {
    const std::string_view trimmed = text::trimWhiteSpace(query);
    if (trimmed.empty()) return words;
    const LocaleSearch search;
    std::vector<SpellingWord> matching;
    for (const SpellingWord& word : words) {
        bool matches = search.contains(word.written, trimmed);
        // Heard forms are tried only while nothing has matched, so a word is added once however
        // many of its forms contain the query.
        for (std::size_t index = 0; !matches && index < word.rules.size(); ++index)
            matches = search.contains(word.rules[index].heard, trimmed);
        if (matches) matching.push_back(word);
    }
    return matching;
}

std::string searchPlaceholder(std::size_t wordCount) { return "Search " + plural(wordCount, "word"); }

std::string noMatchText(std::string_view query) {
    return "No words match \u201C" + std::string(text::trimWhiteSpace(query)) + "\u201D.";
}

std::string starLabel(const SpellingWord& word) {
    if (word.isFavoured()) return "Favored while recognizing: " + word.written;
    return "Favor " + word.written + " while recognizing";
}

std::string rowLabel(const SpellingWord& word) {
    return "Edit " + word.written + ", heard as " + text::joined(word.heardForms(), ", ");
}

std::string ImportSheet::newGroup() const { return std::to_string(newCount) + " new"; }
std::string ImportSheet::alreadySavedGroup() const { return std::to_string(alreadySavedCount) + " already saved"; }
std::string ImportSheet::errorGroup() const { return plural(errorCount, "error"); }

// Without a preview the counts stay 0 and the table stays hidden. Of ten rows with an invalid one
// at position 8, positions 0 to 5 and 8 are shown, so hiddenCount is 10 - 7 = 3 and moreRows reads
// "… and 3 more rows".
ImportSheet ImportSheet::of(const std::optional<SpellingImportPreview>& preview, std::string_view fileName,
                            const std::optional<std::string>& importError, bool canImport) {
    using Kind = SpellingImportPreview::Row::Status::Kind;
    ImportSheet sheet;
    sheet.caption = fileName.empty() ? std::string("Import CSV") : "Import CSV \u00B7 " + std::string(fileName);
    sheet.canImport = canImport;
    if (preview) {
        sheet.newCount = preview->rulesToAdd().size();
        sheet.showsTable = !preview->rows.empty();
        for (std::size_t position = 0; position < preview->rows.size(); ++position) {
            const SpellingImportPreview::Row& row = preview->rows[position];
            const Kind kind = row.status.kind;
            if (kind == Kind::existing || kind == Kind::duplicate) ++sheet.alreadySavedCount;
            if (kind == Kind::invalid) ++sheet.errorCount;
            // Invalid rows are shown wherever they stand, because the footer asks the user to fix
            // them. Each row is added at most once, so the subtraction below can't go under zero.
            if (position < importRowsShown || kind == Kind::invalid) sheet.visibleRows.push_back(sheetRow(row));
        }
        sheet.hiddenCount = preview->rows.size() - sheet.visibleRows.size();
        if (sheet.hiddenCount > 0) sheet.moreRows = "\u2026 and " + plural(sheet.hiddenCount, "more row");
    }
    sheet.errorLine = importError ? importError : preview ? preview->problem : std::nullopt;

    const std::string unchanged = "Nothing changes until you import.";
    // The first case that holds decides, so the order is the priority: ready to import, bad rows,
    // an error of the file as a whole, nothing to add, and last the open edit. With two invalid
    // rows and no new ones, the user is told to fix the errors, not that nothing is new.
    if (canImport) sheet.footer = unchanged;
    else if (sheet.errorCount > 0) sheet.footer = unchanged + " Fix the errors in the file, then choose it again.";
    else if (importError || (preview && preview->problem))
        sheet.footer = unchanged + " Fix the file, then choose it again.";
    else if (preview && sheet.newCount == 0) sheet.footer = "Nothing new to import. Every row is already saved or repeated.";
    else sheet.footer = unchanged + " Finish or discard your open edit first.";

    sheet.importLabel = "Import " + plural(sheet.newCount, "spelling");
    return sheet;
}

ImportSheet ImportSheet::of(const SpellingEditor& editor) {
    return of(editor.importPreview(), editor.importFileName.get(), editor.importError.get(), editor.canApplyImport());
}

namespace {

std::string timesPhrase(int count) { return count == 1 ? std::string("1 time") : std::to_string(count) + " times"; }

std::string hazardItem(std::string_view heard, std::string_view written) {
    return "\u2018" + std::string(heard) + "\u2019 \u2192 " + std::string(written);
}

}  // namespace

std::string suggestionTitle(const SpellingSuggestion& suggestion) {
    if (suggestion.kind != SuggestionKind::removeHazard)
        return text::joined(suggestion.heardForms, ", ") + " \u2192 " + suggestion.written;
    std::vector<std::string> items;
    for (const DictionaryRule& rule : suggestion.hazardRules) items.push_back(hazardItem(rule.heard, rule.written));
    // With no hazard rules the first heard form stands in, so items holds at least one entry. The
    // joining below relies on that.
    if (items.empty())
        items.push_back(hazardItem(suggestion.heardForms.empty() ? std::string() : suggestion.heardForms.front(),
                                   suggestion.written));
    std::string joined;
    if (items.size() == 1) joined = items[0];
    else if (items.size() == 2) joined = items[0] + " and " + items[1];
    else joined = text::joined(std::vector<std::string>(items.begin(), items.end() - 1), ", ") + ", and " + items.back();
    return "Remove " + joined;
}

std::string suggestionDetail(const SpellingSuggestion& suggestion) {
    if (suggestion.kind != SuggestionKind::removeHazard) return "Heard " + timesPhrase(suggestion.count);
    if (suggestion.count == 0) return "Matched nothing in your recent takes.";
    return "Rewrites an everyday word. Heard " + timesPhrase(suggestion.count) + ".";
}

// Works on the finished sentence: "Rewrites an everyday word. Heard 1 time." becomes "· Rewrites
// an everyday word. 1 time." If suggestionDetail is reworded, the text searched for here has to
// follow, or the chip keeps the word.
std::string suggestionChipDetail(const SpellingSuggestion& suggestion) {
    std::string detail = suggestionDetail(suggestion);
    for (std::size_t at = detail.find("Heard "); at != std::string::npos; at = detail.find("Heard ", at))
        detail.erase(at, 6);
    return "\u00B7 " + detail;
}

std::string suggestionsEyebrow(bool any) { return any ? "Suggestions \u00B7 heard a lot lately" : "Suggestions"; }

std::string maybeTitle(std::size_t count) {
    return "Maybe \u00B7 " + std::to_string(count) + " weaker guess" + (count == 1 ? "" : "es");
}

std::string maybeLabel(std::size_t count) {
    return "Maybe, " + std::to_string(count) + " weaker guess" + (count == 1 ? "" : "es");
}

std::vector<std::string> examples(const SpellingSuggestion& suggestion) {
    std::vector<std::string> lines;
    for (const SuggestionEvidence& each : suggestion.evidence) {
        if (lines.size() == exampleLines) break;
        lines.push_back(each.fragment);
    }
    return lines;
}

// In "Ask Ann, ann" the term "ann" gives {4, 7} and {9, 12}, the end being one past the last
// character. Ranges of one term don't overlap, but those of different terms can overlap or repeat:
// the written form "Ann" with the heard form "ann" reports both places twice, and a caller must
// cope with that.
std::vector<text::CharacterRange> highlights(std::string_view fragment, const SpellingSuggestion& suggestion) {
    // Each character lower-cased and composed, so offsets stay the fragment's.
    const auto characters = [](std::string_view of) {
        std::vector<std::string> out;
        for (std::string_view each : text::lowercasedPerCharacter(text::GraphemeString(of))) out.push_back(text::nfc(each));
        return out;
    };
    const std::vector<std::string> lowered = characters(fragment);
    std::vector<std::string> terms{suggestion.written};
    terms.insert(terms.end(), suggestion.heardForms.begin(), suggestion.heardForms.end());
    std::vector<text::CharacterRange> ranges;
    for (const std::string& term : terms) {
        if (term.empty()) continue;
        const std::vector<std::string> pattern = characters(term);
        const std::size_t length = pattern.size();
        std::size_t at = 0;
        // A zero-length pattern would match without moving on and loop for ever, hence the length
        // test. Adding on the left, not subtracting from the size, keeps a pattern longer than the
        // fragment from wrapping below zero.
        while (length > 0 && at + length <= lowered.size()) {
            bool same = true;
            for (std::size_t i = 0; same && i < length; ++i) same = lowered[at + i] == pattern[i];
            if (!same) {
                ++at;
                continue;
            }
            ranges.push_back({at, at + length});
            at += length;
        }
    }
    return ranges;
}

}  // namespace quillbox::SpellingPageTexts
