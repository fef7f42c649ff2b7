/*
 * Keeps timers in a map sorted by deadline and sequence number, and fires them either from a
 * thread that waits on the steady clock or from a caller that advances a manual clock. Both take a
 * job out of the map under the mutex and run it unlocked, so whichever of firing and cancelling
 * removes the entry first wins. Handles refer to the queue weakly and do nothing once it is gone.
 * A sleeping coroutine sits on the same timers, racing its stop token.
 */
#include "Support/Async/Scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/detail/RunJob.hpp"

namespace quillbox {

namespace detail {

TimerQueue::Key TimerQueue::add(Clock::SteadyTime deadline, std::function<void()> job) {
    Key key;
    {
        std::lock_guard lock(mutex);
        // The sequence number keeps keys unique, so two timers with the same deadline both stay in
        // the map.
        key = Key(deadline, nextSequence++);
        timers.emplace(key, std::move(job));
    }
    // The new timer may be earlier than the one the runner waits for, so the runner has to look
    // again.
    changed.notify_one();
    return key;
}

bool TimerQueue::remove(const Key& key) {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex);
        auto found = timers.find(key);
        if (found == timers.end()) return false;
        job = std::move(found->second);
        timers.erase(found);
    }
    // The job (and what it holds) goes outside the lock.
    return true;
}

std::optional<std::pair<Clock::SteadyTime, std::function<void()>>> TimerQueue::takeDue(Clock::SteadyTime now) {
    std::lock_guard lock(mutex);
    auto first = timers.begin();
    if (first == timers.end() || first->first.first > now) return std::nullopt;
    std::pair<Clock::SteadyTime, std::function<void()>> due(first->first.first, std::move(first->second));
    timers.erase(first);
    return due;
}

}  // namespace detail

TimerHandle::TimerHandle(TimerHandle&& other) noexcept
    : queue_(std::move(other.queue_)), key_(other.key_) {
    // Leaves the source without a queue, so its destructor cancels nothing.
    other.queue_.reset();
}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        queue_ = std::move(other.queue_);
        key_ = other.key_;
        other.queue_.reset();
    }
    return *this;
}

bool TimerHandle::cancel() noexcept {
    std::shared_ptr<detail::TimerQueue> queue = queue_.lock();
    queue_.reset();
    return queue && queue->remove(key_);
}

// The meeting point of the timer and the stop request: the first one ends
// the sleep.
struct SleepAwaiter::State {
    detail::ResumeLatch latch;
    std::atomic<bool> woken{false};
    bool cancelled = false;  // written by the winner before it arrives

    void wake(bool byStop) {
        // Timer and stop callback may get here on different threads; the exchange lets one
        // through, so the latch sees a single arrival from them.
        if (woken.exchange(true, std::memory_order_acq_rel)) return;
        cancelled = byStop;
        latch.arrive();
    }
};

void SleepAwaiter::Wake::operator()() const { state->wake(true); }

bool SleepAwaiter::suspend(std::coroutine_handle<> handle, detail::CoroutineContext* context) {
    std::stop_token token = context ? context->stopToken : std::stop_token();
    if (token.stop_requested()) {
        cancelledBefore_ = true;
        return false;
    }
    if (duration_ <= Clock::Duration::zero()) return false;
    state_ = std::make_shared<State>();
    // Bound before either waker exists, because a stop requested meanwhile runs the callback
    // inside the emplace below. The timer is then still scheduled, and its wake() finds the sleep
    // already ended.
    state_->latch.bind(handle, context ? context->executor : nullptr);
    if (token.stop_possible()) onStop_.emplace(token, Wake{state_});
    timer_ = scheduler_.schedule(duration_, [state = state_] { state->wake(false); });
    return state_->latch.suspendDone();
}

void SleepAwaiter::await_resume() const {
    if (cancelledBefore_ || (state_ && state_->cancelled)) throw CancellationError();
}

// SystemScheduler

struct SystemScheduler::Runner {
    std::thread thread;
};

namespace {

void runTimers(const std::shared_ptr<detail::TimerQueue>& queue) {
    std::unique_lock lock(queue->mutex);
    while (!queue->stopped) {
        if (queue->timers.empty()) {
            queue->changed.wait(lock);
            continue;
        }
        auto first = queue->timers.begin();
        // A copy, since the entry can be cancelled and erased while the wait has released the
        // mutex.
        Clock::SteadyTime deadline = first->first.first;
        if (deadline > std::chrono::steady_clock::now()) {
            // Any wake-up starts the loop over: if this waits for a deadline 10 s away and a 2 s
            // timer is added, the next pass waits for that one.
            queue->changed.wait_until(lock, deadline);
            continue;
        }
        std::function<void()> job = std::move(first->second);
        queue->timers.erase(first);
        lock.unlock();
        detail::runJob(job);
        // Destroys the captures before the lock is retaken; a captured TimerHandle would lock this
        // same mutex in its destructor.
        job = nullptr;
        lock.lock();
    }
}

}  // namespace

SystemScheduler::SystemScheduler() : queue_(std::make_shared<detail::TimerQueue>()), runner_(std::make_unique<Runner>()) {
    runner_->thread = std::thread([queue = queue_] { runTimers(queue); });
}

SystemScheduler::~SystemScheduler() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopped = true;
    }
    queue_->changed.notify_all();
    // A timer job may destroy the scheduler on the runner's own thread, which cannot join itself.
    // The detached thread holds its own reference to the queue and leaves its loop once the job
    // returns.
    if (runner_->thread.get_id() == std::this_thread::get_id()) {
        runner_->thread.detach();
    } else {
        runner_->thread.join();
    }
    // Jobs of timers that never fired are destroyed here, outside the lock.
    std::map<detail::TimerQueue::Key, std::function<void()>> left;
    {
        std::lock_guard lock(queue_->mutex);
        left.swap(queue_->timers);
    }
}

const Clock& SystemScheduler::clock() const { return SystemClock::shared(); }

TimerHandle SystemScheduler::schedule(Duration delay, Job job) {
    auto key = queue_->add(std::chrono::steady_clock::now() + std::max(delay, Duration::zero()), std::move(job));
    return TimerHandle(queue_, key);
}

// ManualScheduler

TimerHandle ManualScheduler::schedule(Duration delay, Job job) {
    auto key = queue_->add(clock_.uptime() + std::max(delay, Duration::zero()), std::move(job));
    return TimerHandle(queue_, key);
}

void ManualScheduler::advance(Duration by) {
    if (by < Duration::zero()) throw std::invalid_argument("a manual scheduler does not go back");
    const Clock::SteadyTime target = clock_.uptime() + by;
    // From time 0 with timers at 3 and 5, advance(10) sets the clock to 3, then 5, then 10. If the
    // job at 3 schedules another with delay 4, that one fires at 7 in the same call.
    while (auto due = queue_->takeDue(target)) {
        Clock::SteadyTime now = clock_.uptime();
        // The clock may already be past the deadline, as clock() lets callers move it without
        // firing timers; it is never turned back.
        if (due->first > now) clock_.advance(due->first - now);
        detail::runJob(due->second);
    }
    Clock::SteadyTime now = clock_.uptime();
    if (target > now) clock_.advance(target - now);
}

std::size_t ManualScheduler::pendingTimers() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->timers.size();
}

}  // namespace quillbox
