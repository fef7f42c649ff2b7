#pragma once

#include <coroutine>

#include "Support/Async/Executor.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

namespace detail {

struct [[nodiscard]] ResumeOnAwaiter {
    Executor& target;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) {
        CoroutineContext* context = contextOf(handle);
        Executor* previous = context ? context->executor : nullptr;
        if (context) context->executor = &target;
        try {
            // Last: from here on the coroutine may already run on the target.
            target.post([handle] { handle.resume(); });
        } catch (...) {
            if (context) context->executor = previous;
            throw;
        }
    }
    void await_resume() const noexcept {}
};

}  // namespace detail

// `co_await resumeOn(executor)`: the rest of the task runs on the executor.
// Always a real hop (the task is queued behind the executor's other jobs), even
// when it is already there; later sleeps, waits and awaited children come back
// to this executor.
inline detail::ResumeOnAwaiter resumeOn(Executor& executor) noexcept { return {executor}; }

}  // namespace quillbox
