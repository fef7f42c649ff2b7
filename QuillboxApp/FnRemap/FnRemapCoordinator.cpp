/*
 * Drives the remap and its guard as one unit and tells the caller which key to listen to
 * afterwards. A successful applyAndGuard() runs in a fixed order: guard started, remap applied,
 * signal handlers installed, undo data handed to the guard, and then isActive_ set. start() and
 * setEnabled() both return source(), which depends on isActive_ alone, so a failed attempt still
 * gives a usable answer.
 */
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"

#include "FnRemapKit/FnRemapMapping.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

FnRemapCoordinator::FnRemapCoordinator(FnRemap& remap, Preferences& preferences,
                                       std::shared_ptr<FnGuarding> guardian)
    : remap_(remap), preferences_(preferences), guardian_(std::move(guardian)) {}

bool FnRemapCoordinator::isEnabled(const Preferences& preferences) { return prefs::remapFnKey(preferences); }

HotkeySource FnRemapCoordinator::source() const {
    return isActive_ ? HotkeySource::remapped(FnRemapMapping::fnDestinationKeyCode) : HotkeySource::fnFlag();
}

bool FnRemapCoordinator::applyAndGuard() {
    // Another Quillbox's key map (said by the remap): no guard and no remap.
    heldElsewhere_ = remap_.displayHolder().has_value();
    if (heldElsewhere_) return false;
    // The guard watches before the key map changes: killed at any point
    // after the write, this process leaves nothing remapped.
    if (guardian_) guardian_->start();
    FnRemap::Outcome outcome = remap_.apply();
    if (outcome.kind() == FnRemap::Outcome::Case::failed) {
        hotkeyLogger()->error("fn remap not applied: {}", outcome.message());
        // An earlier apply that is still active keeps its guard, because this failure did not take
        // that remap out.
        if (guardian_ && !isActive_) guardian_->stop();
        return false;
    }
    remap_.installSignalHandlers();
    if (guardian_) guardian_->handOver(remap_.handOver());
    isActive_ = true;
    return true;
}

HotkeySource FnRemapCoordinator::start() {
    started_ = true;
    // The remap itself reports a key map held elsewhere, so that case gets no second message here.
    if (isEnabled(preferences_) && !applyAndGuard() && !heldElsewhere_)
        hotkeyLogger()->error("fn remap unavailable, using the plain F13 key");
    return source();
}

bool FnRemapCoordinator::restore() {
    FnRemap::Outcome outcome = remap_.restore();
    if (outcome.kind() == FnRemap::Outcome::Case::failed) {
        hotkeyLogger()->error("fn remap restore failed: {}", outcome.message());
        return false;
    }
    isActive_ = false;
    if (guardian_) guardian_->stop();
    return true;
}

HotkeySource FnRemapCoordinator::setEnabled(bool enabled) {
    if (!started_) {
        prefs::setRemapFnKey(preferences_, enabled);
    } else if (!enabled) {
        // Off is stored even if restore() fails; isActive_ then stays true and source() still
        // gives the remapped key. On is stored after a successful apply, so a failed attempt
        // leaves the preference as it was.
        prefs::setRemapFnKey(preferences_, false);
        restore();
    } else if (applyAndGuard()) {
        prefs::setRemapFnKey(preferences_, true);
    }
    return source();
}

}  // namespace quillbox
