/*
 * Follows a text field after a paste, and offers to remember or forget spellings when the user has
 * edited the pasted words. A poll loop on the main queue checks the field; once it has been quiet
 * long enough, the text is analysed on another executor and the result returns to the main queue,
 * where one offer is chosen and waits until a card may be shown. The card's answer comes back
 * through accept and resolveOffer, which update the dictionary, the ledger and the history. Watch
 * ids let late results of an ended watch be dropped.
 */
#include "QuillboxApp/Correction/CorrectionWatcher.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

namespace {

constexpr std::uint64_t nanos(double seconds) { return static_cast<std::uint64_t>(seconds * 1e9); }

// Gives 0 when the start lies ahead of now, since unsigned subtraction would wrap to a huge time
// and trip every limit.
std::uint64_t elapsed(std::uint64_t now, std::uint64_t since) { return now > since ? now - since : 0; }

bool sameIgnoringCase(const std::string& a, const std::string& b) { return text::lowercased(a) == text::lowercased(b); }

const char* caseName(OfferResolution resolution) {
    switch (resolution) {
    case OfferResolution::accepted: return "accepted";
    case OfferResolution::declined: return "declined";
    case OfferResolution::timedOut: return "timedOut";
    case OfferResolution::replaced: return "replaced";
    }
    return "replaced";
}

const char* caseName(FileVocabulary::SaveResult result) {
    switch (result) {
    case FileVocabulary::SaveResult::added: return "added";
    case FileVocabulary::SaveResult::updated: return "updated";
    case FileVocabulary::SaveResult::unchanged: return "unchanged";
    }
    return "unchanged";
}

}  // namespace

DeliveryCard CorrectionWatcher::Offer::card() const {
    if (kind == CorrectionKind::forget)
        return {DeliveryCard::Kind::forgetSpelling, "Forget this spelling?", std::nullopt, pair,
                {CardAction::forget, CardAction::keep}, offerCountdown};
    return {DeliveryCard::Kind::rememberSpelling, "Remember this spelling?", std::nullopt, pair,
            {CardAction::save, CardAction::notNow}, offerCountdown};
}

// Ownership by a shared_ptr is required: the loop, the analysis and the store writes all take
// weak_from_this, which would otherwise be empty.
std::shared_ptr<CorrectionWatcher> CorrectionWatcher::make(Ports ports) {
    return std::shared_ptr<CorrectionWatcher>(new CorrectionWatcher(std::move(ports)));
}

CorrectionWatcher::CorrectionWatcher(Ports ports) : ports_(std::move(ports)) {}

// The loop holds only a weak pointer, so it does not keep the watcher alive; the stop request ends
// its wait early.
CorrectionWatcher::~CorrectionWatcher() { loop_.requestStop(); }

void CorrectionWatcher::trace(const std::string& line) {
    Log::category("corrections")->info("{}", line);
    if (onTrace) onTrace(line);
}

// Only one watch exists at a time, so a new paste ends the previous one even if the new field
// turns out to be unwatchable.
void CorrectionWatcher::watch(std::string pasted, std::string dictationID, std::optional<FocusSnapshot> focus) {
    stop("new paste");
    if (!enabled()) return;
    if (!focus || focus->isSecure || !focus->pid || !focus->element) {
        trace("not watching: no readable field");
        return;
    }
    std::optional<std::string> text = ports_.reader->value(*focus->element);
    if (!text) {
        trace("not watching: field value unreadable");
        return;
    }
    if (text::characterCount(*text) > CorrectionLearner::maxFieldCharacters) {
        trace("not watching: field too large");
        return;
    }
    const std::uint64_t now = ports_.clock->now();
    Watch next;
    next.id = ++nextID_;
    next.dictationID = std::move(dictationID);
    next.pasted = std::move(pasted);
    next.pid = *focus->pid;
    next.element = focus->element;
    // All three times start at now, so the first analysis also waits for the quiet time, even when
    // nothing is edited.
    next.startedAt = next.changedAt = next.inputAt = now;
    next.lastValue = std::move(text);
    next.lastInput = currentInput();
    watch_ = std::move(next);
    trace("watching");
    loop_ = spawn(MainQueue::shared(), pollLoop(weak_from_this(), ports_.clock, watch_->id));
}

// Static in effect: it locks the watcher only for the length of one poll, never while sleeping.
// The id check ends a loop whose watch has been replaced in the meantime.
Task<void> CorrectionWatcher::pollLoop(std::weak_ptr<CorrectionWatcher> weak, std::shared_ptr<const DictationClock> clock,
                                       std::uint64_t watchID) {
    std::stop_token token = co_await currentStopToken();
    for (;;) {
        if (token.stop_requested()) co_return;
        try {
            co_await clock->sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(pollInterval)));
        } catch (const CancellationError&) {
            co_return;
        }
        // The sleep may resume elsewhere, and the watcher's state belongs to the main queue.
        co_await resumeOn(MainQueue::shared());
        auto self = weak.lock();
        if (!self || token.stop_requested() || !self->watch_ || self->watch_->id != watchID) co_return;
        self->poll();
    }
}

// The loop is cancelled even without a watch; the trace line is written only if there was one.
void CorrectionWatcher::stop(const std::string& reason) {
    loop_.requestStop();
    loop_ = TaskHandle();
    if (!watch_) return;
    const int polls = watch_->polls;
    watch_.reset();
    trace("stopped: " + reason + " after " + std::to_string(polls) + " polls");
}

// Leaves the watch alone if it already belongs to a newer dictation.
void CorrectionWatcher::stop(const std::string& dictationID, const std::string& reason) {
    if (watch_ && watch_->dictationID == dictationID) stop(reason);
}

// The checks run from the cheapest to the reading of the text, and each stop returns at once
// because it destroys the watch. The text is read only after the focus checks have passed.
void CorrectionWatcher::poll() {
    if (!watch_) return;
    const std::uint64_t now = ports_.clock->now();
    if (!enabled()) return stop("setting off");
    if (elapsed(now, watch_->startedAt) >= nanos(timeLimit)) return stop("time limit");
    CorrectionFieldReading& reader = *ports_.reader;
    if (!reader.isRunning(watch_->pid)) return stop("app quit");
    FocusedElementRead focused = reader.focusedField();
    if (!focused.pid || *focused.pid != watch_->pid) return stop("focus left the app");
    // A missing focused element alone does not end the watch, as the app still has the focus; the
    // watched element is then read as before.
    if (!focused.element) {
        if (focused.isSecure || reader.isSecureInputEnabled()) return stop("field became secure");
    } else if (!(*focused.element == *watch_->element)) {
        return stop("focus left the field");
    } else if (focused.isSecure) {
        return stop("field became secure");
    }
    Watch& current = *watch_;
    current.polls += 1;
    std::optional<std::string> text = reader.value(*current.element);
    if (!text) {
        // Counts failures in a row: a successful read sets the count back to 0, so isolated
        // failures do not add up.
        current.failures += 1;
        if (current.failures >= maxFailures) stop("field unreadable");
        return;
    }
    current.failures = 0;
    const std::size_t characters = text::characterCount(*text);
    if (characters > CorrectionLearner::maxFieldCharacters) return stop("field too large");
    std::optional<std::int64_t> input = currentInput();
    // Input counts as activity even when the text stays the same, for instance while the cursor is
    // moved.
    if (input != current.lastInput) {
        current.lastInput = input;
        current.inputAt = now;
    }
    if (current.lastValue != text) {
        current.lastValue = *text;
        current.changedAt = now;
        trace("field changed (" + std::to_string(characters) + " characters)");
    }
    // Quiet runs from the later of the two: with a change at 10 s and input at 12 s, it is counted
    // from 12 s. The same text is not analysed twice, and no second analysis starts while one is
    // running.
    const std::uint64_t quietSince = std::max(current.changedAt, current.inputAt);
    if (elapsed(now, quietSince) >= nanos(quietTime) && current.evaluatedValue != text && !current.evaluating)
        evaluate(*text);
    showPending();
}

// Marks the text as evaluated before the analysis starts, so the polls in between do not start
// another. Only rules that the ledger counts as learned go to the analysis.
void CorrectionWatcher::evaluate(const std::string& text) {
    if (!watch_) return;
    watch_->evaluating = true;
    watch_->evaluatedValue = text;
    const RulesSnapshot saved = ports_.dictionary->currentRules();
    std::vector<DictionaryRule> learned = ports_.ledger->learnedRules(saved.list());
    Executor& executor = ports_.analysisExecutor ? *ports_.analysisExecutor : ThreadPool::shared();
    // The lambda captures nothing and takes everything as parameters, because those are kept in
    // the coroutine's frame while captures would die with the lambda. The executor is passed by
    // reference and must outlive the analysis.
    auto analyse = [](std::weak_ptr<CorrectionWatcher> weak, Executor& on, std::uint64_t watchID, std::string pasted,
                      std::string field, std::vector<DictionaryRule> rules) -> Task<void> {
        co_await resumeOn(on);
        CorrectionAnalysis analysis = CorrectionLearner::analyse(pasted, field, rules);
        co_await resumeOn(MainQueue::shared());
        if (auto self = weak.lock()) self->finish(analysis, watchID);
    };
    spawn(MainQueue::shared(), analyse(weak_from_this(), executor, watch_->id, watch_->pasted, text, std::move(learned)));
}

// Reverted rules come first; new proposals are considered only if no forget offer was chosen. The
// first candidate that passes the checks wins, and the rest wait for a later analysis.
void CorrectionWatcher::finish(const CorrectionAnalysis& analysis, std::uint64_t watchID) {
    if (!watch_ || watch_->id != watchID) return;
    Watch& current = *watch_;
    current.evaluating = false;
    trace("evaluated: " + std::to_string(analysis.proposals.size()) + " proposals, " +
          std::to_string(analysis.reverted.size()) + " reverted");
    // Read again because the dictionary may have changed while the analysis ran.
    const RulesSnapshot rules = ports_.dictionary->currentRules();
    const CorrectionLedger& ledger = *ports_.ledger;
    std::optional<Offer> chosen;
    for (const DictionaryRule& rule : analysis.reverted) {
        if (current.offered.contains(CorrectionLedger::pairKey(CorrectionKind::forget, rule.heard, rule.written)))
            continue;
        if (!ledger.mayOffer(CorrectionKind::forget, rule.heard, rule.written)) continue;
        chosen = Offer{CorrectionKind::forget, {rule.heard, rule.written}, current.dictationID};
        break;
    }
    if (!chosen) {
        for (const CorrectionProposal& proposal : analysis.proposals) {
            bool known = false;
            for (const DictionaryRule& rule : rules) {
                // With "quill box" saved as "Quillbox", the proposal "Quill Box" to "Quillbox" is
                // already saved, and "Quillbox" to "quill box" would reverse the rule; both are
                // skipped. The written form is compared exactly, so a correction of its capitals
                // alone can still be offered.
                const bool saved = sameIgnoringCase(rule.heard, proposal.heard) && rule.written == proposal.corrected;
                const bool reverses = sameIgnoringCase(rule.heard, proposal.corrected) &&
                                      sameIgnoringCase(rule.written, proposal.heard);
                if (saved || reverses) {
                    known = true;
                    break;
                }
            }
            if (known) continue;
            if (current.offered.contains(
                    CorrectionLedger::pairKey(CorrectionKind::remember, proposal.heard, proposal.corrected)))
                continue;
            if (!ledger.mayOffer(CorrectionKind::remember, proposal.heard, proposal.corrected)) continue;
            chosen = Offer{CorrectionKind::remember, {proposal.heard, proposal.corrected}, current.dictationID};
            break;
        }
    }
    // Also clears an older pending offer when nothing was chosen.
    current.pending = std::move(chosen);
    showPending();
}

// Called after each analysis and at the end of each full poll, so an offer that cannot be shown
// yet stays pending and is tried again.
void CorrectionWatcher::showPending() {
    if (!watch_ || !watch_->pending || watch_->evaluating) return;
    // The field has changed since the analysis, so the offer may no longer fit; it is held back
    // until the new text has been evaluated.
    if (watch_->lastValue != watch_->evaluatedValue) return;
    if (!ports_.cards->isIdle() || (ports_.canOffer && !ports_.canOffer())) return;
    Offer offer = std::move(*watch_->pending);
    watch_->pending.reset();
    // Noted before the card appears, so this watch does not offer the same pair again, whatever
    // the answer.
    watch_->offered.insert(offer.key());
    ports_.ledger->noteOffered(offer.kind, offer.pair.heard, offer.pair.corrected);

    // The row id and the user's answer can arrive in either order. The record is shared by both
    // sides, and the one that finishes second writes the outcome.
    auto record = std::make_shared<Record>();
    auto write = [](std::weak_ptr<CorrectionWatcher> weak, std::shared_ptr<CorrectionStoring> store,
                    std::shared_ptr<Record> record, Offer offer) -> Task<void> {
        std::optional<std::int64_t> rowID;
        if (store)
            rowID = co_await store->recordOffer(offer.dictationID, offer.kind, offer.pair.heard, offer.pair.corrected);
        co_await resumeOn(MainQueue::shared());
        record->rowID = rowID;
        record->done = true;
        if (record->outcome) {
            if (auto self = weak.lock()) self->writeOutcome(record);
        }
    };
    spawn(MainQueue::shared(), write(weak_from_this(), ports_.store, record, offer));
    // Set before show, so that a resolution arriving during that call finds its offer.
    active_ = ActiveOffer{offer, record};
    trace(std::string("offer shown: ") + std::string(rawValue(offer.kind)));
    ports_.cards->show(offer.card());
}

// True means the dictionary now holds what the user asked for, including the case where the rule
// was already there. The ledger is changed only after the dictionary call, so a failed write
// leaves it as it was.
bool CorrectionWatcher::accept(const DeliveryCard& card) {
    if (!card.pair) return false;
    const SpellingPair& pair = *card.pair;
    try {
        if (card.kind == DeliveryCard::Kind::forgetSpelling) {
            ports_.dictionary->remove(pair.heard);
            ports_.ledger->forget(pair.heard);
            trace("dictionary rule removed");
            return true;
        }
        if (card.kind == DeliveryCard::Kind::rememberSpelling) {
            FileVocabulary::SaveResult result = ports_.dictionary->add(pair.heard, pair.corrected);
            // A rule that already existed is not claimed as learned from a correction.
            if (result != FileVocabulary::SaveResult::unchanged) ports_.ledger->remember(pair.heard, pair.corrected);
            trace(std::string("dictionary ") + caseName(result));
            return true;
        }
        return false;
    } catch (const FileVocabulary::WriteError& error) {
        if (error.kind() == FileVocabulary::WriteError::Kind::malformed) {
            Log::category("corrections")->error("dictionary not changed: file has an error");
            if (onNotice) onNotice(PillMessage{"dictionary.json has an error", error.detail(), true});
        } else {
            Log::category("corrections")->error("dictionary not changed: {}", error.what());
            if (onNotice) onNotice(PillMessage{"Couldn't update the dictionary", "Try again", true});
        }
    } catch (const std::exception& error) {
        Log::category("corrections")->error("dictionary not changed: {}", error.what());
        if (onNotice) onNotice(PillMessage{"Couldn't update the dictionary", "Try again", true});
    }
    return false;
}

// A timeout counts as a decline in the ledger, but the history row gets no answer rather than a
// "no". A replaced card leaves the ledger untouched.
void CorrectionWatcher::resolveOffer(OfferResolution resolution) {
    if (!active_) return;
    ActiveOffer ended = std::move(*active_);
    active_.reset();
    std::optional<bool> outcome;
    switch (resolution) {
    case OfferResolution::accepted: outcome = true; break;
    case OfferResolution::declined:
        outcome = false;
        ports_.ledger->noteDeclined(ended.offer.kind, ended.offer.pair.heard, ended.offer.pair.corrected);
        break;
    case OfferResolution::timedOut:
        ports_.ledger->noteDeclined(ended.offer.kind, ended.offer.pair.heard, ended.offer.pair.corrected);
        break;
    case OfferResolution::replaced: break;
    }
    trace(std::string("offer ended: ") + caseName(resolution));
    // Emplacing marks the offer as resolved even when the answer itself is empty, as after a
    // timeout; writeOutcome and the pending store write test for that.
    ended.record->outcome.emplace(outcome);
    if (ended.record->done) writeOutcome(ended.record);
    // Lets the same text be analysed again once it is quiet, so that a further correction in it
    // can be offered.
    if (watch_) watch_->evaluatedValue.reset();
}

// Does nothing without a row id, as when the offer could not be stored.
void CorrectionWatcher::writeOutcome(const std::shared_ptr<Record>& record) {
    if (!record->rowID || !ports_.store || !record->outcome) return;
    const std::int64_t rowID = *record->rowID;
    const std::optional<bool> accepted = *record->outcome;
    auto write = [](std::shared_ptr<CorrectionStoring> store, std::int64_t rowID,
                    std::optional<bool> accepted) -> Task<void> { co_await store->recordOutcome(rowID, accepted); };
    spawn(MainQueue::shared(), write(ports_.store, rowID, accepted));
}

}  // namespace quillbox
