// The processing half of the dictation controller: the job queue, the stop,
// undo and interruption jobs, transcription, cleanup and delivery with their
// history records, the failure report, the undo offer of a cancel, and the
// handlers through which the cards and the paste verification talk back.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Support/Async/Spawn.hpp"
#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Time/Time.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> appLog() { return Log::category("app"); }

}  // namespace

PillMessage DictationController::failureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
        using Kind = CaptureError::Kind;
        switch (captureError.kind()) {
            case Kind::invalidInputFormat:
            case Kind::noInputDevice: return {"No microphone found", "Connect one and try again", true};
            case Kind::engineStartFailed:
            case Kind::notRecording: return {"Couldn't record", "Try again", true};
            case Kind::microphoneDenied:
            case Kind::microphonePending: return {"Microphone access needed", "Allow it in the sound server", true};
            case Kind::soundServerUnreachable: return {"No sound server", "Start PulseAudio or PipeWire", true};
            case Kind::selectedMicrophoneUnavailable:
                return {"Chosen microphone unavailable", "Choose an input in Quillbox Settings", true};
            case Kind::microphonePreferenceUnreadable:
                return {"Check microphone choice", "Choose an input in Quillbox Settings", true};
            case Kind::routeChanged: return {"Microphone changed", "Try again", true};
        }
    } catch (...) {
    }
    return {"Transcription failed", "Try again", true};
}

// ---- The job queue ----

void DictationController::enqueueJob(Job job) {
    std::shared_ptr<AsyncEvent> previous = processing_;
    ++pendingJobs_;
    if (phase() == Phase::idle) phase_.set(Phase::processing);
    auto done = std::make_shared<AsyncEvent>();
    processing_ = done;
    spawn(main_, runJob(weak_from_this(), std::move(job), std::move(previous), std::move(done)));
}

Task<void> DictationController::runJob(std::weak_ptr<DictationController> weak, Job job,
                                       std::shared_ptr<AsyncEvent> previous, std::shared_ptr<AsyncEvent> done) {
    if (auto self = weak.lock()) {
        Task<void> running = job(*self, std::move(previous));
        try {
            co_await std::move(running);
        } catch (...) {
            appLog()->error("dictation job failed: {}", errorDescription(std::current_exception()));
        }
        self->jobFinished();
    }
    done->set();
}

void DictationController::jobFinished() {
    --pendingJobs_;
    if (phase() != Phase::recording) phase_.set(pendingJobs_ < 1 ? Phase::idle : Phase::processing);
    if (onAttemptFinished) onAttemptFinished();
}

void DictationController::endAttempt() {
    // A newer recording that went live meanwhile keeps its lock, its session
    // and its phase.
    if (phase() != Phase::recording || !session_) {
        endHandsFree();
        session_.reset();
        phase_.set(pendingJobs_ < 1 ? Phase::idle : Phase::processing);
    }
    if (onAttemptFinished) onAttemptFinished();
}

// ---- The stop command and its job ----

void DictationController::stop(std::uint64_t keyUpAt) {
    if (phase() != Phase::recording || !session_) return;
    DictationSession session = std::move(*session_);
    session_.reset();
    session.keyUpAt = keyUpAt;
    // The partial-audio writer is stopped; the job waits for its end.
    LiveTask flusher = stopLiveTimers(true);
    endHandsFree();
    auto stopping = std::make_shared<CaptureStop>();
    stopping_ = stopping->ended;
    spawn(main_, stopCapture(ports_.capture, ports_.audioQuiet, stopping));
    phase_.set(Phase::processing);
    showProcessingPill();
    ++captureFinalizations_;
    enqueueJob([session = std::move(session), keyUpAt, stopping, flusher](
                   DictationController& self, std::shared_ptr<AsyncEvent> previous) mutable {
        return self.stopJob(std::move(previous), std::move(session), keyUpAt, stopping, flusher);
    });
}

Task<void> DictationController::stopCapture(std::shared_ptr<DictationCapturing> capture,
                                            std::shared_ptr<RecordingAudioQuieting> quiet,
                                            std::shared_ptr<CaptureStop> stop) {
    // Keeping the audio holds on to what was captured even when the input
    // went away as the key came up.
    try {
        Task<CapturedAudio> stopping = capture->stopKeepingAudio();
        stop->audio = co_await std::move(stopping);
    } catch (...) {
        stop->error = std::current_exception();
    }
    if (quiet) quiet->end();
    stop->ended->set();
}

Task<void> DictationController::stopJob(std::shared_ptr<AsyncEvent> previous, DictationSession session,
                                        std::uint64_t keyUpAt, std::shared_ptr<CaptureStop> stopping,
                                        LiveTask flusher) {
    // A job still running now settles the pill when it ends, perhaps before
    // this take's archive step is over.
    const bool behindRunningJob = previous && !previous->isSet();
    co_await stopping->ended->wait();
    if (stopping->error) {
        Task<void> reporting = reportFailure(stopping->error, session);
        co_await std::move(reporting);
        --captureFinalizations_;
        co_return;
    }
    if (stopping_ == stopping->ended) stopping_.reset();
    ports_.sounds->playStop();
    // No partial write may run while the take is archived.
    Task<void> flushed = waitForEnd(std::move(flusher));
    co_await std::move(flushed);
    CapturedAudio audio = std::move(*stopping->audio);
    Task<AudioFeatures> archiving = archiveTake(audio, session, keyUpMs(session, keyUpAt));
    const AudioFeatures features = co_await std::move(archiving);
    --captureFinalizations_;
    const std::int64_t queued = pendingJobs_;
    // The archive step above overlaps the job before; processing does not.
    if (previous) co_await previous->wait();
    if (queued > 1 || behindRunningJob) showProcessingPill();
    Task<void> processing = processReporting(std::move(audio), std::move(session), features);
    co_await std::move(processing);
}

Task<AudioFeatures> DictationController::archiveTake(const CapturedAudio& audio, DictationSession session,
                                                     std::int64_t keyUpMs) {
    std::shared_ptr<const DictationPipeline> pipeline = ports_.pipeline;
    AudioFeatures features;
    bool accountedFor = false;
    if (pipeline) {
        Task<DictationPipeline::ArchivedAudio> archiving = pipeline->archiveAudio(audio, session, keyUpMs);
        const DictationPipeline::ArchivedAudio archived = co_await std::move(archiving);
        features = archived.features;
        accountedFor = archived.accountedFor;
        noteUnsaved(session.id, archived.storeFailures);
    } else {
        features = AudioFeatures::compute(audio.samples, static_cast<int>(audio.sampleRate));
    }
    if (!accountedFor) {
        const std::string id = session.id;
        // Only a take not saved is held a second time, until it is.
        unsavedQueuedAudio_.insert_or_assign(id, KeptTake{std::move(session), audio, keyUpMs});
    }
    co_return features;
}

// ---- Processing ----

Task<void> DictationController::processReporting(CapturedAudio audio, DictationSession session,
                                                 AudioFeatures features) {
    std::exception_ptr failure;
    try {
        Task<void> processing = process(std::move(audio), session, features);
        co_await std::move(processing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Task<void> reporting = reportFailure(failure, std::move(session));
        co_await std::move(reporting);
    }
}

Task<void> DictationController::process(CapturedAudio audio, DictationSession session, AudioFeatures features) {
    // Every way out, a failure included, finishes the job.
    std::exception_ptr failure;
    try {
        Task<void> steps = processSteps(std::move(audio), session, features);
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    finishJob(session);
    if (failure) std::rethrow_exception(failure);
}

Task<void> DictationController::processSteps(CapturedAudio audio, DictationSession session, AudioFeatures features) {
    // A quit stops the job at its next step; nothing further is recorded.
    if (shuttingDown_) co_return;
    std::shared_ptr<const DictationPipeline> pipeline = ports_.pipeline;
    if (!pipeline) throw std::runtime_error("no dictation pipeline");

    Task<DictationPipeline::Transcribed> transcribing =
        pipeline->transcribe(std::move(audio), session, features.voicedMs);
    DictationPipeline::Transcribed transcribed = co_await std::move(transcribing);
    noteUnsaved(session.id, transcribed.storeFailures);
    const std::int64_t asrDoneMs = transcribed.dictation ? transcribed.dictation->asrDoneMs : 0;
    if (!transcribed.dictation) {
        // No usable speech: the row was finished by the transcription step.
        settlePill();
        co_return;
    }
    if (shuttingDown_) co_return;

    const CleanupInputs inputs = cleanupInputs(*pipeline, session);
    std::optional<InsertionContext> context;
    if (inputs.settings.level != CleanupLevel::off && !ports_.inserter->isSecureInputEnabled()) {
        context = ports_.inserter->insertionContext();
    }
    std::optional<std::string> clipboard;
    if (inputs.needsClipboard()) clipboard = ports_.inserter->clipboardText();
    std::optional<std::string_view> bundleID;
    std::optional<std::string> appName;
    if (session.startFocus) {
        if (session.startFocus->bundleID) bundleID = *session.startFocus->bundleID;
        appName = session.startFocus->appName;
    }
    const S1MiniControls::Destination destination = S1MiniControls::destinationForBundleID(bundleID);
    Task<CleanedDictation> cleaning = pipeline->clean(std::move(*transcribed.dictation), inputs, std::move(context),
                                                      std::move(clipboard), destination, std::move(appName));
    CleanedDictation cleaned = co_await std::move(cleaning);
    releasePrewarm(session);

    if (cleaned.text.empty()) {
        Task<void> appending = storeEdits(std::move(cleaned.edits), session);
        co_await std::move(appending);
        Task<void> finishing = finishRow(session, DictationStatus::empty, std::nullopt);
        co_await std::move(finishing);
        settlePill();
        co_return;
    }
    if (shuttingDown_) co_return;  // nothing is delivered once quitting
    // The time from the release to the text, for the log.
    DictationSession pressed;
    pressed.keyDownAt = session.keyDownAt;
    const std::optional<std::uint64_t> keyUpAt = session.keyUpAt;
    Task<void> delivering = deliver(std::move(cleaned), std::move(session));
    co_await std::move(delivering);
    if (keyUpAt) {
        const std::int64_t releasedMs = keyUpMs(pressed, *keyUpAt);
        Log::category("dictation")
            ->info("text delivered {} ms after the key's release (recognised after {} ms)",
                   keyUpMs(pressed, ports_.clock->now()) - releasedMs, asrDoneMs - releasedMs);
    }
}

CleanupInputs DictationController::cleanupInputs(const DictationPipeline& pipeline,
                                                 const DictationSession& session) const {
    // Read now rather than at the press; the choice made for the
    // application or website at the press wins over the global one.
    CleanupInputs inputs = pipeline.currentInputs(Instant::clock::now());
    if (session.cleanupLevel) inputs.settings.level = *session.cleanupLevel;
    if (session.cleanupStyle) inputs.settings.style = *session.cleanupStyle;
    return inputs;
}

std::optional<DeliveryResult> DictationController::keptForQuit(const std::string& text,
                                                               const DictationSession& session) {
    if (!finishingBeforeQuit_) return std::nullopt;
    FocusSnapshot now = ports_.inserter->snapshotFocus();
    if (session.startFocus && !session.startFocus->differs(now)) return std::nullopt;
    appLog()->warn("quit signal: the focus moved since the take started; its text is kept in the history, not pasted");
    DeliveryResult kept;
    kept.method = DeliveryResult::Method::none;
    kept.outcome = DeliveryResult::Outcome::failed(std::string(quitFocusMovedMessage));
    kept.focusMoved = true;
    kept.target = std::move(now);
    kept.finalText = text;
    return kept;
}

Task<void> DictationController::deliver(CleanedDictation cleaned, DictationSession session) {
    std::optional<DeliveryResult> kept = keptForQuit(cleaned.text, session);
    if (!kept) {
        Task<DeliveryResult> delivering = ports_.inserter->deliver(cleaned.text, session.startFocus);
        kept = co_await std::move(delivering);
    }
    const DeliveryResult result = std::move(*kept);
    // A password field found only at the paste makes the take a secure one,
    // kept as a take that began there: its audio goes, and the row keeps
    // neither its words nor its audio.
    const bool securedAtPaste =
        result.outcome.kind == DeliveryResult::Outcome::Kind::secureDiscard && !session.isSecure();
    if (securedAtPaste) {
        session.securedAtPaste = true;
        discardAudio(session);
        unsavedQueuedAudio_.erase(session.id);  // nor is it written at the quit
    }
    if (result.verificationID) {
        verifying_ = PendingVerification{*result.verificationID, session, result.finalText, false, std::nullopt};
    } else {
        verifying_.reset();
    }
    const std::int64_t insertDoneMs = keyUpMs(session, ports_.clock->now());

    InsertionRecord record = DictationPipeline::insertionRecord(result, cleaned, insertDoneMs);
    if (session.isSecure()) {
        // A password field's text stays in memory for the card's Copy only.
        record.finalText.clear();
        record.detText.reset();
        record.forgetsTranscription = securedAtPaste;
    }
    Task<void> recording = storeForTake(
        [id = session.id, record = std::move(record)](DictationStoring& history) {
            return history.recordInsertion(id, record);
        },
        "recordInsertion", session);
    co_await std::move(recording);
    Task<void> appending = storeEdits(cleaned.edits, session);
    co_await std::move(appending);

    // The watcher follows a whole paste whose landing is not known yet.
    const bool pasted = result.method == DeliveryResult::Method::paste &&
                        result.outcome.kind == DeliveryResult::Outcome::Kind::unknown;
    if (pasted) {
        if (auto watcher = corrections_.lock()) watcher->watch(result.finalText, session.id, result.target);
    }

    std::optional<DeliveryCard> card = DeliveryCard::forDelivery(result, cleaned.text);
    // A take the history did not keep is told once per reason: its card
    // says so, or a card of its own keeps the text with Copy.
    if (const std::optional<HistoryProblem> problem = untoldHistoryProblem(session)) {
        appLog()->warn("take not saved to history: {}", describe(*problem));
        if (card) {
            card->header += "\nNot saved to history: " + std::string(describe(*problem));
        } else {
            card = DeliveryCard::notSaved(describe(*problem), result.finalText.empty() ? cleaned.text : result.finalText);
        }
    }
    // A card with a readout puts it on the pill once it is shown.
    if (!card || !card->readout()) settlePill();
    if (card) {
        deliveringOwnCard_ = true;
        ports_.cards->show(std::move(*card), {});
        deliveringOwnCard_ = false;
    }

    // A verdict that came while this job ran is handled now; a later one
    // is handled as it arrives.
    if (verifying_ && result.verificationID && verifying_->id == *result.verificationID) {
        verifying_->wrappedUp = true;
        if (verifying_->arrived) {
            const PasteVerification early = *verifying_->arrived;
            handlePasteVerification(early);
        }
    }
}

void DictationController::finishJob(const DictationSession& session) {
    releasePrewarm(session);
    unsavedWrites_.erase(session.id);
    // While quitting, a take that is not safely stored stays for the quit step.
    if (!shuttingDown_) unsavedQueuedAudio_.erase(session.id);
}

void DictationController::settlePill() {
    if (phase() == Phase::recording) return;  // the pill belongs to the new recording
    if (shownCard_) {
        if (std::optional<PillMessage> readout = shownCard_->readout()) {
            ports_.pill->showMessage(std::move(*readout));
            return;
        }
    }
    ports_.pill->hide();
}

void DictationController::showProcessingPill() {
    if (phase() != Phase::recording) ports_.pill->showProcessing();
}

Task<void> DictationController::reportFailure(std::exception_ptr error, DictationSession session) {
    const std::string description = errorDescription(error);
    appLog()->error("dictation failed: {}", description);
    releasePrewarm(session);
    Task<void> finishing = finishRow(std::move(session), DictationStatus::failed, description);
    co_await std::move(finishing);
    ports_.sounds->playError();
    // During a new recording only the cue tells of the failure.
    if (phase() != Phase::recording) present(failureMessage(error), 3.0);
}

Task<void> DictationController::store(std::shared_ptr<const DictationPipeline> pipeline,
                                      DictationPipeline::HistoryWrite write, std::string operation,
                                      DictationSession session) {
    if (!pipeline) co_return;
    // A failed write is logged by the pipeline; the take goes on without it.
    Task<DictationPipeline::StoreResult> writing =
        pipeline->store(std::move(write), std::move(operation), std::move(session));
    co_await std::move(writing);
}

Task<void> DictationController::storeForTake(DictationPipeline::HistoryWrite write, std::string operation,
                                             DictationSession session) {
    std::shared_ptr<const DictationPipeline> pipeline = ports_.pipeline;
    if (!pipeline) co_return;
    const std::string id = session.id;
    Task<DictationPipeline::StoreResult> writing =
        pipeline->store(std::move(write), std::move(operation), std::move(session));
    const DictationPipeline::StoreResult result = co_await std::move(writing);
    if (result.failure) noteUnsaved(id, {*result.failure});
}

Task<void> DictationController::storeEdits(std::vector<EditOp> edits, DictationSession session) {
    // The edits of a password field's text would quote it.
    if (edits.empty() || session.isSecure()) co_return;
    DictationPipeline::HistoryWrite write = [id = session.id, edits = std::move(edits)](DictationStoring& history) {
        return history.appendEdits(id, edits);
    };
    Task<void> writing = storeForTake(std::move(write), "appendEdits", std::move(session));
    co_await std::move(writing);
}

void DictationController::noteUnsaved(const std::string& id,
                                      const std::vector<DictationPipeline::StoreFailure>& failures) {
    if (failures.empty()) return;
    std::vector<DictationPipeline::StoreFailure>& kept = unsavedWrites_[id];
    kept.insert(kept.end(), failures.begin(), failures.end());
}

std::optional<HistoryProblem> DictationController::untoldHistoryProblem(const DictationSession& session) {
    std::vector<HistoryProblem> problems;
    if (const auto found = unsavedWrites_.find(session.id); found != unsavedWrites_.end()) {
        for (const DictationPipeline::StoreFailure& failure : found->second) problems.push_back(failure.problem);
    }
    const std::shared_ptr<const DictationPipeline>& pipeline = ports_.pipeline;
    if (pipeline && !pipeline->storeWriter && pipeline->unopenedHistory) problems.push_back(*pipeline->unopenedHistory);
    for (HistoryProblem problem : problems) {
        if (toldHistoryProblems_.insert(problem).second) return problem;
    }
    return std::nullopt;
}

DictationPipeline::HistoryWrite DictationController::finishWrite(std::string id, DictationStatus status,
                                                                 std::optional<std::string> errorMessage) {
    return [id = std::move(id), status, errorMessage = std::move(errorMessage)](DictationStoring& history) {
        return history.finish(id, status, errorMessage);
    };
}

Task<void> DictationController::recordVerdict(std::shared_ptr<const DictationPipeline> pipeline,
                                              PasteVerification verification, DictationSession session) {
    Task<void> writing = store(
        std::move(pipeline),
        [id = session.id, verification](DictationStoring& history) {
            return history.recordInsertVerdict(id, std::string(DictationPipeline::verdictOutcome(verification.verdict)),
                                               verification.receiptMs);
        },
        "recordInsertVerdict", session);
    co_await std::move(writing);
}

// ---- The paste verdict ----

void DictationController::handlePasteVerification(const PasteVerification& verification) {
    // A late verdict of an older paste is ignored.
    if (!verifying_ || verifying_->id != verification.id) return;
    if (!verifying_->wrappedUp) {
        verifying_->arrived = verification;  // the job hands it back when it wraps up
        return;
    }
    PendingVerification pending = std::move(*verifying_);
    verifying_.reset();
    spawn(main_, recordVerdict(ports_.pipeline, verification, pending.session));
    if (verification.verdict != PasteVerdict::notLanded) return;
    if (auto watcher = corrections_.lock()) watcher->stop(pending.session.id, "paste didn't land");
    if (phase() == Phase::recording) return;  // no card over a new recording
    DeliveryCard card;
    card.kind = DeliveryCard::Kind::pasteFailed;
    card.header = "Paste didn't land\nThe field didn't change";
    card.transcript = pending.text;
    card.actions = {CardAction::copy};
    ports_.cards->show(std::move(card), {});
}

// ---- The cards ----

void DictationController::handleCardChange(const std::optional<DeliveryCard>& card) {
    shownCard_ = card;
    if (card) {
        if (std::optional<PillMessage> readout = card->readout()) {
            if (phase() != Phase::recording) ports_.pill->showMessage(std::move(*readout));
            return;
        }
    }
    if (!ports_.pill->cardHeld()) return;
    // Jobs other than the one showing its own card still run.
    const std::int64_t others = deliveringOwnCard_ ? pendingJobs_ - 1 : pendingJobs_;
    if (phase() == Phase::processing && others > 0) {
        ports_.pill->showProcessing();
    } else {
        ports_.pill->hide();
    }
}

void DictationController::handleCardDismissed(const DeliveryCard& card) {
    if (card.kind == DeliveryCard::Kind::cancelled) dropUndo();
}

// ---- The undo of a cancel ----

void DictationController::offerUndo(DictationSession session, CapturedAudio audio, std::uint64_t cancelledAt) {
    if (undo_) undo_->timer.requestStop();
    TaskHandle timer = spawn(main_, runUndoTimer(weak_from_this(), ports_.clock));
    undo_ = PendingUndo{std::move(session), std::move(audio), cancelledAt, timer};
    DeliveryCard card;
    card.kind = DeliveryCard::Kind::cancelled;
    card.header = "Cancelled";
    card.actions = {CardAction::undo};
    card.countdown = 5.0;
    ports_.cards->show(std::move(card), {});
}

Task<void> DictationController::runUndoTimer(std::weak_ptr<DictationController> weak,
                                             std::shared_ptr<DictationClock> clock) {
    Task<void> sleeping = clock->sleep(std::chrono::seconds(5));
    co_await std::move(sleeping);  // a cancelled sleep ends the timer here
    if (auto self = weak.lock()) self->expireUndo();
}

void DictationController::expireUndo() { dropUndo(); }

void DictationController::dropUndo() {
    if (!undo_) return;
    undo_->timer.requestStop();
    undo_.reset();
    ports_.cards->clear();
}

void DictationController::handleCardUndo() { spawn(main_, runCardUndo(weak_from_this())); }

Task<void> DictationController::runCardUndo(std::weak_ptr<DictationController> weak) {
    auto self = weak.lock();
    if (!self || self->shuttingDown_ || self->phase() == Phase::recording || !self->canStartRecording()) co_return;
    if (!self->undo_) co_return;
    PendingUndo taken = std::move(*self->undo_);
    self->undo_.reset();
    taken.timer.requestStop();
    ++self->captureFinalizations_;
    self->enqueueJob([taken = std::move(taken)](DictationController& controller,
                                                std::shared_ptr<AsyncEvent> previous) mutable {
        return controller.undoJob(std::move(previous), std::move(taken));
    });
    std::shared_ptr<AsyncEvent> job = self->processing_;
    co_await job->wait();
}

Task<void> DictationController::undoJob(std::shared_ptr<AsyncEvent> previous, PendingUndo undo) {
    if (previous) co_await previous->wait();
    Task<void> reopening = store(
        ports_.pipeline, [id = undo.session.id](DictationStoring& history) { return history.reopen(id); }, "reopen",
        undo.session);
    co_await std::move(reopening);
    showProcessingPill();
    const std::int64_t cancelledMs = keyUpMs(undo.session, undo.cancelledAt);
    Task<AudioFeatures> archiving = archiveTake(undo.audio, undo.session, cancelledMs);
    const AudioFeatures features = co_await std::move(archiving);
    --captureFinalizations_;
    Task<void> processing = processReporting(std::move(undo.audio), std::move(undo.session), features);
    co_await std::move(processing);
}

// ---- A take whose microphone went away ----

void DictationController::offerInterrupted() {
    std::weak_ptr<DictationController> weak = weak_from_this();
    auto& main = main_;
    CardHandlers handlers;
    handlers[CardAction::insert] = [weak, &main] {
        main.post([weak] {
            if (auto alive = weak.lock()) alive->keepInterrupted();
        });
    };
    handlers[CardAction::discard] = [weak, &main] {
        main.post([weak] {
            if (auto alive = weak.lock()) alive->discardInterrupted();
        });
    };
    ports_.cards->show(DeliveryCard::micDisconnected(interrupted_->audio.audioMs / 1000), std::move(handlers));
}

void DictationController::keepInterrupted() {
    if (!interrupted_) return;
    if (shuttingDown_) return;  // the quit keeps the take
    if (!canStartRecording()) {
        // The card went with the click: it comes back, and the take waits
        // until new work may run.
        offerInterrupted();
        return;
    }
    PendingInterruption taken = std::move(*interrupted_);
    interrupted_.reset();
    enqueueJob([taken = std::move(taken)](DictationController& controller,
                                          std::shared_ptr<AsyncEvent> previous) mutable {
        return controller.interruptionJob(std::move(previous), std::move(taken));
    });
}

Task<void> DictationController::interruptionJob(std::shared_ptr<AsyncEvent> previous,
                                                PendingInterruption interruption) {
    if (previous) co_await previous->wait();
    showProcessingPill();
    // The audio was archived when it was kept.
    Task<void> processing =
        processReporting(std::move(interruption.audio), std::move(interruption.session), interruption.features);
    co_await std::move(processing);
}

void DictationController::discardInterrupted() {
    if (!interrupted_) return;
    PendingInterruption taken = std::move(*interrupted_);
    interrupted_.reset();
    unsavedQueuedAudio_.erase(taken.session.id);
    // The archived audio file stays; the row is finished as cancelled.
    DictationPipeline::HistoryWrite write = finishWrite(taken.session.id, DictationStatus::cancelled, std::nullopt);
    spawn(main_, store(ports_.pipeline, std::move(write), "finish", std::move(taken.session)));
}

}  // namespace quillbox
