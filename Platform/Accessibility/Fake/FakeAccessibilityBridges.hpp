#pragma once

// The processes with an accessibility bridge, as a test sets them.

#include <mutex>
#include <set>

#include "Platform/Accessibility/AccessibilityBridges.hpp"

namespace quillbox {

class FakeAccessibilityBridges final : public AccessibilityBridges {
public:
    bool loadsBridge(std::int32_t pid) override {
        std::lock_guard lock(mutex_);
        return pids_.contains(pid);
    }
    void setLoadsBridge(std::int32_t pid) {
        std::lock_guard lock(mutex_);
        pids_.insert(pid);
    }

private:
    std::mutex mutex_;
    std::set<std::int32_t> pids_;
};

}  // namespace quillbox
