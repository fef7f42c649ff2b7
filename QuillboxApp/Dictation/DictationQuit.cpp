// The quit step: the live take's audio is kept, and every take not yet
// safely stored is archived before the application may terminate. Before a
// quit asked for by a signal, the takes in progress are first finished.

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"

namespace quillbox {

namespace {

// The longest a quit waits for a start or a capture to finish.
constexpr std::uint64_t quitPatienceNanos = 8'000'000'000;

// Audio counts only when it holds at least one sample, so an empty capture leads to a recovery
// attempt just as a failed one does.
bool hasSamples(const std::optional<CapturedAudio>& audio) { return audio && !audio->samples.empty(); }

}  // namespace

std::int64_t DictationController::keyUpMs(const DictationSession& session, std::uint64_t at) {
    return session.millisecondsSincePress(at);
}

// Ends the live capture and gives the best audio left of it: what the capture kept, else what the
// pipeline recovers, else none. A failure of the capture is logged and not passed on.
Task<std::optional<CapturedAudio>> DictationController::keepLiveAudio(DictationSession session, LiveTask flusher) {
    auto self = shared_from_this();
    std::optional<CapturedAudio> audio;
    try {
        Task<CapturedAudio> keeping = ports_.capture->stopKeepingAudio();
        audio = co_await std::move(keeping);
    } catch (...) {
        Log::category("app")->error("could not keep the interrupted capture: {}",
                                    errorDescription(std::current_exception()));
        ports_.capture->cancel();
    }
    endQuieting();
    // The flusher has to end before partial audio is recovered, so that the recovery does not run
    // alongside it.
    Task<void> flushed = waitForEnd(std::move(flusher));
    co_await std::move(flushed);
    if (!hasSamples(audio) && ports_.pipeline) {
        Task<std::optional<CapturedAudio>> recovering = ports_.pipeline->recoverPartialAudio(session);
        std::optional<CapturedAudio> recovered = co_await std::move(recovering);
        if (recovered) audio = std::move(recovered);
    }
    co_return audio;
}

// Archives one kept take through a copy of the pipeline, so that taking the archive away for a
// password field changes this save only. `safe` tells whether the quit may go on, not whether a
// file exists: without a pipeline or an archive nothing can be written, and such a take does not
// hold the quit back.
Task<DictationController::SavedTake> DictationController::saveKept(KeptTake take) {
    if (!ports_.pipeline) co_return SavedTake{{}, true};
    DictationPipeline steps = *ports_.pipeline;
    // A password field's audio is never written; nor can it be without an archive.
    if (isSecure(take.session)) steps.archive = nullptr;
    const bool writable = steps.archive != nullptr;
    Task<DictationPipeline::ArchivedAudio> archiving =
        steps.archiveAudio(take.audio, std::move(take.session), take.keyUpMs);
    const DictationPipeline::ArchivedAudio archived = co_await std::move(archiving);
    co_return SavedTake{archived.features, archived.accountedFor || !writable};
}

// Callers that arrive while a quit is running join it: they wait on the same Termination and get
// its result instead of starting a second round of saving.
Task<bool> DictationController::shutdown() {
    auto self = shared_from_this();
    if (termination_) {
        auto running = termination_;
        co_await running->done.wait();
        co_return running->result;
    }
    shuttingDown_ = true;
    ports_.inserter->cancelVerification();
    auto running = std::make_shared<Termination>();
    termination_ = running;
    // A task of its own: the caller's cancellation never cuts the saving short.
    spawn(main_, runTermination(self, running));
    co_await running->done.wait();
    // Several callers may wake from one failed attempt. The first resets the state, and the
    // comparison keeps a later one from clearing a new attempt begun in between.
    if (!running->result && termination_ == running) {
        // Usable again, and quit can be tried again with the kept audio.
        termination_.reset();
        shuttingDown_ = false;
    }
    co_return running->result;
}

Task<void> DictationController::finishTakesBeforeQuit() {
    auto self = shared_from_this();
    finishingBeforeQuit_ = true;
    // A start under way goes live (or fails) first; the caller's bound stops the wait.
    while (startReserved_ && !shuttingDown_) {
        // quitPause swallows a stop request, so the token is read on each turn; without this the
        // loop would go on after the caller gave up.
        const std::stop_token stop = co_await currentStopToken();
        if (stop.stop_requested()) co_return;
        Task<void> pause = quitPause();
        co_await std::move(pause);
    }
    if (shuttingDown_) co_return;
    if (phase() == Phase::recording && session_) {
        Log::category("dictation")->info("quit signal: the recording ends and its take is finished");
        stop(ports_.clock->now());
    }
    if (phase() == Phase::idle) co_return;
    auto idle = std::make_shared<AsyncEvent>();
    Observation watching = phase_.observe(main_, [idle](Phase now) {
        if (now == Phase::idle) idle->set();
    });
    if (phase() != Phase::idle) co_await idle->wait();
}

// Turns an exception into a failed result and sets `done` on both paths, after the result is
// written; callers of shutdown waiting on it would otherwise hang.
Task<void> DictationController::runTermination(std::shared_ptr<DictationController> self,
                                               std::shared_ptr<Termination> running) {
    try {
        Task<bool> finishing = self->finishQuit();
        running->result = co_await std::move(finishing);
    } catch (...) {
        Log::category("app")->error("quit failed: {}", errorDescription(std::current_exception()));
        running->result = false;
    }
    running->done.set();
}

Task<void> DictationController::quitPause() {
    try {
        Task<void> pause = ports_.clock->sleep(std::chrono::milliseconds(20));
        co_await std::move(pause);
    } catch (...) {
        // Polling goes on until the deadline.
    }
}

Task<bool> DictationController::finishQuit() {
    // One deadline serves both polling loops below, eight seconds from here: if a start takes
    // three, at most five remain for the captures. It is looked at only in those loops, so a save
    // already running is not cut short by it.
    const std::uint64_t deadline = ports_.clock->now() + quitPatienceNanos;
    const auto late = [&] { return ports_.clock->now() >= deadline; };

    while (startReserved_) {
        if (late()) co_return false;
        Task<void> pause = quitPause();
        co_await std::move(pause);
    }

    if (phase() == Phase::recording && session_) {
        // The session is moved out before this block first suspends, so nothing that runs
        // meanwhile finds it still live.
        DictationSession session = std::move(*session_);
        session_.reset();
        LiveTask flusher = stopLiveTimers();
        endHandsFree();
        Task<std::optional<CapturedAudio>> keeping = keepLiveAudio(session, std::move(flusher));
        std::optional<CapturedAudio> audio = co_await std::move(keeping);
        releasePrewarm(session);
        if (hasSamples(audio)) {
            const std::int64_t ms = keyUpMs(session, ports_.clock->now());
            // Held in a member, not a local: when the save below fails, the take survives this
            // attempt and the next quit can save it, though nothing is recording any more.
            terminationCapture_ = KeptTake{std::move(session), std::move(*audio), ms};
        } else {
            Task<void> finishing = finishRow(session, DictationStatus::failed,
                                             std::string("microphone disconnected; no audio could be recovered"));
            co_await std::move(finishing);
        }
        phase_.set(pendingJobs_ > 0 ? Phase::processing : Phase::idle);
    }

    if (terminationCapture_) {
        if (!terminationCapture_->audio.samples.empty()) {
            Task<SavedTake> saving = saveKept(*terminationCapture_);
            const SavedTake saved = co_await std::move(saving);
            if (!saved.safe) co_return false;
        } else {
            Task<void> finishing = finishRow(terminationCapture_->session, DictationStatus::empty, std::nullopt);
            co_await std::move(finishing);
        }
        terminationCapture_.reset();
    }

    // Captures still being finalized are waited for before the ids are listed, since a take queued
    // later would not be in that list.
    while (captureFinalizations_ > 0) {
        if (late()) co_return false;
        Task<void> pause = quitPause();
        co_await std::move(pause);
    }

    // The ids are copied because each save suspends and the map may change meanwhile, which could
    // invalidate an iterator held across it. Each take is looked up again, and erased only once it
    // is accounted for or its row is finished, so a failed save leaves it and those after it for
    // the next attempt.
    std::vector<std::string> ids;
    for (const auto& [id, take] : unsavedQueuedAudio_) ids.push_back(id);
    for (const std::string& id : ids) {
        const auto found = unsavedQueuedAudio_.find(id);
        if (found == unsavedQueuedAudio_.end()) continue;
        KeptTake take = found->second;
        if (!take.audio.samples.empty()) {
            Task<SavedTake> saving = saveKept(std::move(take));
            const SavedTake saved = co_await std::move(saving);
            if (!saved.safe) co_return false;
        } else {
            Task<void> finishing = finishRow(std::move(take.session), DictationStatus::empty, std::nullopt);
            co_await std::move(finishing);
        }
        unsavedQueuedAudio_.erase(id);
    }

    // A cancelled take still undoable is given up; its row stays cancelled.
    if (undo_) {
        undo_->timer.requestStop();
        undo_.reset();
    }
    co_return true;
}

}  // namespace quillbox
