#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Support/Database/DatabaseError.hpp"
#include "Support/Database/DatabaseValue.hpp"
#include "Support/Database/Row.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillbox {

class DatabaseConnection;

// Names of tables, lower-cased.
using TableSet = std::set<std::string>;

// One prepared statement of a connection. It remembers the tables that it
// reads, as SQLite's authorizer reported them while it was compiled.
class Statement {
public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& sql() const { return sql_; }
    const TableSet& readTables() const { return readTables_; }

    // Clears earlier bindings and binds the arguments to ?1, ?2, ...; the
    // count must match the statement's parameters.
    void bind(const StatementArguments& arguments);
    // Runs one step; true when a row is ready.
    bool step();
    // The current row (valid after step() returned true).
    Row row();
    void reset();

private:
    friend class DatabaseConnection;
    Statement(DatabaseConnection& connection, sqlite3_stmt* handle, std::string sql, TableSet readTables);

    DatabaseConnection& connection_;
    sqlite3_stmt* handle_;
    std::string sql_;
    TableSet readTables_;
    std::shared_ptr<const RowColumns> columns_;
};

// One SQLite connection. It is used by one thread at a time (the pool makes
// sure of that). Every connection has foreign keys on, double-quoted string
// literals off (in statements and in schema definitions), extended result
// codes, and no busy timeout: a database locked by another process fails at
// once with SQLITE_BUSY.
class DatabaseConnection {
public:
    struct Options {
        // Opened read-only and never created; otherwise read-write, created
        // when missing.
        bool readOnly = false;
        // Write-ahead log with synchronous NORMAL ("PRAGMA journal_mode = WAL",
        // "PRAGMA synchronous = NORMAL"). Ignored for read-only connections,
        // which use the journal mode stored in the file.
        bool writeAheadLog = true;
    };

    // Opens the connection; throws DatabaseError when the file cannot be
    // opened as a database.
    DatabaseConnection(const std::filesystem::path& path, Options options);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Runs every statement of the text in turn, without arguments.
    void executeScript(std::string_view sql);
    // Runs one statement with positional arguments. A text holding more than
    // one statement is refused (use executeScript).
    void execute(std::string_view sql, const StatementArguments& arguments = {});

    std::vector<Row> fetchAll(std::string_view sql, const StatementArguments& arguments = {});
    std::optional<Row> fetchOne(std::string_view sql, const StatementArguments& arguments = {});
    // Calls the function for each row in order.
    void forEachRow(std::string_view sql, const StatementArguments& arguments,
                    const std::function<void(const Row&)>& body);

    // Rows decoded by a function (for example a record's fromRow).
    template <class T, class Decode>
    std::vector<T> fetchAll(std::string_view sql, const StatementArguments& arguments, Decode decode) {
        std::vector<T> result;
        forEachRow(sql, arguments, [&](const Row& row) { result.push_back(decode(row)); });
        return result;
    }

    // The first column of the first row, converted as Row::get does; none
    // when there is no row or the value is NULL.
    template <class T>
    std::optional<T> fetchValue(std::string_view sql, const StatementArguments& arguments = {}) {
        auto row = fetchOne(sql, arguments);
        if (!row) return std::nullopt;
        if (row->size() == 0) throw RowDecodingError("", "is missing: the statement selects no column");
        return row->get<std::optional<T>>(std::size_t{0});
    }

    // The cached prepared statement for the text (one statement only).
    Statement& cachedStatement(std::string_view sql);

    std::int64_t lastInsertedRowID() const;
    // Rows changed by the latest INSERT, UPDATE or DELETE.
    std::int64_t changesCount() const;
    bool isInsideTransaction() const;
    bool isReadOnly() const { return options_.readOnly; }

    // Collects the tables read by the statements run from now on, until
    // stopTrackingReads() returns them.
    void startTrackingReads();
    TableSet stopTrackingReads();

    // Called with the tables changed by a transaction once it has committed
    // (also for single statements run outside an explicit transaction).
    void setCommitObserver(std::function<void(const TableSet&)> observer);

    // The write-ahead log's frames after a checkpoint: those it holds (the
    // frames SQLite counts as written, replayed at opening included) and those
    // copied into the database file so far.
    struct CheckpointResult {
        int logFrames = 0;
        int checkpointedFrames = 0;
    };
    // A passive checkpoint: copies into the database file the frames of the
    // write-ahead log that no open read still needs, never waiting for a
    // lock. Throws DatabaseError.
    CheckpointResult checkpointPassively();

    // Closes the connection; every later call that runs SQL throws
    // DatabaseError (SQLITE_MISUSE). The last connection of the process to a
    // write-ahead-log database that closes copies the log into the file and
    // removes it. Throws DatabaseError when SQLite cannot close, leaving the
    // connection open. Closing again does nothing.
    void close();

    sqlite3* handle() const { return db_; }

private:
    friend class Statement;
    static int authorize(void* context, int action, const char* a, const char* b, const char* c, const char* d);
    static void updateHook(void* context, int operation, const char* database, const char* table, long long rowid);
    static void rollbackHook(void* context);

    std::unique_ptr<Statement> prepare(std::string_view sql, std::string_view* tail);
    [[noreturn]] void fail(int code, std::string_view sql) const;
    void check(int code, std::string_view sql) const;
    void noteStatementRun(const Statement& statement);
    void afterStatement();
    void runToEnd(Statement& statement);

    sqlite3* db_ = nullptr;
    Options options_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
    TableSet* compiling_ = nullptr;
    bool compilingDrop_ = false;
    std::optional<TableSet> trackedReads_;
    TableSet pendingChanges_;
    std::function<void(const TableSet&)> commitObserver_;
};

}  // namespace quillbox
