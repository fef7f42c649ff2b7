#pragma once

// A cleaner for tests: each call takes the next scripted step (an answer, an
// error, a delay on a scheduler that a stop request ends or one it does not)
// and every call is recorded with its text and context.

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxCore/Cleanup/SmartCleanup.hpp"
#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/PromiseDelivery.hpp"
#include "support/TestTimers.hpp"

namespace quillbox::test {

class ScriptedCleaner final : public TextCleaner {
public:
    struct Step {
        // The answer for the text it was given; none: the text itself.
        std::function<std::string(const std::string&)> answer;
        std::exception_ptr error;
        Clock::Duration delay{};   // before answering, on the scheduler
        bool stoppable = true;     // whether a stop request ends the delay (with CancellationError)
    };

    struct Call {
        std::string text;
        CleanupContext context;
        int endedBefore = 0;  // calls that had ended when this one began
    };

    ScriptedCleaner(Scheduler& scheduler, bool native) : scheduler_(scheduler), native_(native) {}

    std::string id() const override { return native_ ? "scripted-native" : "scripted"; }
    std::string displayName() const override { return "Scripted"; }
    bool usesNativeControls() const override { return native_; }
    Task<> prepare() override { co_return; }

    Task<std::string> clean(std::string text, CleanupContext context) override {
        Step step;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(Call{text, context, ended.load()});
            if (!steps_.empty()) {
                step = std::move(steps_.front());
                steps_.pop_front();
            }
        }
        ++started;
        if (step.delay > Clock::Duration::zero()) {
            if (step.stoppable) {
                try {
                    co_await scheduler_.sleepFor(step.delay);
                } catch (...) {
                    ++ended;
                    throw;
                }
            } else {
                UnstoppableSleep delay(scheduler_, step.delay);
                co_await delay;
            }
        }
        ++ended;
        if (step.error) std::rethrow_exception(step.error);
        co_return step.answer ? step.answer(text) : text;
    }

    void script(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    void answer(std::string text, Clock::Duration delay = {}) {
        script(Step{[text](const std::string&) { return text; }, nullptr, delay, true});
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::atomic<int> started{0};
    std::atomic<int> ended{0};

private:
    Scheduler& scheduler_;
    bool native_;
    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    std::vector<Call> calls_;
};

// Starts the task on the pool; its value arrives in the future. The handle
// stops it.
template <class T>
std::future<T> start(Task<T> task, TaskHandle* handle = nullptr) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    TaskHandle started;
    if constexpr (std::is_void_v<T>) {
        started = spawn(ThreadPool::shared(), deliver(std::move(task), promise));
    } else {
        started = spawn(ThreadPool::shared(), deliver(std::move(task), promise));
    }
    if (handle) *handle = started;
    return future;
}

template <class T>
bool isReady(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace quillbox::test
