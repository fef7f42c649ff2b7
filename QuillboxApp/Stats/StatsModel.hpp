#pragma once

// The model behind the statistics page: while the page shows, the newest
// snapshot the history store computes (the store recomputes it after every
// change of the history) and an error text; while it is hidden it does no
// work at all. It adds the refreshes that no write to the history causes: a
// new local day (a midnight task, and the day-changed event), the clock set,
// the time zone changed and a wake from sleep, each of which restarts the
// observation so that "today" and "this week" are counted afresh.
//
// Main thread only; make it with create(). The observation's callbacks, the
// time events' handler and the midnight task hold the model weakly and do
// nothing once it is gone. Results are applied only while the model is
// active and come from an observation started in the current lifecycle
// generation, which deactivate() bumps: nothing an earlier activity delivers
// lands, not even after the page was shown again.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/SystemTimeEvents/SystemTimeEvents.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

class StatsModel : public std::enable_shared_from_this<StatsModel> {
public:
    using StartObservation = std::function<TakesObservation(
        TranscriptStore& store, TimeZone timeZone, std::function<Instant()> now,
        std::function<void(std::exception_ptr)> onError, std::function<void(StatsSnapshot)> onChange)>;

    // The typing speed the snapshot compares speaking with.
    static constexpr double typingWPM = 40;

    // Stores both (without the effect of setStore) and activates at once
    // when `isActive` is true. The time events, the scheduler and the main
    // executor must outlive the model. The defaults: `now` the scheduler's
    // wall clock, the zone the time events' current one, `sleep` the
    // scheduler's steady clock, and the store's statistics observation at
    // 40 words per minute delivering on `main`.
    static std::shared_ptr<StatsModel> create(std::shared_ptr<TranscriptStore> store, bool isActive,
                                              SystemTimeEvents& timeEvents, Scheduler& scheduler,
                                              Executor& main = MainQueue::shared());
    ~StatsModel();
    StatsModel(const StatsModel&) = delete;
    StatsModel& operator=(const StatsModel&) = delete;

    // Published: the page reads these two; an equal value notifies nobody.
    Observable<std::optional<StatsSnapshot>> snapshot;
    Observable<std::optional<std::string>> error;

    // Whether the page shows. Its owner sets it to true and then calls
    // activate(); deactivate() sets it to false.
    bool isActive = false;

    // Replaceable (tests): `now` and `timeZoneProvider` may be called from
    // any thread (the store calls `now` on its reader at each recomputation).
    std::function<Instant()> now;
    std::function<TimeZone()> timeZoneProvider;
    std::function<Task<void>(Clock::Duration)> sleep;
    StartObservation startObservation;

    const std::shared_ptr<TranscriptStore>& store() const { return store_; }
    // A store other than the one held (by identity; none and one differ)
    // activates again while active; otherwise it waits for the next activation.
    void setStore(std::shared_ptr<TranscriptStore> store);

    // (Re)starts the refresh machinery: cancels what runs, then with a store
    // installs the time events' handler and the midnight task and starts the
    // observation in the current generation (the snapshot and the error stay
    // until it delivers); without one, while active, clears the snapshot and
    // shows "Stats are unavailable.".
    void activate();
    // When active: inactive, everything running cancelled, the generation
    // bumped; the snapshot and the error stay. When inactive: nothing.
    void deactivate();

    std::int64_t lifecycleGeneration() const { return lifecycleGeneration_; }
    bool isObserving() const { return observation_.has_value(); }
    bool hasMidnightTask() const { return rolloverTask_.has_value(); }
    bool watchesTimeEvents() const { return rolloverObservation_.isActive(); }

    // How long to wait from `now` for the next local midnight in the zone
    // (the first existing time after a skipped one), at least a second; an
    // hour when the calendar finds none.
    static Clock::Duration midnightDelay(Instant now, const TimeZone& zone);

private:
    StatsModel(std::shared_ptr<TranscriptStore> store, bool isActive, SystemTimeEvents& timeEvents,
               Executor& main);

    void stopRunning();
    void installRollover();
    void onTimeEvent(TimeEvent event);
    void onSnapshot(std::int64_t generation, StatsSnapshot value);
    void onError(std::int64_t generation, std::exception_ptr failure);
    static Task<void> waitForMidnight(std::weak_ptr<StatsModel> weak);

    std::shared_ptr<TranscriptStore> store_;
    SystemTimeEvents& timeEvents_;
    Executor& main_;
    std::optional<TakesObservation> observation_;
    std::int64_t lifecycleGeneration_ = 0;
    std::optional<TaskHandle> rolloverTask_;
    Observation rolloverObservation_;
};

}  // namespace quillbox
