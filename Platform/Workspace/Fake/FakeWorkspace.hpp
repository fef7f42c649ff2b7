/*
 * Serves the workspace queries from values a test sets, with no window system behind them. Setters
 * and queries take the same mutex, so a test may change the state while another thread asks.
 * Results are copies, so a later setter does not alter them.
 */
#pragma once

#include <mutex>
#include <vector>

#include "Platform/Workspace/Workspace.hpp"

namespace quillbox {

// A workspace whose frontmost application the test sets.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override {
        std::lock_guard lock(mutex_);
        return frontmost_;
    }
    std::optional<std::int32_t> frontmostProcessID() override {
        std::lock_guard lock(mutex_);
        if (!frontmost_) return std::nullopt;
        return frontmost_->pid;
    }

    // The frontmost application, else one set as running.
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override {
        std::lock_guard lock(mutex_);
        // The frontmost application is checked first: it need not be in the running list, and it
        // wins over a listed one with the same pid.
        if (frontmost_ && frontmost_->pid == pid) return frontmost_;
        for (const auto& application : running_)
            if (application.pid == pid) return application;
        return std::nullopt;
    }

    void setFrontmost(std::optional<RunningApplication> application) {
        std::lock_guard lock(mutex_);
        frontmost_ = std::move(application);
    }
    void setRunning(std::vector<RunningApplication> applications) {
        // Replaces the whole list and leaves the frontmost application alone.
        std::lock_guard lock(mutex_);
        running_ = std::move(applications);
    }

private:
    std::mutex mutex_;
    std::optional<RunningApplication> frontmost_;
    std::vector<RunningApplication> running_;
};

}  // namespace quillbox
