#pragma once

// The model behind the Home page: the newest takes of the history joined with
// the recordings whose audio crash recovery can process again, and the two
// actions of a row, Copy and Recover. It reads the history only while it is
// active (the page shows); otherwise it keeps its last list.
//
// Main thread only; make it with create(). The read of recent takes runs on
// the read executor (the shared thread pool in the application) and comes
// back to the main executor; everything else runs on the main executor.
// Staleness is settled by three counters and task cancellation, not locks:
// the lifecycle generation (bumped by deactivate(); a reload applies its read
// and refreshes the recordings only while it is unchanged), the saved
// generation (only the newest refresh publishes its recordings) and the
// tracking generation (only the newest evaluation of recoverEnabled re-arms).
// Tasks, callbacks and handlers hold the model weakly and do nothing once it
// is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Pasteboard/Pasteboard.hpp"
#include "QuillboxCore/History/DictationRecovery.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

// One row of the Home log.
struct HomeTake {
    // The history row's id, which is also the recording's.
    std::string id;
    Instant startedAt;
    // The final text as stored (not trimmed); none for a take known only from its audio.
    std::optional<std::string> text;
    std::optional<std::string> appName;
    // The saved audio that Recover would use.
    std::optional<RecoverableDictation> recoverable;

    bool operator==(const HomeTake&) const = default;
};

class HomeLogModel : public std::enable_shared_from_this<HomeLogModel> {
public:
    // The number of takes read, observed and shown.
    static constexpr std::int64_t takeLimit = 50;

    using SavedRecordings = std::function<Task<std::vector<RecoverableDictation>>()>;
    using CompletedAudio = std::function<Task<std::vector<RecoverableDictation>>(std::vector<DictationRecord>)>;
    using FetchRecent = std::function<std::vector<DictationRecord>(TranscriptStore&, std::int64_t)>;

    // How long a row says "Copied" after its Copy.
    static constexpr Clock::Duration copiedLifetime = std::chrono::seconds(2);

    // Every injected operation at its default; the default copyText writes to
    // `pasteboard` (none: a copy is logged and dropped). Ends with
    // trackRecoverAvailability(). The scheduler times the "Copied" label;
    // it and both executors must outlive the model's work.
    static std::shared_ptr<HomeLogModel> create(std::shared_ptr<PasteboardAccess> pasteboard, Scheduler& scheduler,
                                                Executor& main = MainQueue::shared(),
                                                Executor& reads = ThreadPool::shared());
    ~HomeLogModel();
    HomeLogModel(const HomeLogModel&) = delete;
    HomeLogModel& operator=(const HomeLogModel&) = delete;

    // Injected by the application shell when crash recovery exists (the
    // defaults: no recordings, always recoverable, recovery does nothing).
    // `saved` may fail; `canRecover` is read inside a tracked evaluation,
    // so the observable state it reads drives recoverEnabled.
    SavedRecordings saved;
    std::function<bool()> canRecover;
    CompletedAudio completedAudio;
    std::function<void(const RecoverableDictation&)> recoverTake;
    // Puts a text on the clipboard, to stay: by default the text with the
    // concealed and auto-generated markers.
    std::function<void(const std::string&)> copyText;
    // The read of recent takes, off the main thread; by default the store's
    // recentTakes(limit).
    FetchRecent fetchRecent;

    // Published; each notifies only when the value written differs.
    Observable<std::vector<HomeTake>> takes;
    Observable<std::optional<std::string>> error;
    Observable<std::optional<std::string>> lastCopiedID;
    Observable<bool> recoverEnabled{false};

    const std::shared_ptr<TranscriptStore>& store() const { return store_; }
    // Another store (by identity) restarts the observation while active;
    // while inactive it is used from the next activation on.
    void setStore(std::shared_ptr<TranscriptStore> store);

    // Makes the model active and starts the observation; no reload.
    void activate();
    // While active: cancels the running reload and starts another.
    void scheduleReload();
    // Replaces the observation of the store's newest takes (none without a store).
    void startObservation();
    // While active: inactive, the observation and both tasks cancelled, the
    // saved and lifecycle generations bumped. The lists stay.
    void deactivate();
    // Evaluates canRecover() into recoverEnabled and re-evaluates after any
    // change of the state it read.
    void trackRecoverAvailability();

    // The row's Copy: a take with text is copied and becomes lastCopiedID
    // for copiedLifetime (a later Copy starts the time again).
    void copy(const HomeTake& take);
    // The row's Recover: hands over a take's recording when canRecover()
    // holds at that moment.
    void recover(const HomeTake& take);

    // Plain state, for the shell and tests.
    bool isActive() const { return isActive_; }
    const std::vector<DictationRecord>& records() const { return records_; }
    const std::vector<RecoverableDictation>& recordings() const { return recordings_; }
    bool isObserving() const { return observation_.has_value(); }
    std::int64_t lifecycleGeneration() const { return lifecycleGeneration_; }
    std::int64_t savedGeneration() const { return savedGeneration_; }

    // The join: each text take gets the recording of its id (the first
    // of that id wins, so a saved one beats a completed one), every other
    // recording becomes an audio-only take, newest first (equal start times
    // by id), at most 50.
    static std::vector<HomeTake> merge(const std::vector<HomeTake>& textTakes,
                                       const std::vector<RecoverableDictation>& recordings);
    // The rows a take is made of: not secure and with a final text that is
    // not blank, newest first (equal start times by id).
    static std::vector<HomeTake> textTakesOf(const std::vector<DictationRecord>& rows);

private:
    HomeLogModel(Scheduler& scheduler, Executor& main, Executor& reads)
        : scheduler_(scheduler), main_(main), reads_(reads) {}

    void apply(std::vector<DictationRecord> rows, std::optional<std::string> errorText);
    void loadFailed(std::string errorText);
    void mergeNow();
    void onObservedRows(std::vector<DictationRecord> rows);

    static Task<void> reload(std::weak_ptr<HomeLogModel> weak);
    static Task<void> loadRecentTakes(std::weak_ptr<HomeLogModel> weak);
    static Task<void> refreshSavedRecordings(std::weak_ptr<HomeLogModel> weak);

    Scheduler& scheduler_;
    Executor& main_;
    Executor& reads_;
    std::shared_ptr<TranscriptStore> store_;
    std::vector<DictationRecord> records_;
    std::int64_t savedGeneration_ = 0;
    bool isActive_ = false;
    std::vector<HomeTake> textTakes_;
    std::vector<RecoverableDictation> recordings_;
    std::optional<TakesObservation> observation_;
    std::optional<TaskHandle> savedTask_;
    std::int64_t trackingGeneration_ = 0;
    std::int64_t lifecycleGeneration_ = 0;
    std::optional<TaskHandle> reloadTask_;
    Observation recoverTracking_;
    // Only the newest Copy's timer clears lastCopiedID.
    std::uint64_t copiedTicket_ = 0;
    std::optional<TimerHandle> copiedTimer_;
};

}  // namespace quillbox
