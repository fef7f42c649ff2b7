#pragma once

// Holds dictation input back until the desktop gives accessibility access.
// Without it the focused field cannot be read, so a password field could not
// be told apart and a take would be pasted into it.
//
// The gate is the launch's use of AccessibilityAccess: start() watches
// without prompting, checking every `retryEvery` while access is missing,
// and turns its reports into two one-time events.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Accessibility/Accessibility.hpp"
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox {

class AccessibilityGate : public std::enable_shared_from_this<AccessibilityGate> {
public:
    struct Parts {
        std::shared_ptr<Accessibility> accessibility;
        Executor& main;
        Scheduler& scheduler;
        // Where the blocking checks run.
        Executor& pool;
        std::chrono::milliseconds wait = std::chrono::seconds(2);
        Scheduler::Duration retryEvery = std::chrono::seconds(5);
    };

    static std::shared_ptr<AccessibilityGate> create(Parts parts);

    // Once, when access is there (at the first check or a later one).
    std::function<void()> onGranted;
    // Once, with the reason of the first check that found access missing.
    std::function<void(const std::string& reason)> onMissing;

    // Checks now and keeps checking until access comes; a second call does nothing.
    void start();
    // Stops checking (at quit).
    void stop();

    const std::shared_ptr<AccessibilityAccess>& access() const { return access_; }

private:
    explicit AccessibilityGate(std::shared_ptr<AccessibilityAccess> access) : access_(std::move(access)) {}

    std::shared_ptr<AccessibilityAccess> access_;
    bool started_ = false;
    bool told_ = false;
    bool opened_ = false;
};

}  // namespace quillbox
