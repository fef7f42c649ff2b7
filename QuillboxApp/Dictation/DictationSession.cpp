/*
 * Lets several coroutines wait for one background gathering of terms, and does the time arithmetic
 * of a dictation. `start` spawns `run`, which stores the outcome in a State shared with the
 * waiters; `terms` either finds it finished or parks a latch there until `finish` releases it. The
 * State's mutex guards the flag, the terms and the latches.
 */
#include "QuillboxApp/Dictation/DictationSession.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <coroutine>
#include <utility>

#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

struct EditorHintsTask::State {
    std::mutex mutex;
    bool finished = false;
    Terms result;
    std::vector<std::shared_ptr<detail::ResumeLatch>> waiters;

    void finish(Terms terms) {
        std::vector<std::shared_ptr<detail::ResumeLatch>> woken;
        {
            std::lock_guard lock(mutex);
            finished = true;
            result = std::move(terms);
            woken.swap(waiters);
        }
        // Released outside the lock, because a resumed waiter takes the same mutex in
        // await_resume.
        for (auto& latch : woken) latch->arrive();
    }
};

struct EditorHintsTask::Waiter {
    std::shared_ptr<State> state;
    std::shared_ptr<detail::ResumeLatch> latch;

    bool await_ready() {
        std::lock_guard lock(state->mutex);
        return state->finished;
    }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        detail::CoroutineContext* context = detail::contextOf(handle);
        latch = std::make_shared<detail::ResumeLatch>();
        latch->bind(handle, context ? context->executor : nullptr);
        {
            // Testing the flag and queueing the latch under one lock leaves no gap in which finish
            // could run and miss this waiter.
            std::lock_guard lock(state->mutex);
            if (state->finished) return false;
            state->waiters.push_back(latch);
        }
        return latch->suspendDone();
    }
    Terms await_resume() {
        std::lock_guard lock(state->mutex);
        return state->result;
    }
};

std::shared_ptr<EditorHintsTask> EditorHintsTask::start(Executor& executor, Task<Terms> gathering) {
    auto state = std::make_shared<State>();
    std::shared_ptr<EditorHintsTask> task(new EditorHintsTask(state));
    task->handle_ = spawn(executor, run(state, std::move(gathering)));
    return task;
}

Task<void> EditorHintsTask::run(std::shared_ptr<State> state, Task<Terms> gathering) {
    Terms terms;
    try {
        terms = co_await std::move(gathering);
    } catch (...) {
        // A failure still reaches finish, with no terms, or the waiters would stay suspended.
        terms.clear();
    }
    state->finish(std::move(terms));
}

Task<EditorHintsTask::Terms> EditorHintsTask::terms() {
    Waiter waiter{state_, nullptr};
    co_return co_await waiter;
}

void EditorHintsTask::cancel() { handle_.requestStop(); }

bool EditorHintsTask::isFinished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

std::int64_t DictationSession::millisecondsSincePress(std::uint64_t uptime) const {
    // Signed before rounding: a time before the press gives 0, not a huge value.
    const auto nanos = static_cast<std::int64_t>(uptime - keyDownAt);
    // For example, 1,234,600,000 ns after the press is 1234.6 and gives 1235; 2,000,000 ns before
    // it is -2 and gives 0.
    return std::max<std::int64_t>(0, std::llround(static_cast<double>(nanos) / 1e6));
}

Instant DictationSession::keyPressTime(Instant wallNow, std::uint64_t uptimeNow, std::uint64_t keyDownAt) {
    // Both times are unsigned, so subtracting a later press would wrap to a huge span.
    if (uptimeNow <= keyDownAt) return wallNow;
    const auto elapsed = std::chrono::nanoseconds(static_cast<std::int64_t>(uptimeNow - keyDownAt));
    return wallNow - std::chrono::duration_cast<Instant::duration>(elapsed);
}

}  // namespace quillbox
