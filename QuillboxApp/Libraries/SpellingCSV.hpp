#pragma once

// The CSV files from which many saved spellings are imported at once, and the
// preview that says, row by row, what importing one would do.
//
// A spelling CSV is UTF-8 text of at most 1 MiB without NUL characters (a
// leading byte order mark is dropped), read in user-perceived characters.
// Records end at LF, CR or CR LF outside quotes; fields are separated by
// commas; a field that starts with a double quote runs to the next lone
// double quote (two in a row stand for one) and may hold commas and line
// breaks. Empty lines give no record but still count as lines. Nothing is
// trimmed. At most 5,001 records: a header and 5,000 data rows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Error.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

namespace quillbox {

namespace SpellingCSV {

inline constexpr std::size_t maxBytes = 1'048'576;
inline constexpr std::size_t maxRecords = 5'001;

// One record: the line of the file (from 1) on which it begins, and its
// fields in order (at least one), quotes removed and doubled quotes made single.
struct Record {
    std::int64_t line = 0;
    std::vector<std::string> fields;

    bool operator==(const Record&) const = default;
};

// Why a file cannot be read; what() is the message shown to the user.
class Invalid : public QuillboxError {
public:
    explicit Invalid(const std::string& message) : QuillboxError(message) {}
    std::string message() const { return what(); }
};

// The records of the file in order, the header included; none for an empty
// file or one of line breaks only. Throws Invalid with "Choose a CSV of 1 MiB
// or smaller.", "Save the CSV as UTF-8 text.", "The CSV contains an
// unsupported null character.", "Import up to 5,000 spellings at a time." or
// "Row <line>: " + "a quoted field was not closed." / "unexpected text after a
// closing quote." / "a quote must start a quoted field.". Pure; any thread.
std::vector<Record> parse(std::string_view bytes);

// The bytes of the CSV file the user chose, for parse(). Only a regular file
// is read, opened without blocking (a FIFO, a device or a folder is refused
// unread), its size checked before anything is read, and never more than
// maxBytes + 1 bytes taken from it. Throws Invalid with "Choose a CSV of 1
// MiB or smaller." for a larger file, "Choose a CSV file." for something
// that is not a file, or "The CSV file could not be read: " + the system's
// reason + "." ("No such file or directory") when it is missing or cannot be
// read.
std::string readFile(const std::filesystem::path& path);

}  // namespace SpellingCSV

// What importing a CSV file into the saved spellings would do.
struct SpellingImportPreview {
    struct Row {
        // What applying does with a row; `message` says why an invalid row
        // cannot be imported and is empty for the other kinds.
        struct Status {
            enum class Kind { invalid, add, existing, duplicate };

            Kind kind = Kind::add;
            std::string message;

            static Status invalid(std::string message) { return {Kind::invalid, std::move(message)}; }
            static Status add() { return {Kind::add, {}}; }
            static Status existing() { return {Kind::existing, {}}; }
            static Status duplicate() { return {Kind::duplicate, {}}; }

            bool operator==(const Status&) const = default;
        };

        std::int64_t id = 0;  // the CSV line of the record
        DictionaryRule rule{"", "", false};
        Status status;

        bool operator==(const Row&) const = default;
    };

    std::vector<Row> rows;               // one per data record, in file order; none when `problem` is set
    std::optional<std::string> problem;  // a message that blocks the whole import
    // The library file's bytes when the preview was made; none when it was missing.
    std::optional<std::string> originalContents;

    // The rules of the rows to add, in row order.
    std::vector<DictionaryRule> rulesToAdd() const;
    // No problem, something to add and no invalid row.
    bool canApply() const;

    bool operator==(const SpellingImportPreview&) const = default;
};

}  // namespace quillbox
