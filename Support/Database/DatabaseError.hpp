#pragma once

#include <string>

#include "Support/Error.hpp"

namespace quillbox {

// A failure reported by SQLite: the (extended) result code, SQLite's own
// message and the statement that failed, when there was one.
// what() reads "SQLite error <code>: <message>", followed by
// " - while executing `<sql>`" when a statement is known. Statements carry
// their values as bound arguments, so the text never holds user data.
class DatabaseError : public QuillboxError {
public:
    DatabaseError(int extendedResultCode, std::string message, std::string sql = {});

    // The primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, ...).
    int resultCode() const { return extendedResultCode_ & 0xff; }
    // The extended result code (SQLITE_CONSTRAINT_FOREIGNKEY, ...).
    int extendedResultCode() const { return extendedResultCode_; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }

    // What the failure says of the file: the disk is full (SQLITE_FULL); the
    // file or its folder cannot be written (SQLITE_READONLY); the file is
    // not a sound database (SQLITE_CORRUPT, SQLITE_NOTADB).
    bool isDiskFull() const;
    bool isReadOnly() const;
    bool isDamaged() const;

private:
    int extendedResultCode_;
    std::string message_;
    std::string sql_;
};

// A row value that cannot be read as the type asked for: a missing column,
// NULL where a value is required, a value of the wrong kind or out of range,
// or a text that is not one of the values a field allows. The text names the
// column.
class RowDecodingError : public QuillboxError {
public:
    RowDecodingError(std::string column, const std::string& problem);

    const std::string& column() const { return column_; }

private:
    std::string column_;
};

}  // namespace quillbox
