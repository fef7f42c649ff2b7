/*
 * Builds the texts of the database errors and sorts SQLite failures by primary result code.
 */
#include "Support/Database/DatabaseError.hpp"

#include <sqlite3.h>

namespace quillbox {

namespace {

std::string describe(int code, const std::string& message, const std::string& sql) {
    std::string text = "SQLite error " + std::to_string(code) + ": " + message;
    if (!sql.empty()) text += " - while executing `" + sql + "`";
    return text;
}

}  // namespace

// The base is initialised before the members, so describe() reads the message and statement before
// they are moved from.
DatabaseError::DatabaseError(int extendedResultCode, std::string message, std::string sql)
    : QuillboxError(describe(extendedResultCode, message, sql)),
      extendedResultCode_(extendedResultCode),
      message_(std::move(message)),
      sql_(std::move(sql)) {}

// These tests compare the primary code, so extended variants match too: 1032
// (SQLITE_READONLY_DBMOVED) & 0xff is 8, SQLITE_READONLY.
bool DatabaseError::isDiskFull() const { return resultCode() == SQLITE_FULL; }
bool DatabaseError::isReadOnly() const { return resultCode() == SQLITE_READONLY; }
bool DatabaseError::isDamaged() const { return resultCode() == SQLITE_CORRUPT || resultCode() == SQLITE_NOTADB; }

RowDecodingError::RowDecodingError(std::string column, const std::string& problem)
    : QuillboxError("could not decode column \"" + column + "\": it " + problem), column_(std::move(column)) {}

}  // namespace quillbox
