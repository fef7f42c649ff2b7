#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

namespace detail {

template <class T>
struct TaskValue;
template <class T>
struct TaskValue<Task<T>> {
    using type = T;
};

}  // namespace detail

// Lets one recognition run on an engine at a time. Final transcriptions wait
// their turn in arrival order; previews never wait and are skipped while the
// gate is taken. Releasing hands the gate straight to the oldest waiting
// final, so a preview never gets in between queued finals. A final whose task
// is stopped while it waits keeps its place, and when its turn comes it
// notices the stop and passes the gate on. Safe to use from any thread; the
// gate must outlive its callers.
//
// Name a body that captures values before awaiting the call
// (`auto body = [...]{...}; co_await gate.withFinal(std::move(body));`): GCC 12
// destroys a lambda temporary inside a co_await expression twice.
class ParakeetInferenceGate {
public:
    ParakeetInferenceGate() = default;
    ParakeetInferenceGate(const ParakeetInferenceGate&) = delete;
    ParakeetInferenceGate& operator=(const ParakeetInferenceGate&) = delete;

    // Runs the body (a callable giving a Task) while holding the gate, waiting
    // in turn first; the gate is released whatever the body's outcome and the
    // body's error passes through. Throws CancellationError, without running
    // the body, when the task is stopped before or while it waits.
    template <class Body, class T = typename detail::TaskValue<std::invoke_result_t<Body&>>::type>
    Task<T> withFinal(Body body) {
        co_await checkCancellation();
        co_await EnterFinal{*this};
        try {
            co_await checkCancellation();
        } catch (...) {
            release();
            throw;
        }
        try {
            if constexpr (std::is_void_v<T>) {
                co_await body();
                release();
            } else {
                T value = co_await body();
                release();
                co_return value;
            }
        } catch (...) {
            release();
            throw;
        }
    }

    // Runs the body only when the gate is free at this moment; none otherwise.
    template <class Body, class T = typename detail::TaskValue<std::invoke_result_t<Body&>>::type>
    Task<std::optional<T>> withPreview(Body body) {
        std::optional<T> result;
        if (tryOccupy()) {
            try {
                result.emplace(co_await body());
            } catch (...) {
                release();
                throw;
            }
            release();
        }
        co_return result;
    }

    // Gives the gate up: to the oldest waiting final when there is one (the
    // gate stays occupied), else the gate becomes free.
    void release();

    bool isOccupied() const;

private:
    struct Waiter {
        detail::ResumeLatch latch;
    };

    struct [[nodiscard]] EnterFinal {
        ParakeetInferenceGate& gate;

        bool await_ready() const noexcept { return false; }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            detail::CoroutineContext* context = detail::contextOf(handle);
            return gate.occupyOrQueue(handle, context ? context->executor : nullptr);
        }
        void await_resume() const noexcept {}
    };

    bool tryOccupy();
    // Takes the gate (false: go straight on) or queues the caller (true: stay suspended).
    bool occupyOrQueue(std::coroutine_handle<> handle, Executor* executor);

    mutable std::mutex mutex_;
    bool occupied_ = false;
    std::deque<std::shared_ptr<Waiter>> finals_;
};

}  // namespace quillbox
