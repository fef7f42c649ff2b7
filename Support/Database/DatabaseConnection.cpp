/*
 * Wraps one SQLite connection and its statements, and tells which tables were read and which a
 * commit changed. SQL passes through prepare(), where the authorizer collects the tables a
 * statement reads; bind() and step() then run it. The update hook gathers changed tables in
 * pendingChanges_, which the rollback hook empties and afterStatement() hands to the commit
 * observer once SQLite is back in autocommit mode. The handle is opened without SQLite's own
 * mutex, so two threads must not use one connection at once.
 */
#include "Support/Database/DatabaseConnection.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "Support/Files/Files.hpp"
#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace {

// Decides whether the text after a first statement can be ignored. An unclosed comment counts as
// reaching the end. For "; SELECT 2" the loop skips the semicolon and the blank, stops at the S
// and returns false; "; " runs out of text and returns true.
bool onlyWhitespaceOrComments(std::string_view text) {
    // sqlite3_prepare leaves a tail of blanks and comments unprepared; it
    // yields no statement for them.
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c) || c == ';') {
            ++i;
        } else if (text.substr(i, 2) == "--") {
            auto end = text.find('\n', i);
            if (end == std::string_view::npos) return true;
            i = end + 1;
        } else if (text.substr(i, 2) == "/*") {
            auto end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return true;
            i = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- Statement ----

Statement::Statement(DatabaseConnection& connection, sqlite3_stmt* handle, std::string sql, TableSet readTables)
    : connection_(connection), handle_(handle), sql_(std::move(sql)), readTables_(std::move(readTables)) {
    int count = sqlite3_column_count(handle_);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(handle_, i);
        names.emplace_back(name ? name : "");
    }
    columns_ = std::make_shared<const RowColumns>(std::move(names));
}

Statement::~Statement() { sqlite3_finalize(handle_); }

// Readies the statement for a new run. The argument count must match exactly, because SQLite would
// treat an unbound parameter as NULL without complaint: two placeholders with one argument throw
// before anything is bound.
void Statement::bind(const StatementArguments& arguments) {
    // SQLite refuses to bind to a statement that is still mid-run, so the reset comes first.
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    int expected = sqlite3_bind_parameter_count(handle_);
    if (static_cast<std::size_t>(expected) != arguments.size()) {
        throw DatabaseError(SQLITE_MISUSE,
                            "wrong number of statement arguments: expected " + std::to_string(expected) + ", got " +
                                std::to_string(arguments.size()),
                            sql_);
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        int position = static_cast<int>(i) + 1;
        const DatabaseValue& value = arguments[i];
        int rc = SQLITE_OK;
        switch (value.kind()) {
            case DatabaseValue::Kind::null: rc = sqlite3_bind_null(handle_, position); break;
            case DatabaseValue::Kind::integer: rc = sqlite3_bind_int64(handle_, position, value.integer()); break;
            case DatabaseValue::Kind::real: rc = sqlite3_bind_double(handle_, position, value.real()); break;
            case DatabaseValue::Kind::text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the arguments need not outlive
                // this call.
                rc = sqlite3_bind_text64(handle_, position, value.text().data(), value.text().size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            case DatabaseValue::Kind::blob: {
                const auto& bytes = value.blob().bytes;
                // A null pointer would bind NULL; the "" keeps an empty blob a blob of length
                // zero.
                rc = sqlite3_bind_blob64(handle_, position, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                                         bytes.size(), SQLITE_TRANSIENT);
                break;
            }
        }
        connection_.check(rc, sql_);
    }
}

// Gives true with a row ready for row(), false at the end. A failure is reset here before it is
// thrown. afterStatement() runs in both final cases, because either may leave the connection back
// in autocommit mode.
bool Statement::step() {
    // A statement may be compiled again inside the step (after a schema change).
    connection_.compilingDrop_ = false;
    int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        connection_.afterStatement();
        return false;
    }
    // Keep the connection's message before the reset replaces it.
    int code = sqlite3_extended_errcode(connection_.db_);
    std::string message = sqlite3_errmsg(connection_.db_);
    sqlite3_reset(handle_);
    connection_.afterStatement();
    throw DatabaseError(code, std::move(message), sql_);
}

// Copies the current row, so it may be called only after step() returned true. The copy is needed
// because SQLite's text and blob pointers die at the next step or reset.
Row Statement::row() {
    int count = sqlite3_column_count(handle_);
    std::vector<DatabaseValue> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        switch (sqlite3_column_type(handle_, i)) {
            case SQLITE_INTEGER: values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(handle_, i))); break;
            case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(handle_, i)); break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, i));
                // Asked after sqlite3_column_text, so it counts the UTF-8 bytes of that text;
                // using it keeps embedded zero bytes.
                int length = sqlite3_column_bytes(handle_, i);
                values.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(length)));
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, i));
                int length = sqlite3_column_bytes(handle_, i);
                DatabaseBlob blob;
                if (bytes) blob.bytes.assign(bytes, bytes + length);
                values.emplace_back(std::move(blob));
                break;
            }
            default: values.emplace_back(); break;
        }
    }
    return Row(columns_, std::move(values));
}

// The return code is ignored because it only repeats a failure that step() has already thrown.
void Statement::reset() { sqlite3_reset(handle_); }

// ---- DatabaseConnection ----

DatabaseConnection::DatabaseConnection(const std::filesystem::path& path, Options options) : options_(options) {
    // The database file is private to the user, and SQLite gives its -wal and
    // -shm files the database's mode: made (empty, which SQLite takes as a new
    // database) or narrowed here before SQLite opens it.
    if (!options.readOnly && !path.empty() && path != ":memory:") {
        try {
            ::close(openPrivateFile(path, O_RDWR));
        } catch (const std::filesystem::filesystem_error& error) {
            // A file that takes no writes (a read-only mount or mode) is
            // left to SQLite, which opens it read-only; the store's write
            // probe then says so.
            const int code = error.code().value();
            if (code != EROFS && code != EACCES && code != EPERM) {
                throw DatabaseError(SQLITE_CANTOPEN, std::string(error.code().message()) + " (" + path.string() + ")");
            }
        }
    }
    int flags = SQLITE_OPEN_NOMUTEX | (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(code, message + " (" + path.string() + ")");
    }
    try {
        sqlite3_extended_result_codes(db_, 1);
        // With these two settings on, SQLite would take an unknown double-quoted name for a string
        // and so hide a mistyped column.
        check(sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr), "");
        check(sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr), "");
        // No waiting: a locked database fails at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 0);
        // The callbacks receive this object's address, so it must not move while the handle is
        // open. The authorizer has to be set before the first prepare(), or that statement's
        // tables would go unrecorded.
        sqlite3_set_authorizer(db_, &DatabaseConnection::authorize, this);
        sqlite3_update_hook(db_, &DatabaseConnection::updateHook, this);
        sqlite3_rollback_hook(db_, &DatabaseConnection::rollbackHook, this);
        if (!options.readOnly && options.writeAheadLog) {
            auto mode = fetchValue<std::string>("PRAGMA journal_mode = WAL");
            if (!mode || text::asciiLowercased(*mode) != "wal") {
                throw DatabaseError(SQLITE_ERROR, "could not switch the database to write-ahead logging",
                                    "PRAGMA journal_mode = WAL");
            }
            executeScript("PRAGMA synchronous = NORMAL");
        }
        // SQLite keeps this setting per connection and ignores it inside a transaction, so it is
        // set at opening.
        executeScript("PRAGMA foreign_keys = ON");
        // Reading the schema now reports a file that is not a database here,
        // not at the first query.
        fetchValue<std::int64_t>("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle is closed here, after
        // the cached statements.
        cache_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

DatabaseConnection::~DatabaseConnection() {
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
}

// Moves what it can from the write-ahead log into the database without waiting for readers or
// writers. An open reader can hold frames back, so checkpointedFrames may be lower than logFrames.
DatabaseConnection::CheckpointResult DatabaseConnection::checkpointPassively() {
    constexpr std::string_view what = "checkpoint (passive)";
    if (!db_) throw DatabaseError(SQLITE_MISUSE, "the database connection is closed", std::string(what));
    CheckpointResult result;
    check(sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, &result.logFrames,
                                    &result.checkpointedFrames),
          what);
    return result;
}

// Does nothing when already closed. If it throws, db_ is kept, so the connection stays usable and
// close() can be called again once the outstanding statements are gone.
void DatabaseConnection::close() {
    if (!db_) return;
    cache_.clear();
    // sqlite3_close (not _v2) refuses while a statement is unfinalized, so a
    // connection that stays open says so here instead of lingering.
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) fail(rc, "close");
    db_ = nullptr;
}

// For code 19 and a latest extended code of 2067 the low bytes agree (2067 & 0xff is 19), so 2067
// is thrown; a latest code of 5 does not match and 19 stands.
void DatabaseConnection::fail(int code, std::string_view sql) const {
    int extended = sqlite3_extended_errcode(db_);
    // The connection's code is the one of the latest call; prefer it when it
    // refines the code we were given.
    if ((extended & 0xff) != (code & 0xff)) extended = code;
    throw DatabaseError(extended, sqlite3_errmsg(db_), std::string(sql));
}

void DatabaseConnection::check(int code, std::string_view sql) const {
    if (code != SQLITE_OK) fail(code, sql);
}

// Compiles the first statement and leaves the rest in tail: "SELECT 1; SELECT 2" uses 9 characters
// and leaves " SELECT 2". The authorizer reaches the local table set through compiling_ and fills
// it during the sqlite3_prepare_v3 call.
std::unique_ptr<Statement> DatabaseConnection::prepare(std::string_view sql, std::string_view* tail) {
    if (!db_) throw DatabaseError(SQLITE_MISUSE, "the database connection is closed", std::string(sql));
    sqlite3_stmt* handle = nullptr;
    const char* end = nullptr;
    TableSet tables;
    compiling_ = &tables;
    compilingDrop_ = false;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &handle, &end);
    // Cleared before anything can throw: the set is local, and a recompile inside a later step()
    // must not write to it.
    compiling_ = nullptr;
    compilingDrop_ = false;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle);
        fail(rc, sql);
    }
    std::size_t used = static_cast<std::size_t>(end - sql.data());
    if (tail) *tail = sql.substr(used);
    if (!handle) return nullptr;  // only blanks or comments
    return std::unique_ptr<Statement>(
        new Statement(*this, handle, std::string(sql.substr(0, used)), std::move(tables)));
}

// The cache owns the statement and is keyed by the exact text. Equal text gives the same Statement
// object, so one run must end before the next begins. A second statement in the text is refused,
// since it would otherwise never run.
Statement& DatabaseConnection::cachedStatement(std::string_view sql) {
    if (!db_) throw DatabaseError(SQLITE_MISUSE, "the database connection is closed", std::string(sql));
    auto found = cache_.find(std::string(sql));
    if (found != cache_.end()) return *found->second;
    std::string_view tail;
    auto statement = prepare(sql, &tail);
    if (!statement) throw DatabaseError(SQLITE_MISUSE, "the text holds no statement", std::string(sql));
    if (!onlyWhitespaceOrComments(tail)) {
        throw DatabaseError(SQLITE_MISUSE, "the text holds more than one statement", std::string(sql));
    }
    Statement& result = *statement;
    cache_.emplace(std::string(sql), std::move(statement));
    return result;
}

// Uses the tables found at compile time, so a cached statement counts as a read on each run, even
// one that yields no rows.
void DatabaseConnection::noteStatementRun(const Statement& statement) {
    if (trackedReads_) trackedReads_->insert(statement.readTables().begin(), statement.readTables().end());
}

void DatabaseConnection::runToEnd(Statement& statement) {
    noteStatementRun(statement);
    while (statement.step()) {
    }
    statement.reset();
}

// Compiles each statement only after the previous one has run, so a script can create a table and
// then fill it. A failure ends the script but does not itself undo the statements before it.
void DatabaseConnection::executeScript(std::string_view sql) {
    std::string_view rest = sql;
    while (!rest.empty()) {
        std::string_view tail;
        auto statement = prepare(rest, &tail);
        if (statement) runToEnd(*statement);
        rest = tail;
    }
}

void DatabaseConnection::execute(std::string_view sql, const StatementArguments& arguments) {
    Statement& statement = cachedStatement(sql);
    statement.bind(arguments);
    runToEnd(statement);
}

// Hands over rows while the statement is still running. The body must not run the same SQL text on
// this connection: cachedStatement() would return this very statement and bind() would rewind it.
void DatabaseConnection::forEachRow(std::string_view sql, const StatementArguments& arguments,
                                    const std::function<void(const Row&)>& body) {
    Statement& statement = cachedStatement(sql);
    statement.bind(arguments);
    noteStatementRun(statement);
    // Covers a body that throws; a statement left mid-run would keep its read transaction open.
    struct ResetOnExit {
        Statement& statement;
        ~ResetOnExit() { statement.reset(); }
    } resetOnExit{statement};
    while (statement.step()) body(statement.row());
}

std::vector<Row> DatabaseConnection::fetchAll(std::string_view sql, const StatementArguments& arguments) {
    std::vector<Row> rows;
    forEachRow(sql, arguments, [&](const Row& row) { rows.push_back(row); });
    return rows;
}

std::optional<Row> DatabaseConnection::fetchOne(std::string_view sql, const StatementArguments& arguments) {
    Statement& statement = cachedStatement(sql);
    statement.bind(arguments);
    noteStatementRun(statement);
    struct ResetOnExit {
        Statement& statement;
        ~ResetOnExit() { statement.reset(); }
    } resetOnExit{statement};
    if (!statement.step()) return std::nullopt;
    // The row is copied before resetOnExit rewinds the statement; further rows are never read.
    return statement.row();
}

std::int64_t DatabaseConnection::lastInsertedRowID() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t DatabaseConnection::changesCount() const { return sqlite3_changes64(db_); }

bool DatabaseConnection::isInsideTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Begins with an empty set, dropping what an earlier, unfinished tracking had gathered.
void DatabaseConnection::startTrackingReads() { trackedReads_.emplace(); }

TableSet DatabaseConnection::stopTrackingReads() {
    TableSet tables = trackedReads_ ? std::move(*trackedReads_) : TableSet{};
    // A moved-from optional still holds a value, so without this the tracking would go on.
    trackedReads_.reset();
    return tables;
}

void DatabaseConnection::setCommitObserver(std::function<void(const TableSet&)> observer) {
    commitObserver_ = std::move(observer);
}

void DatabaseConnection::afterStatement() {
    // Back in autocommit mode with changes recorded: a transaction (or a
    // single statement outside one) has just committed.
    if (!pendingChanges_.empty() && sqlite3_get_autocommit(db_)) {
        // Taken out first, because the observer may run statements that lead back here and would
        // report the same set again.
        TableSet changed = std::move(pendingChanges_);
        pendingChanges_.clear();
        if (commitObserver_) commitObserver_(changed);
    }
}

// Called by SQLite while it compiles a statement. Its answers forbid nothing; it records tables
// and steers how deletes are carried out.
int DatabaseConnection::authorize(void* context, int action, const char* a, const char*, const char*, const char*) {
    auto* self = static_cast<DatabaseConnection*>(context);
    switch (action) {
        case SQLITE_READ:
            // Lowercased as in updateHook(), so "Notes" and "notes" match between the read and the
            // changed tables.
            if (a && self->compiling_) self->compiling_->insert(text::asciiLowercased(a));
            return SQLITE_OK;
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_TEMP_VIEW:
            // Dropping a table also asks to delete its rows, and the flag lets that request
            // through below.
            self->compilingDrop_ = true;
            return SQLITE_OK;
        case SQLITE_DELETE:
            // Ignoring a DELETE disables the truncate optimization only: the
            // rows are still deleted, one by one, so that the update hook sees
            // every change. DROP statements and the schema table treat an
            // ignored DELETE as "do nothing", so those are allowed as asked.
            if (self->compilingDrop_ || (a && std::string_view(a).starts_with("sqlite_"))) return SQLITE_OK;
            return SQLITE_IGNORE;
        default: return SQLITE_OK;
    }
}

// Runs in the middle of a statement, so it only notes the table and leaves the report to
// afterStatement().
void DatabaseConnection::updateHook(void* context, int, const char*, const char* table, long long) {
    auto* self = static_cast<DatabaseConnection*>(context);
    if (table) self->pendingChanges_.insert(text::asciiLowercased(table));
}

// Rolled-back changes must not reach the commit observer with the next commit.
void DatabaseConnection::rollbackHook(void* context) { static_cast<DatabaseConnection*>(context)->pendingChanges_.clear(); }

}  // namespace quillbox
