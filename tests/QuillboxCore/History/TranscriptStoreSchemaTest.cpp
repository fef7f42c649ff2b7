#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include "QuillboxCore/History/StatsQueries.hpp"
#include "Support/Paths/Paths.hpp"
#include "TranscriptStoreTestSupport.hpp"
#include "support/DatabaseFileAlone.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using test::StoreFixture;
using test::TempDir;

// The filter drops SQLite's internal entries, such as the automatic index behind a text primary
// key, so that the result holds names the migrations chose. ORDER BY makes it comparable with a
// literal list, which therefore has to be written in alphabetical order.
std::vector<std::string> schemaNames(DatabasePool& pool, const std::string& type) {
    return pool.read([&](DatabaseConnection& db) {
        return db.fetchAll<std::string>(
            "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name", {type},
            [](const Row& row) { return row.get<std::string>("name"); });
    });
}

std::vector<std::string> applied(DatabasePool& pool) {
    return pool.read([](DatabaseConnection& db) { return DatabaseMigrator::appliedIdentifiers(db); });
}

TEST(TranscriptStoreLocation, DefaultURLIsInTheApplicationDataFolderAndCreatesNothing) {
    TempDir dir;
    // The override is static state that outlives this test, so clearOverrides has to be reached at
    // the end. The checks in between are EXPECT, which carry on after a failure; an ASSERT would
    // return first and leave the override to later tests.
    Paths::setOverride(Paths::Base::data, dir.path());
    EXPECT_EQ(TranscriptStore::defaultURL(), dir.path() / "Quillbox" / "quillbox.sqlite");
    // Asking for the path must not touch the disk. The folder appears when a TranscriptStore is
    // constructed, which the next test sees through the fixture.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Quillbox"));
    Paths::clearOverrides();
}

TEST(TranscriptStoreOpen, CreatesTheFolderTheTablesAndTheNineIndexesAndReopensWithoutMigrating) {
    StoreFixture fixture;
    ASSERT_TRUE(std::filesystem::exists(fixture.path()));
    auto& pool = fixture.store->pool();
    EXPECT_EQ(schemaNames(pool, "table"),
              (std::vector<std::string>{"correction", "dictation", "edit_op", "quillbox_migrations",
                                        "recovery_offer"}));
    // Adding, renaming or dropping an index in a migration means editing this list, and the counts
    // per migration in the next test.
    EXPECT_EQ(schemaNames(pool, "index"),
              (std::vector<std::string>{"correction_dictation_id", "dictation_local_day", "dictation_started_at",
                                        "dictation_stats", "dictation_stats_rate", "dictation_stats_words",
                                        "dictation_status", "dictation_word_days", "edit_op_dictation_id"}));
    EXPECT_EQ(applied(pool), (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5", "v6"}));

    fixture.add("A", 10, DictationStatus::inserted, "kept");
    // The old store is destroyed before the new one is built. Assigning the new one directly would
    // construct it while the old one still had the file open, and the row read below would not
    // prove that it survived a close.
    fixture.store.reset();
    // A migration that ran again would fail: its tables exist already.
    fixture.store = std::make_unique<TranscriptStore>(fixture.path());
    EXPECT_EQ(applied(fixture.store->pool()), (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5", "v6"}));
    EXPECT_EQ(fixture.store->dictation("A")->finalText, "kept");
}

TEST(TranscriptStoreOpen, AppliesOnlyTheMigrationsAFileLacks) {
    // Each pair names the last migration to run and how many indexes exist after it. The count
    // rises 4, 5, 6, 8, 9, so v4 adds two, and v6 leaves it at the nine that the test above lists.
    const std::pair<std::string, std::size_t> upTo[] = {{"v1", 4}, {"v2", 5}, {"v3", 6}, {"v4", 8}, {"v5", 9}};
    for (const auto& [last, indexCount] : upTo) {
        TempDir dir;
        auto path = dir.path() / "quillbox.sqlite";
        {
            // The pool lives in its own block so that it is closed before the store opens the same
            // file.
            DatabasePool pool(path);
            // Stopping after the named migration leaves a file as an older schema would have it.
            // The TranscriptStore built below has to bring it up to v6 by itself.
            TranscriptStore::migrator().migrate(pool, last);
            EXPECT_EQ(schemaNames(pool, "index").size(), indexCount);
        }
        TranscriptStore store(path);
        EXPECT_EQ(applied(store.pool()), (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5", "v6"})) << last;
        auto tables = schemaNames(store.pool(), "table");
        EXPECT_NE(std::find(tables.begin(), tables.end(), "correction"), tables.end());
        EXPECT_NE(std::find(tables.begin(), tables.end(), "recovery_offer"), tables.end());
        auto indexes = schemaNames(store.pool(), "index");
        // These names are looked up one by one, with the starting migration in the message, so a
        // failure tells which upgrade path missed which index.
        for (const char* index :
             {"dictation_stats", "dictation_stats_rate", "dictation_stats_words", "dictation_word_days"}) {
            EXPECT_NE(std::find(indexes.begin(), indexes.end(), index), indexes.end()) << last << " " << index;
        }
    }
}

TEST(TranscriptStoreOpen, FailsWithTheFileSystemsOrTheDatabasesError) {
    TempDir dir;
    {
        // A regular file stands where the history's folder would have to be. Creating the folder
        // fails before SQLite is asked for anything, hence a filesystem_error and not a
        // DatabaseError.
        std::FILE* file = std::fopen((dir / "blocker").c_str(), "w");
        std::fclose(file);
    }
    EXPECT_THROW(TranscriptStore(dir / "blocker" / "quillbox.sqlite"), std::filesystem::filesystem_error);

    {
        std::FILE* file = std::fopen((dir / "junk.sqlite").c_str(), "w");
        // The junk needs some content: SQLite takes an empty file for a new database, while a file
        // that does not begin with its header string is refused with SQLITE_NOTADB.
        std::fputs("not a database, not at all, just some text that is long enough", file);
        std::fclose(file);
    }
    try {
        TranscriptStore store(dir / "junk.sqlite");
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), SQLITE_NOTADB);
    }
}

// A history file that is read-only opens (its tables are all there) but
// takes no write: the probe finds it. The file is bound read-only onto
// itself, as root (whom file modes do not stop) is here.
TEST(TranscriptStoreOpen, AWriteProbeFindsAHistoryThatOpensButCannotBeWritten) {
    TempDir dir;
    const auto file = dir / "quillbox.sqlite";
    {
        // The store is first opened on a writable file, because the tables have to exist before
        // the read-only opening below. It closes at the end of the block, ahead of the mount.
        TranscriptStore store(file);
        EXPECT_NO_THROW(store.probeWrite());
        EXPECT_NO_THROW(store.probeWrite()) << "the probe leaves nothing behind";
    }
    // Mounting needs privileges that a normal user or a container may lack, so a refusal skips the
    // test and does not fail it.
    if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot bind-mount here";
    // Declared once the bind mount stands, so it also runs when the ASSERT below returns early.
    // Destructors run in reverse order: the store closes first, then the file is unmounted, and
    // last the temporary folder goes, which could not delete a file that is still a mount point.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{file.string()};
    // Linux ignores MS_RDONLY in the call that creates a bind mount; it takes this second remount
    // to make it read-only. The mount covers the file alone, so the folder around it stays
    // writable.
    ASSERT_EQ(::mount(file.c_str(), file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    // Opening has to succeed here. The constructor is outside the try block, so an exception from
    // it fails the test instead of passing for the probe's error.
    TranscriptStore store(file);
    try {
        store.probeWrite();
        FAIL() << "a read-only history took the write";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.isReadOnly()) << error.what();
    }
}

// The history's file by itself, as a copy or a backup of it holds it: its
// tables from the first start, every take once the store has closed.
TEST(TranscriptStoreOpen, TheFileAloneHoldsTheTablesAtOnceAndEveryTakeAfterTheClose) {
    StoreFixture fixture;
    // A count of zero, as opposed to an error about a missing table, shows that the schema is
    // already in the main file and not just in the log.
    EXPECT_EQ(test::queryFileAlone(fixture.path(), "SELECT count(*) FROM dictation"), "0");
    const std::string id = "A1B2C3D4-0000-4000-8000-000000000001";
    fixture.store->begin(test::startOf(id, 1'700'000'000));
    fixture.store->recordInsertion(id, test::insertionOf("Hello there."));
    // Closing folds the write-ahead log into the main file and removes it. That is why the row can
    // then be read from the file without its companion.
    fixture.store->close();
    EXPECT_FALSE(std::filesystem::exists(fixture.path().string() + "-wal"));
    EXPECT_EQ(test::queryFileAlone(fixture.path(), "SELECT final_text FROM dictation WHERE status = 'inserted'"),
              "Hello there.");
    // The store object still exists after close, but a begin on it throws and does not reopen the
    // database.
    EXPECT_THROW(fixture.store->begin(test::startOf("A1B2C3D4-0000-4000-8000-000000000002", 1'700'000'100)),
                 DatabaseError);
}

// A start after a crash whose log cannot be replayed says that the history
// is short, and opens with what the file holds.
TEST(TranscriptStoreOpen, AStartWhoseLogCannotBeReplayedSaysTheHistoryIsIncomplete) {
    TempDir dir;
    const auto file = dir / "quillbox.sqlite";
    const auto log = file.string() + "-wal";
    {
        // This store stays open while its files are copied. Closing it first would fold the log
        // into the file and delete it, and there would be nothing left to damage.
        TranscriptStore running(dir / "running.sqlite");
        running.begin(test::startOf("A1B2C3D4-0000-4000-8000-000000000001", 1'700'000'000));
        // The files as a kill leaves them, the log's header damaged.
        std::filesystem::copy_file(dir / "running.sqlite", file);
        std::filesystem::copy_file(dir / "running.sqlite-wal", log);
    }
    // A write-ahead log starts with a 32-byte header holding its magic number and checksum;
    // zeroing it makes SQLite disregard the whole log. Opening for both in and out keeps the rest
    // of the file, where out alone would truncate it. The temporary stream closes at the end of
    // the statement, so the bytes are on file before the store opens.
    std::fstream(log, std::ios::in | std::ios::out | std::ios::binary).write(std::string(32, '\0').data(), 32);
    LogCapture capture;
    TranscriptStore store(file);
    EXPECT_TRUE(capture.contains("history", "history incomplete: " + log + " (")) << "one line names the log";
    // The take had been written to the log and not yet to the main file, so it is lost, yet the
    // store opens and answers queries.
    EXPECT_EQ(store.dictation("A1B2C3D4-0000-4000-8000-000000000001"), std::nullopt);
    // Drops the line about the damaged log, so that the count below covers the reopening alone.
    // The running store was closed normally at the end of its block.
    capture.clear();
    TranscriptStore reopened(dir / "running.sqlite");
    EXPECT_EQ(capture.lines().size(), 0u) << "a history closed in order is whole";
}

TEST(TranscriptStoreSchema, DictationHasTheSixtyOneColumnsWithOnlyTheFirstSevenRequired) {
    StoreFixture fixture;
    struct Column {
        std::string name, type;
        bool notNull;
        std::optional<std::string> defaultValue;
        std::int64_t primaryKey;
    };
    auto columns = fixture.store->pool().read([](DatabaseConnection& db) {
        return db.fetchAll<Column>("PRAGMA table_info(dictation)", {}, [](const Row& row) {
            return Column{row.get<std::string>("name"), row.get<std::string>("type"), row.get<bool>("notnull"),
                          row.get<std::optional<std::string>>("dflt_value"), row.get<std::int64_t>("pk")};
        });
    });
    // The comparison goes by position, so the list in the code and the column order in the table
    // have to agree. A column added by a migration belongs at the same place in both.
    const auto& expected = TranscriptStore::dictationColumns();
    ASSERT_EQ(columns.size(), 61u);
    const std::set<std::string> reals = {"started_at", "audio_expires_at", "rms_db", "peak_db", "noise_floor_db",
                                         "asr_confidence"};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].name);
        EXPECT_EQ(columns[i].name, expected[i]);
        // Columns 0 to 6 are NOT NULL and 7 to 60 may be NULL, since a row is begun with few
        // values and the later steps fill in the rest.
        EXPECT_EQ(columns[i].notNull, i < 7);
        EXPECT_EQ(columns[i].defaultValue, std::nullopt);
        // In table_info, pk is the column's place within the primary key counted from 1, and 0
        // outside it. So 1 at index 0 and 0 elsewhere means a key of that single column.
        EXPECT_EQ(columns[i].primaryKey, i == 0 ? 1 : 0);
        // The expected type follows from the name: rms_db is listed in reals and gives REAL,
        // cleanup_ms ends in _ms and gives INTEGER, final_text matches nothing and gives TEXT. A
        // new numeric column that fits no pattern has to be added here.
        bool integer = columns[i].name.ends_with("_ms") || columns[i].name.ends_with("_s") ||
                       columns[i].name.starts_with("words_") || columns[i].name == "chars_final" ||
                       columns[i].name == "sample_rate_hz" || columns[i].name == "is_secure" ||
                       columns[i].name == "focus_moved";
        EXPECT_EQ(columns[i].type, reals.count(columns[i].name) ? "REAL" : integer ? "INTEGER" : "TEXT");
    }
    auto sql = fixture.store->pool().read([](DatabaseConnection& db) {
        return *db.fetchValue<std::string>("SELECT sql FROM sqlite_master WHERE name = 'dictation'");
    });
    EXPECT_EQ(sql.find("CHECK"), std::string::npos);
    EXPECT_EQ(sql.find("DEFAULT"), std::string::npos);
    // The line break and the four spaces belong to the match, so reindenting the migration's SQL
    // fails this check.
    EXPECT_NE(sql.find("\n    trigger TEXT NOT NULL"), std::string::npos) << "trigger is written unquoted";
}

TEST(TranscriptStoreSchema, CascadesForeignKeysAndDefaults) {
    StoreFixture fixture;
    auto& store = *fixture.store;
    store.begin(test::startOf("A", 10));
    // The inserts leave out word_delta, position and the correction's kind, so the values read
    // back below can come only from the table's defaults.
    store.pool().write([](DatabaseConnection& db) {
        db.execute("INSERT INTO edit_op (dictation_id, stage, kind) VALUES ('A', 'filler', 'delete')");
        db.execute("INSERT INTO correction (dictation_id, heard, corrected, created_at) VALUES ('A', 'a', 'b', 1)");
        db.execute("INSERT INTO recovery_offer (dictation_id, launched_at) VALUES ('A', 1)");
    });
    auto defaults = store.pool().read([](DatabaseConnection& db) {
        auto edit = *db.fetchOne("SELECT word_delta, position FROM edit_op");
        auto kind = *db.fetchValue<std::string>("SELECT kind FROM correction");
        return std::tuple{edit.get<std::int64_t>("word_delta"), edit.get<std::int64_t>("position"), kind};
    });
    EXPECT_EQ(defaults, std::tuple(0, 0, std::string("remember")));

    // SQLite by default leaves foreign keys unenforced until a connection turns them on. These
    // refusals therefore also show that the pool's write connection has done so, on which the
    // cascade below depends as well.
    for (const char* orphan : {"INSERT INTO edit_op (dictation_id, stage, kind) VALUES ('none', 'filler', 'delete')",
                               "INSERT INTO correction (dictation_id, heard, corrected, created_at) "
                               "VALUES ('none', 'a', 'b', 1)",
                               "INSERT INTO recovery_offer (dictation_id, launched_at) VALUES ('none', 1)"}) {
        try {
            store.pool().write([&](DatabaseConnection& db) { db.execute(orphan); });
            // ADD_FAILURE records the miss and lets the loop go on to the other tables, where FAIL
            // would end the test.
            ADD_FAILURE() << orphan;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.extendedResultCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
        }
    }

    // Each child table holds one row for A, so the sum before the delete is 3. Counts cannot be
    // negative, so a sum of 0 means that all three tables were emptied.
    store.deleteDictation("A");
    auto left = store.pool().read([](DatabaseConnection& db) {
        return *db.fetchValue<std::int64_t>(
            "SELECT (SELECT count(*) FROM edit_op) + (SELECT count(*) FROM correction) + "
            "(SELECT count(*) FROM recovery_offer)");
    });
    EXPECT_EQ(left, 0);
}

TEST(TranscriptStoreSchema, TheStatisticsIndexHoldsOnlyCountedRows) {
    StoreFixture fixture;
    auto& store = *fixture.store;
    // The rows have 2, 3, 2, 0 and NULL final words. The secure one is dropped by its flag, the
    // last two by words_final > 0, since a comparison with NULL is not true. An unset is_secure
    // counts as not secure through COALESCE.
    fixture.add("words", 1, DictationStatus::inserted, "two words");
    fixture.add("null-secure", 2, DictationStatus::inserted, "three more words");
    fixture.add("secure", 3, DictationStatus::inserted, "secret words", true);
    fixture.add("no-words", 4, DictationStatus::inserted, "");
    fixture.add("no-text", 5, DictationStatus::cancelled);
    // Writes an explicit 0, so that the result covers both forms of "not secure": 0 for this row
    // and NULL for the next.
    store.updateDictation("words", {{"is_secure", false}});
    // The index is partial with exactly the statistics' base filter, and a
    // query through it lists the counted rows only.
    auto [sql, ids] = store.pool().read([](DatabaseConnection& db) {
        // INDEXED BY makes the statement fail if the named index cannot serve it. SQLite uses a
        // partial index only where the query's WHERE implies the index's own, so both have to
        // carry the same terms.
        auto sql = *db.fetchValue<std::string>("SELECT sql FROM sqlite_master WHERE name = 'dictation_stats'");
        auto ids = db.fetchAll<std::string>(
            "SELECT id FROM dictation INDEXED BY dictation_stats WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0 "
            "ORDER BY started_at",
            {}, [](const Row& row) { return row.get<std::string>("id"); });
        return std::pair{sql, ids};
    });
    EXPECT_NE(sql.find("(local_day, words_final, started_at, voiced_ms, audio_ms, is_secure)"), std::string::npos);
    EXPECT_NE(sql.find("WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0"), std::string::npos);
    EXPECT_EQ(ids, (std::vector<std::string>{"words", "null-secure"}));
}

TEST(TranscriptStoreOpen, TheRateAndWordsIndexesServeAFileMadeBeforeThemWithTheSameStatistics) {
    TempDir dir;
    auto path = dir.path() / "quillbox.sqlite";
    const Instant now = test::at(1'741'636'800);  // 2025-03-10 20:00 UTC
    const double day = 86'400;
    // Ten days before now is 2025-02-28 20:00 UTC. The take one day later falls on 2025-03-01 and
    // the one three days later on 2025-03-03, the two dates expected below.
    const double start = 1'741'636'800 - 10 * day;
    std::optional<StatsSnapshot> before;
    {
        DatabasePool pool(path);
        TranscriptStore::migrator().migrate(pool, "v3");
        // The rate is words * 60000 / duration, with voiced_ms as the duration where it is set and
        // audio_ms otherwise. The second take gives 20 * 60000 / 3000 = 400; by its audio_ms of
        // 9000 it would be about 133 and lose the record.
        struct Take {
            double startedAt;
            int64_t words;
            int64_t audioMs;
            std::optional<int64_t> voicedMs;
            bool secure;
        } takes[] = {
            {start, 50, 6000, std::nullopt, false},           // 500 words a minute: not rated
            {start + day, 20, 9000, 3000, false},              // 400: the fastest
            {start + 2 * day, 40, 6000, std::nullopt, false},  // 400 as well, but later
            {start + 3 * day, 80, 30000, std::nullopt, false}, // the most words
            {start + 4 * day, 80, 20000, std::nullopt, false}, // as many, but later
            {start + 5 * day, 100, 20000, std::nullopt, true}, // secure: counts nowhere
            {start + 6 * day, 4, 3000, std::nullopt, false},   // too few words to be rated
        };
        // The rows go in as plain SQL because constructing a TranscriptStore would migrate the
        // file past v3 before the first snapshot.
        pool.write([&](DatabaseConnection& db) {
            int n = 0;
            for (const Take& take : takes) {
                db.execute("INSERT INTO dictation (id, started_at, utc_offset_s, local_day, mode, trigger, status, "
                           "audio_ms, voiced_ms, words_final, is_secure) VALUES (?, ?, 0, ?, 'hold', 'fn', "
                           "'inserted', ?, ?, ?, ?)",
                           {"take-" + std::to_string(n++), take.startedAt,
                            StatsTimeline::localDay(test::at(take.startedAt), TimeZone::utc()), take.audioMs,
                            take.voicedMs ? DatabaseValue(*take.voicedMs) : DatabaseValue(), take.words,
                            take.secure});
            }
        });
        before = pool.read([&](DatabaseConnection& db) {
            return StatsQueries::statsAggregates(db, now, TimeZone::utc()).snapshot(now, TimeZone::utc(), 40);
        });
    }

    // Opening runs the remaining migrations, which build their indexes over rows that are already
    // there.
    TranscriptStore store(path);
    StatsSnapshot after = store.statsSnapshot(now, TimeZone::utc(), 40);
    EXPECT_EQ(after, *before);
    ASSERT_TRUE(after.records.wpm);
    // The limit is inclusive: exactly 400 still counts and 500 does not. Two takes reach 400, and
    // the earlier one holds the record.
    EXPECT_EQ(after.records.wpm->value, 400.0);
    EXPECT_EQ(after.records.wpm->setOn, "2025-03-01");
    ASSERT_TRUE(after.report.longestDictation);
    EXPECT_EQ(*after.report.longestDictation, (LongestDictation{80, 30000, "2025-03-03"}));

    // The two queries read their first row from an index instead of sorting
    // every counted take.
    const std::string duration = "COALESCE(voiced_ms, audio_ms)";
    // SQLite matches an indexed expression, or a partial index's condition, against what the query
    // contains. An equivalent formula written differently could lose the index. The SQL is spelled
    // out in this test, so it does not follow changes made to queries elsewhere.
    const std::string filter = "FROM dictation WHERE words_final > 0 AND COALESCE(is_secure, 0) = 0";
    const std::pair<std::string, std::string> queries[] = {
        {"dictation_stats_rate",
         "SELECT local_day, words_final * 60000.0 / " + duration + " AS rate " + filter +
             " AND words_final >= 5 AND " + duration + " >= 3000\nAND words_final * 60000.0 / " + duration +
             " <= 400.0\nORDER BY rate DESC, started_at ASC LIMIT 1"},
        {"dictation_stats_words", "SELECT local_day, words_final, " + duration + " AS duration_ms " + filter +
                                      "\nORDER BY words_final DESC, started_at ASC LIMIT 1"},
    };
    for (const auto& [index, sql] : queries) {
        // The name sql comes from a structured binding, which some compilers refuse to capture
        // directly; the initialiser gives the lambda an ordinary reference to it.
        std::string plan = store.pool().read([&, &sql = sql](DatabaseConnection& db) {
            std::string detail;
            db.forEachRow("EXPLAIN QUERY PLAN " + sql, {}, [&](const Row& row) { detail += row.get<std::string>("detail"); });
            return detail;
        });
        // A plan that reads the index alone says "USING COVERING INDEX", which this text does not
        // match. Widening an index with the selected columns would thus fail here although the
        // plan was good.
        EXPECT_NE(plan.find("USING INDEX " + index), std::string::npos) << plan;
        // SQLite reports a separate sort as a temporary B-tree. Its absence means that the rows
        // leave the index already in order, so LIMIT 1 can stop at the first.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
}

}  // namespace
}  // namespace quillbox
