/*
 * Runs crash recovery as coroutines that start on the main thread and send store and file work to
 * the shared pool. A scan or a menu pick puts one take in offered_ and shows its card; the card's
 * buttons come back through weak handlers into runRecover or runDiscard, which empty offered_
 * before their first await. A recovery goes from reading through archiving of a partial file,
 * transcription and cleanup to recovered(), or to recoveryFailed(), which puts the take back on
 * offer. isRecovering_ stays true from the start of a recovery to finishRecovery().
 */
#include "QuillboxApp/Dictation/CrashRecovery.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <type_traits>

#include "QuillboxCore/Speech/AudioFeatures.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Uuid/Uuid.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> logger() { return Log::category("app"); }

constexpr const char* waitingHeader = "Recovery is waiting\nFinish dictating or retry the speech model first.";
constexpr const char* failedHeader = "Couldn't recover\nThe audio is kept. Try Recover again.";
// Ends in a newline because offerSaved() appends the duration as the second line.
constexpr const char* savedHeader = "Recover a saved dictation?\n";

const PillMessage nothingToRecover{"Nothing to recover", "No speech in the audio", false};
const PillMessage couldNotRecover{"Couldn't recover", "The audio is kept", true};

// Runs blocking work on the shared pool; the awaiting task carries on where
// it was.
template <class Work>
auto onPool(Work work) -> Task<std::invoke_result_t<Work&>> {
    // The work is a by-value parameter, so it and its captures live in the coroutine frame until
    // the pool has run it.
    co_await resumeOn(ThreadPool::shared());
    co_return work();
}

// The samples of a recovered file, and their voiced milliseconds when the
// file is already the take's finished file.
struct ReadAudio {
    CapturedAudio audio;
    // Empty for a partial file, whose voiced time comes from archiveAudio() instead.
    std::optional<double> voicedMs;
};

ReadAudio readAudio(const std::filesystem::path& url, bool measure, double longestTake) {
    ReadAudio read;
    read.audio = DictationPipeline::recoveredAudio(url, longestTake);
    if (measure) read.voicedMs = AudioFeatures::compute(read.audio.samples, AudioArchive::sampleRate).voicedMs;
    return read;
}

// Seconds from a take's start to now; 0 for a start in the future.
double ageOf(const RecoverableDictation& dictation, Instant now) {
    // A take begun 90 seconds ago gives 90; one stamped 5 seconds ahead, as after a clock change,
    // gives -5 and is raised to 0 below.
    const double age = std::chrono::duration<double>(now - dictation.startedAt).count();
    return std::max(0.0, age);
}

DictationPipeline::HistoryWrite finishAs(std::string id, DictationStatus status,
                                         std::optional<std::string> errorMessage) {
    // The closure owns its id and message, so it does not depend on the caller's variables when
    // the pipeline runs it.
    return [id = std::move(id), status, errorMessage = std::move(errorMessage)](DictationStoring& history) {
        return history.finish(id, status, errorMessage);
    };
}

DictationPipeline::HistoryWrite appendEdits(std::string id, std::vector<EditOp> edits) {
    return [id = std::move(id), edits = std::move(edits)](DictationStoring& history) {
        return history.appendEdits(id, edits);
    };
}

// Awaits a task for its side effects; its result is logged where it failed.
template <class T>
Task<void> settle(Task<T> task) {
    Task<T> running = std::move(task);
    co_await std::move(running);
}

// The user answered the offer of a take (Recover ended, or Discard): later
// launches no longer offer it. A failure is logged; the take is then offered
// again at the next launch.
Task<void> settleOffer(std::shared_ptr<TranscriptStore> store, std::string id) {
    // The error is caught inside the pool work, so a failed mark does not stop the steps that
    // follow in the recovery.
    Task<void> settling = onPool([store = std::move(store), id = std::move(id)] {
        try {
            store->settleRecoveryOffer(id);
        } catch (...) {
            logger()->error("recovery offer not settled: {}", DictationPipeline::errorText(std::current_exception()));
        }
    });
    co_await std::move(settling);
}

// Runs an action of the recovery when the recovery still exists.
Task<void> whenAlive(std::weak_ptr<CrashRecovery> weak, Task<void> (CrashRecovery::*action)()) {
    // The strong pointer stays in this frame across the await, so the recovery cannot be destroyed
    // while its action runs.
    std::shared_ptr<CrashRecovery> self = weak.lock();
    if (!self) co_return;
    Task<void> running = ((*self).*action)();
    co_await std::move(running);
}

}  // namespace

std::shared_ptr<CrashRecovery> CrashRecovery::create(Executor& main, Parts parts) {
    // The constructor is private, which rules out make_shared. Shared ownership is required, since
    // scan(), recover() and discard() call shared_from_this().
    return std::shared_ptr<CrashRecovery>(new CrashRecovery(main, std::move(parts)));
}

// ---- Scans and listings ----

Task<std::optional<RecoveryScan>> CrashRecovery::scan() { return runScan(shared_from_this()); }

// Static with an owning parameter: the frame keeps the object alive across the await even if every
// other owner lets go.
Task<std::optional<RecoveryScan>> CrashRecovery::runScan(std::shared_ptr<CrashRecovery> self) {
    // One instant serves both the scan and the age on the card, so the two agree however long the
    // scan takes.
    const Instant now = self->currentDate();
    std::optional<RecoveryScan> found;
    try {
        Task<RecoveryScan> scanning = onPool([store = self->parts_.store, archive = self->parts_.archive, now,
                                              launchedAt = self->parts_.launchedAt] {
            return DictationRecovery::scan(*store, archive, now, launchedAt, DictationRecovery::window);
        });
        found = co_await std::move(scanning);
    } catch (...) {
        logger()->error("recovery scan failed: {}", DictationPipeline::errorText(std::current_exception()));
        // An empty result means the scan failed; a scan that found no take returns a RecoveryScan
        // whose newest is empty.
        co_return std::nullopt;
    }
    // Rows the history lost (its write-ahead log cut or gone) are said on the same line.
    std::string lostRows;
    if (found->restoredCount > 0) {
        lostRows = fmt::format("; the history had lost the rows of {} take(s), found again by their audio",
                               found->restoredCount);
    }
    logger()->log(lostRows.empty() ? spdlog::level::info : spdlog::level::warn,
                  "recovery: {} to offer, {} older kept, {} without audio{}", found->newest ? "1" : "nothing",
                  found->olderCount, found->lostCount, lostRows);
    // A take refused for its id is still in the returned scan, but it gets no card and does not
    // become offered_.
    if (found->newest && offerable(*found->newest)) {
        self->offered_.set(found->newest);
        // Brings the count into the range of the card's int: with a 32-bit int, 3000000000 becomes
        // 2147483647, and a negative count becomes 0.
        const auto older = std::clamp<std::int64_t>(found->olderCount, 0, std::numeric_limits<int>::max());
        self->showOffer(*found->newest, std::nullopt, static_cast<int>(older), now);
    }
    co_return found;
}

Task<std::vector<RecoverableDictation>> CrashRecovery::savedRecordings() {
    // The date is taken here, on the calling thread, and the captures are copies, so the pool work
    // does not touch this object.
    return onPool([store = parts_.store, archive = parts_.archive, now = currentDate(), launchedAt = parts_.launchedAt] {
        return DictationRecovery::saved(*store, archive, now, launchedAt);
    });
}

Task<std::vector<RecoverableDictation>> CrashRecovery::completedRecordings(std::vector<DictationRecord> rows) {
    return onPool([rows = std::move(rows), archive = parts_.archive, now = currentDate()] {
        return DictationRecovery::completed(rows, archive, now);
    });
}

// ---- Offers ----

bool CrashRecovery::offerable(const RecoverableDictation& dictation) {
    if (isUUIDString(dictation.id)) return true;
    logger()->warn("recovery: a stored dictation id is not a UUID; it is not offered");
    return false;
}

void CrashRecovery::offerSaved(RecoverableDictation dictation) {
    if (isRecovering() || !offerable(dictation)) return;
    // Replaces an earlier offer without settling it in the store, so picking a recording does not
    // count as an answer to the launch offer.
    offered_.set(dictation);
    showOffer(dictation, savedHeader + DeliveryCard::durationText(dictation.seconds), 0, currentDate());
}

void CrashRecovery::showOffer(const RecoverableDictation& dictation, std::optional<std::string> header,
                              int olderCount, Instant now) {
    // Keeps the card in line with what readAudio() will read: with a longestTake of 600, a file of
    // 700 seconds is offered as 600.
    const double seconds = std::min(dictation.seconds, parts_.longestTake);
    DeliveryCard card = DeliveryCard::recoverOffer(seconds, ageOf(dictation, now), olderCount);
    if (header) card.header = std::move(*header);
    parts_.cards->show(std::move(card), offerHandlers());
}

CardHandlers CrashRecovery::offerHandlers() {
    // The handlers are handed to the cards object, which parts_ owns; a strong pointer in them
    // could form a cycle that keeps the recovery alive.
    std::weak_ptr<CrashRecovery> weak = weak_from_this();
    Executor* main = &main_;
    return {
        {CardAction::recover, [weak, main] { spawn(*main, whenAlive(weak, &CrashRecovery::recover)); }},
        {CardAction::discard, [weak, main] { spawn(*main, whenAlive(weak, &CrashRecovery::discard)); }},
    };
}

DictationSession CrashRecovery::sessionFor(const RecoverableDictation& dictation) const {
    DictationSession session;
    session.id = dictation.id;
    session.startedAt = dictation.startedAt;
    // The press time is the moment this session is made, not the original key press, so durations
    // measured from it cover the recovery alone.
    session.keyDownAt = parts_.clock->now();
    // A completed take already has a finished row, so its session starts with the row marked as
    // not open.
    session.rowOpen = !dictation.isCompleted;
    return session;
}

// ---- Recovery ----

Task<void> CrashRecovery::recover() { return runRecover(shared_from_this()); }

Task<void> CrashRecovery::runRecover(std::shared_ptr<CrashRecovery> self) {
    // No await lies between this check and isRecovering_ being set, so on the main thread a second
    // press cannot slip in and start another recovery.
    if (self->isRecovering()) co_return;
    std::optional<RecoverableDictation> offered = self->offered();
    if (!offered) co_return;
    const RecoverableDictation dictation = *offered;
    const std::function<bool()> canRecover = self->canRecover.get().call;
    // An empty callback counts as permission. On a refusal offered_ keeps the take, so Recover on
    // the new card tries the same one again.
    if (canRecover && !canRecover()) {
        self->showOffer(dictation, waitingHeader, 0, self->currentDate());
        co_return;
    }
    self->isRecovering_.set(true);
    // With the offer emptied, a Discard that arrives during processing finds nothing and cannot
    // cancel the row being recovered.
    self->offered_.set(std::nullopt);
    const DictationSession session = self->sessionFor(dictation);
    self->parts_.pill->showProcessing();
    const DictationPipeline& pipeline = self->parts_.pipeline;

    std::optional<DictationPipeline::Transcribed> transcribed;
    // A catch block cannot contain co_await, so the error is kept here and the failure step is
    // awaited after the block.
    std::exception_ptr failure;
    try {
        // A finished file is measured while it is read; a partial one is left to the archiving
        // step below, which computes its features anyway.
        Task<ReadAudio> reading = onPool([url = dictation.audioURL, measure = !dictation.isPartial,
                                          longestTake = self->parts_.longestTake] {
            return readAudio(url, measure, longestTake);
        });
        ReadAudio read = co_await std::move(reading);
        std::optional<double> voicedMs = read.voicedMs;
        // Archiving has to come before transcription, which takes the samples by move. It also
        // gives recoveryFailed() a finished file to find if a later step throws.
        if (dictation.isPartial) {
            Task<DictationPipeline::ArchivedAudio> archiving =
                pipeline.archiveAudio(read.audio, session, std::llround(read.audio.audioMs));
            const DictationPipeline::ArchivedAudio archived = co_await std::move(archiving);
            voicedMs = archived.features.voicedMs;
        }
        Task<DictationPipeline::Transcribed> transcribing = pipeline.transcribe(std::move(read.audio), session, voicedMs);
        transcribed = co_await std::move(transcribing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Task<void> failing = recoveryFailed(self, dictation, session, failure);
        co_await std::move(failing);
        co_return;
    }
    // No speech was found. That still answers the offer, so it is settled before the message
    // appears.
    if (!transcribed->dictation) {
        Task<void> settling = settleOffer(self->parts_.store, dictation.id);
        co_await std::move(settling);
        self->presentMessage(nothingToRecover);
        self->finishRecovery();
        co_return;
    }

    // Date placeholders get the date of the recovery, not the day the take was spoken.
    CleanupInputs inputs = pipeline.currentInputs(self->currentDate());
    Task<CleanedDictation> cleaning = pipeline.clean(std::move(*transcribed->dictation), std::move(inputs), std::nullopt,
                                                     std::nullopt, S1MiniControls::Destination::general, std::nullopt);
    CleanedDictation cleaned = co_await std::move(cleaning);
    Task<void> finishing = recovered(self, session, std::move(cleaned));
    co_await std::move(finishing);
}

Task<void> CrashRecovery::recovered(std::shared_ptr<CrashRecovery> self, DictationSession session,
                                    CleanedDictation cleaned) {
    const DictationPipeline& pipeline = self->parts_.pipeline;
    // Speech was transcribed but cleanup left no text. The edits, if there are any, are stored
    // before the row is closed as empty.
    if (cleaned.text.empty()) {
        if (!cleaned.edits.empty()) {
            Task<void> appending = settle(pipeline.store(appendEdits(session.id, cleaned.edits), "appendEdits", session));
            co_await std::move(appending);
        }
        Task<void> finishing =
            settle(pipeline.store(finishAs(session.id, DictationStatus::empty, std::nullopt), "finish", session));
        co_await std::move(finishing);
        Task<void> settling = settleOffer(self->parts_.store, session.id);
        co_await std::move(settling);
        self->presentMessage(nothingToRecover);
        self->finishRecovery();
        co_return;
    }

    DeliveryResult delivery;
    // The text is shown in a card and not inserted anywhere, so the delivery method is none
    // although finalText is filled.
    delivery.method = DeliveryResult::Method::none;
    delivery.finalText = cleaned.text;
    // Counts from the press time set in sessionFor(): a recovery begun at 1000 ms that gets here
    // at 3500 ms records 2500.
    const std::int64_t insertDoneMs = session.millisecondsSincePress(self->parts_.clock->now());
    const InsertionRecord record = DictationPipeline::insertionRecord(delivery, cleaned, insertDoneMs);
    DictationPipeline::HistoryWrite insertion = [id = session.id, record](DictationStoring& history) {
        return history.recordInsertion(id, record);
    };
    Task<void> inserting = settle(pipeline.store(std::move(insertion), "recordInsertion", session));
    co_await std::move(inserting);
    if (!cleaned.edits.empty()) {
        Task<void> appending = settle(pipeline.store(appendEdits(session.id, cleaned.edits), "appendEdits", session));
        co_await std::move(appending);
    }
    // Settled after the history writes: if the application ended between them, the offer would
    // still be unanswered in the store.
    Task<void> settling = settleOffer(self->parts_.store, session.id);
    co_await std::move(settling);

    self->parts_.pill->hide();
    DeliveryCard card;
    card.kind = DeliveryCard::Kind::recovered;
    card.header = "Recovered a dictation";
    card.transcript = cleaned.text;
    card.actions = {CardAction::copy};
    // Copy needs no handler, because DeliveryCardPresenter carries it out itself from the card's
    // transcript.
    self->parts_.cards->show(std::move(card), {});
    self->finishRecovery();
}

// The take comes by value because its path and partial flag may be changed below before it is
// offered again.
Task<void> CrashRecovery::recoveryFailed(std::shared_ptr<CrashRecovery> self, RecoverableDictation dictation,
                                         DictationSession session, std::exception_ptr error) {
    logger()->error("recovery failed: {}", DictationPipeline::errorText(error));
    const DictationPipeline& pipeline = self->parts_.pipeline;
    // The row gets the fixed interrupted message; the text of the actual error goes to the log
    // alone.
    Task<void> finishing = settle(pipeline.store(
        finishAs(session.id, DictationStatus::failed, std::string(DictationRecovery::interruptedMessage)), "finish",
        session));
    co_await std::move(finishing);
    self->presentMessage(couldNotRecover);

    // A partial take may have been archived before transcription failed. The next try should then
    // start from that finished file, so look for it.
    Task<std::optional<std::filesystem::path>> looking = onPool([archive = self->parts_.archive, id = dictation.id] {
        std::optional<std::filesystem::path> finished;
        try {
            std::error_code error;
            // The error_code overload does not throw: a path that cannot be checked counts as not
            // there, and the take keeps its old file.
            if (std::filesystem::path url = archive.url(id); std::filesystem::exists(url, error)) finished = url;
        } catch (const AudioArchive::ArchiveError&) {
            // An id that cannot name a file has no finished file.
        }
        return finished;
    });
    const std::optional<std::filesystem::path> finished = co_await std::move(looking);
    if (finished) {
        dictation.audioURL = *finished;
        // With the flag cleared, the next Recover skips archiving and measures the voiced time
        // while reading.
        dictation.isPartial = false;
    }
    // Unlike the other endings, this one does not settle the offer in the store. No await follows,
    // so isRecovering_ is false again before a press on the new card can run.
    self->offered_.set(dictation);
    self->showOffer(dictation, failedHeader, 0, self->currentDate());
    self->finishRecovery();
}

Task<void> CrashRecovery::discard() { return runDiscard(shared_from_this()); }

Task<void> CrashRecovery::runDiscard(std::shared_ptr<CrashRecovery> self) {
    std::optional<RecoverableDictation> offered = self->offered();
    if (!offered) co_return;
    // Emptied before the first await, so a second Discard or a late Recover finds no take.
    self->offered_.set(std::nullopt);
    const DictationSession session = self->sessionFor(*offered);
    // Closes the row as cancelled; this path does not delete the audio itself.
    Task<void> finishing = settle(self->parts_.pipeline.store(
        finishAs(session.id, DictationStatus::cancelled, std::nullopt), "finish", session));
    co_await std::move(finishing);
    Task<void> settling = settleOffer(self->parts_.store, session.id);
    co_await std::move(settling);
    // Calls the callback directly, not through finishRecovery(), because a discard does not set
    // isRecovering_.
    self->callOnFinished();
}

// ---- Endings ----

void CrashRecovery::presentMessage(PillMessage message) {
    const std::shared_ptr<DictationPill>& pill = parts_.pill;
    pill->setState(PillState::message(message));
    // The callback goes to the pill itself, so it holds the pill weakly to avoid keeping it alive.
    std::weak_ptr<DictationPill> weakPill = pill;
    pill->present(std::move(message), false, messageHold, false, [weakPill] {
        if (auto alive = weakPill.lock()) alive->hide();
    });
}

void CrashRecovery::finishRecovery() {
    // Cleared before the callback, so an onFinished that calls offerSaved() is not turned away by
    // the isRecovering() check.
    isRecovering_.set(false);
    callOnFinished();
}

void CrashRecovery::callOnFinished() {
    // Runs a copy, so the callback may assign a new onFinished while it is running.
    if (std::function<void()> finished = onFinished.get().call) finished();
}

}  // namespace quillbox
