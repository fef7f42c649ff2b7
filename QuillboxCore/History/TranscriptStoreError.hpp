#pragma once

#include <optional>
#include <string>

#include "QuillboxCore/History/HistoryRecords.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// The errors that the history store raises itself; every other failure is
// the database's (DatabaseError, RowDecodingError) or the JSON coder's
// (JsonError), passed on unchanged. They carry no message text of their own
// (what() is empty); description() names the case and payload for logs.
class TranscriptStoreError : public QuillboxError {
public:
    enum class Kind {
        // An update changed no row, reopen() found no row, or appendEdits()
        // found no dictation with that id. Payload: the id.
        unknownDictation,
        // finish() was given a status other than cancelled, too short, empty
        // or failed. Payload: that status.
        notTerminal,
        // reopen() found the row in a status other than cancelled. Payload:
        // the row's status.
        notCancelled,
        // updateDictation() was given a name that is not a column of table
        // `dictation`. Payload: the name. Nothing was run.
        unknownColumn,
    };

    static TranscriptStoreError unknownDictation(std::string id);
    static TranscriptStoreError notTerminal(DictationStatus status);
    static TranscriptStoreError notCancelled(DictationStatus status);
    static TranscriptStoreError unknownColumn(std::string column);

    Kind kind() const { return kind_; }
    // The id (unknownDictation) or the column name (unknownColumn).
    const std::string& name() const { return name_; }
    // The status (notTerminal, notCancelled).
    std::optional<DictationStatus> status() const { return status_; }

    // For example: unknownDictation("0C8F...") or notCancelled(inserted).
    std::string description() const;

    bool operator==(const TranscriptStoreError& other) const {
        return kind_ == other.kind_ && name_ == other.name_ && status_ == other.status_;
    }

private:
    TranscriptStoreError(Kind kind, std::string name, std::optional<DictationStatus> status)
        : QuillboxError(""), kind_(kind), name_(std::move(name)), status_(status) {}

    Kind kind_;
    std::string name_;
    std::optional<DictationStatus> status_;
};

}  // namespace quillbox
