#pragma once

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "Support/Async/Task.hpp"

namespace quillbox::test {

// Awaits the task and hands its value or its error to the promise. The error
// is handed over after the catch block has ended, so the waiting thread holds
// the only reference to it.
template <class T>
Task<> deliver(Task<T> task, std::shared_ptr<std::promise<T>> promise) {
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise->set_value();
        } else {
            T value = co_await std::move(task);
            promise->set_value(std::move(value));
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    promise->set_exception(std::move(failure));
}

}  // namespace quillbox::test
