/*
 * Checks the page's logic without any widgets: how heard forms wrap into rows, how the search
 * filters words, and which texts the import sheet and the suggestions show. Small helpers build
 * layouts, words and import previews from compact arguments, and the tests feed them to pure
 * functions and compare whole results. Most checks sit at limits, such as an exact fit, singular
 * against plural, a blank cell, or accents in different encodings.
 */
#include "QuillboxApp/Editors/SpellingPageTexts.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/Editors/HeardFlow.hpp"
#include "SuggestionSamples.hpp"

namespace quillbox {
namespace {

using namespace SpellingPageTexts;
using Status = SpellingImportPreview::Row::Status;

// Items of fixed sizes that ignore the proposed width.
HeardFlow::Arrangement flowOf(const std::vector<HeardFlow::Size>& sizes, double width) {
    // The last argument is the gap, 6, used both between items in a row and between rows. Ignoring
    // the proposed width keeps the expected positions plain sums.
    return HeardFlow::arrange(
        sizes.size(), [&](std::size_t index, std::optional<double>) { return sizes[index]; }, width, 6);
}

TEST(HeardFlowArrange, WrapsWhenTheNextItemWouldPassTheWidth) {
    // 50 + 6 + 60 = 116 fits in 130, but adding 6 + 70 gives 192, so the third item starts a row
    // at y = 20 + 6 = 26. The reported width is that of the widest row, 116, and not the 130 on
    // offer.
    const auto three = flowOf({{50, 20}, {60, 20}, {70, 20}}, 130);
    EXPECT_EQ(three.origins, (std::vector<HeardFlow::Point>{{0, 0}, {56, 0}, {0, 26}}));
    EXPECT_EQ(three.size, (HeardFlow::Size{116, 46}));

    // 50 + 6 + 74 ends exactly at 130 and stays on the row.
    const auto exact = flowOf({{50, 20}, {74, 10}}, 130);
    EXPECT_EQ(exact.origins, (std::vector<HeardFlow::Point>{{0, 0}, {56, 0}}));
    EXPECT_EQ(exact.size, (HeardFlow::Size{130, 20}));

    // An item wider than the width stands alone, and the size passes the width.
    const auto wide = flowOf({{30, 20}, {200, 24}, {30, 20}}, 130);
    // Each item gets its own row. The rows start at 0, then 20 + 6 = 26, then 26 + 24 + 6 = 56,
    // and the last one ends at 76. The next narrow item does not join the wide one, which already
    // passes the limit.
    EXPECT_EQ(wide.origins, (std::vector<HeardFlow::Point>{{0, 0}, {0, 26}, {0, 56}}));
    EXPECT_EQ(wide.size, (HeardFlow::Size{200, 76}));

    // Without a width everything lies in one row; rows share their top edge.
    const auto oneRow = flowOf({{50, 20}, {60, 30}, {70, 20}}, HeardFlow::unbounded);
    // The x positions are 50 + 6 = 56 and 56 + 60 + 6 = 122, and the row ends at 122 + 70 = 192.
    // The height is that of the tallest item, 30, while the shorter ones stay at y = 0.
    EXPECT_EQ(oneRow.origins, (std::vector<HeardFlow::Point>{{0, 0}, {56, 0}, {122, 0}}));
    EXPECT_EQ(oneRow.size, (HeardFlow::Size{192, 30}));

    // With no items no gap is counted either, so the size is zero both ways.
    EXPECT_EQ(flowOf({}, 130).size, (HeardFlow::Size{0, 0}));
}

TEST(HeardFlowArrange, ProposesTheWidthOnlyWhenThereIsOne) {
    std::vector<std::optional<double>> proposals;
    // Records what each call is offered. Two arrangements of one item must leave exactly two
    // entries, so this also shows that an item is measured once per arrangement.
    const auto measure = [&](std::size_t, std::optional<double> width) {
        proposals.push_back(width);
        return HeardFlow::Size{10, 10};
    };
    HeardFlow::arrange(1, measure, 80, 6);
    HeardFlow::arrange(1, measure, HeardFlow::unbounded, 6);
    EXPECT_EQ(proposals, (std::vector<std::optional<double>>{80.0, std::nullopt}));
}

// Gives every rule the word's own written form, as rules grouped under one word share it; the flag
// in each pair is that rule's star.
SpellingWord spellingWordOf(std::string written, std::vector<std::pair<std::string, bool>> heard) {
    SpellingWord word{written, {}};
    for (auto& [form, starred] : heard) word.rules.emplace_back(form, written, starred);
    return word;
}

TEST(SpellingPageTexts, FilterPlaceholderAndEmptyTexts) {
    const std::vector<SpellingWord> words{
        spellingWordOf("Annika", {{"anika", false}, {"annie ka", true}, {"ani car", false}}),
        spellingWordOf("Kubernetes", {{"koo ber", true}}),
        spellingWordOf("kubernetes", {{"cube", false}}),
        spellingWordOf("Zoë", {{"zoe", false}}),
    };
    const auto writtenOf = [](const std::vector<SpellingWord>& list) {
        std::vector<std::string> out;
        for (const SpellingWord& word : list) out.push_back(word.written);
        return out;
    };
    // The query is trimmed, ignores case and is matched as one phrase inside the written form or a
    // single heard form. Thus "ANIE KA" misses "annie ka" for want of one letter, and "ber net" is
    // not pieced together from "koo ber" and "Kubernetes". Accents count, so "KUBÉR" finds
    // nothing, but an accent written as a separate combining mark equals the composed letter. A
    // blank query keeps the full list in its order.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"   \n", {"Annika", "Kubernetes", "kubernetes", "Zoë"}},
        {"KUBER", {"Kubernetes", "kubernetes"}},
        {" ANIE KA ", {}},
        {"Annie K", {"Annika"}},
        {"cube", {"kubernetes"}},
        {"ZOË", {"Zoë"}},
        {"ber net", {}},
        {"zoe\u0308", {"Zoë"}},
        {"KUBÉR", {}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(writtenOf(filteredWords(words, query)), expected) << query;
    // A word found through one heard form keeps all of them.
    EXPECT_EQ(filteredWords(words, "car").at(0).heardForms().size(), 3u);

    EXPECT_EQ(searchPlaceholder(words.size()), "Search 4 words");
    EXPECT_EQ(searchPlaceholder(1), "Search 1 word");
    EXPECT_EQ(searchPlaceholder(0), "Search 0 words");
    EXPECT_EQ(noMatchText("  xyz \n"), "No words match \u201Cxyz\u201D.");

    // Annika has one starred form of three and still gets the label that offers favouring. Only a
    // word whose forms are all starred, like the one-form Kubernetes, reads as favored.
    EXPECT_EQ(starLabel(words[1]), "Favored while recognizing: Kubernetes");
    EXPECT_EQ(starLabel(words[0]), "Favor Annika while recognizing");
    EXPECT_EQ(rowLabel(words[0]), "Edit Annika, heard as anika, annie ka, ani car");
}

// Makes a preview with the given number of rows. Positions listed in invalidAt become errors and
// the others take the status passed in.
SpellingImportPreview previewOf(std::size_t rows, std::vector<std::size_t> invalidAt = {},
                                Status status = Status::add()) {
    SpellingImportPreview preview;
    for (std::size_t position = 0; position < rows; ++position) {
        const bool invalid = std::find(invalidAt.begin(), invalidAt.end(), position) != invalidAt.end();
        preview.rows.push_back({static_cast<std::int64_t>(position + 2),
                                DictionaryRule("heard " + std::to_string(position), "Written", false),
                                invalid ? Status::invalid("Add a written form.") : status});
    }
    return preview;
}

std::vector<std::string> lineNumbersOf(const ImportSheet& sheet) {
    std::vector<std::string> out;
    for (const ImportSheet::Row& row : sheet.visibleRows) out.push_back(row.line);
    return out;
}

TEST(SpellingImportSheet, VisibleRowsCountsFooterAndButton) {
    struct Case {
        const char* name;
        SpellingImportPreview preview;
        // Passed to the sheet by its caller and not worked out from the rows. That is why a
        // preview with one new row can be combined with false here, to stand for an open edit.
        bool canImport;
        std::vector<std::string> lines;
        std::optional<std::string> moreRows;
        std::string counts;
        std::string footer;
        std::string label;
    };
    const std::string unchanged = "Nothing changes until you import.";
    const std::vector<Case> cases{
        {"ten valid", previewOf(10), true, {"2", "3", "4", "5", "6", "7"}, "\u2026 and 4 more rows",
         "10 new|0 already saved|0 errors", unchanged, "Import 10 spellings"},
        {"seven valid", previewOf(7), true, {"2", "3", "4", "5", "6", "7"}, "\u2026 and 1 more row",
         "7 new|0 already saved|0 errors", unchanged, "Import 7 spellings"},
        {"six valid", previewOf(6), true, {"2", "3", "4", "5", "6", "7"}, std::nullopt,
         "6 new|0 already saved|0 errors", unchanged, "Import 6 spellings"},
        {"invalid at 9 and 15", previewOf(20, {9, 15}), false, {"2", "3", "4", "5", "6", "7", "11", "17"},
         "\u2026 and 12 more rows", "18 new|0 already saved|2 errors",
         unchanged + " Fix the errors in the file, then choose it again.", "Import 18 spellings"},
        {"all saved", previewOf(3, {}, Status::existing()), false, {"2", "3", "4"}, std::nullopt,
         "0 new|3 already saved|0 errors", "Nothing new to import. Every row is already saved or repeated.",
         "Import 0 spellings"},
        {"all repeated", previewOf(2, {}, Status::duplicate()), false, {"2", "3"}, std::nullopt,
         "0 new|2 already saved|0 errors", "Nothing new to import. Every row is already saved or repeated.",
         "Import 0 spellings"},
        {"one to add, an open edit", previewOf(1), false, {"2"}, std::nullopt, "1 new|0 already saved|0 errors",
         unchanged + " Finish or discard your open edit first.", "Import 1 spelling"},
        {"one invalid", previewOf(1, {0}), false, {"2"}, std::nullopt, "0 new|0 already saved|1 error",
         unchanged + " Fix the errors in the file, then choose it again.", "Import 0 spellings"},
    };
    for (const Case& each : cases) {
        const ImportSheet sheet = ImportSheet::of(each.preview, "words.csv", std::nullopt, each.canImport);
        EXPECT_TRUE(sheet.showsTable) << each.name;
        EXPECT_EQ(lineNumbersOf(sheet), each.lines) << each.name;
        EXPECT_EQ(sheet.hiddenCount, each.preview.rows.size() - each.lines.size()) << each.name;
        EXPECT_EQ(sheet.moreRows, each.moreRows) << each.name;
        // Joins the three group texts with a bar, so that one string per case covers them all and
        // a mismatch shows them side by side.
        EXPECT_EQ(sheet.newGroup() + "|" + sheet.alreadySavedGroup() + "|" + sheet.errorGroup(), each.counts)
            << each.name;
        EXPECT_EQ(sheet.footer, each.footer) << each.name;
        EXPECT_EQ(sheet.importLabel, each.label) << each.name;
        EXPECT_EQ(sheet.errorLine, std::nullopt) << each.name;
    }
}

TEST(SpellingImportSheet, ErrorLineFooterPrecedenceCaptionAndCells) {
    SpellingImportPreview problem;
    problem.problem = "Add a header row.";
    // A problem with the file as a whole leaves no rows to show, so its text becomes the error
    // line and the table is left out. The empty file name also drops the dot and name from the
    // caption.
    const ImportSheet ofProblem = ImportSheet::of(problem, "", std::nullopt, false);
    EXPECT_FALSE(ofProblem.showsTable);
    EXPECT_EQ(ofProblem.errorLine, "Add a header row.");
    EXPECT_EQ(ofProblem.footer, "Nothing changes until you import. Fix the file, then choose it again.");
    EXPECT_EQ(ofProblem.caption, "Import CSV");

    // When the file's own problem and an import error are both present, the import error takes the
    // single error line.
    const ImportSheet both = ImportSheet::of(problem, "a.csv", std::string("The CSV file could not be read."), false);
    EXPECT_EQ(both.errorLine, "The CSV file could not be read.");
    EXPECT_EQ(both.caption, "Import CSV \u00B7 a.csv");

    // Invalid rows come before an import error in the footer; the error still shows.
    const ImportSheet invalidAndError = ImportSheet::of(previewOf(2, {1}), "a.csv", std::string("Stale."), false);
    EXPECT_EQ(invalidAndError.footer, "Nothing changes until you import. Fix the errors in the file, then choose it again.");
    EXPECT_EQ(invalidAndError.errorLine, "Stale.");
    // An import error blocks even a preview that has new rows.
    EXPECT_EQ(ImportSheet::of(previewOf(2), "a.csv", std::string("Stale."), false).footer,
              "Nothing changes until you import. Fix the file, then choose it again.");

    // With no preview there is neither an error nor a count to report, so the footer falls through
    // to the last reason for a disabled import, the open edit.
    const ImportSheet none = ImportSheet::of(std::nullopt, "", std::nullopt, false);
    EXPECT_EQ(none.importLabel, "Import 0 spellings");
    EXPECT_EQ(none.footer, "Nothing changes until you import. Finish or discard your open edit first.");
    EXPECT_FALSE(none.showsTable);

    SpellingImportPreview rows;
    // The statuses are set by hand, since the sheet only presents them. Rows 0 and 1 both hear
    // "the", but the warning goes to the new row and not to the one already saved. Rows 2 and 3
    // leave one side empty, which shows as "Blank" with a flag that tells it apart from a real
    // word "Blank".
    rows.rows = {{2, DictionaryRule("the", "Thé", false), Status::add()},
                 {3, DictionaryRule("the", "The", false), Status::existing()},
                 {4, DictionaryRule("koo ber", "", false), Status::invalid("Add a written form.")},
                 {5, DictionaryRule("", "Quillbox", false), Status::add()}};
    const ImportSheet cells = ImportSheet::of(rows, "a.csv", std::nullopt, false);
    ASSERT_EQ(cells.visibleRows.size(), 4u);
    EXPECT_EQ(cells.visibleRows[0].result, "New");
    EXPECT_TRUE(cells.visibleRows[0].warning.has_value());
    EXPECT_EQ(cells.visibleRows[1].result, "Already saved");
    EXPECT_EQ(cells.visibleRows[1].warning, std::nullopt);
    EXPECT_EQ(cells.visibleRows[2].result, "Error \u00B7 Add a written form.");
    EXPECT_TRUE(cells.visibleRows[2].isError);
    EXPECT_EQ(cells.visibleRows[2].written, (ImportSheet::Cell{"Blank", true}));
    EXPECT_EQ(cells.visibleRows[3].heard, (ImportSheet::Cell{"Blank", true}));
    EXPECT_EQ(cells.visibleRows[3].written, (ImportSheet::Cell{"Quillbox", false}));
    EXPECT_EQ(cells.visibleRows[3].warning, std::nullopt);
}

TEST(SpellingSuggestionTexts, TitlesDetailsAndTheWeakerGuesses) {
    auto hazard = test::sampleSuggestion("A", {"a"}, 0, 0.9, SuggestionKind::removeHazard);
    EXPECT_EQ(suggestionTitle(hazard), "Remove \u2018a\u2019 \u2192 A");
    EXPECT_EQ(suggestionDetail(hazard), "Matched nothing in your recent takes.");
    // Two rules are joined by "and" alone; the third added further down brings commas, with one
    // before the "and". The detail depends on the count: zero says that nothing matched, while one
    // says that an everyday word is rewritten, with "time" in the singular.
    hazard.hazardRules = {DictionaryRule("a", "A", false), DictionaryRule("b", "B", false)};
    hazard.count = 1;
    EXPECT_EQ(suggestionTitle(hazard), "Remove \u2018a\u2019 \u2192 A and \u2018b\u2019 \u2192 B");
    EXPECT_EQ(suggestionDetail(hazard), "Rewrites an everyday word. Heard 1 time.");
    hazard.hazardRules.emplace_back("c", "C", false);
    EXPECT_EQ(suggestionTitle(hazard),
              "Remove \u2018a\u2019 \u2192 A, \u2018b\u2019 \u2192 B, and \u2018c\u2019 \u2192 C");
    // An empty list of heard forms must still give a title, here with nothing between the quotes.
    EXPECT_EQ(suggestionTitle(test::sampleSuggestion("X", {}, 2, 0.9, SuggestionKind::removeHazard)),
              "Remove \u2018\u2019 \u2192 X");

    const auto misheard = test::sampleSuggestion("Quillbox", {"quill box", "quilt box"}, 4, 0.9, SuggestionKind::misheardVariant);
    EXPECT_EQ(suggestionTitle(misheard), "quill box, quilt box \u2192 Quillbox");
    EXPECT_EQ(suggestionDetail(misheard), "Heard 4 times");
    EXPECT_EQ(suggestionChipDetail(misheard), "\u00B7 4 times");
    // The wording here is in mixed case; the section on the page shows the same text in capitals.
    EXPECT_EQ(suggestionsEyebrow(true), "Suggestions \u00B7 heard a lot lately");
    EXPECT_EQ(suggestionsEyebrow(false), "Suggestions");
    EXPECT_EQ(maybeTitle(1), "Maybe \u00B7 1 weaker guess");
    EXPECT_EQ(maybeTitle(3), "Maybe \u00B7 3 weaker guesses");
    EXPECT_EQ(maybeLabel(1), "Maybe, 1 weaker guess");

    auto many = misheard;
    // Adds seven pieces of evidence, of which examples() returns the first five in their order.
    for (int i = 0; i < 7; ++i) many.evidence.push_back({"t" + std::to_string(i), "line " + std::to_string(i)});
    EXPECT_EQ(examples(many), (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4"}));
}

TEST(SpellingSuggestionTexts, HighlightsAreCharacterRangesOfTheFragment) {
    const auto zoe = test::sampleSuggestion("Zoë", {"zoe"}, 2, 0.9, SuggestionKind::casing);
    // The emoji is one character; "Zoë" in either composition is three, and
    // "zoe" does not match inside "zoë".
    const std::string fragment = "\U0001F44B ZOË met zoe and zoe\u0308 and ZOË";
    // Positions count characters, with the end excluded: the emoji is 0, a space is 1, so "ZOË" is
    // 2 to 5. The ranges come term by term, first those of the written form and then those of the
    // heard form, which is why 10 to 13 stands last although it lies earlier in the text.
    const auto ranges = highlights(fragment, zoe);
    EXPECT_EQ(ranges, (std::vector<text::CharacterRange>{{2, 5}, {18, 21}, {26, 29}, {10, 13}}));
    // Cutting the ranges back out of the fragment gives the original spelling, capitals and
    // combining mark included, so matching must not have altered the text that is shown.
    const text::GraphemeString characters(fragment);
    EXPECT_EQ(characters.utf8(ranges[0]), "ZOË");
    EXPECT_EQ(characters.utf8(ranges[1]), "zoe\u0308");

    // Matches resume after each match; an empty term marks nothing.
    const auto aa = test::sampleSuggestion("", {"aa"}, 2, 0.9, SuggestionKind::misheardVariant);
    // After the match at 0 to 2 the search goes on at 2, not at 1, and finds 2 to 4. The fifth
    // letter is left over without a partner. The written form is empty here and adds no range.
    EXPECT_EQ(highlights("aaaAA", aa), (std::vector<text::CharacterRange>{{0, 2}, {2, 4}}));
    EXPECT_TRUE(highlights("", zoe).empty());
}

}  // namespace
}  // namespace quillbox
