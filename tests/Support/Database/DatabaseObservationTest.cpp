/*
 * Checks when a database observation delivers a value, reports an error or stays silent. The
 * fixture opens a pool on a temporary file, and an observation fetches again after a commit that
 * changed a table its query read. Results pass through two stages: the pool runs the queued
 * fetches, then a ManualExecutor holds the callbacks until it is drained. The tests write, settle
 * both stages in that order, and compare the whole history of delivered counts, so a missing or
 * surplus delivery shows.
 */
#include <gtest/gtest.h>

#include "Support/Database/DatabasePool.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::TempDir;

class DatabaseObservationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // child refers to parent so that a test can change child through the cascade alone; other
        // is a table the observed query never reads.
        pool.write([](DatabaseConnection& db) {
            db.executeScript(R"(
                CREATE TABLE parent (id TEXT PRIMARY KEY NOT NULL);
                CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id TEXT NOT NULL REFERENCES parent(id) ON DELETE CASCADE);
                CREATE TABLE other (x);
            )");
        });
    }

    // The caller must keep the returned Observation for as long as it wants values, because
    // destroying it ends the deliveries.
    Observation observeChildren(ObservationOptions options = {}) {
        return pool.observe<std::int64_t>(
            [](DatabaseConnection& db) { return *db.fetchValue<std::int64_t>("SELECT count(*) FROM child"); },
            [this](std::exception_ptr error) { errors.push_back(error); },
            [this](std::int64_t value) { values.push_back(value); }, executor, options);
    }

    // Lets the fetches queued so far finish, then runs what they delivered.
    void settle() {
        // The flush comes first because it is what puts values on the executor; draining first
        // would leave them there until the next call.
        pool.flushObservations();
        executor.drain();
    }

    void write(const std::string& sql) {
        pool.write([&](DatabaseConnection& db) { db.execute(sql); });
    }

    // Declared before the pool, so the folder exists when the database opens and is destroyed only
    // after the pool.
    TempDir dir;
    DatabasePool pool{dir / "db.sqlite"};
    ManualExecutor executor;
    std::vector<std::int64_t> values;
    std::vector<std::exception_ptr> errors;
};

TEST_F(DatabaseObservationTest, DeliversOnTheExecutorOncePerCommitOfTheTablesItRead) {
    write("INSERT INTO parent VALUES ('p')");
    auto observation = observeChildren();
    pool.flushObservations();
    EXPECT_TRUE(values.empty()) << "delivered during the subscribing call";
    executor.drain();
    EXPECT_EQ(values, (std::vector<std::int64_t>{0}));

    write("INSERT INTO child (parent_id) VALUES ('p')");
    settle();
    EXPECT_EQ(values, (std::vector<std::int64_t>{0, 1}));

    // Two commits give two values, even when nothing was drained between them.
    write("INSERT INTO child (parent_id) VALUES ('p')");
    // The new parent_id equals the old one, yet SQLite counts the rows as updated, so the count 2
    // arrives a second time.
    write("UPDATE child SET parent_id = 'p'");
    settle();
    EXPECT_EQ(values, (std::vector<std::int64_t>{0, 1, 2, 2}));

    // Commits of other tables, and writes that change nothing, give none.
    write("INSERT INTO other VALUES (1)");
    write("UPDATE child SET parent_id = 'p' WHERE id = 999");
    pool.write([](DatabaseConnection& db) { db.fetchAll("SELECT * FROM child"); });
    settle();
    EXPECT_EQ(values.size(), 4u);

    // A rolled-back write gives none.
    EXPECT_THROW(pool.write([](DatabaseConnection& db) {
        // The insert does touch child, but the exception undoes it before there is a commit to
        // report.
        db.execute("INSERT INTO child (parent_id) VALUES ('p')");
        throw std::runtime_error("abandon");
    }),
                 std::runtime_error);
    settle();
    EXPECT_EQ(values.size(), 4u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DatabaseObservationTest, CascadesAndWholeTableDeletesCountAsChanges) {
    write("INSERT INTO parent VALUES ('p')");
    write("INSERT INTO child (parent_id) VALUES ('p')");
    auto observation = observeChildren();
    settle();
    write("DELETE FROM parent WHERE id = 'p'");  // deletes the child by cascade
    settle();
    // The fetch reads child only, so this commit adds no value and the history ends with four
    // entries: 1, 0, 1, 0.
    write("INSERT INTO parent VALUES ('q')");
    write("INSERT INTO child (parent_id) VALUES ('q')");
    settle();
    write("DELETE FROM child");  // no truncate shortcut past the observer
    settle();
    EXPECT_EQ(values, (std::vector<std::int64_t>{1, 0, 1, 0}));
}

TEST_F(DatabaseObservationTest, CancelAndDestructionStopDeliveries) {
    write("INSERT INTO parent VALUES ('p')");
    auto observation = observeChildren();
    settle();
    write("INSERT INTO child (parent_id) VALUES ('p')");
    pool.flushObservations();  // the value is queued on the executor...
    observation.cancel();      // ...but the observation stops first
    observation.cancel();      // a second call does nothing
    executor.drain();
    write("INSERT INTO child (parent_id) VALUES ('p')");
    settle();
    EXPECT_EQ(values, (std::vector<std::int64_t>{0}));

    values.clear();
    {
        // Two children exist by now, so the first value is 2; the third child is inserted after
        // the scope has ended and brings no 3.
        auto scoped = observeChildren();
        settle();
    }
    write("INSERT INTO child (parent_id) VALUES ('p')");
    settle();
    EXPECT_EQ(values, (std::vector<std::int64_t>{2}));
}

TEST_F(DatabaseObservationTest, AFailedFetchIsReportedOnceAndEndsTheObservation) {
    int fetches = 0;
    std::vector<std::int64_t> seen;
    auto observation = pool.observe<std::int64_t>(
        [&](DatabaseConnection& db) {
            ++fetches;
            // The first fetch returns 0. The second, caused by the first child insert, throws
            // DatabaseError because the table does not exist. The next insert then starts no
            // fetch, so the counter stays at 2.
            if (fetches == 2) db.execute("SELECT * FROM missing_table");
            return *db.fetchValue<std::int64_t>("SELECT count(*) FROM child");
        },
        [this](std::exception_ptr error) { errors.push_back(error); },
        [&](std::int64_t value) { seen.push_back(value); }, executor);
    settle();
    write("INSERT INTO parent VALUES ('p')");
    write("INSERT INTO child (parent_id) VALUES ('p')");
    settle();
    write("INSERT INTO child (parent_id) VALUES ('p')");
    settle();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(errors[0]), DatabaseError);
    EXPECT_EQ(fetches, 2);
}

TEST_F(DatabaseObservationTest, RemovesDuplicatesWhenAsked) {
    write("INSERT INTO parent VALUES ('p')");
    auto observation = observeChildren(ObservationOptions{.removeDuplicates = true});
    settle();
    write("UPDATE child SET parent_id = 'p'");  // nothing to update: no commit of child
    write("INSERT INTO child (parent_id) VALUES ('p')");
    settle();
    // The fetch gives 1 again, equal to the last value delivered; without the option the history
    // would be 0, 1, 1.
    write("UPDATE child SET parent_id = 'p'");  // changes the table, same count
    settle();
    EXPECT_EQ(values, (std::vector<std::int64_t>{0, 1}));
}

}  // namespace
}  // namespace quillbox
