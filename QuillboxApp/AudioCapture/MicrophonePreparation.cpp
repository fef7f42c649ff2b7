/*
 * Runs capture starts and preparations as coroutines and publishes an outcome only while it still
 * applies. Both note the revision and start counters before awaiting and compare them afterwards,
 * because invalidate() or another start can run while they are suspended. A start supersedes a
 * preparation under way, and a changed revision makes a preparation run once more.
 */
#include "QuillboxApp/AudioCapture/MicrophonePreparation.hpp"

#include "Support/Error.hpp"

namespace quillbox {

// isPreparing is left alone: a preparation under way sees the new revision when it resumes and
// clears that flag itself.
void MicrophonePreparation::invalidate() {
    revision.set(revision.get() + 1);
    isPrepared.set(false);
    error.set(std::nullopt);
}

Task<void> MicrophonePreparation::attempt(std::function<Task<void>()> operation) {
    starts.set(starts.get() + 1);
    const int startRevision = revision.get();
    const int startCount = starts.get();
    isPrepared.set(false);
    error.set(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    // After a newer start or a changed choice the flags belong to someone else, so a stale outcome
    // leaves them untouched. A failure is still rethrown to this caller.
    const bool current = revision.get() == startRevision && starts.get() == startCount;
    if (!failure) {
        if (current) {
            isPrepared.set(true);
            error.set(std::nullopt);
        }
        co_return;
    }
    if (current) {
        isPrepared.set(false);
        error.set(errorDescription(failure));
    }
    std::rethrow_exception(failure);
}

Task<bool> MicrophonePreparation::prepare(AudioCapture& capture) {
    // The capture is held by reference, so it must outlive the returned task.
    return prepare([&capture] { return capture.prepare(); });
}

Task<bool> MicrophonePreparation::prepare(std::function<Task<bool>()> prepareCapture) {
    // One preparation at a time: a second caller gets false at once and leaves the state of the
    // first undisturbed.
    if (isPreparing.get()) co_return false;
    isPreparing.set(true);
    isPrepared.set(false);
    error.set(std::nullopt);
    const int startCount = starts.get();
    int startRevision = revision.get();

    bool outcome = false;
    std::exception_ptr failure;
    // With revision 3 at the start and 4 after the first round, a second round runs against 4; if
    // it then finds 5, it gives up with choiceChangedText. A failure from a round whose revision
    // went stale is dropped, since it concerns the old choice.
    for (int round = 0; round < 2; ++round) {
        failure = nullptr;
        try {
            outcome = co_await prepareCapture();
        } catch (...) {
            failure = std::current_exception();
        }
        if (starts.get() != startCount) {
            // A take started meanwhile: its outcome is what counts.
            isPreparing.set(false);
            co_return isPrepared.get();
        }
        if (revision.get() == startRevision) break;
        if (round == 1) {
            error.set(choiceChangedText);
            isPreparing.set(false);
            co_return false;
        }
        startRevision = revision.get();
    }
    if (failure) {
        error.set(errorDescription(failure));
        isPreparing.set(false);
        std::rethrow_exception(failure);
    }
    isPrepared.set(outcome);
    error.set(outcome ? std::nullopt : std::optional<std::string>(unfinishedText));
    isPreparing.set(false);
    co_return outcome;
}

}  // namespace quillbox
