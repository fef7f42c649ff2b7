// The steps of a recording once its capture runs: the start's focus, cues,
// history row and website read, quieting other audio after the start cue,
// the live words, the length limits, the partial-audio file that survives a
// crash, and the report of a start whose capture failed.

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"

namespace quillbox {

namespace {

// Going through a floating-point duration keeps the fraction: 0.25 becomes 250 ms, where a cast to
// whole seconds would give 0.
Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// An application without a bundle identifier counts as no browser.
bool isBrowser(const std::optional<std::string>& bundleID) {
    return bundleID && std::find(browserBundleIDs.begin(), browserBundleIDs.end(), *bundleID) != browserBundleIDs.end();
}

// The capture comes in as a shared pointer held by the coroutine, so it outlives the wait even if
// the recording ends meanwhile. The total travels with the samples because the returned piece may
// be only the tail of the take.
Task<PreviewAudio> previewSource(std::shared_ptr<DictationCapturing> capture, std::size_t wanted) {
    Task<DictationCapturing::RecentSamples> reading = capture->recentSamples(static_cast<std::int64_t>(wanted));
    DictationCapturing::RecentSamples recent = co_await std::move(reading);
    co_return PreviewAudio{std::move(recent.samples), recent.total};
}

Task<std::optional<std::string>> previewText(std::shared_ptr<DictationEngine> engine, std::vector<float> samples) {
    Task<std::optional<std::string>> recognizing = engine->preview(std::move(samples));
    co_return co_await std::move(recognizing);
}

}  // namespace

// The first of the reader's answer and its deadline wins; the other is dropped.
class DictationController::OnceResume {
public:
    // Runs the reader on the readers' executor, and arms the deadline on
    // the main executor with the clock.
    static std::shared_ptr<OnceResume> start(Executor& main, Executor& readers,
                                             std::function<std::optional<std::string>()> reader,
                                             std::shared_ptr<DictationClock> clock, double budget) {
        // The object is shared by the reader's job, the deadline task and the caller, so whichever
        // comes last still finds it alive.
        auto read = std::make_shared<OnceResume>();
        readers.post([read, reader = std::move(reader)] {
            std::optional<std::string> answer;
            try {
                answer = reader();
            } catch (...) {
                // An unreadable address is no address.
            }
            read->resume(std::move(answer));
        });
        // The reader may already have answered by now. That does no harm, because resume() never
        // touches deadline_; only answer() does, and it needs the pointer returned below.
        read->deadline_ = spawn(main, runDeadline(read, std::move(clock), budget));
        return read;
    }

    // Waits for whichever side comes first, then stops the deadline so that it does not sleep on
    // after an early answer. An empty result means the reader found nothing, threw, or was too
    // slow; the caller can't tell which.
    static Task<std::optional<std::string>> answer(std::shared_ptr<OnceResume> read) {
        co_await read->answered_.wait();
        read->deadline_.requestStop();
        std::lock_guard lock(read->mutex_);
        co_return read->value_;
    }

    // Called from the reader's thread and from the main executor. The first call stores its value
    // and the second returns at once, so a reader that answers after the deadline can't replace
    // the empty result.
    void resume(std::optional<std::string> value) {
        {
            std::lock_guard lock(mutex_);
            if (resumed_) return;
            resumed_ = true;
            value_ = std::move(value);
        }
        // Set after the lock is released, so a waiter that wakes at once does not run into a mutex
        // still held here. The value must be stored before this, as the waiter reads it next.
        answered_.set();
    }

private:
    static Task<void> runDeadline(std::shared_ptr<OnceResume> read, std::shared_ptr<DictationClock> clock,
                                  double budget) {
        try {
            Task<void> waiting = clock->sleep(seconds(budget));
            co_await std::move(waiting);
        } catch (...) {
            co_return;  // answered in time
        }
        read->resume(std::nullopt);
    }

    // Guards resumed_ and value_, which two threads may try to set.
    std::mutex mutex_;
    bool resumed_ = false;
    std::optional<std::string> value_;
    AsyncEvent answered_;
    TaskHandle deadline_;
};

// A session whose focus is unknown counts as not secure.
bool DictationController::isSecure(const DictationSession& session) {
    return session.startFocus && session.startFocus->isSecure;
}

// The arguments are references kept across a suspension, so the caller must keep them alive until
// the task ends. session.startFocus must already hold a focus, because the snapshot below replaces
// it only on a match. All the work that needs no waiting comes before the history row, so a slow
// database delays neither the cue nor the pill.
Task<void> DictationController::captureRuns(DictationSession& session, const FocusSnapshot& pressFocus,
                                            const AppCleanupStyles* styles, std::shared_ptr<OnceResume>& website) {
    // The full snapshot counts only when it is still the pressed-on application.
    FocusSnapshot full = ports_.inserter->snapshotFocus();
    // If the user switched applications after the press, pid or bundle identifier differ and the
    // focus of the press stays in force.
    if (full.pid == pressFocus.pid && full.bundleID == pressFocus.bundleID) session.startFocus = std::move(full);
    ports_.sounds->playStart();
    quietAfterStartCue();
    ports_.pill->showRecording();
    recordingLive_ = true;

    const FocusSnapshot& focus = *session.startFocus;
    if (const auto& pipeline = ports_.pipeline; pipeline && pipeline->smart) {
        // A level chosen for this session wins over the general setting. The session's id goes
        // along so that releasePrewarm() can later give up this very prewarm.
        const CleanupSettings settings = pipeline->settings ? pipeline->settings() : CleanupSettings{};
        pipeline->smart->prewarm(session.cleanupLevel.value_or(settings.level), session.id);
    }
    // The address is read only when a style depends on it and the focus is a browser. The caller
    // gets the pending read through the website argument and collects it later with
    // websiteDomain().
    if (styles && styles->needsWebsiteLookup() && isBrowser(focus.bundleID)) {
        if (auto reader = ports_.inserter->websiteReader(focus)) website = startWebsiteRead(std::move(reader));
    }
    if (ports_.editorHints) session.editorHints = ports_.editorHints->start(focus);
    Task<void> opening = openRow(session, focus.target());
    co_await std::move(opening);
}

// Whether the row was really written is remembered in rowOpen, because the pipeline's store()
// skips later writes for a session without a row. A failure is reported, but the recording goes
// on.
Task<void> DictationController::openRow(DictationSession& session, DictationTarget target) {
    if (!ports_.pipeline) co_return;
    Task<DictationPipeline::StoreResult> beginning = ports_.pipeline->begin(session, std::move(target));
    const DictationPipeline::StoreResult begun = co_await std::move(beginning);
    session.rowOpen = begun.written;
    if (begun.failure) noteUnsaved(session.id, {*begun.failure});
}

// Chooses style and level again once the site is known. The style is refined only if the session
// already had one, with that style handed in as the starting point, while the level is replaced
// outright.
void DictationController::applyWebsite(DictationSession& session, const std::string& domain,
                                       const AppCleanupStyles& styles) {
    const std::optional<std::string> bundleID = session.startFocus ? session.startFocus->bundleID : std::nullopt;
    const std::optional<CleanupLevel> earlier = session.cleanupLevel;
    if (session.cleanupStyle) session.cleanupStyle = styles.style(bundleID, domain, *session.cleanupStyle);
    session.cleanupLevel = styles.level(bundleID, domain);
    const auto& smart = ports_.pipeline ? ports_.pipeline->smart : nullptr;
    // The start already prewarmed for the earlier level, so only a changed one is worth a second
    // prewarm.
    if (smart && session.cleanupLevel && session.cleanupLevel != earlier) {
        smart->prewarm(*session.cleanupLevel, session.id);
    }
}

// The reader is a plain blocking call, so it runs on the thread pool and leaves the main executor
// free.
std::shared_ptr<DictationController::OnceResume> DictationController::startWebsiteRead(
    std::function<std::optional<std::string>()> reader) {
    return OnceResume::start(main_, ThreadPool::shared(), std::move(reader), ports_.clock, websiteBudget);
}

Task<std::optional<std::string>> DictationController::websiteDomain(std::shared_ptr<OnceResume> read) {
    Task<std::optional<std::string>> answering = OnceResume::answer(std::move(read));
    co_return co_await std::move(answering);
}

// Beginning at once would mute the start cue itself, so with a cue this only schedules the
// quieting. A wait left from an earlier start is stopped first.
void DictationController::quietAfterStartCue() {
    pendingQuietStart_.requestStop();
    pendingQuietStart_ = {};
    if (!ports_.audioQuiet) return;
    const double cue = ports_.sounds->startCueDuration();
    // Written as a negation so that a NaN duration also counts as no cue.
    if (!(cue > 0)) {
        ports_.audioQuiet->begin();
        return;
    }
    pendingQuietStart_ = spawn(main_, runQuietAfterCue(weak_from_this(), cue));
}

// Holds the controller only weakly and locks it for one check at a time, so a pending wait never
// keeps it alive. The clock is copied out first because the sleeps need it while the controller is
// not held.
Task<void> DictationController::runQuietAfterCue(std::weak_ptr<DictationController> weak, double cueSeconds) {
    const std::stop_token token = co_await currentStopToken();
    std::shared_ptr<DictationClock> clock;
    if (auto self = weak.lock()) clock = self->ports_.clock;
    if (!clock) co_return;
    try {
        Task<void> cue = clock->sleep(seconds(cueSeconds));
        co_await std::move(cue);
    } catch (...) {
        co_return;
    }
    // Quieting waits for the cue to finish, and gives up one second on.
    for (int polls = 0; polls < 20; ++polls) {
        {
            auto self = weak.lock();
            // The recording may have ended or been interrupted during the sleep, and quieting
            // begun now would have no recording to belong to. With a 0.3 s cue the checks run from
            // 0.3 s to 1.25 s after the start, 50 ms apart; a cue still playing at the last one
            // means no quieting.
            if (token.stop_requested() || !self || self->phase() != Phase::recording || self->interruptedDuringStart_) {
                co_return;
            }
            if (!self->ports_.sounds->isStartCuePlaying()) {
                self->ports_.audioQuiet->begin();
                co_return;
            }
        }
        try {
            Task<void> poll = clock->sleep(std::chrono::milliseconds(50));
            co_await std::move(poll);
        } catch (...) {
            co_return;
        }
    }
}

// Starts the tasks that run beside a live recording; stopLiveTimers() is their counterpart. Each
// earlier task is stopped before its handle is replaced, so two recordings never share a timer,
// feeder or flusher.
void DictationController::recordingDidGoLive(const DictationSession& session) {
    // Nothing typed into a password field is shown, kept on disk or previewed.
    const bool secure = isSecure(session);
    if (ports_.preview && !secure && ports_.previewEnabled && ports_.previewEnabled()) {
        std::weak_ptr<DictationController> weak = weak_from_this();
        ports_.preview->start(
            [capture = ports_.capture](std::size_t wanted) { return previewSource(capture, wanted); },
            [engine = ports_.engine](std::vector<float> samples) { return previewText(engine, std::move(samples)); },
            [weak, id = session.id](const std::string& text) {
                auto self = weak.lock();
                // Preview text can arrive late. The id check keeps words of one recording from
                // showing up in the next, which may be in the same phase.
                if (!self || self->phase() != Phase::recording || !self->session_ || self->session_->id != id) return;
                const PillState state = self->ports_.pill->state();
                if (state == PillState::recording() || state == PillState::handsFree()) {
                    self->ports_.pill->setPreviewText(text);
                }
            });
    }

    capTimer_.requestStop();
    capTimer_ = spawn(main_, runCapTimer(weak_from_this(), ports_.clock, limits_));

    // The engine decodes the take as it comes (in memory only, so a password
    // field's take too).
    liveFeeder_.requestStop();
    liveFeeder_ = {};
    // Remembered apart from the handle, because stopLiveTimers() must know whether a live take was
    // begun that may need ending.
    liveDecoding_ = ports_.engine && ports_.capture && ports_.engine->decodesLive();
    if (liveDecoding_) liveFeeder_ = spawn(main_, runLiveFeeder(ports_.engine, ports_.capture, ports_.clock));

    flusher_.requestStop();
    flusher_ = {};
    if (ports_.pipeline && ports_.pipeline->archive && !secure) {
        // Started through spawnLive because its end matters: the partial file may be discarded
        // only after the last append is over. It gets copies of pipeline and session, so it does
        // not depend on the controller.
        flusher_ = spawnLive(
            main_, runFlusher(*ports_.pipeline, session, ports_.capture, ports_.clock, limits_.partialFlushEvery));
    }
}

Task<void> DictationController::runCapTimer(std::weak_ptr<DictationController> weak,
                                            std::shared_ptr<DictationClock> clock, Limits limits) {
    // Both limits count from the moment the recording went live.
    Task<void> warning = clock->sleep(seconds(limits.warningAfter));
    co_await std::move(warning);
    if (auto self = weak.lock()) self->showLimitWarning(limits.stopAfter);
    // The second sleep covers only the remainder: with a warning after 300 s and a stop after 360
    // s it lasts 60 s. A warning set later than the stop gives 0, and the recording then stops
    // right after the warning.
    Task<void> rest = clock->sleep(seconds(std::max(limits.stopAfter - limits.warningAfter, 0.0)));
    co_await std::move(rest);
    if (auto self = weak.lock(); self && self->phase() == Phase::recording) self->stop(clock->now());
}

void DictationController::showLimitWarning(double stopAfter) {
    if (phase() != Phase::recording) return;
    // Lets stopLiveTimers() clear this card, and leave cards alone when the warning never came up.
    limitCardUp_ = true;
    ports_.cards->show(DeliveryCard::limitWarning(stopAfter), {});
}

Task<void> DictationController::runFlusher(DictationPipeline pipeline, DictationSession session,
                                           std::shared_ptr<DictationCapturing> capture,
                                           std::shared_ptr<DictationClock> clock, double every) {
    // Only what was written counts: a failed batch goes again with the next.
    std::int64_t written = 0;
    // Runs until it is stopped; a stop leaves the loop as an exception.
    for (;;) {
        co_await checkCancellation();
        Task<void> pause = clock->sleep(seconds(every));
        co_await std::move(pause);
        Task<std::vector<float>> reading = capture->samples(written);
        std::vector<float> samples = co_await std::move(reading);
        if (samples.empty()) continue;
        // Counted before the samples are moved into the append, after which the vector no longer
        // tells its size.
        const auto count = std::ssize(samples);
        Task<bool> writing = pipeline.appendPartialAudio(std::move(samples), session);
        const bool appended = co_await std::move(writing);
        if (appended) written += count;
    }
}

// Works like runFlusher, but moves its position on without waiting for a result, since the engine
// reports none. The live take has to be begun before the first samples are added.
Task<void> DictationController::runLiveFeeder(std::shared_ptr<DictationEngine> engine,
                                              std::shared_ptr<DictationCapturing> capture,
                                              std::shared_ptr<DictationClock> clock) {
    Task<void> beginning = engine->beginLiveTake();
    co_await std::move(beginning);
    std::int64_t fed = 0;
    for (;;) {
        co_await checkCancellation();
        Task<void> pause = clock->sleep(std::chrono::milliseconds(50));
        co_await std::move(pause);
        Task<std::vector<float>> reading = capture->samples(fed);
        std::vector<float> samples = co_await std::move(reading);
        if (samples.empty()) continue;
        fed += std::ssize(samples);
        Task<void> adding = engine->addLiveAudio(std::move(samples));
        co_await std::move(adding);
    }
}

// Takes the engine itself, so it can finish after the controller is gone.
Task<void> DictationController::endLiveDecoding(std::shared_ptr<DictationEngine> engine) {
    Task<void> ending = engine->endLiveTake();
    co_await std::move(ending);
}

// Pairs a task with an event that tells when its body is really over; requesting a stop alone does
// not tell that.
DictationController::LiveTask DictationController::spawnLive(Executor& main, Task<void> body) {
    auto ended = std::make_shared<AsyncEvent>();
    TaskHandle handle = spawn(main, runLive(std::move(body), ended));
    return LiveTask{std::move(handle), std::move(ended)};
}

// The event is set on success, failure and cancellation alike, since a waiter would otherwise
// hang. The exception is passed on afterwards, so the task still ends the way its body did.
Task<void> DictationController::runLive(Task<void> body, std::shared_ptr<AsyncEvent> ended) {
    std::exception_ptr failure;
    try {
        co_await std::move(body);
    } catch (...) {
        failure = std::current_exception();
    }
    ended->set();
    if (failure) std::rethrow_exception(failure);
}

// An empty LiveTask, as for a password field that has no flusher, returns at once.
Task<void> DictationController::waitForEnd(LiveTask task) {
    if (task.ended) co_await task.ended->wait();
}

// Returns the flusher, which has been asked to stop but may still be in the middle of a write. A
// caller that touches the partial file must pass it to waitForEnd() first.
DictationController::LiveTask DictationController::stopLiveTimers(bool transcribing) {
    pendingQuietStart_.requestStop();
    pendingQuietStart_ = {};
    // The exchange makes a second call harmless. With transcribing set the engine's live take
    // stays open; otherwise nothing more will come of it and it is ended here.
    if (std::exchange(liveDecoding_, false)) {
        liveFeeder_.requestStop();
        liveFeeder_ = {};
        if (!transcribing) spawn(main_, endLiveDecoding(ports_.engine));
    }
    if (ports_.preview) ports_.preview->stop();
    const PillState pillState = ports_.pill->state();
    // The preview line is cleared only while the pill still shows a recording, so another state it
    // has moved to is left as it is.
    if (pillState == PillState::recording() || pillState == PillState::handsFree()) ports_.pill->setPreviewText("");
    capTimer_.requestStop();
    capTimer_ = {};
    if (limitCardUp_) {
        limitCardUp_ = false;
        ports_.cards->clear();
    }
    LiveTask flusher = std::exchange(flusher_, {});
    flusher.requestStop();
    return flusher;
}

// The order matters: the capture is cancelled, the timers stopped and the flusher waited for
// before the partial file is discarded, since a late append could otherwise bring the file back.
// The attempt is ended last, after the row is closed.
Task<void> DictationController::startFailed(std::exception_ptr error, DictationSession session) {
    // Keeps the controller alive across the waits below.
    auto self = shared_from_this();
    const std::string message = errorDescription(error);
    Log::category("app")->error("dictation failed: {}", message);
    ports_.capture->cancel();
    LiveTask flusher = stopLiveTimers();
    Task<void> flushed = waitForEnd(std::move(flusher));
    co_await std::move(flushed);
    discardPartial(session);
    releasePrewarm(session);
    Task<void> finishing = finishRow(session, DictationStatus::failed, message);
    co_await std::move(finishing);
    ports_.sounds->playError();
    present(failureMessage(error), 3.0);
    endAttempt();
}

void DictationController::discardPartial(const DictationSession& session) {
    if (ports_.pipeline && ports_.pipeline->archive) ports_.pipeline->archive->discardPartial(session.id);
}

void DictationController::discardAudio(const DictationSession& session) {
    if (ports_.pipeline && ports_.pipeline->archive) ports_.pipeline->archive->discard(session.id);
}

void DictationController::releasePrewarm(const DictationSession& session) {
    if (ports_.pipeline && ports_.pipeline->smart) ports_.pipeline->smart->releasePrewarm(session.id);
}

void DictationController::endQuieting() {
    if (ports_.audioQuiet) ports_.audioQuiet->end();
}

// The write copies the id, status and message, so the session can be moved into store()
// afterwards. For a session whose row never opened, store() does nothing.
Task<void> DictationController::finishRow(DictationSession session, DictationStatus status,
                                          std::optional<std::string> message) {
    if (!ports_.pipeline) co_return;
    DictationPipeline::HistoryWrite write = [id = session.id, status, message](DictationStoring& history) {
        return history.finish(id, status, message);
    };
    Task<DictationPipeline::StoreResult> storing =
        ports_.pipeline->store(std::move(write), "finish", std::move(session));
    co_await std::move(storing);
}

}  // namespace quillbox
