/*
 * Lends the clipboard to a paste and gives it back. paste() saves the user's items, offers the
 * text as a promise and posts the chord; reads reported by the clipboard are handed to the main
 * executor, where readArrived() schedules the restore, with a longer timer behind it in case no
 * read comes. Each paste has its own generation, so timers and reads left over from an earlier one
 * find a different number and do nothing. A change count remembered after each write tells whether
 * the clipboard still holds this session's content, and only then is it overwritten by a restore.
 */
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"

#include <cmath>

#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

bool PasteReceipts::recordRead() {
    std::lock_guard lock(mutex_);
    // Until arm() has run, a read cannot be an answer to the chord, so it is counted apart and
    // sets no receipt time.
    if (!armedAt_) {
        ++early_;
        return false;
    }
    ++reads_;
    if (!firstAt_) firstAt_ = clock_.uptime();
    return true;
}

void PasteReceipts::arm() {
    std::lock_guard lock(mutex_);
    armedAt_ = clock_.uptime();
}

std::optional<std::int64_t> PasteReceipts::receiptMs() const {
    std::lock_guard lock(mutex_);
    if (!armedAt_ || !firstAt_) return std::nullopt;
    const double ms = std::chrono::duration<double, std::milli>(*firstAt_ - *armedAt_).count();
    // Rounded, not cut: a first read 12.6 ms after arming gives 13.
    return static_cast<std::int64_t>(std::round(ms));
}

int PasteReceipts::early() const {
    std::lock_guard lock(mutex_);
    return early_;
}

int PasteReceipts::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

PasteCallbackProbe& PasteCallbackProbe::shared() {
    static PasteCallbackProbe probe;
    return probe;
}

void PasteCallbackProbe::record(bool onMainThread) {
    std::lock_guard lock(mutex_);
    last_ = onMainThread;
}

std::optional<bool> PasteCallbackProbe::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

PasteboardSession::PasteboardSession(PasteboardAccess& pasteboard, PasteEventPosting& poster, Scheduler& scheduler,
                                     Executor& main, PasteboardAccess* primary)
    : pasteboard_(pasteboard), poster_(poster), scheduler_(scheduler), main_(main),
      mainThread_(std::this_thread::get_id()), primary_(primary) {}

void PasteboardSession::restorePrimary() {
    if (!savedPrimary_) return;
    // Moved out and cleared first, so the selection is given up even when another program has
    // since replaced ours; a second call then does nothing.
    PasteboardSnapshot snapshot = std::move(*savedPrimary_);
    savedPrimary_.reset();
    if (primary_->changeCount() == ourPrimaryChangeCount_) primary_->restore(snapshot);
}

void PasteboardSession::schedule(Clock::Duration delay, std::function<void(PasteboardSession&)> action) {
    const std::uint64_t id = nextTimer_++;
    std::weak_ptr<PasteboardSession> weak = weak_from_this();
    Executor* main = &main_;
    // The scheduler's callback only posts to the main executor, so timers_ and the action are
    // touched there. The weak pointer lets a late timer outlive the session, and the entry is
    // erased before the action runs so that spent handles do not pile up.
    timers_.emplace(id, scheduler_.schedule(delay, [weak, main, id, action = std::move(action)] {
        main->post([weak, id, action] {
            auto self = weak.lock();
            if (!self) return;
            self->timers_.erase(id);
            action(*self);
        });
    }));
}

void PasteboardSession::readArrived(std::int64_t generation) {
    if (generation != generation_ || !saved_) return;
    // Each read makes the restores scheduled by earlier reads stale. With reads at 0 and 150 ms,
    // the timer due at 200 ms carries count 1 while receiptCount_ is 2 and is refused; the one due
    // at 350 ms restores.
    const std::int64_t count = ++receiptCount_;
    schedule(afterRead, [generation, count](PasteboardSession& self) { self.restore(generation, count, false); });
}

bool PasteboardSession::paste(const std::string& text, std::uint16_t key, std::optional<std::int32_t> pid) {
    // A previous paste's text still on the clipboard keeps the items saved
    // before it: those are the user's.
    const bool onPrimary = primary_ && poster_.pastesPrimarySelection(pid);
    // Each may throw: then nothing has changed.
    std::optional<PasteboardSnapshot> users, selection;
    // A new snapshot is taken when nothing is saved or when someone else has written since.
    // Otherwise the clipboard holds our own earlier text, and saving that would lose the user's
    // items.
    if (!saved_ || pasteboard_.changeCount() != ourChangeCount_) users = pasteboard_.snapshot();
    if (onPrimary && (!savedPrimary_ || primary_->changeCount() != ourPrimaryChangeCount_))
        selection = primary_->snapshot();
    // Stored only after both snapshots have succeeded, which keeps the session unchanged if either
    // throws.
    if (users) saved_ = std::move(users);
    if (selection) savedPrimary_ = std::move(selection);
    const std::int64_t generation = ++generation_;
    restoredGeneration_.reset();
    receiptCount_ = 0;
    auto receipts = std::make_shared<PasteReceipts>(scheduler_.clock());
    receipts_ = receipts;

    std::weak_ptr<PasteboardSession> weak = weak_from_this();
    Executor* main = &main_;
    const std::thread::id mainThread = mainThread_;
    auto onRead = [receipts, weak, generation, main, mainThread] {
        PasteCallbackProbe::shared().record(std::this_thread::get_id() == mainThread);
        if (!receipts->recordRead()) return;
        main->post([weak, generation] {
            if (auto self = weak.lock()) self->readArrived(generation);
        });
    };
    // Only the target's reads are its receipt: a clipboard manager reads
    // every new text at once, and other programs may read at any time.
    pasteboard_.writePromised(text, dictatedTextMarkers(true), onRead, pid);
    // Read straight after the write: this number is what later marks the content as ours.
    ourChangeCount_ = pasteboard_.changeCount();
    if (onPrimary) {
        primary_->writePromised(text, dictatedTextMarkers(true), onRead, pid);
        ourPrimaryChangeCount_ = primary_->changeCount();
    }

    // Armed as the keys go out, not once posting returns: the target may
    // read the clipboard before the poster is back.
    const bool posted = poster_.post(key, pid, [&receipts] { receipts->arm(); });
    if (!posted) return false;
    if (receipts->early() == 0) {
        // Unconditional, so it works with no read at all. If a read has already led to a restore,
        // saved_ is empty by then and this one does nothing.
        schedule(withoutRead, [generation](PasteboardSession& self) { self.restore(generation, 0, true); });
    } else {
        Log::category("paste")->info("clipboard read before the paste chord; restoring on a fixed delay");
        schedule(afterEarlyRead, [generation](PasteboardSession& self) { self.restore(generation, 0, true); });
    }
    return true;
}

void PasteboardSession::restore(std::int64_t generation, std::int64_t receiptCount, bool unconditional) {
    if (holdingRestore_ || generation != generation_ || !saved_) return;
    if (!unconditional && receiptCount != receiptCount_) return;
    restorePrimary();
    PasteboardSnapshot snapshot = std::move(*saved_);
    // Given up even when the clipboard has changed: a newer copy by someone else wins over the
    // saved items.
    saved_.reset();
    if (pasteboard_.changeCount() == ourChangeCount_) {
        pasteboard_.restore(snapshot);
        // Restoring is a write too. Taking the new count keeps showsOurWrite() true, which
        // TextInserter::waitForRestore relies on to recognize a finished restore.
        ourChangeCount_ = pasteboard_.changeCount();
        restoredGeneration_ = generation;
    } else {
        Log::category("paste")->info("clipboard changed during paste; not restoring");
    }
}

void PasteboardSession::endHold() {
    holdingRestore_ = false;
    const std::int64_t generation = generation_;
    const bool received = receipts_ && receipts_->receiptMs().has_value();
    // While held, the timers of the pieces were refused and do not come back, so a new one is
    // needed for the last generation.
    schedule(received ? Clock::Duration(afterRead) : Clock::Duration(withoutRead),
             [generation](PasteboardSession& self) { self.restore(generation, 0, true); });
}

void PasteboardSession::copy(const std::string& text) {
    restorePrimary();
    saved_.reset();
    // Makes every timer still pending for the earlier paste stale, so none can replace the text
    // meant to stay.
    ++generation_;
    restoredGeneration_.reset();
    receipts_.reset();
    pasteboard_.writeString(text, dictatedTextMarkers(false));
    ourChangeCount_ = pasteboard_.changeCount();
}

void PasteboardSession::finish() {
    // The hold must go first, or restore() would refuse.
    holdingRestore_ = false;
    restore(generation_, 0, true);
    restorePrimary();
    saved_.reset();
    ++generation_;
    receipts_.reset();
    restoredGeneration_.reset();
    if (!pasteboard_.handOver()) Log::category("paste")->info("no clipboard manager took the clipboard at quit");
}

std::optional<std::string> PasteboardSession::clipboardText() {
    if (saved_ && pasteboard_.changeCount() == ourChangeCount_) {
        // Our promised text is on the clipboard now, so the answer comes from the saved items: the
        // first item's plain text, or none when there is no such text or it is not valid UTF-8.
        if (saved_->items.empty()) return std::nullopt;
        for (const auto& representation : saved_->items.front()) {
            if (representation.type != pasteboardPlainTextType) continue;
            if (!text::isValidUtf8(representation.data)) return std::nullopt;
            return representation.data;
        }
        return std::nullopt;
    }
    return pasteboard_.readString();
}

}  // namespace quillbox
