#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <stop_token>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/detail/DetachedTask.hpp"

namespace quillbox {

namespace detail {

struct SpawnState {
    std::stop_source stopSource;
    std::atomic<bool> finished{false};
};

// Logs how a spawned task ended when it ended by an exception; a
// cancellation its handle asked for is how it should end, and says nothing.
void logSpawnedFailure(std::exception_ptr error, bool stopRequested) noexcept;

template <class T>
DetachedTask runSpawned(Task<T> task, std::shared_ptr<SpawnState> state) {
    try {
        co_await std::move(task);
    } catch (...) {
        logSpawnedFailure(std::current_exception(), state->stopSource.stop_requested());
    }
    state->finished.store(true, std::memory_order_release);
}

}  // namespace detail

// The handle of a spawned task. It does not own the task: dropping the handle
// leaves the task running. Copies share the same task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::SpawnState> state) noexcept : state_(std::move(state)) {}

    // Asks the task to stop: its stop token is requested, so its sleeps and
    // waits end with CancellationError and checkCancellation throws.
    void requestStop() const noexcept {
        if (state_) state_->stopSource.request_stop();
    }
    bool stopRequested() const noexcept { return state_ && state_->stopSource.stop_requested(); }
    // Whether the task has run to its end (by value, error or cancellation).
    bool isFinished() const noexcept { return state_ && state_->finished.load(std::memory_order_acquire); }

private:
    std::shared_ptr<detail::SpawnState> state_;
};

// Starts the task on the executor, detached: it is queued there (never run
// inside this call), its value is dropped, and an exception it ends with is
// logged in category "async": anything but a cancellation as an error, a
// cancellation that the handle did not ask for at debug level, and one that
// it asked for not at all. The task gets a stop token of its own, requested through the
// returned handle.
template <class T>
TaskHandle spawn(Executor& executor, Task<T> task) {
    auto state = std::make_shared<detail::SpawnState>();
    detail::DetachedTask driver = detail::runSpawned(std::move(task), state);
    driver.handle.promise().executor = &executor;
    driver.handle.promise().stopToken = state->stopSource.get_token();
    try {
        executor.post([handle = driver.handle] { handle.resume(); });
    } catch (...) {
        driver.handle.destroy();
        throw;
    }
    return TaskHandle(std::move(state));
}

}  // namespace quillbox
