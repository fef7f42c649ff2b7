#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "Support/Async/ErrorHandOver.hpp"
#include "Support/Async/detail/CoroutineContext.hpp"

namespace quillbox {

// A lazy coroutine that produces a T (or fails with an exception).
//
//     Task<int> answer() { co_return 42; }
//     Task<> caller() { int value = co_await answer(); ... }
//
// Nothing runs until the task is awaited (or handed to spawn / blockingWait);
// `co_await task` then runs it and gives its value or rethrows its exception.
//
// The child starts inside the parent's await. A child that finishes without
// suspending lets the parent go straight on, so a loop of such awaits keeps
// the stack flat in every build (compilers do not turn the transfer into a
// tail call under sanitizers or without optimisation). A child that finishes
// after suspending hands control to its parent by symmetric transfer. The two
// meet on one atomic flag: whichever arrives second resumes the parent.
//
// An awaited task inherits its parent's executor and stop token. A task that
// moves to another executor (resumeOn) hands control back to its parent on
// the parent's executor, so the parent always continues where it was: an
// actor method that awaits another actor's method carries on on its own
// serial executor.
//
// Tasks are move-only and are awaited once. Destroying a task that has not
// started frees its frame (and its arguments); a task must not be destroyed
// while it runs.
template <class T = void>
class [[nodiscard]] Task;

namespace detail {

class TaskPromiseBase : public CoroutineContext {
public:
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept {
            TaskPromiseBase& promise = handle.promise();
            // Everything needed is copied out first: once the parent can run,
            // it may destroy this frame.
            std::coroutine_handle<> parent = promise.continuation_;
            Executor* home = promise.continuationExecutor_;
            Executor* here = promise.executor;
            // The parent is still inside its await: it goes on by itself.
            if (!promise.arrived_.exchange(true, std::memory_order_acq_rel)) return std::noop_coroutine();
            if (home && home != here) {
                home->post([parent] { parent.resume(); });
                return std::noop_coroutine();
            }
            return parent;
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    // Links the task to the coroutine that awaits it.
    void attach(std::coroutine_handle<> parent, const CoroutineContext* parentContext) noexcept {
        continuation_ = parent;
        if (parentContext) {
            executor = parentContext->executor;
            if (parentContext->continuesOnExecutor) continuationExecutor_ = parentContext->executor;
            stopToken = parentContext->stopToken;
        }
    }

    bool started() const noexcept { return started_; }

    void markStarted() noexcept { started_ = true; }

    // The parent's await, after starting the task, arrives at the meeting
    // point. Returns whether the parent stays suspended (false: the task has
    // already finished and the parent goes straight on).
    bool parentArrives() noexcept { return !arrived_.exchange(true, std::memory_order_acq_rel); }

private:
    // Set by whichever of the parent's await and the task's end comes first.
    std::atomic<bool> arrived_{false};
    std::coroutine_handle<> continuation_;
    Executor* continuationExecutor_ = nullptr;
    bool started_ = false;
};

template <class T>
class TaskPromise final : public TaskPromiseBase {
public:
    Task<T> get_return_object() noexcept;

    template <class U = T>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& value) noexcept(std::is_nothrow_constructible_v<T, U&&>) {
        result_.template emplace<1>(std::forward<U>(value));
    }
    void unhandled_exception() noexcept { result_.template emplace<2>(std::current_exception()); }

    T takeResult() {
        if (result_.index() == 2) rethrowTaken(std::get<2>(result_));
        return std::move(std::get<1>(result_));
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> result_;
};

template <>
class TaskPromise<void> final : public TaskPromiseBase {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception_ = std::current_exception(); }

    void takeResult() {
        if (exception_) rethrowTaken(exception_);
    }

private:
    std::exception_ptr exception_;
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
    static_assert(!std::is_reference_v<T>, "a task produces a value, not a reference");

public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    // An empty task; awaiting it is an error.
    Task() noexcept = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // Whether the task holds a coroutine (not moved from, not default-made).
    bool valid() const noexcept { return static_cast<bool>(handle_); }

    struct Awaiter {
        Handle child;

        bool await_ready() const {
            if (!child) throw std::logic_error("awaiting an empty task");
            if (child.promise().started()) throw std::logic_error("awaiting a task a second time");
            return false;
        }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> parent) noexcept {
            child.promise().attach(parent, detail::contextOf(parent));
            child.promise().markStarted();
            child.resume();
            return child.promise().parentArrives();
        }
        T await_resume() { return child.promise().takeResult(); }
    };
    Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

private:
    friend class detail::TaskPromise<T>;
    explicit Task(Handle handle) noexcept : handle_(handle) {}

    Handle handle_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

}  // namespace detail

}  // namespace quillbox
