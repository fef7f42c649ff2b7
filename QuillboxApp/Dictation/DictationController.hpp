#pragma once

// Runs one dictation at a time: a press becomes a recording, a release a
// processing job, a lock a hands-free recording; the menu, the pill and the
// automation front end ask it to stop or cancel.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuillboxCore/Gestures/GestureEngine.hpp"
#include "QuillboxCore/Gestures/HotkeyInput.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Observable/Observable.hpp"
#include "QuillboxCore/Speech/AudioFeatures.hpp"
#include "QuillboxApp/AudioCapture/CapturedAudio.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Dictation/CorrectionObserving.hpp"
#include "QuillboxApp/Dictation/DictationCapturing.hpp"
#include "QuillboxApp/Dictation/DictationEngine.hpp"
#include "QuillboxApp/Dictation/DictationInserting.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Dictation/DictationSession.hpp"
#include "QuillboxApp/Dictation/EditorHintsGatherer.hpp"
#include "QuillboxApp/Dictation/LivePreviewSession.hpp"
#include "QuillboxApp/Dictation/SoundPlayer.hpp"
#include "QuillboxApp/TextDelivery/DeliveryResult.hpp"

namespace quillbox {

class DictationController : public std::enable_shared_from_this<DictationController> {
public:
    enum class Phase { idle, recording, processing };
    enum class AutomationEnd { stop, cancel };

    struct Limits {
        double warningAfter = 1140;
        double stopAfter = 1200;
        double partialFlushEvery = 5.0;
    };

    // A cancelled take that can still be brought back.
    struct PendingUndo {
        DictationSession session;
        CapturedAudio audio;
        std::uint64_t cancelledAt = 0;
        TaskHandle timer;
    };

    // A take whose microphone went away, kept behind a card.
    struct PendingInterruption {
        DictationSession session;
        CapturedAudio audio;
        AudioFeatures features;  // of the audio as archived
        std::uint64_t keyUpAt = 0;
    };

    // The last paste whose verification verdict is awaited.
    struct PendingVerification {
        std::int64_t id = 0;  // the inserter's verification id
        DictationSession session;
        std::string text;  // the text delivered
        // The delivering job has finished its own steps.
        bool wrappedUp = false;
        // A verdict that came before the job wrapped up.
        std::optional<PasteVerification> arrived;
    };

    // A take whose audio is not yet safely stored.
    struct KeptTake {
        DictationSession session;
        CapturedAudio audio;
        std::int64_t keyUpMs = 0;
    };

    struct Ports {
        std::shared_ptr<DictationCapturing> capture;
        std::shared_ptr<DictationEngine> engine;
        std::shared_ptr<DictationPill> pill;
        std::shared_ptr<DictationClock> clock;
        std::shared_ptr<DictationCards> cards;
        std::shared_ptr<DictationInserting> inserter;
        std::shared_ptr<SoundPlayer> sounds = std::make_shared<SilentSoundPlayer>();
        // Absent: other audio is left alone while recording.
        std::shared_ptr<RecordingAudioQuieting> audioQuiet;
        // The per-dictation steps with the history and archive writers.
        std::shared_ptr<const DictationPipeline> pipeline;
        // Whether the live preview runs for a recording.
        std::function<bool()> previewEnabled = [] { return false; };
        // The live words of a recording; absent: no live preview.
        std::shared_ptr<LivePreviewSession> preview;
        // The editor-hint gathering started with a take; absent: no hints.
        std::shared_ptr<const EditorHintsGatherer> editorHints;
    };

    // The pill's words for a failed start or take.
    static PillMessage failureMessage(std::exception_ptr error);

    // With the standard limits: a warning after 1140 s, a stop after 1200 s.
    static std::shared_ptr<DictationController> create(Executor& main, Ports ports);
    static std::shared_ptr<DictationController> create(Executor& main, Ports ports, Limits limits);

    // The event loop's entry for the hotkey stream's handler, on the main
    // thread: events are handled strictly in order, each awaited before the
    // next, so a release during a start is handled once the start is done.
    void receive(HotkeyEvent event);
    // Handles one event.
    Task<void> handle(HotkeyEvent event);

    Task<void> start(std::uint64_t keyDownAt);
    void stop(std::uint64_t keyUpAt);
    Task<void> lock(LockTrigger trigger);
    // Ends the live recording keeping its audio behind an undo card for 5 s.
    Task<void> cancel();
    // Ends a held recording that was a stray press, silently and without its audio.
    Task<void> discard();
    void requestStop();
    Task<void> requestCancel();
    void showMessage(PillMessage message, double seconds);
    // The automation front end's start: numbered, with its parked end
    // applied once the recording runs.
    Task<void> automationStart();

    Phase phase() const { return phase_.get(); }
    bool isHandsFree() const { return isHandsFree_.get(); }
    const Observable<Phase>& phaseProperty() const { return phase_; }
    const Observable<bool>& handsFreeProperty() const { return isHandsFree_; }
    std::optional<AutomationEnd> pendingAutomationEnd() const { return pendingAutomationEnd_; }
    std::optional<std::int64_t> automationStartOwner() const { return automationStartOwner_; }
    std::int64_t pendingJobs() const { return pendingJobs_; }
    bool undoPending() const { return undo_.has_value(); }
    bool interruptionPending() const { return interrupted_.has_value(); }
    const Limits& limits() const { return limits_; }
    const std::optional<PendingVerification>& verifying() const { return verifying_; }
    const std::map<std::string, KeptTake>& unsavedQueuedAudio() const { return unsavedQueuedAudio_; }
    const std::optional<KeptTake>& terminationCapture() const { return terminationCapture_; }
    const std::optional<DeliveryCard>& shownCard() const { return shownCard_; }
    // The correction watcher, set by the shell after construction.
    void setCorrections(std::weak_ptr<CorrectionObserving> watcher) { corrections_ = std::move(watcher); }

    // Time allowed to read the browser's address at a start, in seconds.
    static constexpr double websiteBudget = 0.15;

    // Ends the live recording keeping its audio and saves every take not yet
    // safely stored; true when the application may terminate. A second call
    // shares the first one's work. After false the controller stays usable
    // and the kept audio stays in memory for the next quit.
    Task<bool> shutdown();
    bool isShuttingDown() const { return shuttingDown_; }
    // A take is starting, recording or on its way to its text.
    bool hasTakeInProgress() const { return startReserved_ || phase() != Phase::idle; }
    // Before a quit asked for by a signal: no new take starts, a recording
    // ends as a release ends it, and every take goes on to its text; a text
    // is pasted only while the focus is still the one its take started in,
    // else it is kept in the history alone. Ends once nothing is recorded or
    // processed any more; the caller bounds the wait and then quits, which
    // keeps the audio of whatever has not finished for the next start.
    Task<void> finishTakesBeforeQuit();
    bool isFinishingBeforeQuit() const { return finishingBeforeQuit_; }
    // The reason a take finished before a quit keeps its text unpasted.
    static constexpr std::string_view quitFocusMovedMessage = "Quillbox quit: the focus had moved, so nothing was pasted";
    // Milliseconds from the take's key press to `at`, rounded, never negative.
    static std::int64_t keyUpMs(const DictationSession& session, std::uint64_t at);

    std::function<void()> onAttemptFinished;
    std::function<bool()> canStartRecording = [] { return true; };
    // Why no take may start now (the shell has no accessibility access), as
    // the pill says it; none when one may. Asked at every start.
    std::function<std::optional<PillMessage>()> startRefusal = [] { return std::optional<PillMessage>(); };
    std::function<void(bool)> onHandsFreeChanged;
    std::function<void()> onLockEnded;
    std::function<void()> onAutomationLock;
    // Records the lock of the live take in its history row.
    std::function<void(const DictationSession&, DictationTrigger)> recordLock;

private:
    DictationController(Executor& main, Ports ports, Limits limits);

    // Shows the message in place of whatever the pill shows, then hides it.
    void present(PillMessage message, double hold);
    void endHandsFree();
    // Ends the live recording's session: its timers, hands-free, and counts
    // its audio as on its way to the archive.
    DictationSession takeLiveSession();
    // ---- The start, the live recording, its endings and the quit ----
    // A live task that can be stopped and whose end can be awaited.
    struct LiveTask {
        TaskHandle handle;
        std::shared_ptr<AsyncEvent> ended;  // set once the task has ended
        void requestStop() const { handle.requestStop(); }
    };
    // The browser address read at a start: whichever of the read and its
    // deadline answers first.
    class OnceResume;
    // The quit step's work, shared by repeated quit calls.
    struct Termination {
        AsyncEvent done;
        bool result = false;
    };
    // What saving a kept take came to.
    struct SavedTake {
        AudioFeatures features;
        bool safe = false;  // stored, or nothing may or can be stored
    };

    // Ends the live tasks, the live words and the limit card; returns the
    // flusher, already asked to stop, for the caller to await. The engine's
    // decoding of the take goes too, unless the take is to be transcribed.
    LiveTask stopLiveTimers(bool transcribing = false);
    // Hands the take's audio to the engine as it is captured.
    static Task<void> runLiveFeeder(std::shared_ptr<DictationEngine> engine,
                                    std::shared_ptr<DictationCapturing> capture,
                                    std::shared_ptr<DictationClock> clock);
    static Task<void> endLiveDecoding(std::shared_ptr<DictationEngine> engine);
    static Task<void> waitForEnd(LiveTask task);
    static LiveTask spawnLive(Executor& main, Task<void> body);
    static Task<void> runLive(Task<void> body, std::shared_ptr<AsyncEvent> ended);
    void quietAfterStartCue();
    static Task<void> runQuietAfterCue(std::weak_ptr<DictationController> weak, double cueSeconds);
    void recordingDidGoLive(const DictationSession& session);
    static Task<void> runCapTimer(std::weak_ptr<DictationController> weak, std::shared_ptr<DictationClock> clock,
                                  Limits limits);
    static Task<void> runFlusher(DictationPipeline pipeline, DictationSession session,
                                 std::shared_ptr<DictationCapturing> capture, std::shared_ptr<DictationClock> clock,
                                 double every);
    void showLimitWarning(double stopAfter);
    std::shared_ptr<OnceResume> startWebsiteRead(std::function<std::optional<std::string>()> reader);
    static Task<std::optional<std::string>> websiteDomain(std::shared_ptr<OnceResume> read);
    // The start's steps once capture runs; the failure's steps when it did not.
    Task<void> captureRuns(DictationSession& session, const FocusSnapshot& pressFocus,
                           const AppCleanupStyles* styles, std::shared_ptr<OnceResume>& website);
    Task<void> openRow(DictationSession& session, DictationTarget target);
    void applyWebsite(DictationSession& session, const std::string& domain, const AppCleanupStyles& styles);
    Task<void> startFailed(std::exception_ptr error, DictationSession session);
    // Takes the live session: the finalization is counted, the live tasks
    // end; the flusher is handed back.
    DictationSession releaseLiveSession(LiveTask& flusher);
    // The live take's audio kept through a lost input; the quieting ended,
    // the flusher awaited, the partial file read when nothing was kept.
    Task<std::optional<CapturedAudio>> keepLiveAudio(DictationSession session, LiveTask flusher);
    void endQuieting();
    void releasePrewarm(const DictationSession& session);
    void discardPartial(const DictationSession& session);
    // The take's final and partial files.
    void discardAudio(const DictationSession& session);
    Task<void> finishRow(DictationSession session, DictationStatus status, std::optional<std::string> message);
    Task<SavedTake> saveKept(KeptTake take);
    Task<void> lostMicrophone();
    static Task<void> runTermination(std::shared_ptr<DictationController> self,
                                     std::shared_ptr<Termination> running);
    Task<bool> finishQuit();
    Task<void> quitPause();
    static bool isSecure(const DictationSession& session);
    static Task<void> runEvents(std::shared_ptr<DictationController> self);
    static Task<void> runCaptureInterrupted(std::weak_ptr<DictationController> weak);
    Task<void> captureInterrupted();

    // ---- Processing jobs, delivery, and the card and verdict handlers ----
    friend struct DictationControllerProbe;  // tests reach the live session

    // One processing job, given the end of the job queued before it (none
    // for the first); it runs on the main thread while its controller lives.
    using Job = std::function<Task<void>(DictationController& self, std::shared_ptr<AsyncEvent> previous)>;

    // What the capture stop of a released take came to.
    struct CaptureStop {
        std::shared_ptr<AsyncEvent> ended = std::make_shared<AsyncEvent>();
        std::optional<CapturedAudio> audio;
        std::exception_ptr error;
    };

    // Jobs run one after another; an attempt that ends without one (cancel,
    // discard, lost microphone, failed start) calls endAttempt().
    void enqueueJob(Job job);
    static Task<void> runJob(std::weak_ptr<DictationController> weak, Job job, std::shared_ptr<AsyncEvent> previous,
                             std::shared_ptr<AsyncEvent> done);
    void jobFinished();
    void endAttempt();
    static Task<void> stopCapture(std::shared_ptr<DictationCapturing> capture,
                                  std::shared_ptr<RecordingAudioQuieting> quiet, std::shared_ptr<CaptureStop> stop);
    Task<void> stopJob(std::shared_ptr<AsyncEvent> previous, DictationSession session, std::uint64_t keyUpAt,
                       std::shared_ptr<CaptureStop> stopping, LiveTask flusher);
    Task<void> undoJob(std::shared_ptr<AsyncEvent> previous, PendingUndo undo);
    Task<void> interruptionJob(std::shared_ptr<AsyncEvent> previous, PendingInterruption interruption);
    // Archives the take; one not safely stored is kept for the quit step.
    Task<AudioFeatures> archiveTake(const CapturedAudio& audio, DictationSession session, std::int64_t keyUpMs);
    // Transcribes, cleans, delivers and records the take; fails with the
    // error of a failed step.
    Task<void> process(CapturedAudio audio, DictationSession session, AudioFeatures features);
    Task<void> processSteps(CapturedAudio audio, DictationSession session, AudioFeatures features);
    // process() with its failure reported.
    Task<void> processReporting(CapturedAudio audio, DictationSession session, AudioFeatures features);
    CleanupInputs cleanupInputs(const DictationPipeline& pipeline, const DictationSession& session) const;
    Task<void> deliver(CleanedDictation cleaned, DictationSession session);
    // While finishing before a quit: the delivery of a take whose focus moved
    // since its start, which pastes nothing; none when it may be pasted.
    std::optional<DeliveryResult> keptForQuit(const std::string& text, const DictationSession& session);
    void finishJob(const DictationSession& session);
    void settlePill();
    void showProcessingPill();
    Task<void> reportFailure(std::exception_ptr error, DictationSession session);
    // One history write of the session; nothing without a pipeline.
    static Task<void> store(std::shared_ptr<const DictationPipeline> pipeline, DictationPipeline::HistoryWrite write,
                            std::string operation, DictationSession session);
    // One history write of the take, its failure kept for the take's notice.
    Task<void> storeForTake(DictationPipeline::HistoryWrite write, std::string operation, DictationSession session);
    // Records the edits unless there are none or the text is a password field's.
    Task<void> storeEdits(std::vector<EditOp> edits, DictationSession session);
    // Keeps the take's failed history and archive writes until it is delivered.
    void noteUnsaved(const std::string& id, const std::vector<DictationPipeline::StoreFailure>& failures);
    // The first reason the history did not keep the take that the user was
    // not told of yet this run (now counted as told); none when all is kept.
    std::optional<HistoryProblem> untoldHistoryProblem(const DictationSession& session);
    static DictationPipeline::HistoryWrite finishWrite(std::string id, DictationStatus status,
                                                       std::optional<std::string> errorMessage);
    static Task<void> recordVerdict(std::shared_ptr<const DictationPipeline> pipeline, PasteVerification verification,
                                    DictationSession session);
    void offerUndo(DictationSession session, CapturedAudio audio, std::uint64_t cancelledAt);
    static Task<void> runUndoTimer(std::weak_ptr<DictationController> weak, std::shared_ptr<DictationClock> clock);
    void expireUndo();
    void dropUndo();
    void handleCardUndo();
    static Task<void> runCardUndo(std::weak_ptr<DictationController> weak);
    void handleCardDismissed(const DeliveryCard& card);
    void handleCardChange(const std::optional<DeliveryCard>& card);
    void handlePasteVerification(const PasteVerification& verification);
    // The micDisconnected card of the pending interruption, with its insert
    // and discard actions.
    void offerInterrupted();
    // The card's answers. Insert queues the kept take; while new work is
    // refused the card comes back and the take stays pending.
    void keepInterrupted();
    void discardInterrupted();

    Executor& main_;
    Ports ports_;
    Limits limits_;
    Observable<Phase> phase_{Phase::idle};
    Observable<bool> isHandsFree_{false};
    std::optional<DictationSession> session_;
    // The row of the last too-short press, until the next press takes it.
    std::optional<std::string> shortTap_;
    bool captureStarting_ = false;
    bool recordingLive_ = false;
    bool startReserved_ = false;
    bool shuttingDown_ = false;
    bool finishingBeforeQuit_ = false;
    std::optional<std::int64_t> automationStartOwner_;
    std::int64_t automationStartGeneration_ = 0;
    std::optional<AutomationEnd> pendingAutomationEnd_;
    std::int64_t captureFinalizations_ = 0;
    bool limitCardUp_ = false;
    std::deque<HotkeyEvent> events_;
    bool handlingEvents_ = false;
    std::optional<PendingUndo> undo_;
    std::optional<PendingInterruption> interrupted_;
    bool interruptedDuringStart_ = false;
    TaskHandle capTimer_;
    std::int64_t pendingJobs_ = 0;
    std::optional<PendingVerification> verifying_;
    std::optional<DeliveryCard> shownCard_;
    bool deliveringOwnCard_ = false;
    std::weak_ptr<CorrectionObserving> corrections_;
    // The live take's audio that a quit could not save yet.
    std::optional<KeptTake> terminationCapture_;
    // Queued takes whose audio is not yet safely archived, by session id.
    std::map<std::string, KeptTake> unsavedQueuedAudio_;
    // The failed history writes of takes on their way, by session id, and
    // the reasons the user was told of.
    std::map<std::string, std::vector<DictationPipeline::StoreFailure>> unsavedWrites_;
    std::set<HistoryProblem> toldHistoryProblems_;
    TaskHandle pendingQuietStart_;
    LiveTask flusher_;
    TaskHandle liveFeeder_;
    bool liveDecoding_ = false;
    std::shared_ptr<Termination> termination_;
    // Set once the capture stop of the last released take has ended.
    std::shared_ptr<AsyncEvent> stopping_;
    // Set once the most recently queued job has ended.
    std::shared_ptr<AsyncEvent> processing_;
};

}  // namespace quillbox
