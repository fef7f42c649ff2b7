#pragma once

#include <mutex>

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

    void setFrontmost(std::optional<RunningApplication> application) {
        std::lock_guard lock(mutex_);
        frontmost_ = std::move(application);
    }

private:
    std::mutex mutex_;
    std::optional<RunningApplication> frontmost_;
};

}  // namespace quillbox
