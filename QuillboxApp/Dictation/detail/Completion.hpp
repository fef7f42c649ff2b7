#pragma once

#include <coroutine>
#include <utility>
#include <vector>

#include "QuillboxCore/Support/Async/Executor.hpp"
#include "QuillboxCore/Support/Async/detail/CoroutineContext.hpp"

namespace quillbox::detail {

// A one-shot event for tasks of one executor (the main queue): `co_await
// completion.wait()` suspends until finish(), then resumes on the executor it
// waited on. Not thread-safe: wait and finish from the same executor.
class Completion {
public:
    bool isFinished() const noexcept { return finished_; }

    void finish() {
        if (finished_) return;
        finished_ = true;
        for (auto [handle, executor] : std::exchange(waiters_, {})) {
            if (executor) {
                executor->post([handle] { handle.resume(); });
            } else {
                handle.resume();
            }
        }
    }

    struct [[nodiscard]] Awaiter {
        Completion& completion;
        bool await_ready() const noexcept { return completion.finished_; }
        template <class Promise>
        void await_suspend(std::coroutine_handle<Promise> handle) {
            CoroutineContext* context = contextOf(handle);
            completion.waiters_.emplace_back(handle, context ? context->executor : nullptr);
        }
        void await_resume() const noexcept {}
    };
    Awaiter wait() noexcept { return Awaiter{*this}; }

private:
    bool finished_ = false;
    std::vector<std::pair<std::coroutine_handle<>, Executor*>> waiters_;
};

}  // namespace quillbox::detail
