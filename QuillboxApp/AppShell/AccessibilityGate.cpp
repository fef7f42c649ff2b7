#include "QuillboxApp/AppShell/AccessibilityGate.hpp"

#include "Support/Async/ResumeOn.hpp"

namespace quillbox {

std::shared_ptr<AccessibilityGate> AccessibilityGate::create(Parts parts) {
    return std::shared_ptr<AccessibilityGate>(new AccessibilityGate(std::move(parts)));
}

void AccessibilityGate::start() {
    if (started_) return;
    started_ = true;
    running_ = spawn(parts_.main, run(weak_from_this(), parts_));
}

void AccessibilityGate::stop() { running_.requestStop(); }

Task<void> AccessibilityGate::run(std::weak_ptr<AccessibilityGate> weak, Parts parts) {
    bool told = false;
    while (true) {
        co_await resumeOn(parts.pool);
        const AccessibilityAccess access = parts.accessibility->requestAccess(parts.wait);
        co_await resumeOn(parts.main);
        auto self = weak.lock();
        if (!self) co_return;
        if (access.granted) {
            if (self->onGranted) self->onGranted();
            co_return;
        }
        if (!told) {
            told = true;
            if (self->onMissing) self->onMissing(access.reason);
        }
        self.reset();
        // A stop ends the sleep, and with it the task.
        co_await parts.scheduler.sleepFor(parts.retryEvery);
    }
}

}  // namespace quillbox
