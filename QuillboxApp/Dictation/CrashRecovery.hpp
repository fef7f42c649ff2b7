#pragma once

// Gives back a dictation whose processing never finished: at launch it closes
// the rows that the last run left unfinished and offers the newest take that
// still has audio; Recover transcribes and cleans that audio with the
// dictation pipeline and shows the text in a card with a Copy button (it is
// never pasted). Saved recordings picked in the menu are offered the same way.
// A launch offer stays until Recover ends or Discard: a launch that ends
// before the answer offers it again the next time.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/History/DictationRecovery.hpp"
#include "QuillboxCore/History/HistoryRecords.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Observable/Observable.hpp"
#include "Support/Time/Time.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Dictation/DictationSession.hpp"

namespace quillbox {

// A callback as an observable value: no two compare equal, so every
// assignment notifies.
template <class Callback>
struct NotifyingCallback {
    Callback call;

    bool operator==(const NotifyingCallback&) const { return false; }
};

// Lives on the main thread. The store reads and marks, the audio file reads
// and the file checks run on the shared thread pool.
class CrashRecovery : public std::enable_shared_from_this<CrashRecovery> {
public:
    struct Parts {
        // Read and marked by the scans.
        std::shared_ptr<TranscriptStore> store;
        AudioArchive archive;
        // A copy of the controller's pipeline: transcription, cleanup and the
        // history writes of a recovered take.
        DictationPipeline pipeline;
        std::shared_ptr<DictationCards> cards;
        std::shared_ptr<DictationPill> pill;
        std::shared_ptr<const DictationClock> clock;
        // When this run of the application started: rows begun at or after
        // it belong to this run.
        Instant launchedAt{};
        // The longest take the program records, in seconds: no more of a
        // file is offered or read.
        double longestTake = AudioArchive::longestTake;
    };

    static std::shared_ptr<CrashRecovery> create(Executor& main, Parts parts);

    // The launch-time scan, run once the speech engine is first ready:
    // closes the rows the last run left unfinished and offers the newest one
    // that still has audio, or the one an earlier launch offered and the
    // user never answered. None when the store could not be read.
    Task<std::optional<RecoveryScan>> scan();
    // The failed and interrupted takes of earlier runs that still have
    // audio, newest first. The store's error reaches the caller.
    Task<std::vector<RecoverableDictation>> savedRecordings();
    // The finished rows whose audio is still kept, as recoverable takes.
    Task<std::vector<RecoverableDictation>> completedRecordings(std::vector<DictationRecord> rows);
    // Offers a saved recording the user picked; ignored while a recovery runs.
    void offerSaved(RecoverableDictation dictation);
    // The offer card's two buttons.
    Task<void> recover();
    Task<void> discard();

    std::optional<RecoverableDictation> offered() const { return offered_.get(); }
    bool isRecovering() const { return isRecovering_.get(); }
    const Observable<std::optional<RecoverableDictation>>& offeredProperty() const { return offered_; }
    const Observable<bool>& isRecoveringProperty() const { return isRecovering_; }

    // Run after every recovery and every discard.
    Observable<NotifyingCallback<std::function<void()>>> onFinished;
    // Whether a recovery may start now; a refusal offers the take again.
    Observable<NotifyingCallback<std::function<bool()>>> canRecover{{[] { return true; }}};

    // The current date: ages of takes, the window of the scan, date
    // placeholders of the cleanup.
    std::function<Instant()> currentDate = [] { return std::chrono::system_clock::now(); };

    static constexpr double messageHold = 3.0;

private:
    CrashRecovery(Executor& main, Parts parts) : main_(main), parts_(std::move(parts)) {}

    static Task<std::optional<RecoveryScan>> runScan(std::shared_ptr<CrashRecovery> self);
    static Task<void> runRecover(std::shared_ptr<CrashRecovery> self);
    static Task<void> runDiscard(std::shared_ptr<CrashRecovery> self);
    // Runs the failure step of a recovery: the row closed as failed, the
    // take offered again, pointing at its finished file when one exists.
    static Task<void> recoveryFailed(std::shared_ptr<CrashRecovery> self, RecoverableDictation dictation,
                                     DictationSession session, std::exception_ptr error);
    // Records the recovered text in the row and shows it in its card.
    static Task<void> recovered(std::shared_ptr<CrashRecovery> self, DictationSession session,
                                CleanedDictation cleaned);

    // Whether a take may become the offer: its id names its files.
    static bool offerable(const RecoverableDictation& dictation);
    // The offer card; a header replaces the card's own.
    void showOffer(const RecoverableDictation& dictation, std::optional<std::string> header, int olderCount,
                   Instant now);
    CardHandlers offerHandlers();
    DictationSession sessionFor(const RecoverableDictation& dictation) const;
    void presentMessage(PillMessage message);
    void finishRecovery();
    void callOnFinished();

    Executor& main_;
    Parts parts_;
    Observable<std::optional<RecoverableDictation>> offered_;
    Observable<bool> isRecovering_{false};
};

}  // namespace quillbox
