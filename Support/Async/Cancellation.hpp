#pragma once

#include <coroutine>
#include <stop_token>

#include "Support/Async/detail/CoroutineContext.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// The one error that cancelled work ends with.
class CancellationError : public QuillboxError {
public:
    CancellationError();
};

namespace detail {

struct [[nodiscard]] StopTokenAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) noexcept {
        if (CoroutineContext* context = contextOf(handle)) token = context->stopToken;
        return false;
    }
    std::stop_token await_resume() const noexcept { return token; }

    std::stop_token token;
};

struct [[nodiscard]] CancellationCheck : StopTokenAwaiter {
    void await_resume() const {
        if (token.stop_requested()) throw CancellationError();
    }
};

}  // namespace detail

// `co_await currentStopToken()`: the stop token of the running task. Hand it to
// blocking work that should notice a stop request.
inline detail::StopTokenAwaiter currentStopToken() noexcept { return {}; }

// `co_await checkCancellation()`: throws CancellationError when a stop of the
// running task has been requested.
inline detail::CancellationCheck checkCancellation() noexcept { return {}; }

// The same check for blocking code that was handed the token.
void checkCancellation(const std::stop_token& token);

}  // namespace quillbox
