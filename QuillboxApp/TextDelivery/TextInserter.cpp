/*
 * Carries a finished text into the focused field, or explains why it could not. deliver() checks
 * the focus, waits for an earlier paste, the field and the modifier keys, fits the text to its
 * neighbours, and then pastes it whole or in pieces through the PasteboardSession. It looks at the
 * focus again after each wait, since the user may have moved on, and checks for a secure field
 * before the text is kept or written. After a paste a separate readBack() task watches the field
 * and reports through onVerified. deliveryGeneration_ ties that task to its delivery, while a
 * change of batchGeneration_ ends waits and chunked pastes under way.
 */
#include "QuillboxApp/TextDelivery/TextInserter.hpp"

#include <chrono>

#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

using namespace std::chrono_literals;
using Outcome = DeliveryResult::Outcome;
using Method = DeliveryResult::Method;

// As long as PasteboardSession::withoutRead, so a wait begun after the chord reaches the point
// where the fallback restore is due.
constexpr Clock::Duration restoreWait = 8s;
constexpr Clock::Duration chunkDeadline = 8s;
// How long a paste waits for the focused element of an application on the
// accessibility bus that cannot be read yet (a window that just appeared),
// and how often it asks again.
constexpr Clock::Duration focusWait = 2s;
constexpr Clock::Duration focusPoll = 50ms;
// How long a paste waits for the user to let go of the modifiers of the
// shortcut that asked for it, and how often it looks.
constexpr Clock::Duration modifierWait = 10s;
constexpr Clock::Duration modifierPoll = 20ms;

auto appLog() { return Log::category("app"); }

// A verificationID is given only for a paste whose read-back has been started; onVerified later
// reports under the same number.
DeliveryResult row(Method method, Outcome outcome, bool focusMoved, std::optional<FocusSnapshot> target,
                   std::string finalText, std::optional<std::int64_t> verificationID = std::nullopt) {
    DeliveryResult result;
    result.method = method;
    result.outcome = std::move(outcome);
    result.focusMoved = focusMoved;
    result.target = std::move(target);
    result.finalText = std::move(finalText);
    result.verificationID = verificationID;
    return result;
}

bool sameElement(const FocusSnapshot& a, const FocusSnapshot& b) {
    // Two unknown elements count as the same, but a known and an unknown one do not.
    if (!a.element || !b.element) return !a.element && !b.element;
    return *a.element == *b.element;
}

// The same application and the same focused element (none equal to none).
bool sameTarget(const FocusSnapshot& a, const FocusSnapshot& b) {
    return a.pid == b.pid && a.bundleID == b.bundleID && sameElement(a, b);
}

bool cannotTakeText(const FocusSnapshot& snapshot) {
    // An unknown role is no reason to refuse; the paste is tried.
    if (!snapshot.role) return false;
    if (*snapshot.role == "AXStaticText" && snapshot.isTextSettable == false) return true;
    return PasteSettings::nonTextRoles().contains(*snapshot.role);
}

// Clears the flag when the delivery ends, whichever way.
struct ActiveDelivery {
    bool& flag;
    explicit ActiveDelivery(bool& active) : flag(active) { flag = true; }
    ~ActiveDelivery() { flag = false; }
    ActiveDelivery(const ActiveDelivery&) = delete;
    ActiveDelivery& operator=(const ActiveDelivery&) = delete;
};

// A sleep that answers false instead of throwing when the task is cancelled.
Task<bool> nap(Scheduler& scheduler, Clock::Duration duration) {
    try {
        co_await scheduler.sleepFor(duration);
    } catch (const CancellationError&) {
        co_return false;
    }
    co_return true;
}

enum class Polled { met, timedOut, cancelled };
struct PollEnd {
    Polled how;
    // From the start to the last look.
    std::int64_t waitedMs = 0;
};

// Looks every `every` (after a first nap) until `met` answers true or
// `limit` has passed since the start. A coroutine itself, with `met` copied
// into its frame: a plain function handing back the task of a lambda that
// captures its parameters would leave the lazy task reading them after
// they are gone.
template <class Met>
Task<PollEnd> pollUntil(Scheduler& scheduler, Clock::Duration every, Clock::Duration limit, Met met) {
    const Clock& clock = scheduler.clock();
    const Clock::SteadyTime start = clock.uptime();
    for (;;) {
        // The nap comes before the first look, so a caller who may already have what it wants must
        // test for it beforehand, as awaitModifiersReleased does.
        if (!co_await nap(scheduler, every)) co_return PollEnd{Polled::cancelled};
        const bool done = met();
        const Clock::Duration waited = clock.uptime() - start;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
        // Tested before the limit: a condition met on a late last look still counts as met.
        if (done) co_return PollEnd{Polled::met, ms};
        if (waited >= limit) co_return PollEnd{Polled::timedOut, ms};
    }
}

}  // namespace

TextInserter::TextInserter(Parts parts)
    : parts_(std::move(parts)),
      focus_(parts_.focus),
      clipboard_(*parts_.clipboard),
      scheduler_(parts_.scheduler) {
    // Empty hooks get defaults here so that later calls need no check. Without a real input count,
    // long pastes in pieces are refused and the read-back can never conclude that a paste did not
    // land.
    if (!parts_.inputGeneration) parts_.inputGeneration = [] { return std::optional<std::uint64_t>(); };
    if (!parts_.secureInput) parts_.secureInput = [] { return false; };
    if (!parts_.modifiersHeld) parts_.modifiersHeld = [] { return false; };
    chunkedPaste = [](const std::optional<std::string>&) { return false; };
    observeBoundary = [](const PasteBoundaryDiagnostic& diagnostic) {
        appLog()->info("paste boundary: {}", diagnostic.text());
    };
}

TextInserter::~TextInserter() {
    // The read-back holds this object only weakly, so it has to be told to stop instead of being
    // waited for.
    if (verification_) verification_->requestStop();
}

std::function<bool(const std::optional<std::string>&)> TextInserter::chunkedPasteFrom(const Preferences& defaults) {
    // Holds the preferences by reference: they must outlive the returned function. In return, a
    // changed setting takes effect at the next paste.
    return [&defaults](const std::optional<std::string>& bundleID) {
        return PasteSettings::chunkedPasteEnabled(bundleID, defaults);
    };
}

bool TextInserter::secure(const FocusSnapshot& snapshot, bool secureInput) const {
    // Secure input switched on somewhere in the system counts only while the focused element is
    // unknown; a known element is judged by its own flag.
    return snapshot.isSecure || (secureInput && !snapshot.element);
}

std::optional<DeliveryResult> TextInserter::secureDiscard(FocusSnapshot& snapshot, bool moved) {
    const bool secureOn = parts_.secureInput();
    if (!secure(snapshot, secureOn)) return std::nullopt;
    if (secureOn) snapshot.isSecure = true;
    appLog()->info("the focused field is secure; nothing pasted");
    // The text is left out of the row, and callers run this check before they store lastText, so
    // words meant for a secure field are not kept by this delivery.
    return row(Method::none, Outcome::secureDiscard(), moved, snapshot, "");
}

std::optional<FieldReading> TextInserter::readField(const FocusedElement& element) {
    return FieldReading{focus_.stringAttribute(element, "AXValue"), focus_.characterCount(element),
                        focus_.selectedTextRange(element)};
}

bool TextInserter::restorePending() { return clipboard_.pastePending(); }

FocusSnapshot TextInserter::snapshotFocus() { return focus_.snapshot(); }

std::optional<InsertionContext> TextInserter::insertionContext() {
    FocusSnapshot fresh = focus_.snapshot();
    // A secure field, secure input or an unknown element yields no context, and the surrounding
    // text is not read.
    if (fresh.isSecure || parts_.secureInput() || !fresh.element) return std::nullopt;
    return focus_.surroundingText(*fresh.element);
}

void TextInserter::cancelVerification() {
    // Besides the read-back, this ends any waitForRestore or pasteInChunks that began under the
    // old number.
    ++batchGeneration_;
    if (verification_) verification_->requestStop();
    verification_.reset();
}

bool TextInserter::copyLast() {
    if (!lastText) return false;
    clipboard_.copy(*lastText);
    return true;
}

Task<std::optional<DeliveryResult>> TextInserter::pasteLast() {
    if (!lastText) co_return std::nullopt;
    // The text is passed by value, so deliver() may assign lastText while it works with its own
    // copy.
    co_return co_await deliver(*lastText, std::nullopt);
}

Task<DeliveryResult> TextInserter::deliver(std::string text, std::optional<FocusSnapshot> startFocus) {
    // The coroutine is suspended several times; without this reference the inserter could be
    // destroyed while it sleeps.
    auto keepAlive = shared_from_this();
    if (text.empty()) co_return row(Method::none, Outcome::unknown(), false, std::nullopt, "");

    FocusSnapshot fresh = focus_.snapshot();
    bool moved = startFocus && startFocus->differs(fresh);
    if (auto discarded = secureDiscard(fresh, moved)) co_return std::move(*discarded);
    if (closing_) co_return row(Method::none, Outcome::failed("Quillbox is quitting"), false, std::nullopt, text);
    // Deliveries do not queue. A second one is turned away with its text in the row, so the caller
    // still has it.
    if (deliveryActive_)
        co_return row(Method::none, Outcome::failed("Another paste is still in progress"), false, std::nullopt, text);

    ActiveDelivery active(deliveryActive_);
    if (parts_.restrictedToPID && fresh.pid != parts_.restrictedToPID) {
        appLog()->error("self-test focus moved; no paste or clipboard write");
        co_return row(Method::none, Outcome::failed("self-test focus moved"), true, std::nullopt, "");
    }
    // Nothing goes into a field before it is known not to be secure: not
    // into one of an application the bus lost, whose field is never known,
    // and into one of an application on the bus only once it can be read.
    const BusPresence presence =
        !fresh.element && fresh.pid ? focus_.busPresence(*fresh.pid) : BusPresence::never;
    if (presence == BusPresence::lost) {
        lastText = text;
        appLog()->warn("process {} speaks the accessibility bus but is not on the current one; nothing pasted",
                       *fresh.pid);
        co_return row(Method::none, Outcome::unreadableField(), moved, std::move(fresh), text);
    }
    if (presence == BusPresence::current) {
        std::optional<FocusSnapshot> known = co_await awaitFocusedElement(*fresh.pid);
        if (!known) {
            lastText = text;
            co_return row(Method::none, Outcome::failed("Paste canceled"), moved, std::move(fresh), text);
        }
        fresh = std::move(*known);
        // The field found may differ from the one first seen, so both the moved flag and the
        // secure check are worked out again.
        moved = startFocus && startFocus->differs(fresh);
        if (auto discarded = secureDiscard(fresh, moved)) co_return std::move(*discarded);
    }

    if (restorePending()) {
        // Writing now would replace a promise the target may not have read yet, and the earlier
        // text would be lost.
        const bool settled = co_await waitForRestore(clipboard_.generation(), std::nullopt);
        const std::stop_token token = co_await currentStopToken();
        if (token.stop_requested()) {
            lastText = text;
            co_return row(Method::none, Outcome::failed("Paste canceled"), moved, std::move(fresh), text);
        }
        FocusSnapshot after = focus_.snapshot();
        if (auto discarded = secureDiscard(after, moved || fresh.differs(after))) co_return std::move(*discarded);
        // Stored only after the secure check on the new focus, and before the exits below, so that
        // copyLast() and pasteLast() can still offer the text.
        lastText = text;
        if (!sameTarget(after, fresh))
            co_return row(Method::none, Outcome::failed("Focus changed before paste"), true, std::move(after), text);
        // The target has shown no settled read of the previous paste, so another chord is not sent
        // after it.
        if (!settled) {
            co_return row(Method::none,
                          Outcome::failed(
                              "The previous paste has not settled. Copy this result after the app responds."),
                          moved, std::move(after), text);
        }
        fresh = std::move(after);
    }

    // From here the read-back of an earlier delivery finds another id and ends without reporting.
    const std::int64_t id = ++deliveryGeneration_;
    cancelVerification();

    if (!fresh.pid) {
        lastText = text;
        clipboard_.copy(text);
        appLog()->info("nothing frontmost; transcript left on the clipboard");
        co_return row(Method::clipboardOnly, Outcome::unknown(), moved, std::move(fresh), text);
    }
    // No chord is sent to such an element; the text stays on the clipboard for the user to paste
    // elsewhere.
    if (cannotTakeText(fresh)) {
        lastText = text;
        clipboard_.copy(text);
        appLog()->info("focused {} can't take text; transcript left on the clipboard", fresh.role.value_or("element"));
        co_return row(Method::clipboardOnly, Outcome::unknown(), moved, std::move(fresh), text);
    }

    const bool readbackReliable = PasteSettings::fieldReadbackReliable(fresh.bundleID);
    PrecedingCharacter preceding =
        fresh.element ? focus_.characterBeforeCaret(*fresh.element) : PrecedingCharacter::unknown();
    BoundaryContinuation continuation{BoundaryContinuation::Reason::notNeeded};
    // When the field cannot tell reliably what stands before the caret, the end of our own last
    // paste may serve instead, provided PasteBoundary accepts that it still applies to this
    // target, time and input count.
    if (!readbackReliable || preceding.kind == PrecedingCharacter::Kind::unknown) {
        continuation =
            PasteBoundary::continuation(lastPaste_, fresh, scheduler_.clock().now(), parts_.inputGeneration());
        if (const std::string* character = continuation.character()) preceding = PrecedingCharacter::of(*character);
    }
    std::string spaced = PasteBoundary::pasteBoundaryText(text, preceding);
    if (observeBoundary) {
        PasteBoundaryDiagnostic diagnostic;
        diagnostic.source = continuation.character()                              ? "continuation"
                            : preceding.kind != PrecedingCharacter::Kind::unknown ? "accessibility"
                                                                                  : "unknown";
        diagnostic.preceding = PasteBoundary::boundaryCharacterClass(preceding);
        diagnostic.continuation = std::string(continuation.word());
        // For the text "next", a result of " next" is reported as space and "\nnext" as newline.
        // This runs before followingBoundaryText, so it describes only the leading side.
        diagnostic.separator = spaced == text ? "none" : spaced.starts_with("\n") ? "newline" : "space";
        diagnostic.frontmostPID = fresh.pid;
        diagnostic.focusedOwnerPID = fresh.focusedOwnerPID;
        observeBoundary(diagnostic);
    }
    // Text after the caret is read from the field only where its read-back is trusted.
    if (fresh.element && readbackReliable)
        spaced = PasteBoundary::followingBoundaryText(spaced, focus_.characterAfterCaret(*fresh.element));

    const std::optional<std::uint16_t> key = parts_.keys.pasteKeyCode();
    std::optional<FieldReading> baseline;
    // Must be read before the chord, as readBack() compares later readings with it. Without a
    // baseline the verdict is unknown.
    if (fresh.bundleID != "com.apple.Terminal" && fresh.element) baseline = readField(*fresh.element);

    // The field was read in several separate calls. Looking once more makes sure they and the
    // coming chord concern the same element.
    FocusSnapshot current = focus_.snapshot();
    if (auto discarded = secureDiscard(current, moved || fresh.differs(current))) co_return std::move(*discarded);
    lastText = text;
    if (!sameTarget(current, fresh)) {
        appLog()->info("focus changed during paste preparation; no paste or clipboard write");
        co_return row(Method::none, Outcome::failed("Focus changed before paste"), true, std::move(current), text);
    }
    // Checked only now, after the secure check, because this branch writes the text to the
    // clipboard.
    if (!key) {
        clipboard_.copy(spaced);
        appLog()->error("no key types v in this keyboard layout; transcript left on the clipboard");
        co_return row(Method::clipboardOnly, Outcome::failed("no paste key in this keyboard layout"), moved,
                      std::move(fresh), spaced);
    }

    // A chord sent while the user's modifiers are down would carry them
    // (Paste Last Take comes on the press of its shortcut). The clipboard
    // stays the user's while we wait, and the field is looked at again after.
    if (const KeyWait waited = co_await awaitModifiersReleased(); waited != KeyWait::none) {
        FocusSnapshot after = focus_.snapshot();
        std::optional<DeliveryResult> stopped;
        if (waited == KeyWait::cancelled) {
            stopped = row(Method::none, Outcome::failed("Paste canceled"), moved, fresh, text);
        } else if (auto discarded = secureDiscard(after, moved || fresh.differs(after))) {
            stopped = std::move(discarded);
        } else if (!sameTarget(after, fresh)) {
            stopped = row(Method::none, Outcome::failed("Focus changed before paste"), true, std::move(after), text);
        }
        if (stopped) co_return std::move(*stopped);
    }

    // The user's clipboard is borrowed only when it can be put back whole;
    // otherwise nothing is written and the text goes to its card.
    auto notSaved = [&](const std::string& reason) {
        appLog()->error("the clipboard could not be saved whole ({}); nothing pasted", reason);
        return row(Method::none, Outcome::failed(std::string(clipboardNotSavedMessage)), moved, fresh, text);
    };
    // The size is in bytes and the limit itself still fits: 1024 bytes go as one paste, 1025 are
    // split.
    if (chunkedPaste && chunkedPaste(fresh.bundleID) && spaced.size() > PasteSettings::chunkByteLimit) {
        std::optional<std::vector<std::string>> chunks = PasteSettings::pasteChunks(spaced);
        // The pieces rely on the input count to notice typing between them, so without a count
        // none is sent.
        if (!chunks || !parts_.inputGeneration()) {
            clipboard_.copy(spaced);
            co_return row(Method::clipboardOnly, Outcome::failed("Long paste cannot be split safely"), moved,
                          std::move(fresh), spaced);
        }
        std::string reason;
        const ChunkedPaste chunked = co_await pasteInChunks(std::move(*chunks), *key, fresh, reason);
        if (chunked == ChunkedPaste::clipboardNotSaved) co_return notSaved(reason);
        if (chunked == ChunkedPaste::stopped) {
            // How much went in is not known, so the end of this text must not serve as the
            // preceding character of the next paste.
            lastPaste_.reset();
            co_return row(Method::paste, Outcome::partialPaste(), moved, std::move(fresh), spaced);
        }
    } else {
        std::optional<std::string> refused;
        bool posted = false;
        try {
            posted = clipboard_.paste(spaced, *key, fresh.pid);
        } catch (const PasteboardSaveError& error) {
            // The message is copied out because the exception is gone once the handler ends.
            refused = error.what();
        }
        if (refused) co_return notSaved(*refused);
        if (!posted) {
            // The promise written by paste() has no restore scheduled after a failed post. copy()
            // replaces it with text that stays and gives up the saved items.
            clipboard_.copy(spaced);
            appLog()->error("could not post the paste event; transcript left on the clipboard");
            co_return row(Method::clipboardOnly, Outcome::failed("paste event could not be posted"), moved,
                          std::move(fresh), spaced);
        }
    }

    // Taken after the chord. Input counted later is treated as the user's, both by the read-back
    // and by the continuation of the next paste.
    const std::optional<std::uint64_t> generation = parts_.inputGeneration();
    if (auto last = PasteBoundary::lastCharacter(spaced)) {
        lastPaste_ = LastPaste{*fresh.pid, fresh.bundleID, fresh.element, std::move(*last), scheduler_.clock().now(),
                               generation};
    }
    // focusSame is left false because it is not consulted for a baseline.
    PasteVerifier::Observation before{baseline, false, generation};
    // The task gets its own copies of the target and text, so moving fresh into the row below does
    // not disturb it.
    verification_ = spawn(parts_.main, readBack(weak_from_this(), scheduler_, id, std::move(before), readbackReliable,
                                          fresh, spaced));
    co_return row(Method::paste, Outcome::unknown(), moved, std::move(fresh), spaced, id);
}

Task<std::optional<FocusSnapshot>> TextInserter::awaitFocusedElement(std::int32_t pid) {
    appLog()->info("waiting for the focused field of process {}", pid);
    FocusSnapshot now;
    const PollEnd end = co_await pollUntil(scheduler_, focusPoll, focusWait, [&] {
        now = focus_.snapshot();
        // Also ends when another process comes to the front, since its field is then the one that
        // matters.
        return now.element || now.pid != pid;
    });
    if (end.how == Polled::cancelled) co_return std::nullopt;
    if (end.how == Polled::met) appLog()->info("focused field read after {} ms", end.waitedMs);
    else appLog()->info("the focused field of process {} is still unknown after {} ms", pid, end.waitedMs);
    // After a timeout the last snapshot is returned, possibly still without an element. None is
    // returned only for a cancelled wait, which lets deliver() tell the two apart.
    co_return now;
}

Task<TextInserter::KeyWait> TextInserter::awaitModifiersReleased() {
    if (!parts_.modifiersHeld()) co_return KeyWait::none;
    appLog()->info("waiting for the modifier keys to be released before the paste");
    const PollEnd end =
        co_await pollUntil(scheduler_, modifierPoll, modifierWait, [this] { return !parts_.modifiersHeld(); });
    if (end.how == Polled::cancelled) co_return KeyWait::cancelled;
    if (end.how == Polled::met) {
        appLog()->info("modifier keys released after {} ms", end.waitedMs);
        co_return KeyWait::released;
    }
    appLog()->info("modifier keys still held after {} ms", end.waitedMs);
    co_return KeyWait::stillHeld;
}

Task<bool> TextInserter::waitForRestore(std::int64_t generation, std::optional<Clock::SteadyTime> deadline) {
    // A change of the batch number during the wait makes stopped() true, so cancelVerification()
    // or close() ends it at the next look.
    const std::int64_t batch = batchGeneration_;
    const Clock& clock = scheduler_.clock();
    const Clock::SteadyTime until = deadline.value_or(clock.uptime() + restoreWait);
    const std::stop_token token = co_await currentStopToken();
    auto stopped = [&] { return token.stop_requested() || batchGeneration_ != batch || clock.uptime() > until; };
    auto pending = [&] { return clipboard_.generation() == generation && clipboard_.pastePending(); };
    auto restored = [&] {
        return clipboard_.generation() == generation && clipboard_.restoredGeneration() == generation &&
               clipboard_.showsOurWrite();
    };

    // 400 looks 20 ms apart make about 8 s, the same span as restoreWait.
    for (int poll = 0; poll < 400; ++poll) {
        if (stopped()) co_return false;
        const std::shared_ptr<PasteReceipts> receipts = clipboard_.receipts();
        // Restored is not enough for true: the fallback restore also runs when the target never
        // read, and that paste has not settled.
        if (restored()) co_return receipts && (receipts->receiptMs() || receipts->early() > 0);
        if (!pending()) co_return false;
        if (receipts && receipts->receiptMs()) {
            // Read after the chord: wait for the reads to pause.
            int count = receipts->reads();
            for (int changes = 0;;) {
                if (!co_await nap(scheduler_, 200ms) || stopped()) co_return false;
                if (restored()) co_return true;
                if (!pending()) co_return false;
                const int now = clipboard_.receipts() ? clipboard_.receipts()->reads() : 0;
                // No new read in 200 ms means the target is done. With 3 reads before a nap and 5
                // after it, another nap follows; 5 and 5 ends the wait.
                if (now == count) co_return true;
                count = now;
                // Reads that keep coming are followed for 40 rounds, about 8 s, before the paste
                // is called unsettled.
                if (++changes >= 40) co_return false;
            }
        }
        if (receipts && receipts->early() > 0) {
            // The target read it before the chord only.
            if (!co_await nap(scheduler_, 250ms) || stopped()) co_return false;
            // The nap equals afterEarlyRead, so the restore may fall on either side of it; both
            // states are a good end.
            co_return pending() || restored();
        }
        if (!co_await nap(scheduler_, 20ms)) co_return false;
    }
    co_return false;
}

Task<TextInserter::ChunkedPaste> TextInserter::pasteInChunks(std::vector<std::string> pieces, std::uint16_t key,
                                                             FocusSnapshot target, std::string& notSavedReason) {
    // Holding keeps a restore from slipping in between two pieces. The user's items saved before
    // the first piece stay saved, because paste() recognizes the clipboard content as its own.
    clipboard_.setHoldingRestore(true);
    const std::optional<std::uint64_t> startInput = parts_.inputGeneration();
    const std::int64_t batch = batchGeneration_;
    const Clock& clock = scheduler_.clock();
    const Clock::SteadyTime deadline = clock.uptime() + chunkDeadline;
    const std::stop_token token = co_await currentStopToken();

    // Asked before each piece and after each nap: any input, new focus, secure field, cancellation
    // or passed deadline stops the rest. It is stricter than sameTarget(), as the window title
    // must match too.
    auto guard = [&] {
        if (token.stop_requested() || batchGeneration_ != batch || clock.uptime() > deadline) return false;
        const std::optional<std::uint64_t> input = parts_.inputGeneration();
        if (!startInput || !input || *input != *startInput) return false;
        const FocusSnapshot s = focus_.snapshot();
        if (parts_.secureInput() || s.isSecure) return false;
        return s.pid == target.pid && s.bundleID == target.bundleID && s.windowTitle == target.windowTitle &&
               sameElement(s, target);
    };
    std::int64_t pasteGeneration = 0;
    // False as soon as another paste, a copy or another program has replaced this piece on the
    // clipboard.
    auto holding = [&] { return clipboard_.generation() == pasteGeneration && clipboard_.pastePending(); };
    auto reads = [&] { return clipboard_.receipts() ? clipboard_.receipts()->reads() : 0; };

    bool first = true;
    // The lambda's task uses this frame by reference. That works because run is a local here and
    // is awaited to its end before the frame goes away.
    auto run = [&]() -> Task<ChunkedPaste> {
        constexpr ChunkedPaste stopped = ChunkedPaste::stopped;
        for (const std::string& piece : pieces) {
            if (!guard()) co_return stopped;
            bool posted = false;
            try {
                posted = clipboard_.paste(piece, key, target.pid);
            } catch (const PasteboardSaveError& error) {
                notSavedReason = error.what();
            }
            // Refused before the first piece, nothing went in.
            if (!notSavedReason.empty()) co_return first ? ChunkedPaste::clipboardNotSaved : stopped;
            first = false;
            if (!posted) co_return stopped;
            pasteGeneration = clipboard_.generation();
            // The target has 50 naps of 20 ms, about a second, to read the piece; the next piece
            // would otherwise overwrite one not yet taken.
            for (int polls = 0;;) {
                if (!guard() || !holding()) co_return stopped;
                if (clipboard_.receipts() && clipboard_.receipts()->receiptMs()) break;
                if (!co_await nap(scheduler_, 20ms)) co_return stopped;
                if (++polls >= 50) co_return stopped;
            }
            // Then the reads must pause for 200 ms before the next piece is written, for a target
            // may read one paste several times.
            for (int before = reads(), settleSteps = 0;;) {
                if (!co_await nap(scheduler_, 200ms)) co_return stopped;
                if (!guard() || !holding()) co_return stopped;
                const int now = reads();
                if (now == before) break;
                if (++settleSteps >= 40) co_return stopped;
                before = now;
            }
        }
        co_return ChunkedPaste::completed;
    };
    const ChunkedPaste ended = co_await run();
    // Each co_return in run leads here. Without this call restores would stay refused and the
    // user's items would not come back.
    clipboard_.endHold();
    co_return ended;
}

Task<void> TextInserter::readBack(std::weak_ptr<TextInserter> weak, Scheduler& scheduler, std::int64_t id,
                                  PasteVerifier::Observation baseline, bool readbackReliable, FocusSnapshot target,
                                  std::string text) {
    // Times from the start of the task, so the naps between them are 150, 200 and 650 ms.
    static constexpr std::chrono::milliseconds readings[readingCount] = {150ms, 350ms, 1000ms};
    const std::stop_token token = co_await currentStopToken();
    // A strong reference is taken only for the moment of a reading and dropped before the next
    // nap, so this task does not keep the inserter alive while it sleeps.
    auto live = [&]() -> std::shared_ptr<TextInserter> {
        auto self = weak.lock();
        if (!self || token.stop_requested() || self->deliveryGeneration_ != id) return nullptr;
        return self;
    };

    std::vector<PasteVerifier::Observation> observations;
    std::chrono::milliseconds previous{0};
    for (const auto at : readings) {
        if (!co_await nap(scheduler, at - previous)) co_return;
        previous = at;
        auto self = live();
        if (!self) co_return;
        // With nothing to compare, the field is left alone but the schedule still runs, so the
        // report comes at the usual time and can include the receipt.
        if (!baseline.reading) continue;
        const FocusSnapshot current = self->focus_.snapshot();
        PasteVerifier::Observation observation;
        // When the focus is elsewhere or secure, the observation is still recorded but without a
        // reading, which rules out a verdict of not landed.
        if (target.element && current.pid == target.pid && current.element && *current.element == *target.element &&
            !current.isSecure) {
            observation.reading = self->readField(*current.element);
            observation.focusSame = true;
        }
        observation.input = self->parts_.inputGeneration();
        observations.push_back(std::move(observation));
        // Stopping early is harmless to the count of expected readings: verdict() finds the same
        // proof before it compares the number.
        if (PasteVerifier::landed(observations.back(), baseline, text)) break;
    }
    auto self = live();
    if (!self) co_return;
    const PasteVerdict verdict =
        PasteVerifier::verdict(baseline, readbackReliable, text, observations, readingCount);
    appLog()->info("paste read-back: {}", pasteVerdictText(verdict));
    if (self->onVerified) {
        const auto receipts = self->clipboard_.receipts();
        self->onVerified(PasteVerification{id, verdict, receipts ? receipts->receiptMs() : std::nullopt});
    }
}

Task<void> TextInserter::close() {
    auto keepAlive = shared_from_this();
    // closed_ also marks that shutdown has begun. Later callers start nothing and wait for the
    // same event.
    if (!closed_) {
        // Set before anything suspends, so deliver() refuses new texts while the running one winds
        // down.
        closing_ = true;
        ++batchGeneration_;
        cancelVerification();
        closed_ = std::make_unique<AsyncEvent>();
        spawn(parts_.main, terminate());
    }
    co_await closed_->wait();
}

Task<void> TextInserter::terminate() {
    auto keepAlive = shared_from_this();
    const Clock& clock = scheduler_.clock();
    const Clock::SteadyTime deadline = clock.uptime() + restoreWait;
    // A delivery under way may still be using the clipboard, so it gets up to 8 s to end before
    // finish() is called.
    for (int polls = 0; deliveryActive_ && clock.uptime() <= deadline && polls < 400; ++polls) {
        if (!co_await nap(scheduler_, 20ms)) break;
    }
    // The same deadline is passed on, so both waits share one 8 s allowance. The answer is not
    // needed, because finish() restores at once either way.
    if (!deliveryActive_ && restorePending()) co_await waitForRestore(clipboard_.generation(), deadline);
    clipboard_.finish();
    // Set last: whoever waits in close() goes on only after the clipboard has been restored and
    // its handover tried.
    closed_->set();
}

}  // namespace quillbox
