// The statistics page's observation: recomputed on the reader queue after
// changes of table `dictation`, delivered on the given executor.
#include <gtest/gtest.h>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "StatsHistory.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::StatsTake;

// 2025-03-10 12:00 UTC.
const Instant kNoon = instantFromSecondsSince1970(1'741'608'000);

// Gives each test its own empty store in a temporary folder. Direct snapshots and the observations
// use the same noon, zone and typing speed, so their results are comparable.
class StatsObservationTest : public ::testing::Test {
protected:
    StatsObservationTest() : store(dir / "quillbox.sqlite") {}

    std::string add(StatsTake take) { return test::writeTake(store, take); }
    StatsSnapshot snapshot() { return store.statsSnapshot(kNoon, TimeZone::utc(), 40); }

    // Declared before the store because members are built in this order and destroyed in reverse:
    // the folder is there when the database opens and outlives it.
    test::TempDir dir;
    TranscriptStore store;
};

TEST_F(StatsObservationTest, ObservationFollowsChangesOfDictations) {
    ManualExecutor main;
    std::vector<StatsSnapshot> values;
    int errors = 0;
    Instant now = kNoon;
    TakesObservation observation = store.observeStats(
        40, TimeZone::utc(), [&] { return now; }, [&](std::exception_ptr) { ++errors; },
        [&](StatsSnapshot value) { values.push_back(std::move(value)); }, main);
    EXPECT_TRUE(values.empty());  // never during the call
    // Two steps are needed before a value can be seen: the flush lets pending recomputation
    // finish, then drain runs what was posted to the executor. The first value arrives without any
    // change having been made.
    store.pool().flushObservations();
    main.drain();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_FALSE(values[0].hasHistory());

    std::string id = add({kNoon, 9, 6000});
    store.pool().flushObservations();
    main.drain();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].report.wordsToday, 9);

    // A change that leaves the snapshot as it was delivers nothing; nor does a
    // write of edits only.
    store.updateDictation(id, {{"window_title", DatabaseValue("Inbox")}});
    store.appendEdits(id, {EditOp{"filler", EditOp::Kind::delete_, "um", std::nullopt, -1, 0}});
    store.pool().flushObservations();
    main.drain();
    EXPECT_EQ(values.size(), 2u);

    // Cancelling twice has to be harmless. The take added afterwards would change today's words
    // from 9 to 12, so a delivery could not be missed as an equal snapshot.
    observation.cancel();
    observation.cancel();
    add({kNoon, 3, 6000});
    store.pool().flushObservations();
    main.drain();
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(errors, 0);
}

TEST_F(StatsObservationTest, ObservationReportsAFailureOnce) {
    // Renaming a column that the statistics read makes their queries fail on a store that opened
    // normally. Direct calls throw, while the observation hands the exception to its error
    // callback and delivers no value.
    store.pool().write([](DatabaseConnection& db) {
        db.execute("ALTER TABLE dictation RENAME COLUMN local_day TO day_text");
    });
    EXPECT_THROW(snapshot(), DatabaseError);
    EXPECT_THROW(store.stats(kNoon, TimeZone::utc()), DatabaseError);
    ManualExecutor main;
    int errors = 0, values = 0;
    TakesObservation observation = store.observeStats(
        40, TimeZone::utc(), [] { return kNoon; }, [&](std::exception_ptr) { ++errors; },
        [&](StatsSnapshot) { ++values; }, main);
    store.pool().flushObservations();
    main.drain();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(values, 0);
}

}  // namespace
}  // namespace quillbox
