/*
 * Turns the bytes of a chosen CSV file into records, and answers what a finished import preview
 * would add. The text readFile returns goes to parse, which checks it as a whole and then hands it
 * to a Reader, a four-state machine fed one user-perceived character at a time. Failures found on
 * the way are thrown as Invalid with a message for the user, so no partial list of records is ever
 * returned.
 */
#include "QuillboxApp/Libraries/SpellingCSV.hpp"

#include "Support/Files/Files.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace SpellingCSV {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// CR LF is a single character once text is split into graphemes, so it ends one record and counts
// as one line, not two.
bool isLineBreak(std::string_view character) {
    return character == "\n" || character == "\r" || character == "\r\n";
}

Invalid rowError(std::int64_t line, std::string_view text) {
    return Invalid("Row " + std::to_string(line) + std::string(text));
}

// Reads the characters of one text into records.
class Reader {
public:
    std::vector<Record> read(const text::GraphemeString& text) {
        for (std::string_view character : text) {
            if (atRecordStart_) startRecord();
            step(character);
        }
        // Reports the line where the record began, because line_ has by now counted every line
        // break swallowed by the open quote.
        if (state_ == State::quoted) throw rowError(firstLine_, ": a quoted field was not closed.");
        // Keeps a last record that has no line break after it.
        if (!atRecordStart_ && hasContent_) appendRecord();
        return std::move(records_);
    }

private:
    enum class State { fieldStart, unquoted, quoted, quoteInQuoted };

    void startRecord() {
        atRecordStart_ = false;
        firstLine_ = line_;
        hasContent_ = false;
        field_.clear();
        fields_.clear();
        state_ = State::fieldStart;
    }

    void endField() {
        fields_.push_back(std::move(field_));
        field_.clear();
        state_ = State::fieldStart;
        hasContent_ = true;
    }

    void appendRecord() {
        fields_.push_back(std::move(field_));
        field_.clear();
        records_.push_back({firstLine_, std::move(fields_)});
        fields_.clear();
        // Tested after the append, so 5,001 records pass and the 5,002nd throws.
        if (records_.size() > maxRecords) throw Invalid("Import up to 5,000 spellings at a time.");
    }

    void endRecord() {
        if (hasContent_) appendRecord();
        ++line_;
        atRecordStart_ = true;
    }

    void step(std::string_view character) {
        bool quote = character == "\"";
        bool comma = character == ",";
        bool lineBreak = isLineBreak(character);
        switch (state_) {
        case State::fieldStart:
            if (lineBreak) return endRecord();
            if (comma) return endField();
            hasContent_ = true;
            if (quote) {
                state_ = State::quoted;
            } else {
                field_ += character;
                state_ = State::unquoted;
            }
            return;
        case State::unquoted:
            if (lineBreak) return endRecord();
            if (comma) return endField();
            if (quote) throw rowError(line_, ": a quote must start a quoted field.");
            field_ += character;
            return;
        case State::quoted:
            if (quote) {
                state_ = State::quoteInQuoted;
                return;
            }
            field_ += character;
            // Line breaks inside quotes belong to the field but must still be counted, or later
            // records would carry line numbers that are too low.
            if (lineBreak) ++line_;
            return;
        // The quote just seen either closed the field or is the first of a pair; this character
        // decides. For "a""b" the third quote follows the second directly, so one quote is added
        // and the field goes on as a"b.
        case State::quoteInQuoted:
            if (lineBreak) return endRecord();
            if (comma) return endField();
            if (!quote) throw rowError(line_, ": unexpected text after a closing quote.");
            field_ += '"';
            state_ = State::quoted;
            return;
        }
    }

    std::vector<Record> records_;
    std::string field_;
    std::vector<std::string> fields_;
    State state_ = State::fieldStart;
    bool atRecordStart_ = true;
    // Separates an empty line from a record of empty fields: a bare line break leaves this false
    // and gives no record, a line holding only "" gives one empty field, and a lone comma gives
    // two.
    bool hasContent_ = false;
    std::int64_t line_ = 1;
    std::int64_t firstLine_ = 1;
};

}  // namespace

std::vector<Record> parse(std::string_view bytes) {
    if (bytes.size() > maxBytes) throw Invalid("Choose a CSV of 1 MiB or smaller.");
    if (!text::isValidUtf8(bytes)) throw Invalid("Save the CSV as UTF-8 text.");
    // Left in place, the mark would become part of the first field, and a quote after it would be
    // rejected as not starting the field. It has already counted towards maxBytes.
    if (bytes.starts_with(byteOrderMark)) bytes.remove_prefix(byteOrderMark.size());
    if (bytes.find('\0') != std::string_view::npos) {
        throw Invalid("The CSV contains an unsupported null character.");
    }
    return Reader().read(text::GraphemeString(bytes));
}

std::string readFile(const std::filesystem::path& path) {
    try {
        return readUserFile(path, maxBytes);
    } catch (const UserFileError& error) {
        switch (error.rule()) {
        case UserFileError::Rule::tooLarge: throw Invalid("Choose a CSV of 1 MiB or smaller.");
        case UserFileError::Rule::notRegular: throw Invalid("Choose a CSV file.");
        // These two leave the switch so that the system's reason can be added below when there is
        // one.
        case UserFileError::Rule::missing:
        case UserFileError::Rule::unreadable: break;
        }
        // The system's reason, so that a missing file and a refused one read apart.
        if (error.code()) throw Invalid("The CSV file could not be read: " + error.code().message() + ".");
        throw Invalid("The CSV file could not be read.");
    }
}

}  // namespace SpellingCSV

std::vector<DictionaryRule> SpellingImportPreview::rulesToAdd() const {
    std::vector<DictionaryRule> rules;
    for (const Row& row : rows) {
        if (row.status.kind == Row::Status::Kind::add) rules.push_back(row.rule);
    }
    return rules;
}

// A single invalid row blocks the import even when other rows could be added, and a file of only
// existing or duplicate spellings has nothing to apply.
bool SpellingImportPreview::canApply() const {
    if (problem) return false;
    bool anyToAdd = false;
    for (const Row& row : rows) {
        if (row.status.kind == Row::Status::Kind::invalid) return false;
        if (row.status.kind == Row::Status::Kind::add) anyToAdd = true;
    }
    return anyToAdd;
}

}  // namespace quillbox
