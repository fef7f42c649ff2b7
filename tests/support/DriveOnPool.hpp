#pragma once

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/ThreadPool.hpp"

namespace quillbox::test {

namespace detail {

template <class T>
struct DrivenOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    std::atomic<bool> done{false};
};

// The awaited task is destroyed before the waiter is told, so nothing of it
// is left running once the waiter reads the outcome.
template <class T>
Task<void> settleInto(Task<T> task, DrivenOutcome<T>* outcome) {
    {
        Task<T> running = std::move(task);
        try {
            outcome->value.emplace(co_await std::move(running));
        } catch (...) {
            outcome->error = std::current_exception();
        }
    }
    outcome->done.store(true);
}

}  // namespace detail

// Runs the task on the shared pool while this thread serves as the main
// queue, draining it until the task has ended; returns its value or rethrows.
template <class T>
T driveOnPool(ManualExecutor& main, Task<T> task) {
    detail::DrivenOutcome<T> outcome;
    spawn(ThreadPool::shared(), detail::settleInto(std::move(task), &outcome));
    while (!outcome.done.load()) {
        main.drain();
        std::this_thread::yield();
    }
    if (outcome.error) std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

}  // namespace quillbox::test
