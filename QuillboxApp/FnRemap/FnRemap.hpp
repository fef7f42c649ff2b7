#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/FnRemap/TerminationSignals.hpp"

namespace quillbox {

// The application's owner of the Fn → F19 remap. It puts its entry into the
// user key mapping and takes it out again, keeps in the preferences what it
// needs to undo the change after a crash ("FnRemapApplied",
// "FnRemapOriginal", "FnRemapOriginalWasUnset", and "FnRemapOwner" naming the
// process that applied it, always removed together), and
// checks every write by reading the mapping back. Used on the main thread.
class FnRemap {
public:
    class Outcome {
    public:
        enum class Case { failed, applied, alreadyApplied, restored, clean };

        static Outcome failed(std::string message) { return {Case::failed, std::move(message)}; }
        static Outcome applied() { return {Case::applied, {}}; }
        static Outcome alreadyApplied() { return {Case::alreadyApplied, {}}; }
        static Outcome restored() { return {Case::restored, {}}; }
        static Outcome clean() { return {Case::clean, {}}; }

        Case kind() const { return kind_; }
        // The failure's message; empty for the other cases.
        const std::string& message() const { return message_; }

        bool operator==(const Outcome&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

    private:
        Outcome(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}
        Case kind_;
        std::string message_;
    };

    // Over the key mapping of the store: the live one (HIDKeyMappingStore,
    // configured with the application's Fn stand-in) in the application, a
    // fake in tests.
    FnRemap(Preferences& defaults, std::shared_ptr<KeyMappingStore> store);
    FnRemap(const FnRemap&) = delete;
    FnRemap& operator=(const FnRemap&) = delete;

    // Another Quillbox that holds the display's key map (another user's, or
    // one with a runtime folder of its own), in its own words; nullopt when
    // this process holds it now (KeyMappingStore::claimHold(); a display
    // that cannot be reached counts as held, and the key map's read says
    // why). Said in one warning line, once per instance: the key map and the
    // key are left to that Quillbox.
    std::optional<std::string> displayHolder();
    // Saves the prior mapping, then writes it with our entry merged in.
    // When the remap is already recorded as applied, our entry is checked:
    // present gives alreadyApplied; missing, it is written again over the
    // current mapping (the saved prior mapping is kept). A remap whose owner
    // is another process that still runs is left to it: failed with that
    // process named, so that no second guard watches it. A key-mapping lock
    // that another process kept past its wait fails it with the lock's
    // reason, and every later apply() of this instance at once, so that a
    // start waits for a stuck holder once. Before anything, the display's
    // hold is claimed: held by another Quillbox, nothing is touched and it
    // fails naming that one.
    Outcome apply();
    // Takes our entry out and puts back the entries it displaced; the saved
    // keys are removed once the result reads back. clean when not applied.
    // A remap whose owner is another process that still runs is left alone:
    // failed with that process named. Once restored, the display's hold is
    // given up.
    Outcome restore();
    // At launch: restores a remap that an earlier run left applied. A lock
    // kept past its wait fails it as it fails apply(). A remap whose owner
    // (RemapOwner, saved by apply()) still runs is left alone: failed with
    // that process named when it is another one, alreadyApplied when it is
    // this one. A remap without a readable owner counts as left behind.
    // While another Quillbox holds the display's key map, nothing is
    // touched: failed, naming it.
    Outcome restoreIfStale();
    // The live mapping as one line, for logs.
    std::string currentDescription();
    // "FnRemapApplied".
    bool isApplied() const;
    // The store's own copy of what the remap changed, for the guard tool.
    std::optional<std::string> handOver() { return store_->handOver(); }
    // SIGTERM and SIGINT restore the mapping, then end the process with
    // status 0 (see TerminationSignals for how the main loop delivers them).
    // Once per instance; the handler goes with the instance.
    void installSignalHandlers();

private:
    Outcome restoreHoldingLock();
    // The process that applied the remap, when it is another one that runs.
    std::optional<pid_t> otherRunningOwner() const;
    // Logs that the process holds the remap and fails with it.
    static Outcome heldBy(pid_t pid);
    Outcome verifyApplied();
    // Remembers the busy lock's reason and fails with it.
    Outcome keptLocked(const KeyMappingLock& lock);

    std::shared_ptr<KeyMappingStore> store_;
    Preferences& defaults_;
    KeyMappingEntry ours_;
    // Why the key-mapping lock was not had at launch; the remap stays off.
    std::optional<std::string> lockKept_;
    bool displayHolderTold_ = false;
    TerminationSignals::Registration signalRegistration_;
};

}  // namespace quillbox
