#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/TempDir.hpp"

namespace quillbox::test {

// What a database file holds by itself, as a copy or a backup of that one
// file does: the file is copied into a folder of its own, without its
// write-ahead log, and opened there. Answers the first column of the
// query's first row as text; none when the query fails (a table that is not
// there) or gives no row or NULL.
inline std::optional<std::string> queryFileAlone(const std::filesystem::path& database, const std::string& sql) {
    TempDir alone;
    const auto copy = alone / database.filename().string();
    std::filesystem::copy_file(database, copy);
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

}  // namespace quillbox::test
