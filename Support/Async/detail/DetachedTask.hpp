#pragma once

#include <coroutine>
#include <exception>

#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox::detail {

// A coroutine that owns itself: created suspended, started by resume(), and
// freed when its body ends. The kit's drivers (spawn, withTimeout) are
// detached tasks whose bodies catch everything. The task a driver awaits
// starts on the driver's executor, but the driver goes on wherever the task
// ended: all it has left to do is to record the end and free itself.
struct DetachedTask {
    struct promise_type : CoroutineContext {
        promise_type() noexcept { continuesOnExecutor = false; }

        DetachedTask get_return_object() noexcept {
            return DetachedTask{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };

    std::coroutine_handle<promise_type> handle;
};

}  // namespace quillbox::detail
