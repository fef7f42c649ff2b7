#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "Support/Async/Scheduler.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox::test {

// `co_await UnstoppableSleep{scheduler, d}`: a sleep that a stop request does
// not end, like blocking work or a model call that never looks at its stop
// token.
struct UnstoppableSleep {
    UnstoppableSleep(Scheduler& on, Clock::Duration length) : scheduler(on), duration(length) {}

    Scheduler& scheduler;
    Clock::Duration duration;
    std::shared_ptr<quillbox::detail::ResumeLatch> latch = std::make_shared<quillbox::detail::ResumeLatch>();
    TimerHandle timer;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        quillbox::detail::CoroutineContext* context = quillbox::detail::contextOf(handle);
        latch->bind(handle, context ? context->executor : nullptr);
        timer = scheduler.schedule(duration, [latch = latch] { latch->arrive(); });
        return latch->suspendDone();
    }
    void await_resume() const noexcept {}
};

// Polls until work on other threads makes the condition true: whether it
// did within `limit`, a generous bound that fails the test instead of
// hanging it.
template <class Condition>
bool holdsWithin(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits (with no time limit) until work already under way makes the
// condition true.
template <class Condition>
void waitUntil(Condition condition) {
    while (!condition()) std::this_thread::yield();
}

}  // namespace quillbox::test
