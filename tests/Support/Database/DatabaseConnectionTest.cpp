/*
 * Checks DatabaseConnection against real SQLite files: settings on opening, statements and their
 * arguments, rows read by column name, errors, read-only use, file modes and locking. The fixture
 * tests start from a fresh directory with one writable connection, while the open tests make their
 * own connections because the way of opening is what they examine. Where the details of an error
 * matter, a try block calls FAIL() right after the statement that must throw, and the handler then
 * inspects the exception.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Support/Database/DatabasePool.hpp"
#include "support/FileModes.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::TempDir;

class DatabaseConnectionTest : public ::testing::Test {
protected:
    // Declared before the connection on purpose: members are built in this order and destroyed in
    // reverse, so the directory is there when the file is opened and until it is closed.
    TempDir dir;
    DatabaseConnection db{dir / "test.sqlite", DatabaseConnection::Options{}};
};

TEST_F(DatabaseConnectionTest, OpensWithTheHistorySettings) {
    EXPECT_EQ(db.fetchValue<std::string>("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.fetchValue<std::int64_t>("PRAGMA synchronous"), 1);  // NORMAL
    // SQLite keeps this setting per connection and does not store it in the file, so it has to be
    // made at each opening. Without it the REFERENCES clauses would normally not be enforced.
    EXPECT_EQ(db.fetchValue<std::int64_t>("PRAGMA foreign_keys"), 1);
    // With 0 a lock held by someone else is reported at once and not waited for; the last test in
    // this file depends on that.
    EXPECT_EQ(db.fetchValue<std::int64_t>("PRAGMA busy_timeout"), 0);
}

// SQLite by default may read a double-quoted word that matches no column as a string literal, so a
// misspelt column would quietly yield its own name. The connection must turn this off for queries
// and for schema definitions.
TEST_F(DatabaseConnectionTest, DoubleQuotedWordsAreIdentifiersOnly) {
    db.executeScript("CREATE TABLE t (a TEXT)");
    try {
        db.execute("SELECT \"no such column\" FROM t");
        FAIL() << "a double-quoted string literal was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), SQLITE_ERROR);
        EXPECT_NE(std::string(error.what()).find("no such column"), std::string::npos) << error.what();
    }
    // Schema definitions refuse them as well.
    EXPECT_THROW(db.executeScript("CREATE TABLE u (a TEXT, CHECK (a != \"x\"))"), DatabaseError);
}

TEST_F(DatabaseConnectionTest, ScriptsArgumentsAndRowsByName) {
    db.executeScript(R"(
        -- two statements and a comment
        CREATE TABLE item (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, weight REAL, flag INTEGER);
        CREATE INDEX item_name ON item (name);
    )");
    db.execute("INSERT INTO item (name, weight, flag) VALUES (?, ?, ?)", {"pen", 1.5, true});
    EXPECT_EQ(db.lastInsertedRowID(), 1);
    // nullopt is bound as NULL, so this row has no weight and the next UPDATE can find it by IS
    // NULL.
    db.execute("INSERT INTO item (name, weight, flag) VALUES (?, ?, ?)", {"cup", std::nullopt, false});
    EXPECT_EQ(db.lastInsertedRowID(), 2);
    // Arguments fill the placeholders from left to right: 2.0 is the new weight, 0.0 the bound.
    // Pen matches because 1.5 > 0.0 and cup because its weight is NULL, hence two changes.
    db.execute("UPDATE item SET weight = ? WHERE weight IS NULL OR weight > ?", {2.0, 0.0});
    EXPECT_EQ(db.changesCount(), 2);
    // No row has the id 99. That is not an error, and the count becomes 0 instead of keeping the 2
    // from the statement before.
    db.execute("UPDATE item SET weight = 3 WHERE id = ?", {99});
    EXPECT_EQ(db.changesCount(), 0);

    auto rows = db.fetchAll("SELECT * FROM item ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].get<std::string>("name"), "pen");
    EXPECT_EQ(rows[0].get<double>("weight"), 2.0);
    EXPECT_EQ(rows[0].get<bool>("flag"), true);
    EXPECT_EQ(rows[1].get<bool>("flag"), false);
    EXPECT_EQ(rows[1].get<std::int64_t>("id"), 2);
    // Asked for as an optional, a column the row does not have gives nullopt. Asked for as a plain
    // type it throws, as the decoding test shows.
    EXPECT_EQ(rows[1].get<std::optional<std::string>>("no_such"), std::nullopt);
    EXPECT_FALSE(db.fetchOne("SELECT * FROM item WHERE id = ?", {7}).has_value());
}

TEST_F(DatabaseConnectionTest, ExecuteRefusesSeveralStatementsAndWrongArgumentCounts) {
    db.executeScript("CREATE TABLE t (a)");
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"), DatabaseError);
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", {}), DatabaseError);
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", {1, 2}), DatabaseError);
    // Zero shows that a refused call leaves nothing behind: not even the first of the two joined
    // INSERT statements took effect.
    EXPECT_EQ(db.fetchValue<std::int64_t>("SELECT count(*) FROM t"), 0);
}

TEST_F(DatabaseConnectionTest, ErrorsCarryTheResultCodeAndMessage) {
    db.executeScript(R"(
        CREATE TABLE parent (id TEXT PRIMARY KEY NOT NULL);
        CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id TEXT NOT NULL REFERENCES parent(id) ON DELETE CASCADE);
    )");
    try {
        db.execute("INSERT INTO child (parent_id) VALUES (?)", {"none"});
        FAIL();
    } catch (const DatabaseError& error) {
        // The plain code is the low byte of the extended one: 787 = 3 * 256 + 19, and 19 is
        // SQLITE_CONSTRAINT. The text of what() carries the extended number.
        EXPECT_EQ(error.resultCode(), SQLITE_CONSTRAINT);
        EXPECT_EQ(error.extendedResultCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
        EXPECT_EQ(error.message(), "FOREIGN KEY constraint failed");
        // The statement is reported with its placeholder, so the bound value "none" does not show
        // up in the error text.
        EXPECT_EQ(error.sql(), "INSERT INTO child (parent_id) VALUES (?)");
        EXPECT_EQ(std::string(error.what()),
                  "SQLite error 787: FOREIGN KEY constraint failed - while executing `INSERT INTO child (parent_id) "
                  "VALUES (?)`");
    }
    db.execute("INSERT INTO parent VALUES (?)", {"p"});
    try {
        db.execute("INSERT INTO parent VALUES (?)", {"p"});
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.extendedResultCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
}

// Deletes are compiled without the truncate shortcut (so that every change is
// seen); drops and whole-table deletes must still do their work.
TEST_F(DatabaseConnectionTest, DropsAndWholeTableDeletesTakeEffect) {
    db.executeScript(R"(
        CREATE TABLE a (x); CREATE INDEX a_x ON a (x); CREATE VIEW v AS SELECT x FROM a;
        CREATE TRIGGER a_t AFTER INSERT ON a BEGIN SELECT 1; END;
        INSERT INTO a VALUES (1), (2);
    )");
    db.execute("DELETE FROM a");
    // Both rows from the script are counted, even though the DELETE has no WHERE clause.
    EXPECT_EQ(db.changesCount(), 2);
    EXPECT_EQ(db.fetchValue<std::int64_t>("SELECT count(*) FROM a"), 0);
    // The table goes last. Dropping it first would take its trigger and its index along, and their
    // own DROP statements would then fail.
    db.executeScript("DROP TRIGGER a_t; DROP VIEW v; DROP INDEX a_x; DROP TABLE a;");
    // sqlite_master has a row for each table, index, view and trigger, so zero means that all four
    // are gone.
    EXPECT_EQ(db.fetchValue<std::int64_t>("SELECT count(*) FROM sqlite_master"), 0);
}

TEST(DatabaseConnectionOpenTest, ReadOnlyConnectionsNeverCreateOrWrite) {
    TempDir dir;
    // A normal opening would create the missing file. Read-only it must fail, and the check below
    // makes sure that no empty file was left by the attempt.
    EXPECT_THROW(DatabaseConnection(dir / "missing.sqlite", DatabaseConnection::Options{.readOnly = true}),
                 DatabaseError);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));

    {
        // The inner block closes the writer before the reader opens the file, so the row is read
        // back by a separate connection.
        DatabaseConnection writer(dir / "db.sqlite", DatabaseConnection::Options{});
        writer.executeScript("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    }
    DatabaseConnection reader(dir / "db.sqlite", DatabaseConnection::Options{.readOnly = true});
    EXPECT_EQ(reader.fetchValue<std::int64_t>("SELECT a FROM t"), 1);
    try {
        reader.execute("INSERT INTO t VALUES (2)");
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), SQLITE_READONLY);
    }
}

// The history is the user's alone: a new database and its -wal and -shm are
// 0600 under a umask that leaves them readable to all, and a database an
// older build left readable is narrowed when it is opened for writing.
TEST(DatabaseConnectionOpenTest, TheFilesArePrivateToTheUser) {
    TempDir dir;
    // A mask of 022 takes only the write bits from group and others, so the mode 0600 expected
    // below cannot be the work of the umask.
    test::ScopedUmask umask(022);
    {
        DatabaseConnection writer(dir / "new.sqlite", DatabaseConnection::Options{});
        writer.executeScript("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
        // The modes are read while the writer is still open, because SQLite normally removes the
        // -wal and -shm files when the last connection closes.
        for (const char* name : {"new.sqlite", "new.sqlite-wal", "new.sqlite-shm"})
            EXPECT_EQ(test::modeOf(dir / name), 0600u) << name;
    }
    {
        // Made without the write-ahead log, so one plain file is left to be widened to 0644. The
        // -wal file checked at the end comes from the last writer.
        DatabaseConnection older(dir / "older.sqlite", DatabaseConnection::Options{.writeAheadLog = false});
        older.executeScript("CREATE TABLE t (a);");
    }
    std::filesystem::permissions(dir / "older.sqlite", std::filesystem::perms(0644));
    { DatabaseConnection reader(dir / "older.sqlite", DatabaseConnection::Options{.readOnly = true}); }
    EXPECT_EQ(test::modeOf(dir / "older.sqlite"), 0644u) << "a reader changes nothing";
    DatabaseConnection writer(dir / "older.sqlite", DatabaseConnection::Options{});
    EXPECT_EQ(test::modeOf(dir / "older.sqlite"), 0600u);
    EXPECT_EQ(test::modeOf(dir / "older.sqlite-wal"), 0600u);
}

TEST(DatabaseConnectionOpenTest, AFileThatIsNotADatabaseFailsToOpen) {
    TempDir dir;
    {
        std::FILE* file = std::fopen((dir / "junk.sqlite").c_str(), "w");
        std::fputs("this is certainly not an SQLite database file, only text in a file", file);
        std::fclose(file);
    }
    // SQLite does not read the header when it merely opens a file. For the error to come from the
    // constructor, and not from some later query, opening has to touch the contents.
    try {
        DatabaseConnection db(dir / "junk.sqlite", DatabaseConnection::Options{});
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), SQLITE_NOTADB);
    }
}

// Every way a stored value can fail to read as the type asked for names the
// column in the error.
TEST_F(DatabaseConnectionTest, DecodingErrorsNameTheColumn) {
    db.executeScript(R"(
        CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, n INTEGER);
        INSERT INTO v VALUES (9223372036854775807, 2.5, 'text', x'0102', NULL);
    )");
    // One row was inserted, so the optional holds a value. The extra column is a REAL without a
    // fraction, for the conversion checks at the end.
    Row row = *db.fetchOne("SELECT i, r, t, b, n, 4.0 AS whole FROM v");

    // One failing read with the column and the exact message it must report. The closures refer to
    // the row above, which has to outlive them.
    struct Case {
        const char* name;
        std::function<void()> read;
        const char* column;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { row.get<std::int64_t>("absent"); }, "absent",
         "could not decode column \"absent\": it is missing from the row"},
        {"null", [&] { row.get<std::int64_t>("n"); }, "n", "could not decode column \"n\": it is NULL"},
        {"text as integer", [&] { row.get<std::int64_t>("t"); }, "t",
         "could not decode column \"t\": it holds TEXT where INTEGER is expected"},
        {"fractional real as integer", [&] { row.get<std::int64_t>("r"); }, "r",
         "could not decode column \"r\": it holds a REAL that is not a 64-bit whole number"},
        {"integer as text", [&] { row.get<std::string>("i"); }, "i",
         "could not decode column \"i\": it holds INTEGER where TEXT is expected"},
        {"blob as text", [&] { row.get<std::string>("b"); }, "b",
         "could not decode column \"b\": it holds BLOB where TEXT is expected"},
        {"text as real", [&] { row.get<double>("t"); }, "t",
         "could not decode column \"t\": it holds TEXT where REAL is expected"},
        {"too large for int", [&] { row.get<int>("i"); }, "i",
         "could not decode column \"i\": it holds an INTEGER out of range"},
        {"optional of the wrong kind", [&] { row.get<std::optional<std::int64_t>>("t"); }, "t",
         "could not decode column \"t\": it holds TEXT where INTEGER is expected"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            // ADD_FAILURE records the problem and goes on, so one case that fails does not hide
            // the ones after it.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const RowDecodingError& error) {
            EXPECT_EQ(error.column(), c.column) << c.name;
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
    // Conversions that hold.
    EXPECT_EQ(row.get<std::int64_t>("whole"), 4);
    // The largest 64-bit integer has no exact double. The stored value and the literal both round
    // to 2^63, which is why they compare equal.
    EXPECT_EQ(row.get<double>("i"), 9223372036854775807.0);
    // An optional accepts NULL but not a wrong type: the same request on the text column is among
    // the errors above.
    EXPECT_EQ(row.get<std::optional<std::int64_t>>("n"), std::nullopt);
    EXPECT_EQ(row.get<DatabaseBlob>("b").bytes, (std::vector<std::uint8_t>{1, 2}));
}

enum class Colour { red, deepBlue };
// Gives the text that is stored for a colour: deepBlue goes into the table as "deep_blue", not as
// its number 1.
std::string_view rawValue(Colour colour) { return colour == Colour::red ? "red" : "deep_blue"; }

TEST_F(DatabaseConnectionTest, BindsEnumerationsAsTheirRawStringsAndOptionalsAsNull) {
    db.executeScript("CREATE TABLE c (colour TEXT, amount INTEGER)");
    std::optional<Colour> none;
    db.execute("INSERT INTO c VALUES (?, ?)", {Colour::deepBlue, std::optional<int>(3)});
    db.execute("INSERT INTO c VALUES (?, ?)", {none, std::optional<int>()});
    auto rows = db.fetchAll("SELECT colour, amount FROM c ORDER BY rowid");
    EXPECT_EQ(rows[0].get<std::string>("colour"), "deep_blue");
    EXPECT_EQ(rows[0].get<int>("amount"), 3);
    // value() returns the stored cell itself, so NULL can be tested without decoding it to a type.
    EXPECT_TRUE(rows[1].value("colour").isNull());
    EXPECT_TRUE(rows[1].value("amount").isNull());
}

TEST(DatabaseConnectionOpenTest, NoBusyTimeoutALockedFileFailsAtOnce) {
    TempDir dir;
    DatabasePool first(dir / "db.sqlite");
    first.write([](DatabaseConnection& db) { db.executeScript("CREATE TABLE t (a)"); });
    // A second pool stands for another process holding the file.
    DatabasePool second(dir / "db.sqlite");
    // The second write runs inside the first one on the same thread. The outer block changes
    // nothing itself, so write() must take the lock on entry for the inner one to be refused.
    // Waiting could not help, because the lock is released only after the inner call returns.
    first.write([&](DatabaseConnection&) {
        try {
            second.write([](DatabaseConnection& db) { db.execute("INSERT INTO t VALUES (1)"); });
            FAIL() << "the second writer was not refused";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.resultCode(), SQLITE_BUSY);
        }
    });
}

}  // namespace
}  // namespace quillbox
