// The ways a live recording ends other than by a release: a cancel that keeps
// the take behind an undo card, a discard of a stray press, and the loss of
// the microphone mid-take.

#include <string>
#include <utility>

#include "QuillboxCore/History/DictationRecovery.hpp"
#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"

namespace quillbox {

// Ends a live recording early and settles its history row, its pill and the controller's phase.
// Cancel, discard and a lost microphone each check that session_ is set, since it is dereferenced
// here, then move it out before their first suspension, so a second call finds none and returns.
// The phase is left alone until endAttempt. captureFinalizations_ goes up here, and each path
// lowers it again as its last step.
DictationSession DictationController::releaseLiveSession(LiveTask& flusher) {
    ++captureFinalizations_;
    DictationSession session = std::move(*session_);
    session_.reset();
    flusher = stopLiveTimers();
    return session;
}

// If the capture fails to stop, audio stays empty and a plain "Cancelled" message replaces the
// undo offer. Otherwise the row is finished as cancelled and the take is held for undoJob, which
// reopens that row.
Task<void> DictationController::cancel() {
    if (phase() != Phase::recording || !session_) co_return;
    // Holds the controller alive across the suspensions below.
    auto self = shared_from_this();
    LiveTask flusher;
    DictationSession session = releaseLiveSession(flusher);
    endHandsFree();
    std::optional<CapturedAudio> audio;
    try {
        Task<CapturedAudio> stopping = ports_.capture->stop();
        audio = co_await std::move(stopping);
    } catch (...) {
        ports_.capture->cancel();
    }
    endQuieting();
    // The partial-audio writer must end before discardPartial, or a late write could follow the
    // removal.
    Task<void> flushed = waitForEnd(std::move(flusher));
    co_await std::move(flushed);
    discardPartial(session);
    const std::uint64_t cancelledAt = ports_.clock->now();
    releasePrewarm(session);
    Task<void> finishing = finishRow(session, DictationStatus::cancelled, std::nullopt);
    co_await std::move(finishing);
    Log::category("dictation")->info("recording cancelled");
    ports_.pill->hide();
    if (audio) {
        // Starts a five-second timer; when it runs out the held audio is dropped. undoJob uses
        // cancelledAt as the take's key-up time.
        offerUndo(std::move(session), std::move(*audio), cancelledAt);
    } else {
        present({"Cancelled", std::nullopt, false}, 2.5);
    }
    endAttempt();
    --captureFinalizations_;
}

Task<void> DictationController::discard() {
    // A hands-free recording is ended on purpose, never by a stray press.
    if (isHandsFree() || phase() != Phase::recording || !session_) co_return;
    auto self = shared_from_this();
    LiveTask flusher;
    DictationSession session = releaseLiveSession(flusher);
    // The samples are not asked for, so a stray press leaves nothing to undo.
    ports_.capture->cancel();
    endQuieting();
    Task<void> flushed = waitForEnd(std::move(flusher));
    co_await std::move(flushed);
    discardPartial(session);
    releasePrewarm(session);
    // A session without an open row sets shortTap_ to none, which also clears an earlier tap's id.
    const std::optional<std::string> tap = session.rowOpen ? std::optional(session.id) : std::nullopt;
    Task<void> finishing = finishRow(session, DictationStatus::tooShort, std::nullopt);
    co_await std::move(finishing);
    shortTap_ = tap;
    ports_.pill->hide();
    endAttempt();
    --captureFinalizations_;
}

Task<void> DictationController::runCaptureInterrupted(std::weak_ptr<DictationController> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    Task<void> handling = self->captureInterrupted();
    co_await std::move(handling);
}

Task<void> DictationController::captureInterrupted() {
    if (shuttingDown_ || phase() != Phase::recording) co_return;
    // A start still running handles the loss once it has set its session.
    if (startReserved_) {
        interruptedDuringStart_ = true;
        co_return;
    }
    Task<void> handling = lostMicrophone();
    co_await std::move(handling);
}

Task<void> DictationController::lostMicrophone() {
    if (!session_) co_return;
    auto self = shared_from_this();
    LiveTask flusher;
    DictationSession session = releaseLiveSession(flusher);
    endHandsFree();
    // No key came up, so the moment of the loss stands in for it, read before the waits below can
    // add to it.
    const std::uint64_t keyUpAt = ports_.clock->now();
    Task<std::optional<CapturedAudio>> keeping = keepLiveAudio(session, std::move(flusher));
    std::optional<CapturedAudio> audio = co_await std::move(keeping);
    ports_.sounds->playError();
    ports_.pill->hide();
    releasePrewarm(session);
    // Audio with zero samples is treated like no audio: the row fails and no card is offered.
    if (audio && !audio->samples.empty()) {
        KeptTake take{session, *audio, keyUpMs(session, keyUpAt)};
        Task<SavedTake> saving = saveKept(take);
        const SavedTake saved = co_await std::move(saving);
        // The quit step tries again with what could not be stored.
        if (!saved.safe) unsavedQueuedAudio_[session.id] = std::move(take);
        Task<void> finishing =
            finishRow(session, DictationStatus::failed, std::string(DictationRecovery::interruptedMessage));
        co_await std::move(finishing);
        Log::category("app")->info("microphone lost mid-recording; kept {} samples", audio->samples.size());
        // Must be set before offerInterrupted, which reads the audio length from it. The features
        // go along so that interruptionJob can process the take without archiving it again.
        interrupted_ = PendingInterruption{std::move(session), std::move(*audio), saved.features, keyUpAt};
        if (!shuttingDown_) offerInterrupted();
    } else {
        Task<void> finishing = finishRow(session, DictationStatus::failed, std::string("microphone disconnected"));
        co_await std::move(finishing);
        present({"Microphone disconnected", "No audio could be recovered", true}, 3.0);
    }
    endAttempt();
    --captureFinalizations_;
}

}  // namespace quillbox
