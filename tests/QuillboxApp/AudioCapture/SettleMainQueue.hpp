#pragma once

// Runs a main queue driven by hand until a condition holds, bounded so that
// a fault fails instead of hanging; `between` runs after each drain.

#include <chrono>
#include <functional>
#include <thread>

#include "Support/Async/Executor.hpp"

namespace quillbox::test {

template <class Condition>
bool settleMainQueue(ManualExecutor& main, Condition condition, const std::function<void()>& between = {}) {
    for (int i = 0; i < 20000; ++i) {
        main.drain();
        if (between) between();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

}  // namespace quillbox::test
