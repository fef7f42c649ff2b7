#pragma once

// Holds dictation input back until the desktop gives accessibility access.
// Without it the focused field cannot be read, so a password field could not
// be told apart and a take would be pasted into it.
//
// start() asks the accessibility layer once (which switches accessibility on
// and waits a bounded time for the registry); while access is missing it
// asks again every `retryEvery` until access comes. The request blocks, so it
// runs on `pool`; the handlers run on `main`.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Accessibility/Accessibility.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

class AccessibilityGate : public std::enable_shared_from_this<AccessibilityGate> {
public:
    struct Parts {
        std::shared_ptr<Accessibility> accessibility;
        Executor& main;
        Scheduler& scheduler;
        // Where the blocking request runs.
        Executor& pool;
        std::chrono::milliseconds wait = std::chrono::seconds(2);
        Scheduler::Duration retryEvery = std::chrono::seconds(5);
    };

    static std::shared_ptr<AccessibilityGate> create(Parts parts);

    // Once, when access is there (at the first request or a later one).
    std::function<void()> onGranted;
    // Once, with the reason of the first request that found access missing.
    std::function<void(const std::string& reason)> onMissing;

    // Asks now and keeps asking until access comes; a second call does nothing.
    void start();
    // Stops asking (at quit).
    void stop();

private:
    explicit AccessibilityGate(Parts parts) : parts_(std::move(parts)) {}
    static Task<void> run(std::weak_ptr<AccessibilityGate> weak, Parts parts);

    Parts parts_;
    TaskHandle running_;
    bool started_ = false;
};

}  // namespace quillbox
