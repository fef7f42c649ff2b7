#include "QuillboxApp/FnRemap/FnRemap.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <unistd.h>

#include "QuillboxApp/FnRemap/RemapOwner.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

bool holds(const KeyMapping& mapping, const KeyMappingEntry& entry) {
    return std::any_of(mapping.begin(), mapping.end(),
                       [&](const KeyMappingEntry& candidate) { return FnRemapMapping::isOurs(candidate, entry); });
}

std::string hex(std::int64_t value) {
    std::uint64_t magnitude =
        value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRIx64, magnitude);
    return std::string(value < 0 ? "0x-" : "0x") + digits;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const FnRemap::Outcome& outcome) {
    switch (outcome.kind()) {
    case FnRemap::Outcome::Case::failed:
        return out << "failed(" << outcome.message() << ")";
    case FnRemap::Outcome::Case::applied:
        return out << "applied";
    case FnRemap::Outcome::Case::alreadyApplied:
        return out << "alreadyApplied";
    case FnRemap::Outcome::Case::restored:
        return out << "restored";
    case FnRemap::Outcome::Case::clean:
        return out << "clean";
    }
    return out;
}

FnRemap::FnRemap(Preferences& defaults, std::shared_ptr<KeyMappingStore> store)
    : store_(std::move(store)),
      defaults_(defaults),
      ours_(FnRemapMapping::entry(FnRemapMapping::fnSource, FnRemapMapping::fnDestination)) {}

bool FnRemap::isApplied() const { return prefs::fnRemapApplied(defaults_); }

std::optional<std::string> FnRemap::displayHolder() {
    std::optional<std::string> holder;
    try {
        holder = store_->claimHold();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (holder && !displayHolderTold_)
        hotkeyLogger()->warn("the dictation key F13 is held by {} on this display; this Quillbox leaves the key map "
                             "and the key to it",
                             *holder);
    displayHolderTold_ = displayHolderTold_ || holder;
    return holder;
}

FnRemap::Outcome FnRemap::apply() {
    if (lockKept_) return Outcome::failed(*lockKept_);
    if (const auto holder = displayHolder()) return Outcome::failed("the key map is held by " + *holder);
    KeyMappingLock lock = store_->lockForUpdate();
    if (!lock.busyReason().empty()) return keptLocked(lock);
    std::optional<KeyMapping> current;
    try {
        current = store_->read();
    } catch (const std::exception& error) {
        return Outcome::failed(std::string("could not read the current mapping: ") + error.what());
    }
    if (isApplied()) {
        // Another instance's remap: its guard and its quit take it out, so
        // this one neither guards it nor takes it over.
        if (const auto pid = otherRunningOwner()) return heldBy(*pid);
        if (current && holds(*current, ours_)) return Outcome::alreadyApplied();
        // Our entry went missing while the remap is recorded as applied: put it
        // back, keeping the prior mapping saved when the remap was first
        // applied. A refused write keeps the saved keys, so that the restore
        // still brings back the entries the first apply displaced.
        prefs::setFnRemapOwner(defaults_, RemapOwner::current());
        if (!store_->write(FnRemapMapping::merging(current.value_or(KeyMapping{}), ours_)))
            return Outcome::failed("the HID system refused the write");
        return verifyApplied();
    }
    // The saved keys reach the preferences file before the mapping changes.
    prefs::saveFnRemapState(defaults_, current);
    prefs::setFnRemapOwner(defaults_, RemapOwner::current());
    if (!store_->write(FnRemapMapping::merging(current.value_or(KeyMapping{}), ours_))) {
        prefs::clearFnRemapState(defaults_);
        return Outcome::failed("the HID system refused the write");
    }
    return verifyApplied();
}

FnRemap::Outcome FnRemap::verifyApplied() {
    std::optional<KeyMapping> readBack;
    try {
        readBack = store_->read();
    } catch (const std::exception&) {
        readBack.reset();
    }
    if (readBack && holds(*readBack, ours_)) {
        hotkeyLogger()->info("fn remap applied");
        return Outcome::applied();
    }
    restoreHoldingLock();
    return Outcome::failed("the mapping did not read back after writing");
}

std::optional<pid_t> FnRemap::otherRunningOwner() const {
    const auto owner = prefs::fnRemapOwner(defaults_);
    if (!owner) return std::nullopt;
    const auto pid = RemapOwner::running(*owner);
    if (!pid || *pid == ::getpid()) return std::nullopt;
    return pid;
}

FnRemap::Outcome FnRemap::heldBy(pid_t pid) {
    hotkeyLogger()->warn("fn remap is held by process {}, which is still running; left applied", pid);
    return Outcome::failed("the remap belongs to process " + std::to_string(pid) + ", which is still running");
}

FnRemap::Outcome FnRemap::restore() {
    if (!isApplied()) return Outcome::clean();
    // An instance started beside the one that applied the remap found it
    // applied; its quit leaves the remap to its owner.
    if (const auto pid = otherRunningOwner()) return heldBy(*pid);
    // Taking our entry out matters more than the lock: a lock kept past its
    // wait (logged by the store) does not stop it.
    KeyMappingLock lock = store_->lockForUpdate();
    return restoreHoldingLock();
}

FnRemap::Outcome FnRemap::keptLocked(const KeyMappingLock& lock) {
    lockKept_ = lock.busyReason();
    return Outcome::failed(*lockKept_);
}

FnRemap::Outcome FnRemap::restoreHoldingLock() {
    if (!isApplied()) return Outcome::clean();
    std::optional<KeyMapping> original = prefs::savedFnRemapOriginal(defaults_);
    std::optional<KeyMapping> current;
    try {
        current = store_->read();
    } catch (const std::exception& error) {
        return Outcome::failed(std::string("could not read the current mapping: ") + error.what());
    }
    KeyMapping restored =
        FnRemapMapping::restoring(current.value_or(KeyMapping{}), ours_, original.value_or(KeyMapping{}));
    if (!store_->write(restored)) return Outcome::failed("the HID system refused the restore");
    KeyMapping readBack;
    try {
        readBack = store_->read().value_or(KeyMapping{});
    } catch (const std::exception&) {
        readBack.clear();
    }
    if (readBack != restored) return Outcome::failed("the restored mapping did not read back");
    prefs::clearFnRemapState(defaults_);
    store_->releaseHold();
    hotkeyLogger()->info("fn remap restored");
    return Outcome::restored();
}

FnRemap::Outcome FnRemap::restoreIfStale() {
    if (!isApplied()) return Outcome::clean();
    // A remap whose owner still runs was not left behind: another instance
    // (one with a runtime folder of its own) holds it, or this one does.
    if (const auto pid = otherRunningOwner()) return heldBy(*pid);
    if (const auto owner = prefs::fnRemapOwner(defaults_); owner && RemapOwner::running(*owner) == ::getpid())
        return Outcome::alreadyApplied();
    // The display's key map is another Quillbox's now: what an earlier run
    // of ours saved is not undone under it.
    if (const auto holder = displayHolder()) return Outcome::failed("the key map is held by " + *holder);
    // After a crash the guard has usually put the key map back already: only
    // a key map that still holds our entry was left applied.
    bool stillOurs = true;
    try {
        const auto current = store_->read();
        stillOurs = current && holds(*current, ours_);
    } catch (const std::exception&) {
        // Unreadable: the restore below says why.
    }
    if (stillOurs)
        hotkeyLogger()->error("fn remap was left applied by a previous run; restoring");
    else
        hotkeyLogger()->info("fn remap of a previous run was already undone; clearing what it saved");
    KeyMappingLock lock = store_->lockForUpdate();
    if (!lock.busyReason().empty()) return keptLocked(lock);
    return restoreHoldingLock();
}

std::string FnRemap::currentDescription() {
    std::optional<KeyMapping> mapping;
    try {
        mapping = store_->read();
    } catch (const std::exception& error) {
        return std::string("unreadable (") + error.what() + ")";
    }
    if (!mapping) return "unset";
    std::string text;
    for (std::size_t i = 0; i < mapping->size(); ++i) {
        if (i > 0) text += " | ";
        bool first = true;
        for (const auto& [key, value] : (*mapping)[i]) {  // the map keeps its keys sorted
            if (!first) text += ",";
            first = false;
            text += key + "=" + hex(value);
        }
    }
    return text;
}

void FnRemap::installSignalHandlers() {
    if (signalRegistration_.isActive()) return;
    TerminationSignals::install();
    signalRegistration_ = TerminationSignals::onTermination([this] { restore(); });
}

}  // namespace quillbox
