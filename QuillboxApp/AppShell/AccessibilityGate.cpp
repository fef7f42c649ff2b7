/*
 * Reduces the repeated reports of an AccessibilityAccess to two one-time callbacks, latched by
 * opened_ and told_. Once a grant has been reported, a later loss of access is dropped. Both
 * callbacks must be set before start(), since a report arriving earlier finds them empty and is
 * still counted as delivered.
 */
#include "QuillboxApp/AppShell/AccessibilityGate.hpp"

namespace quillbox {

std::shared_ptr<AccessibilityGate> AccessibilityGate::create(Parts parts) {
    auto access = AccessibilityAccess::create(AccessibilityAccess::Parts{
        .accessibility = std::move(parts.accessibility),
        .defaults = nullptr,
        .main = parts.main,
        .scheduler = parts.scheduler,
        .pool = parts.pool,
        .startWait = parts.wait,
        .promptWait = parts.wait,
        .pollEvery = parts.retryEvery,
    });
    return std::shared_ptr<AccessibilityGate>(new AccessibilityGate(std::move(access)));
}

void AccessibilityGate::start() {
    if (started_) return;
    started_ = true;
    // The callback is stored inside access_, which the gate owns, so a strong pointer here would
    // keep both alive in a cycle.
    std::weak_ptr<AccessibilityGate> weak = weak_from_this();
    access_->onChange = [weak](bool granted) {
        auto self = weak.lock();
        if (!self) return;
        if (granted && !self->opened_) {
            self->opened_ = true;
            if (self->onGranted) self->onGranted();
        } else if (!granted && !self->told_ && !self->opened_) {
            self->told_ = true;
            if (self->onMissing) self->onMissing(self->access_->missingReason());
        }
    };
    access_->start(false);
}

void AccessibilityGate::stop() { access_->stop(); }

}  // namespace quillbox
