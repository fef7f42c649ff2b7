#pragma once

// A paste borrows the user's clipboard: every item on it is saved, the text
// is offered lazily under marker types that tell clipboard histories not to
// keep it, the chord is posted, the target's read of the text is noticed (the
// receipt; other programs' reads, a clipboard manager's, are no part of it),
// and the user's items come back 0.2 s after the target's reads pause, 0.25 s
// after the chord when the target read the text before it, or 8 s after it
// when the target does not read at all. Texts meant to stay
// (clipboard-only results) are written with copy(). Everything runs on the
// main queue except the read callback, which the clipboard calls on its own
// thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox {

class Executor;
class PasteEventPosting;

// The reads of the current paste, shared with the clipboard's callback.
class PasteReceipts {
public:
    explicit PasteReceipts(const Clock& clock) : clock_(clock) {}

    // A read before the chord was posted counts as early (false); one after
    // it counts (true), the first one setting the receipt time.
    bool recordRead();
    // Marks the chord as going out: reads from now on answer it.
    void arm();
    // Milliseconds from the chord to the first read after it, to the nearest
    // whole millisecond; none until both happened.
    std::optional<std::int64_t> receiptMs() const;
    int early() const;
    int reads() const;

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    std::optional<Clock::SteadyTime> armedAt_;
    std::optional<Clock::SteadyTime> firstAt_;
    int early_ = 0;
    int reads_ = 0;
};

// Whether the latest read callback ran on the main thread (the paste
// self-test reports it); none until one ran.
class PasteCallbackProbe {
public:
    static PasteCallbackProbe& shared();
    void record(bool onMainThread);
    std::optional<bool> last() const;

private:
    mutable std::mutex mutex_;
    std::optional<bool> last_;
};

class PasteboardSession : public std::enable_shared_from_this<PasteboardSession> {
public:
    // Made on the main thread (make_shared: scheduled actions hold the
    // session weakly); `main` is the main queue, where reads are handed over.
    // `primary`, when given, is the primary selection: a chord that pastes
    // it (the xterm family's) finds the text there too, and the user's
    // selection comes back with the clipboard.
    PasteboardSession(PasteboardAccess& pasteboard, PasteEventPosting& poster, Scheduler& scheduler, Executor& main,
                      PasteboardAccess* primary = nullptr);

    // Offers the text, posts the chord with the key to the process, and
    // schedules the restore; returns whether the chord was posted (when not,
    // the promised text stays with nothing scheduled: the caller copies).
    // Throws PasteboardSaveError, with nothing written or changed, when the
    // user's clipboard cannot be saved whole.
    bool paste(const std::string& text, std::uint16_t key, std::optional<std::int32_t> pid);
    // Puts the text on the clipboard to stay; the user's saved items are given up.
    void copy(const std::string& text);
    // The user's clipboard text, also while a paste has borrowed the clipboard.
    std::optional<std::string> clipboardText();
    // Puts the user's items back when this is still the current paste, no
    // restore is held, and (unless unconditional) no read came after this one.
    void restore(std::int64_t generation, std::int64_t receiptCount, bool unconditional);
    // Releases a held restore and schedules it (0.2 s when the paste had its
    // receipt, else 8 s).
    void endHold();
    // At quit: restores at once, ends the session's paste, and hands the
    // clipboard to whoever keeps it after we are gone.
    void finish();

    // Restores are refused while held (a paste in several pieces).
    void setHoldingRestore(bool holding) { holdingRestore_ = holding; }
    bool holdingRestore() const { return holdingRestore_; }

    std::int64_t generation() const { return generation_; }
    std::optional<std::int64_t> restoredGeneration() const { return restoredGeneration_; }
    std::shared_ptr<PasteReceipts> receipts() const { return receipts_; }
    bool isBorrowed() const { return saved_.has_value(); }
    // The clipboard still holds what this session wrote last.
    bool showsOurWrite() { return pasteboard_.changeCount() == ourChangeCount_; }
    // A paste borrowed the clipboard and its text is still there.
    bool pastePending() { return saved_ && showsOurWrite(); }

    static constexpr std::chrono::milliseconds afterRead{200}, afterEarlyRead{250}, withoutRead{8000};

private:
    void schedule(Clock::Duration delay, std::function<void(PasteboardSession&)> action);
    void readArrived(std::int64_t generation);
    // Puts the user's primary selection back while our text is still there.
    void restorePrimary();

    PasteboardAccess& pasteboard_;
    PasteEventPosting& poster_;
    Scheduler& scheduler_;
    Executor& main_;
    std::thread::id mainThread_;
    std::optional<PasteboardSnapshot> saved_;
    std::int64_t ourChangeCount_ = 0;
    PasteboardAccess* primary_;
    std::optional<PasteboardSnapshot> savedPrimary_;
    std::int64_t ourPrimaryChangeCount_ = 0;
    std::int64_t generation_ = 0;
    std::int64_t receiptCount_ = 0;
    std::shared_ptr<PasteReceipts> receipts_;
    bool holdingRestore_ = false;
    std::optional<std::int64_t> restoredGeneration_;
    std::uint64_t nextTimer_ = 0;
    std::map<std::uint64_t, TimerHandle> timers_;
};

}  // namespace quillbox
