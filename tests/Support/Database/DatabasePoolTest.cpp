/*
 * Exercises the pool's promises on a real SQLite file: writes are transactions run one at a time
 * in order of arrival, reads see one fixed snapshot, and checkpoints and closing move committed
 * rows from the write-ahead log into the main file. The concurrent tests use latches to hold a
 * write or a fetch open at a known point, act from another thread, and then release it, so their
 * outcome does not depend on timing. Row counts are the usual evidence, and queryFileAlone shows
 * what the main file holds without its log.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <thread>

#include "Support/Database/DatabasePool.hpp"
#include "support/DatabaseFileAlone.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::TempDir;

class DatabasePoolTest : public ::testing::Test {
protected:
    // AUTOINCREMENT makes ids grow in the order of the inserts, which the arrival-order test
    // relies on when it sorts by id.
    void SetUp() override {
        pool.write([](DatabaseConnection& db) {
            db.executeScript("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, value INTEGER NOT NULL)");
        });
    }
    // The dereference needs no check because count(*) yields a row even for an empty table. Each
    // call is a new read, so it sees the commits made before it.
    std::int64_t count() {
        return pool.read([](DatabaseConnection& db) { return *db.fetchValue<std::int64_t>("SELECT count(*) FROM t"); });
    }

    TempDir dir;
    DatabasePool pool{dir / "db.sqlite"};
};

TEST_F(DatabasePoolTest, AWriteCommitsWhenItsBodyReturnsAndRollsBackWhenItThrows) {
    auto id = pool.write([](DatabaseConnection& db) {
        EXPECT_TRUE(db.isInsideTransaction());
        db.execute("INSERT INTO t (value) VALUES (?)", {1});
        return db.lastInsertedRowID();
    });
    EXPECT_EQ(id, 1);
    EXPECT_THROW(pool.write([](DatabaseConnection& db) {
        db.execute("INSERT INTO t (value) VALUES (?)", {2});
        // The row with 2 was accepted by the same transaction, so the later count of 1 shows that
        // a failing statement takes the earlier ones back with it.
        db.execute("INSERT INTO t (value) VALUES (?)", {nullptr});  // NOT NULL fails
    }),
                 DatabaseError);
    EXPECT_THROW(pool.write([](DatabaseConnection& db) {
        db.execute("INSERT INTO t (value) VALUES (?)", {3});
        throw std::runtime_error("caller gave up");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 1);
    // The writer is usable afterwards.
    pool.write([](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (?)", {4}); });
    EXPECT_EQ(count(), 2);
}

TEST_F(DatabasePoolTest, AWriteInsideAWriteIsRefusedRatherThanDeadlocking) {
    try {
        // The inner call comes from the thread that already holds the writer, so waiting for its
        // turn would never end; it has to throw instead.
        pool.write([&](DatabaseConnection&) { pool.write([](DatabaseConnection&) {}); });
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), SQLITE_MISUSE);
    }
    // The refusal passed through the outer write as an exception, and this write shows that the
    // writer was released on the way out.
    pool.write([](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (1)"); });
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabasePoolTest, ReadersAreReadOnly) {
    try {
        pool.read([](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (1)"); });
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), SQLITE_READONLY);
    }
}

TEST_F(DatabasePoolTest, AReadSeesOneConsistentStateWhileTheWriterCommits) {
    pool.write([](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (1)"); });
    std::pair<std::int64_t, std::int64_t> seen = pool.read([&](DatabaseConnection& db) {
        auto before = *db.fetchValue<std::int64_t>("SELECT count(*) FROM t");
        // Another thread writes and commits while this read is open.
        std::thread writer([&] {
            pool.write([](DatabaseConnection& w) {
                w.execute("INSERT INTO t (value) VALUES (2)");
                w.execute("INSERT INTO t (value) VALUES (3)");
            });
        });
        // Joining inside the read guarantees that the commit lies between the two counts. It also
        // means that a writer blocked by an open reader would hang the test here.
        writer.join();
        auto after = *db.fetchValue<std::int64_t>("SELECT count(*) FROM t");
        return std::pair{before, after};
    });
    EXPECT_EQ(seen.first, 1);
    EXPECT_EQ(seen.second, 1);
    EXPECT_EQ(count(), 3);  // a new read sees the commit

    // The snapshot is taken when the read begins, before its first query.
    auto counted = pool.read([&](DatabaseConnection& db) {
        // A plain deferred BEGIN in SQLite takes its snapshot at the first query, which would
        // count 4 rows here. The expected 3 requires the pool to fix the snapshot before it calls
        // the body.
        std::thread writer([&] { pool.write([](DatabaseConnection& w) { w.execute("INSERT INTO t (value) VALUES (4)"); }); });
        writer.join();
        return *db.fetchValue<std::int64_t>("SELECT count(*) FROM t");
    });
    EXPECT_EQ(counted, 3);
}

TEST_F(DatabasePoolTest, WritesRunInStrictArrivalOrder) {
    constexpr int writers = 12;
    std::latch holding(1);
    std::latch release(1);
    std::thread first([&] {
        pool.write([&](DatabaseConnection& db) {
            holding.count_down();
            release.wait();
            db.execute("INSERT INTO t (value) VALUES (0)");
        });
    });
    // The first write must own the writer before the others start, or one of them could run ahead
    // of it instead of queueing.
    holding.wait();
    std::vector<std::thread> threads;
    for (int i = 1; i <= writers; ++i) {
        // The loop variable is captured by value because the thread may run after the loop has
        // moved on to the next number.
        threads.emplace_back([&, i] {
            pool.write([i](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (?)", {i}); });
        });
        // The next writer starts only once this one waits in line.
        while (pool.waitingWriteCount() < static_cast<std::size_t>(i)) std::this_thread::yield();
    }
    // All twelve writes now wait in line behind the one with 0, so the rows sorted by id must read
    // 0 to 12.
    release.count_down();
    first.join();
    for (auto& thread : threads) thread.join();

    auto values = pool.read([](DatabaseConnection& db) {
        return db.fetchAll<std::int64_t>("SELECT value FROM t ORDER BY id", {},
                                         [](const Row& row) { return row.get<std::int64_t>("value"); });
    });
    std::vector<std::int64_t> expected;
    for (int i = 0; i <= writers; ++i) expected.push_back(i);
    EXPECT_EQ(values, expected);
}

// Many threads write pairs of rows in one transaction while more readers than
// the pool has connections check that no read ever sees half a pair.
TEST_F(DatabasePoolTest, ConcurrentReadersNeverSeePartOfAWrite) {
    constexpr int writerThreads = 4;
    constexpr int writesEach = 40;
    constexpr int readerThreads = 8;
    std::atomic<bool> done{false};
    std::atomic<int> oddCounts{0};
    std::atomic<int> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < readerThreads; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                auto n = pool.read([](DatabaseConnection& db) {
                    auto first = *db.fetchValue<std::int64_t>("SELECT count(*) FROM t");
                    auto second = *db.fetchValue<std::int64_t>("SELECT count(*) FROM t");
                    // Both counts belong to one read, so a difference means that the snapshot
                    // moved; -1 reports that apart from an odd count, which would mean half a pair
                    // was visible.
                    return first == second ? first : -1;
                });
                if (n < 0 || n % 2 != 0) ++oddCounts;
                ++reads;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < writerThreads; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < writesEach; ++i) {
                pool.write([&](DatabaseConnection& db) {
                    db.execute("INSERT INTO t (value) VALUES (?)", {w});
                    db.execute("INSERT INTO t (value) VALUES (?)", {w});
                });
            }
        });
    }
    for (auto& thread : writers) thread.join();
    // The readers loop until this flag is set, so it must come after the writers' join, to overlap
    // all the writing, and before the readers' join, which would otherwise never return.
    done.store(true);
    for (auto& thread : readers) thread.join();

    EXPECT_EQ(oddCounts.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // Four threads with 40 writes of two rows each make 320 rows, so no transaction was lost or
    // run twice.
    EXPECT_EQ(count(), 2 * writerThreads * writesEach);
}

TEST_F(DatabasePoolTest, ACheckpointPutsWhatWasCommittedInTheFileItself) {
    for (int value = 0; value < 3; ++value)
        pool.write([&](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (?)", {value}); });
    const std::string counting = "SELECT count(*) FROM t";
    ASSERT_NE(test::queryFileAlone(pool.path(), counting), "3") << "the rows are in the log only";
    // An open read does not hold the checkpoint up for what it does not need.
    std::int64_t seen = pool.read([&](DatabaseConnection& db) {
        // This read began after the last commit, so its snapshot already includes every frame in
        // the log and the checkpoint can copy them all while it is open.
        pool.checkpoint();
        return *db.fetchValue<std::int64_t>(counting);
    });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(test::queryFileAlone(pool.path(), counting), "3");
}

// An observation's fetch that began before a take's last commit reads the
// older state, and a checkpoint run meanwhile must leave the frames after it
// in the log: the checkpoint asked for soon runs once such fetches are done.
TEST_F(DatabasePoolTest, ACheckpointAskedForSoonRunsAfterTheFetchesReadingAnOlderState) {
    std::latch fetching(1);
    std::latch release(1);
    std::atomic<int> fetches{0};
    ManualExecutor executor;
    Observation observation = pool.observe<std::int64_t>(
        [&](DatabaseConnection& db) {
            const std::int64_t rows = *db.fetchValue<std::int64_t>("SELECT count(*) FROM t");
            // Only the first fetch stops here. The commits below cause further fetches, which must
            // pass, since a latch of 1 may be counted down only once.
            if (fetches++ == 0) {
                fetching.count_down();
                release.wait();
            }
            return rows;
        },
        [](std::exception_ptr) {}, [](std::int64_t) {}, executor);
    // By now the first fetch has run its query, so its snapshot of the empty table is older than
    // the three commits that follow.
    fetching.wait();
    for (int value = 0; value < 3; ++value)
        pool.write([&](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (?)", {value}); });
    // Asked for while the old snapshot is still held, so a checkpoint run at this moment could not
    // bring the three rows into the file.
    pool.checkpointSoon();
    release.count_down();
    pool.flushObservations();
    EXPECT_EQ(test::queryFileAlone(pool.path(), "SELECT count(*) FROM t"), "3");
    observation.cancel();
}

// The quit's close: a write already running ends and lands in the file, the
// log is gone, and what comes after is refused, not lost in silence.
TEST_F(DatabasePoolTest, CloseLetsTheRunningWriteEndLeavesOnlyTheFileAndRefusesWhatFollows) {
    pool.write([](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (1)"); });
    std::latch writing(1);
    std::latch release(1);
    std::thread writer([&] {
        pool.write([&](DatabaseConnection& db) {
            writing.count_down();
            release.wait();
            db.execute("INSERT INTO t (value) VALUES (2)");
        });
    });
    // The write must be inside its body before the close starts, or the close could come first and
    // the write would be refused.
    writing.wait();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        pool.close();
        closed = true;
    });
    EXPECT_FALSE(closed.load()) << "the running write holds the close";
    release.count_down();
    writer.join();
    closer.join();

    EXPECT_FALSE(std::filesystem::exists(pool.path().string() + "-wal"));
    // The 2 was inserted only after the latch opened, so finding it in the file shows that the
    // close waited for the running write.
    EXPECT_EQ(test::queryFileAlone(pool.path(), "SELECT group_concat(value) FROM t"), "1,2");
    // A write, a read and a checkpoint are each tried, and each must fail with the same code.
    for (const auto& after : std::vector<std::function<void()>>{
             [&] { pool.write([](DatabaseConnection& db) { db.execute("INSERT INTO t (value) VALUES (3)"); }); },
             [&] { count(); },
             [&] { pool.checkpoint(); },
         }) {
        try {
            after();
            ADD_FAILURE() << "ran after the close";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.resultCode(), SQLITE_MISUSE);
        }
    }
    pool.close();  // a second close does nothing
}

}  // namespace
}  // namespace quillbox
