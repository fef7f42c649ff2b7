/*
 * Tracks whether accessibility access is granted and polls while it is missing. The coroutines hop
 * to the pool for the blocking request and back to main before they touch the object, so its state
 * needs no lock. They hold a weak pointer and their own copy of the parts, so a running check
 * neither keeps the object alive nor depends on it. watching_ holds the current watch, which ends
 * once access is granted; lost() or a recheck starts a new one through missing().
 */
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

std::shared_ptr<AccessibilityAccess> AccessibilityAccess::create(Parts parts) {
    // make_shared cannot reach the private constructor. The object must be owned by a shared_ptr,
    // because start() and recheck() use weak_from_this().
    return std::shared_ptr<AccessibilityAccess>(new AccessibilityAccess(std::move(parts)));
}

SettingsDestination AccessibilityAccess::settingsDestination() {
    return SettingsDestination::modal(SettingsModalPage::health);
}

std::string_view AccessibilityAccess::statusText(bool granted) {
    return granted ? "Accessibility: allowed" : "Accessibility: needed";
}

bool AccessibilityAccess::store(const AccessibilityTrust& trust) {
    // Only a flip of granted counts as a change; a new reason for access still missing is stored,
    // but returns false.
    const bool changed = trust.granted != granted_;
    granted_ = trust.granted;
    reason_ = trust.granted ? std::string() : trust.reason;
    return changed;
}

void AccessibilityAccess::start(bool prompt) {
    if (!lossWatch_.isActive()) {
        lossWatch_ = parts_.accessibility->observeLoss(parts_.main, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->lost();
        });
    }
    // The old watch is stopped first, so that two do not poll side by side.
    watching_.requestStop();
    watching_ = spawn(parts_.main, watch(weak_from_this(), parts_, prompt));
}

void AccessibilityAccess::stop() {
    watching_.requestStop();
    lossWatch_.cancel();
}

void AccessibilityAccess::recheck() { spawn(parts_.main, checkOnce(weak_from_this(), parts_)); }

void AccessibilityAccess::lost() {
    // While access is missing the watch runs and asks on its own.
    if (!granted_) return;
    missing({false, std::string(lostReason)});
}

void AccessibilityAccess::missing(const AccessibilityTrust& trust) {
    // State and new watch are in place before onChange runs, so a callback sees isGranted() as
    // false, and a stop() from it reaches the new watch.
    store(trust);
    watching_.requestStop();
    watching_ = spawn(parts_.main, pollUntilGranted(weak_from_this(), parts_));
    if (onChange) onChange(false);
}

Task<void> AccessibilityAccess::checkOnce(std::weak_ptr<AccessibilityAccess> weak, Parts parts) {
    co_await resumeOn(parts.pool);
    const AccessibilityTrust trust = parts.accessibility->requestAccess(std::chrono::milliseconds(0));
    co_await resumeOn(parts.main);
    auto self = weak.lock();
    if (!self || trust.granted == self->granted_) co_return;
    if (!trust.granted) {
        self->missing(trust);
    } else {
        // A poll still running then finds the answer unchanged in its next round and ends without
        // a second report.
        self->store(trust);
        if (self->onChange) self->onChange(true);
    }
}

Task<void> AccessibilityAccess::watch(std::weak_ptr<AccessibilityAccess> weak, Parts parts, bool prompt) {
    co_await resumeOn(parts.pool);
    AccessibilityTrust trust = parts.accessibility->requestAccess(parts.startWait);
    co_await resumeOn(parts.main);
    // A later start replaced this one meanwhile.
    co_await checkCancellation();
    {
        auto self = weak.lock();
        if (!self) co_return;
        self->store(trust);
        if (self->onChange) self->onChange(trust.granted);
        if (trust.granted) co_return;
        if (prompt && parts.defaults && !prefs::accessibilityPrompted(*parts.defaults)) {
            // Recorded before the request, so an attempt that fails or is interrupted is not
            // repeated at the next start.
            prefs::setAccessibilityPrompted(*parts.defaults, true);
            // Releases the object for the length of the wait, which could otherwise outlast its
            // last owner. The result is ignored; the polling below picks up the answer.
            self.reset();
            co_await resumeOn(parts.pool);
            (void)parts.accessibility->requestAccess(parts.promptWait);
            co_await resumeOn(parts.main);
            Log::category("permissions")->info("accessibility prompt shown");
        }
    }
    co_await pollUntilGranted(std::move(weak), std::move(parts));
}

Task<void> AccessibilityAccess::pollUntilGranted(std::weak_ptr<AccessibilityAccess> weak, Parts parts) {
    while (true) {
        // A stop ends the sleep, and with it the watch.
        co_await parts.scheduler.sleepFor(parts.pollEvery);
        co_await resumeOn(parts.pool);
        const AccessibilityTrust trust = parts.accessibility->requestAccess(std::chrono::milliseconds(0));
        co_await resumeOn(parts.main);
        // Checked back on main, where a stop may have come during the request, so that a replaced
        // watch does not store its late answer.
        co_await checkCancellation();
        auto self = weak.lock();
        if (!self) co_return;
        if (self->store(trust) && self->onChange) self->onChange(trust.granted);
        if (trust.granted) co_return;
    }
}

}  // namespace quillbox
