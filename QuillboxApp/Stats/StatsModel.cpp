/*
 * Restarts a store observation whenever the day, the clock, the time zone or the store changes,
 * and publishes what it delivers. create(), setStore(), the time events and the midnight task all
 * end in activate(), which first clears the previous run with stopRunning(). Results return
 * through onSnapshot() and onError(), which compare the generation captured at the start with the
 * current one.
 */
#include "QuillboxApp/Stats/StatsModel.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "QuillboxApp/Stats/StatsTexts.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "Support/Async/Cancellation.hpp"

namespace quillbox {

namespace {

// Parameters live in the frame, so the wait outlives whatever called it.
Task<void> sleepOnScheduler(Scheduler& scheduler, Clock::Duration duration) {
    co_await scheduler.sleepFor(duration);
}

}  // namespace

StatsModel::StatsModel(std::shared_ptr<TranscriptStore> store, bool active, SystemTimeEvents& timeEvents,
                       Executor& main)
    : isActive(active), store_(std::move(store)), timeEvents_(timeEvents), main_(main) {}

std::shared_ptr<StatsModel> StatsModel::create(std::shared_ptr<TranscriptStore> store, bool isActive,
                                               SystemTimeEvents& timeEvents, Scheduler& scheduler, Executor& main) {
    // The constructor is private, which rules out std::make_shared, and it starts nothing:
    // weak_from_this() gives a usable pointer only once a shared_ptr owns the model.
    std::shared_ptr<StatsModel> model(new StatsModel(std::move(store), isActive, timeEvents, main));
    model->now = [&scheduler] { return scheduler.clock().now(); };
    model->timeZoneProvider = [&timeEvents] { return timeEvents.currentTimeZone(); };
    model->sleep = [&scheduler](Clock::Duration duration) { return sleepOnScheduler(scheduler, duration); };
    model->startObservation = [&main](TranscriptStore& store, TimeZone timeZone, std::function<Instant()> now,
                                      std::function<void(std::exception_ptr)> onError,
                                      std::function<void(StatsSnapshot)> onChange) {
        return store.observeStats(typingWPM, std::move(timeZone), std::move(now), std::move(onError),
                                  std::move(onChange), main);
    };
    // Has to follow the assignments above, since activate() goes on to call these functions and an
    // empty std::function throws.
    if (model->isActive) model->activate();
    return model;
}

StatsModel::~StatsModel() { stopRunning(); }

void StatsModel::setStore(std::shared_ptr<TranscriptStore> store) {
    // Compared before the move, which leaves `store` empty.
    const bool changed = store != store_;
    store_ = std::move(store);
    if (changed && isActive) activate();
}

void StatsModel::stopRunning() {
    if (observation_) observation_->cancel();
    observation_.reset();
    if (rolloverTask_) rolloverTask_->requestStop();
    rolloverTask_.reset();
    rolloverObservation_.cancel();
}

void StatsModel::activate() {
    stopRunning();
    if (store_) {
        // Captured by value in both callbacks. A result started under generation 0 that arrives
        // after deactivate() has made it 1 is dropped.
        const std::int64_t generation = lifecycleGeneration_;
        installRollover();
        TimeZone zone = timeZoneProvider();
        auto weak = weak_from_this();
        observation_ = startObservation(
            *store_, std::move(zone), now,
            [weak, generation](std::exception_ptr failure) {
                if (auto self = weak.lock()) {
                    self->onError(generation, std::move(failure));
                } else {
                    // With the model gone nobody can show the failure, but it still reaches the
                    // log.
                    appLog()->error("stats observation failed: {}", errorDescription(failure));
                }
            },
            [weak, generation](StatsSnapshot value) {
                if (auto self = weak.lock()) self->onSnapshot(generation, std::move(value));
            });
    } else if (isActive) {
        snapshot.set(std::nullopt);
        error.set(std::string(StatsTexts::unavailable));
    }
}

void StatsModel::deactivate() {
    if (!isActive) return;
    isActive = false;
    stopRunning();
    ++lifecycleGeneration_;
}

void StatsModel::installRollover() {
    rolloverObservation_ = timeEvents_.observe(
        main_, weakCallback(shared_from_this(), [](StatsModel& self, TimeEvent event) { self.onTimeEvent(event); }));
    // The task gets a weak pointer, so a wait of many hours does not keep the model alive.
    rolloverTask_ = spawn(main_, waitForMidnight(weak_from_this()));
}

void StatsModel::onTimeEvent(TimeEvent) {
    if (isActive && store_) activate();
}

Task<void> StatsModel::waitForMidnight(std::weak_ptr<StatsModel> weak) {
    const std::stop_token token = co_await currentStopToken();
    std::function<Task<void>(Clock::Duration)> wait;
    Clock::Duration delay{};
    {
        // The strong reference ends with this block, before the wait. `wait` is a copy, so the
        // callable outlives the model if that goes away meanwhile.
        auto self = weak.lock();
        if (!self || token.stop_requested()) co_return;
        delay = midnightDelay(self->now(), self->timeZoneProvider());
        wait = self->sleep;
    }
    bool waited = true;
    try {
        co_await wait(delay);
    } catch (...) {
        waited = false;  // cancelled, or the wait failed: the next activation starts another
    }
    if (!waited || token.stop_requested()) co_return;
    auto self = weak.lock();
    // activate() asks this very task to stop, which is harmless here because the last token check
    // has passed.
    if (self && self->isActive && self->store_) self->activate();
}

Clock::Duration StatsModel::midnightDelay(Instant now, const TimeZone& zone) {
    const Instant next = zone.nextMidnight(now).value_or(now + std::chrono::hours(1));
    // At 200 ms before midnight the wait becomes 1 s and ends 800 ms into the new day, so restarts
    // cannot follow each other without a pause.
    return std::max<Clock::Duration>(next - now, std::chrono::seconds(1));
}

void StatsModel::onSnapshot(std::int64_t generation, StatsSnapshot value) {
    if (!isActive || generation != lifecycleGeneration_) return;
    snapshot.set(std::move(value));
    error.set(std::nullopt);
}

void StatsModel::onError(std::int64_t generation, std::exception_ptr failure) {
    const std::string text = errorDescription(failure);
    // Logged before the checks, so a failure from an earlier generation is recorded though it is
    // not shown.
    appLog()->error("stats observation failed: {}", text);
    if (!isActive || generation != lifecycleGeneration_) return;
    snapshot.set(std::nullopt);
    error.set(text);
}

}  // namespace quillbox
