#pragma once

// Lets a test end only once the shared thread pool has finished the work the
// test gave it: a blocking step that ran there posts its continuation back to
// the test's main queue, and that post must not outlive the queue.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "Support/Async/Executor.hpp"
#include "Support/Async/ThreadPool.hpp"

namespace quillbox::test {

// Whether every pool thread was free at once within the time: one waiting
// job per thread, each held until all have started, so every job taken
// before them has ended.
inline bool poolWasIdle(ThreadPool& pool, std::chrono::milliseconds within) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t started = 0;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    const std::size_t threads = pool.threadCount();
    for (std::size_t i = 0; i < threads; ++i) {
        pool.post([gate, threads] {
            std::unique_lock lock(gate->mutex);
            if (++gate->started == threads) gate->open = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        });
    }
    std::unique_lock lock(gate->mutex);
    const bool idle = gate->changed.wait_for(lock, within, [&] { return gate->open; });
    gate->open = true;  // lets the waiting jobs go either way
    gate->changed.notify_all();
    return idle;
}

// Runs the main queue and waits for the pool in turns until neither has work
// left, or gives up after a few seconds (a step held forever by a test's gate).
inline void settleSharedPool(ManualExecutor& main) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUp) {
        main.drain();
        if (!poolWasIdle(ThreadPool::shared(), std::chrono::milliseconds(500))) continue;
        if (main.pending() == 0) return;
    }
}

}  // namespace quillbox::test
