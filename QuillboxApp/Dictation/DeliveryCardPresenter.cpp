/*
 * Drives one card at a time through show, button press, confirmation and removal. state_ is what
 * the surface displays, while openOffer_ holds a spelling offer until its ending is reported. Each
 * show, clear and confirmation raises generation_, which disarms delayed steps started before it.
 * Resolving an offer comes before clear() where the ending is not a replacement, because clear()
 * reports an offer that is still open as replaced.
 */
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"

#include <chrono>
#include <utility>

#include "QuillboxApp/Dictation/SystemDictationClock.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Spawn.hpp"

namespace quillbox {

namespace {

Task<void> afterSleep(std::shared_ptr<const DictationClock> clock, double seconds,
                      std::function<void()> then) {
    // The next step runs after an interruption as well; the generation check in later() decides
    // whether it still has an effect.
    try {
        co_await clock->sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    } catch (const CancellationError&) {
        // An interrupted sleep counts as finished.
    }
    // The sleep may resume on another thread, and the presenter may be touched on the main thread
    // alone.
    co_await resumeOn(MainQueue::shared());
    then();
}

}  // namespace

std::shared_ptr<DeliveryCardPresenter> DeliveryCardPresenter::make(std::shared_ptr<CardSurface> surface,
                                                                   std::shared_ptr<ClipboardWriting> clipboard,
                                                                   std::shared_ptr<const DictationClock> clock) {
    if (!clock) clock = std::make_shared<SystemDictationClock>();
    return std::shared_ptr<DeliveryCardPresenter>(
        new DeliveryCardPresenter(std::move(surface), std::move(clipboard), std::move(clock)));
}

DeliveryCardPresenter::DeliveryCardPresenter(std::shared_ptr<CardSurface> surface,
                                             std::shared_ptr<ClipboardWriting> clipboard,
                                             std::shared_ptr<const DictationClock> clock)
    : surface_(std::move(surface)), clipboard_(std::move(clipboard)), clock_(std::move(clock)) {}

void DeliveryCardPresenter::resolveOffer(OfferResolution resolution) {
    if (!openOffer_) return;
    // Emptied before the call, so that every offer is resolved once.
    DeliveryCard offer = std::move(*openOffer_);
    openOffer_.reset();
    if (onOfferResolved) onOfferResolved(offer, resolution);
}

void DeliveryCardPresenter::show(DeliveryCard card, CardHandlers handlers) {
    resolveOffer(OfferResolution::replaced);
    handlers_ = std::move(handlers);
    ++generation_;
    // The card is copied here because it is still needed below and is moved into openOffer_ at the
    // end.
    state_ = CardViewState{card, false};
    surface_->show(state_);
    if (onCardChange) onCardChange(card);
    if (!card.isSpellingOffer()) return;
    // A card with its own countdown of 5 seconds goes after 5; without one it goes after 8.
    double timeout = card.countdown.value_or(kOfferTimeout);
    openOffer_ = std::move(card);
    later(timeout, [](DeliveryCardPresenter& self) {
        if (!self.openOffer_) return;
        self.resolveOffer(OfferResolution::timedOut);
        self.clear();
    });
}

void DeliveryCardPresenter::clear() {
    resolveOffer(OfferResolution::replaced);
    handlers_.clear();
    ++generation_;
    if (!state_) return;
    state_.reset();
    surface_->show(std::nullopt);
    if (onCardChange) onCardChange(std::nullopt);
}

void DeliveryCardPresenter::handle(CardAction action) {
    // During the confirmation copied is true, so a second press on Copy does not write to the
    // clipboard again.
    if (!state_ || state_->copied || !state_->card.has(action)) return;
    switch (action) {
    case CardAction::copy:
        clipboard_->write(state_->card.transcript.value_or(std::string()),
                          state_->card.kind == DeliveryCard::Kind::secure);
        confirm();
        return;
    case CardAction::undo:
        clear();
        if (onUndo) onUndo();
        return;
    case CardAction::save:
    case CardAction::forget:
        // Asked before the offer is resolved, so a refusal can still be reported as declined.
        // Without a callback the offer counts as accepted.
        if (onOfferAccepted && !onOfferAccepted(state_->card)) {
            resolveOffer(OfferResolution::declined);
            clear();
            return;
        }
        resolveOffer(OfferResolution::accepted);
        confirm();
        return;
    case CardAction::notNow:
    case CardAction::keep:
        resolveOffer(OfferResolution::declined);
        clear();
        return;
    case CardAction::insert:
    case CardAction::recover:
    case CardAction::discard: {
        // The handler is copied out first, because clear() empties handlers_. Clearing before the
        // call lets the handler show a new card that stays up.
        std::function<void()> handler;
        if (auto found = handlers_.find(action); found != handlers_.end()) handler = found->second;
        clear();
        if (action == CardAction::insert && onInsert) onInsert();
        if (handler) handler();
        return;
    }
    }
}

void DeliveryCardPresenter::confirm() {
    // Disarms the offer timeout: an offer accepted after 7.5 seconds is not touched by its
    // 8-second timer and goes at about 8.4.
    ++generation_;
    state_->copied = true;
    surface_->show(state_);
    later(kConfirmationDelay, [](DeliveryCardPresenter& self) { self.clear(); });
}

void DeliveryCardPresenter::dismiss() {
    if (!state_) return;
    // Copied because clear() resets state_, and onDismissed needs the card afterwards.
    DeliveryCard closed = state_->card;
    resolveOffer(OfferResolution::declined);
    clear();
    if (onDismissed) onDismissed(closed);
}

void DeliveryCardPresenter::later(double seconds, std::function<void(DeliveryCardPresenter&)> then) {
    std::weak_ptr<DeliveryCardPresenter> weak = weak_from_this();
    // Remembers the present generation: a timer started at 4 does nothing once a newer show has
    // made it 5.
    std::uint64_t generation = generation_;
    spawn(MainQueue::shared(), afterSleep(clock_, seconds, [weak, generation, then = std::move(then)] {
              auto self = weak.lock();
              if (self && self->generation_ == generation) then(*self);
          }));
}

}  // namespace quillbox
