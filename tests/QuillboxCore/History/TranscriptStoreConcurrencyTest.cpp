/*
 * Exercises the transcript store from several threads at once, first its reads and writes and then
 * the observation of recent takes. The first tests check that a read sees whole commits from one
 * snapshot and that waiting writes run in the order they arrived. The observation tests use an
 * executor that the test drains by hand: a commit leads to a fetch, the fetched list waits on the
 * executor, and the callbacks store it when the test drains. Counts of lists and their sizes then
 * show which commits were announced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "TranscriptStoreTestSupport.hpp"

namespace quillbox {
namespace {

using test::startOf;

class TranscriptStoreConcurrencyTest : public ::testing::Test, public test::StoreFixture {
protected:
    // Three rows per call make a partial write visible: as long as edits are appended through this
    // helper alone, a row count that is not a multiple of 3 means a reader saw half a call.
    static std::vector<EditOp> threeEdits(const std::string& stage) {
        return {{stage, EditOp::Kind::delete_, "um", std::nullopt, -1, 0},
                {stage, EditOp::Kind::insert, std::nullopt, "x", 1, 2},
                {stage, EditOp::Kind::replace, "a", "b", 0, 4}};
    }
};

// Readers never see part of a write: three edits appended in one call are
// seen all together or not at all, while writers work from several threads.
TEST_F(TranscriptStoreConcurrencyTest, ReadersSeeWholeWritesOnly) {
    constexpr int writers = 4;
    constexpr int dictationsEach = 15;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // A dictation shows up here once it has a final text, which the writers record
                // before its edits. A reader can therefore meet it with 0 edits or with 3, and
                // both pass the check.
                for (const auto& record : store->recent(-1)) {
                    if (store->editOps(record.id).size() % 3 != 0) ++torn;
                }
                // The same rule over the whole table, read in one query, so that it holds across
                // the dictations of different writers too.
                auto counts = store->pool().read([](DatabaseConnection& db) {
                    return *db.fetchValue<std::int64_t>("SELECT count(*) FROM edit_op") % 3;
                });
                if (counts != 0) ++torn;
                ++reads;
            }
        });
    }
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < dictationsEach; ++i) {
                std::string id = "W" + std::to_string(w) + "-" + std::to_string(i);
                // The start times stay distinct because a writer makes 15 dictations and has a
                // block of 100 to itself.
                store->begin(startOf(id, 1000 + w * 100 + i));
                store->recordInsertion(id, test::insertionOf("some words"));
                store->appendEdits(id, threeEdits("filler"));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Set after the writers are joined, so that the readers keep reading during the writes; before
    // the readers are joined, or they would loop forever.
    done.store(true);
    for (auto& thread : readers) thread.join();
    EXPECT_EQ(torn.load(), 0);
    // Guards against passing without a test: with no completed read, zero torn reads would mean
    // nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(store->recent(-1).size(), static_cast<std::size_t>(writers * dictationsEach));
}

TEST_F(TranscriptStoreConcurrencyTest, AReadHoldsItsSnapshotWhileADictationIsWritten) {
    store->begin(startOf("A", 10));
    auto [before, after] = store->pool().read([&](DatabaseConnection& db) {
        auto status = [&] { return *db.fetchValue<std::string>("SELECT status FROM dictation WHERE id = 'A'"); };
        // Reading before the writer starts fixes the snapshot at the old state; a first read after
        // the commit could rightly see the new one.
        auto first = status();
        std::thread writer([&] {
            store->recordInsertion("A", test::insertionOf("done"));
            store->appendEdits("A", threeEdits("blend"));
        });
        // Joining inside the read requires that an open read does not block a write. If it did,
        // both threads would wait for each other and the test would hang.
        writer.join();
        return std::pair{first, status()};
    });
    EXPECT_EQ(before, "started");
    EXPECT_EQ(after, "started");
    EXPECT_EQ(store->dictation("A")->status, DictationStatus::inserted);
}

TEST_F(TranscriptStoreConcurrencyTest, WritesFromManyThreadsRunInArrivalOrder) {
    store->begin(startOf("A", 10));
    constexpr int count = 10;
    std::latch holding(1), release(1);
    std::thread blocker([&] {
        // Occupies the writer until release is counted down, so that the writes started below pile
        // up in the queue.
        store->pool().write([&](DatabaseConnection&) {
            holding.count_down();
            release.wait();
        });
    });
    holding.wait();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            store->appendEdits("A", {{"stage " + std::to_string(i), EditOp::Kind::insert, std::nullopt, "x", 1, i}});
        });
        while (store->pool().waitingWriteCount() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
    }
    release.count_down();
    blocker.join();
    for (auto& thread : threads) thread.join();
    auto edits = store->editOps("A");
    ASSERT_EQ(edits.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(edits[i].stage, "stage " + std::to_string(i));
}

// ---- Observation ----

class RecentTakesObservationTest : public TranscriptStoreConcurrencyTest {
protected:
    // Both callbacks append to plain vectors without a lock, which works because they run where
    // the executor is drained, on the test's own thread. The returned observation has to be kept:
    // destroying it ends the deliveries.
    TakesObservation observe(std::int64_t limit = 50) {
        return store->observeRecentTakes(
            limit, [this](std::exception_ptr error) { errors.push_back(error); },
            [this](std::vector<DictationRecord> records) { lists.push_back(std::move(records)); }, executor);
    }
    // The order matters: the flush lets pending fetches finish and put their lists on the
    // executor, and the drain then runs the callbacks. Draining first could miss a list still
    // being fetched.
    void settle() {
        store->pool().flushObservations();
        executor.drain();
    }
    std::vector<std::size_t> sizes() const {
        std::vector<std::size_t> result;
        for (const auto& list : lists) result.push_back(list.size());
        return result;
    }

    ManualExecutor executor;
    std::vector<std::vector<DictationRecord>> lists;
    std::vector<std::exception_ptr> errors;
};

TEST_F(RecentTakesObservationTest, DeliversAfterEachCommitOfTheDictationTable) {
    auto observation = observe();
    EXPECT_TRUE(lists.empty());
    // After the flush the list is fetched but not delivered; the drain alone runs the callback.
    store->pool().flushObservations();
    EXPECT_TRUE(lists.empty()) << "delivered during the subscribing call";
    executor.drain();
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0}));

    store->begin(startOf("A", 10));  // no final text yet: an empty list again
    settle();
    store->recordInsertion("A", test::insertionOf("hello"));
    settle();
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 0, 1}));
    EXPECT_EQ(lists.back()[0].finalText, "hello");

    // Edits and corrections do not touch the dictation table.
    store->appendEdits("A", threeEdits("filler"));
    store->recordCorrectionOffer("A", CorrectionKind::remember, "a", "b", test::at(1));
    settle();
    EXPECT_EQ(lists.size(), 3u);

    // A verdict that changes nothing visible still yields a new list.
    store->recordInsertVerdict("A", "confirmed", std::nullopt);
    settle();
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 0, 1, 1}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(RecentTakesObservationTest, CancelAndReleaseStopIt) {
    {
        auto observation = observe();
        settle();
        store->begin(startOf("A", 10));
        store->pool().flushObservations();  // a list waits on the executor
        // Cancelling also discards the list already waiting, so the count stays at the 1 initial
        // list. The second call shows that cancelling twice is harmless.
        observation.cancel();
        observation.cancel();
        executor.drain();
        EXPECT_EQ(lists.size(), 1u);
        store->recordInsertion("A", test::insertionOf("hello"));
        settle();
        EXPECT_EQ(lists.size(), 1u);
    }
    {
        auto released = observe();
        settle();
    }
    EXPECT_EQ(lists.size(), 2u);
    store->finish("A", DictationStatus::cancelled, std::nullopt);
    settle();
    EXPECT_EQ(lists.size(), 2u);
}

TEST_F(RecentTakesObservationTest, AFailedFetchGoesToOnErrorOnce) {
    auto observation = observe();
    settle();
    store->pool().write([](DatabaseConnection& db) {
        // With the column gone, fetching the list fails, while begin() below still has to work on
        // the renamed table.
        db.executeScript("ALTER TABLE dictation RENAME COLUMN final_text TO final_words");
    });
    settle();
    store->begin(startOf("A", 10));
    settle();
    EXPECT_EQ(lists.size(), 1u);
    // Two writes follow the first list, yet one error arrives and no further list: a failure ends
    // the observation.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(errors[0]), DatabaseError);
}

// Writers on several threads; the lists are drained on this thread while
// they work. Returns the number of dictations written.
class ConcurrentWriters {
public:
    static constexpr int writers = 4;
    static constexpr int each = 10;

    ConcurrentWriters(TranscriptStore& store, const std::string& prefix) {
        for (int w = 0; w < writers; ++w) {
            threads_.emplace_back([&store, prefix, w, this] {
                for (int i = 0; i < each; ++i) {
                    std::string id = prefix + std::to_string(w) + "-" + std::to_string(i);
                    store.begin(startOf(id, w * 100 + i));
                    store.recordInsertion(id, test::insertionOf("text"));
                    store.appendEdits(id, {{"filler", EditOp::Kind::delete_, "um", std::nullopt, -1, 0}});
                }
                --running_;
            });
        }
    }
    void drainUntilDone(ManualExecutor& executor) {
        while (running_.load() > 0) {
            executor.drain();
            std::this_thread::yield();
        }
        // The last commits may still have lists under way at this point, so callers settle()
        // afterwards.
        for (auto& thread : threads_) thread.join();
    }

private:
    // Initialized before the constructor body starts a thread, so a writer that finishes early
    // cannot count down from an unset value.
    std::atomic<int> running_{writers};
    std::vector<std::thread> threads_;
};

TEST_F(RecentTakesObservationTest, OneListPerCommitWhileManyThreadsWrite) {
    auto observation = observe(-1);
    settle();
    ConcurrentWriters writers(*store, "a");
    writers.drainUntilDone(executor);
    settle();
    // The first list, then one per begin and one per insertion; none for the edits.
    constexpr int dictations = ConcurrentWriters::writers * ConcurrentWriters::each;
    // With 4 * 10 = 40 dictations that is 1 + 80 = 81 lists.
    EXPECT_EQ(lists.size(), static_cast<std::size_t>(1 + 2 * dictations));
    EXPECT_EQ(lists.back().size(), static_cast<std::size_t>(dictations));
    // Rows are added and not removed here, so a shorter list after a longer one would mean
    // delivery out of commit order.
    for (std::size_t i = 1; i < lists.size(); ++i) EXPECT_GE(lists[i].size(), lists[i - 1].size());
}

// Commits made while the first list is being fetched are folded into it or
// announced after it, so the last list always shows the final state.
TEST_F(RecentTakesObservationTest, AStartRacingWithWritersMissesNoCommit) {
    for (int round = 0; round < 5; ++round) {
        lists.clear();
        std::string prefix = "r" + std::to_string(round) + "-";
        // Declared outside the inner block so that it is still live in settle() after the writers
        // are gone; it ends with the round, before the next one clears the lists.
        std::optional<TakesObservation> observation;
        {
            ConcurrentWriters writers(*store, prefix);
            observation.emplace(observe(-1));
            writers.drainUntilDone(executor);
        }
        settle();
        constexpr int dictations = ConcurrentWriters::writers * ConcurrentWriters::each;
        ASSERT_FALSE(lists.empty());
        // The store keeps the rows of earlier rounds, so round 2 ends with 3 * 40 = 120.
        EXPECT_EQ(lists.back().size(), static_cast<std::size_t>((round + 1) * dictations));
        EXPECT_LE(lists.size(), static_cast<std::size_t>(1 + 2 * dictations));
        for (std::size_t i = 1; i < lists.size(); ++i) EXPECT_GE(lists[i].size(), lists[i - 1].size());
    }
}

}  // namespace
}  // namespace quillbox
