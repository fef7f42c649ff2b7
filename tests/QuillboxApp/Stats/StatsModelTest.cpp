/*
 * Tests when StatsModel starts, restarts and drops its observation of the transcript store, and
 * how long it waits for midnight. The fixture replaces startObservation with a recorder, so a test
 * plays the store by calling the recorded callbacks itself. Work the model queues on main runs at
 * main.drain(), and timers fire when the manual scheduler is advanced, so the order of these calls
 * decides what the model has seen. The last test leaves the default observation in place and reads
 * a real store on disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SystemTimeEvents/Fake/FakeSystemTimeEvents.hpp"
#include "QuillboxApp/Stats/StatsModel.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// One observation the model started: its callbacks and whether it was cancelled.
struct StatsStarted {
    std::function<void(std::exception_ptr)> onError;
    std::function<void(StatsSnapshot)> onChange;
    std::string zone;
    // Shared because the entry is moved into a vector while the cancel closure keeps its own hold
    // on the same flag.
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

// The word count serves as a tag: each delivery in a test uses another number, so the snapshot on
// show tells which callback put it there.
StatsSnapshot statsSnapshotWithWords(std::int64_t words) {
    StatsSnapshot snapshot;
    snapshot.report.wordsToday = words;
    return snapshot;
}

class StatsModelTest : public ::testing::Test {
protected:
    // The tasks a test left queued run to their end (they find no model).
    void TearDown() override { main.drain(); }

    // The model over the fake time events, the manual scheduler and main
    // queue, with every observation it starts recorded.
    std::shared_ptr<StatsModel> make(std::shared_ptr<TranscriptStore> withStore, bool active) {
        // Created without a store and inactive, so that nothing is observed before
        // startObservation has been replaced below. Setting the store on an active model then
        // starts the first recorded observation.
        auto model = StatsModel::create(nullptr, false, events, scheduler, main);
        model->startObservation = [this](TranscriptStore&, TimeZone zone, std::function<Instant()>,
                                         std::function<void(std::exception_ptr)> onError,
                                         std::function<void(StatsSnapshot)> onChange) {
            StatsStarted entry{std::move(onError), std::move(onChange), zone.identifier()};
            // The flag is copied out before the entry is moved away, because the cancel closure
            // below needs it.
            auto cancelled = entry.cancelled;
            started.push_back(std::move(entry));
            return TakesObservation(Observation([cancelled] { *cancelled = true; }));
        };
        model->isActive = active;
        model->setStore(std::move(withStore));
        if (active && !model->store()) model->activate();
        return model;
    }

    test::TempDir folder;
    // Declared after the folder, so the fixture lets go of the store before the directory that
    // holds its file is removed.
    std::shared_ptr<TranscriptStore> store = std::make_shared<TranscriptStore>(folder / "quillbox.sqlite");
    FakeSystemTimeEvents events{TimeZone("Europe/Berlin")};
    ManualScheduler scheduler;
    ManualExecutor main;
    std::vector<StatsStarted> started;
};

TEST_F(StatsModelTest, WithoutAStoreStatsAreUnavailableUntilOneIsAssigned) {
    auto model = make(nullptr, false);
    model->isActive = true;
    // Without a store, activation leads to the error text alone: no midnight task and no observer
    // of time events.
    model->activate();
    EXPECT_EQ(model->snapshot.get(), std::nullopt);
    EXPECT_EQ(model->error.get(), "Stats are unavailable.");
    EXPECT_FALSE(model->hasMidnightTask());
    EXPECT_EQ(events.observerCount(), 0u);

    model->setStore(store);
    ASSERT_EQ(started.size(), 1u) << "a store assigned while active starts observing";
    EXPECT_EQ(started[0].zone, "Europe/Berlin");
    EXPECT_EQ(model->error.get(), "Stats are unavailable.") << "the text stays until the first snapshot";
    started[0].onChange(statsSnapshotWithWords(12));
    EXPECT_EQ(model->snapshot.get(), statsSnapshotWithWords(12));
    EXPECT_EQ(model->error.get(), std::nullopt);

    model->setStore(store);
    EXPECT_EQ(started.size(), 1u) << "the same store again does nothing";
    // Taking the store away from an active model cancels the observation and clears the snapshot
    // as well, unlike deactivate(), which keeps the last one.
    model->setStore(nullptr);
    EXPECT_TRUE(*started[0].cancelled);
    EXPECT_EQ(model->snapshot.get(), std::nullopt);
    EXPECT_EQ(model->error.get(), "Stats are unavailable.");
    EXPECT_FALSE(model->watchesTimeEvents());
}

TEST_F(StatsModelTest, ResultsOfAnEarlierActivityNeverLand) {
    auto model = make(store, true);
    ASSERT_EQ(started.size(), 1u);
    started[0].onChange(statsSnapshotWithWords(5));
    model->deactivate();
    EXPECT_TRUE(*started[0].cancelled);
    EXPECT_FALSE(model->hasMidnightTask());
    EXPECT_FALSE(model->watchesTimeEvents());
    const auto generation = model->lifecycleGeneration();
    model->deactivate();
    EXPECT_EQ(model->lifecycleGeneration(), generation) << "a second deactivate keeps the generation";

    started[0].onChange(statsSnapshotWithWords(6));
    EXPECT_EQ(model->snapshot.get(), statsSnapshotWithWords(5)) << "dropped while inactive, the last one kept";

    model->isActive = true;
    model->activate();
    ASSERT_EQ(started.size(), 2u);
    // The model is active again here, so a check of isActive alone would let these late calls
    // through; they must be recognised as belonging to the earlier activity. The late error
    // matters too, since an error that lands clears the snapshot.
    started[0].onChange(statsSnapshotWithWords(7));
    started[0].onError(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(model->snapshot.get(), statsSnapshotWithWords(5)) << "dropped: started before the deactivation";
    EXPECT_EQ(model->error.get(), std::nullopt);
    started[1].onChange(statsSnapshotWithWords(8));
    EXPECT_EQ(model->snapshot.get(), statsSnapshotWithWords(8));
}

TEST_F(StatsModelTest, AnErrorStaysUntilTheNextSnapshot) {
    auto model = make(store, true);
    started[0].onChange(statsSnapshotWithWords(5));
    started[0].onError(std::make_exception_ptr(std::runtime_error("disk I/O error")));
    EXPECT_EQ(model->snapshot.get(), std::nullopt);
    EXPECT_EQ(model->error.get(), "disk I/O error");

    events.send(TimeEvent::clockChanged);
    // The model reacts to a time event through the main queue, so the second observation exists
    // only after this drain.
    main.drain();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(model->error.get(), "disk I/O error") << "a new observation keeps the text until it delivers";
    started[1].onChange(statsSnapshotWithWords(9));
    EXPECT_EQ(model->error.get(), std::nullopt);
    EXPECT_EQ(model->snapshot.get(), statsSnapshotWithWords(9));
}

TEST_F(StatsModelTest, EveryTimeEventWhileActiveRestartsTheObservationAndMidnight) {
    for (TimeEvent event :
         {TimeEvent::timeZoneChanged, TimeEvent::clockChanged, TimeEvent::dayChanged, TimeEvent::didWake}) {
        SCOPED_TRACE(std::string(rawValue(event)));
        // The fixture is shared by all four rounds, so the records of the round before are cleared
        // to let the indexes start at 0 again.
        started.clear();
        auto model = make(store, true);
        // The midnight task starts on the main queue; until it has run, no timer is pending.
        main.drain();
        ASSERT_EQ(started.size(), 1u);
        ASSERT_EQ(scheduler.pendingTimers(), 1u) << "the midnight task sleeps";
        // Changed before the event is sent, so the second observation shows whether the zone was
        // read again or kept from the start.
        events.setTimeZone(TimeZone("Asia/Tokyo"));

        events.send(event);
        main.drain();
        ASSERT_EQ(started.size(), 2u);
        EXPECT_TRUE(*started[0].cancelled);
        EXPECT_FALSE(*started[1].cancelled);
        EXPECT_EQ(started[1].zone, "Asia/Tokyo") << "the zone is read again";
        // Two timers here would mean that the earlier midnight task was left sleeping, and the
        // observation would later restart twice.
        EXPECT_EQ(scheduler.pendingTimers(), 1u) << "one midnight task, armed again";

        model->deactivate();
        // The cancelled midnight task needs a turn on the main queue before its timer is gone.
        main.drain();
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
        events.send(event);
        main.drain();
        EXPECT_EQ(started.size(), 2u) << "inactive: nothing";
        // Back to the fixture's first zone, so that the next round also sees a change.
        events.setTimeZone(TimeZone("Europe/Berlin"));
    }
}

TEST_F(StatsModelTest, MidnightRestartsTheObservationForTheNewDay) {
    events.setTimeZone(TimeZone::utc());
    scheduler.clock().setNow(instantFromSecondsSince1970(1'700'000'000));  // 2023-11-14 22:13:20 UTC
    auto model = make(store, true);
    // The midnight task must already be asleep before time is advanced, or there would be no timer
    // to fire.
    main.drain();
    ASSERT_EQ(started.size(), 1u);
    // From 22:13:20 to midnight is 1 h 46 min 40 s, or 6400 seconds, so the wait is split into
    // 6399 and 1 to pin the exact second.
    scheduler.advance(6399s);
    main.drain();
    EXPECT_EQ(started.size(), 1u) << "a second before midnight";
    scheduler.advance(1s);
    main.drain();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_TRUE(*started[0].cancelled);
    EXPECT_EQ(scheduler.pendingTimers(), 1u) << "the next midnight is waited for";
    scheduler.advance(24h);
    main.drain();
    EXPECT_EQ(started.size(), 3u);
}

TEST(StatsMidnight, TheWaitEndsAtTheNextLocalMidnightAndLastsASecondAtLeast) {
    struct Case {
        const char* what;
        const char* zone;
        double now;
        Clock::Duration wait;
    };
    // Half a second before midnight the wait is raised to one second, and at midnight itself it
    // runs to the next one, 24 h later, instead of being zero. Where midnight is skipped, the wait
    // ends at the first time that exists: from 15:00 UTC to 03:00 UTC is 12 h.
    const std::vector<Case> cases = {
        // 2024-03-05 23:59:59.5 in Berlin (UTC+1).
        {"half a second before midnight", "Europe/Berlin", 1709679599.5, 1s},
        {"exactly midnight", "Europe/Berlin", 1709679600.0, 24h},
        {"noon", "UTC", 1709640000.0, 12h},
        // 2018-11-03 12:00 in Sao Paulo (UTC-3); clocks went from 00:00 to
        // 01:00 on 2018-11-04, whose first existing time is 03:00 UTC.
        {"a skipped midnight", "America/Sao_Paulo", 1541257200.0, 12h},
        // 2024-03-30 12:00 in Berlin: the clocks go forward at 02:00 on the
        // 31st, after its midnight.
        {"a change after midnight", "Europe/Berlin", 1711796400.0, 12h},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatsModel::midnightDelay(instantFromSecondsSince1970(c.now), TimeZone(c.zone)), c.wait) << c.what;
    }
}

TEST(StatsOverTheStore, TheDefaultObservationDeliversTheStoresSnapshotOnMain) {
    test::TempDir folder;
    auto store = std::make_shared<TranscriptStore>(folder / "quillbox.sqlite");
    const std::string id = newUUIDString();
    const Instant startedAt = std::chrono::system_clock::now() - 1min;
    store->begin(DictationStart{id, startedAt, TimeZone::utc(), DictationMode::hold, DictationTrigger::fn, {},
                                std::nullopt, std::nullopt, std::nullopt});
    InsertionRecord insertion;
    insertion.finalText = "one two three";
    store->recordInsertion(id, insertion);
    // The count is written to the words_final column directly and agrees with the three words of
    // the inserted text.
    store->updateDictation(id, {{"words_final", DatabaseValue(std::int64_t{3})}});

    FakeSystemTimeEvents events(TimeZone::utc());
    SystemScheduler scheduler;
    ManualExecutor main;
    auto model = StatsModel::create(store, true, events, scheduler, main);
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    // The observation works in real time while main is manual, so the test keeps draining until a
    // snapshot lands. The ten-second limit turns a missing delivery into a failure instead of a
    // hang.
    while (!model->snapshot.get() && std::chrono::steady_clock::now() < giveUp) {
        main.drain();
        std::this_thread::sleep_for(1ms);
    }
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(model->snapshot.get());
    EXPECT_EQ(model->snapshot.get()->report.wordsToday, 3);
    EXPECT_EQ(model->error.get(), std::nullopt);
    // The model goes first and the queue is drained after it, so tasks it left behind run while
    // the scheduler, the events and the store are still alive.
    model.reset();
    main.drain();
}

}  // namespace
}  // namespace quillbox
