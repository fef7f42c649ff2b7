/*
 * Turns CSV text into numbered records or one exact refusal message, and checks when an import
 * preview may be applied. The parser cases share one table whose expected value holds either
 * records or a message, and a single loop compares it with what parse returns or with the
 * SpellingCSV::Invalid it throws. The preview cases build their rows by hand and need no parsing.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "QuillboxApp/Libraries/SpellingCSV.hpp"

namespace quillbox {
namespace {

using Records = std::vector<SpellingCSV::Record>;

// Puts no line break after the last row: rows(2) gives "name\nw0\nw1". With "\n\n" as separator,
// empty lines lie between the records, which shows that the limit counts records and not lines.
std::string rows(std::size_t count, const std::string& separator = "\n") {
    std::string text = "name";
    for (std::size_t i = 0; i < count; ++i) text += separator + "w" + std::to_string(i);
    return text;
}

TEST(SpellingCSV, ParsesOrRefusesEachCase) {
    // The "name\n" put before it takes the other 5 bytes, so the text is exactly maxBytes long and
    // one more "a" passes the limit.
    const std::string mebibyteLine = std::string(SpellingCSV::maxBytes - 5, 'a');
    struct Case {
        std::string name;
        std::string bytes;
        std::variant<Records, std::string> expected;  // the records, or the message
    };
    const Records twoRecords = {{1, {"a", "b"}}, {2, {"c"}}};
    const Case cases[] = {
        {"exactly 1 MiB", "name\n" + mebibyteLine, Records{{1, {"name"}}, {2, {mebibyteLine}}}},
        {"1 MiB and a byte", "name\n" + mebibyteLine + "a", "Choose a CSV of 1 MiB or smaller."},
        {"byte order mark", "\xEF\xBB\xBFname\nx", Records{{1, {"name"}}, {2, {"x"}}}},
        {"not UTF-8", "name\n\xFF", "Save the CSV as UTF-8 text."},
        {"NUL inside quotes", std::string("name\n\"a\0b\"", 10), "The CSV contains an unsupported null character."},
        {"LF", "a,b\nc", twoRecords},
        {"CR", "a,b\rc", twoRecords},
        {"CR LF is one line break", "a,b\r\nc\r\n", twoRecords},
        {"quoted comma and line break, then an error on the next line", "h\n\"a,\r\nb\",c\nd\"e",
         "Row 4: a quote must start a quoted field."},
        {"quoted comma and line break", "h\n\"a,\nb\",c\nd", Records{{1, {"h"}}, {2, {"a,\nb", "c"}}, {4, {"d"}}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",\"\"", Records{{1, {"say \"hi\"", ""}}}},
        {"quote inside an unquoted field", "ab\"c", "Row 1: a quote must start a quoted field."},
        {"space before the opening quote", "x\n \"a\"", "Row 2: a quote must start a quoted field."},
        {"text after the closing quote", "\"a\" ,b", "Row 1: unexpected text after a closing quote."},
        {"unclosed quote names its first line", "h\n\n\"open\nmore\nlines", "Row 3: a quoted field was not closed."},
        {"empty lines are skipped but counted", "h\n\n\r\n  \nx,", Records{{1, {"h"}}, {4, {"  "}}, {5, {"x", ""}}}},
        // A quote with a combining mark is another character, not a quote.
        {"quote and combining mark", "\"\xCC\x81" "a", Records{{1, {"\"\xCC\x81" "a"}}}},
        {"empty file", "", Records{}},
        {"line breaks only", "\n\r\n\r", Records{}},
        {"header and 5,000 rows", rows(5000), Records{}},
        {"header and 5,000 rows between empty lines", rows(5000, "\n\n"), Records{}},
        {"header and 5,001 rows", rows(5001), "Import up to 5,000 spellings at a time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Records records = SpellingCSV::parse(c.bytes);
            if (const auto* expected = std::get_if<Records>(&c.expected)) {
                // The empty Records of these two cases is only a filler, so they are picked out by
                // name; under another name, 5,001 records would be compared with an empty list.
                if (c.name.starts_with("header and 5,000")) {
                    // The header is a record too, hence 5,000 + 1. The assertion ends the test
                    // before back() could be called on an empty list.
                    ASSERT_EQ(records.size(), 5001u);
                    EXPECT_EQ(records.back().fields, std::vector<std::string>{"w4999"});
                } else {
                    EXPECT_EQ(records, *expected);
                }
            } else {
                ADD_FAILURE() << "parsed " << records.size() << " records";
            }
        } catch (const SpellingCSV::Invalid& error) {
            // If records were expected, the variant holds its other alternative, so this
            // comparison fails instead of throwing.
            EXPECT_EQ(c.expected, (std::variant<Records, std::string>(error.message())));
        }
    }
}

TEST(SpellingImportPreview, AppliesOnlyWithoutProblemsOrInvalidRows) {
    using Row = SpellingImportPreview::Row;
    using Status = Row::Status;
    const Row add{2, {"a", "A", false}, Status::add()};
    const Row existing{3, {"b", "B", false}, Status::existing()};
    const Row duplicate{4, {"b", "B", false}, Status::duplicate()};
    const Row invalid{5, {"c", "", false}, Status::invalid("Enter the spelling to use.")};
    struct Case {
        SpellingImportPreview preview;
        bool canApply;
    };
    // Applying needs at least one row to add, no invalid row and no problem text. Existing and
    // duplicate rows do not stand in the way.
    const Case cases[] = {
        {{{add, existing, duplicate}, std::nullopt, std::nullopt}, true},
        {{{existing, duplicate}, std::nullopt, std::nullopt}, false},
        {{{add, invalid}, std::nullopt, std::nullopt}, false},
        {{{add}, "The CSV has no spellings to import.", std::nullopt}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.preview.canApply(), c.canApply);
    EXPECT_EQ(cases[0].preview.rulesToAdd(), (std::vector<DictionaryRule>{{"a", "A", false}}));
    EXPECT_NE(Status::invalid("x"), Status::invalid("y"));
}

}  // namespace
}  // namespace quillbox
