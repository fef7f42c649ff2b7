#pragma once

// The one owner of the delivery card that is up: shows it on the surface,
// carries out its buttons, resolves spelling offers exactly once and removes
// offers and confirmations after their delay. Confined to the main thread;
// its delayed work runs on the main queue, holds the presenter weakly and
// ends without effect once a newer show, clear or confirmation came.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "QuillboxApp/Cards/CardSurface.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"

namespace quillbox {

// How a spelling offer ended.
enum class OfferResolution { accepted, declined, timedOut, replaced };

class DeliveryCardPresenter final : public DictationCards,
                                    public std::enable_shared_from_this<DeliveryCardPresenter> {
public:
    // The clock sleeps for the offer timeout and the confirmation delay; the
    // system's uptime clock when none is given.
    static std::shared_ptr<DeliveryCardPresenter> make(std::shared_ptr<CardSurface> surface,
                                                       std::shared_ptr<ClipboardWriting> clipboard,
                                                       std::shared_ptr<const DictationClock> clock = nullptr);

    void show(DeliveryCard card, CardHandlers handlers) override;
    void clear() override;
    // A button of the card that is up.
    void handle(CardAction action);
    // The card's close control.
    void dismiss();

    // The correction watcher's side: a card without handlers, and whether
    // no card is up.
    void show(DeliveryCard card) { show(std::move(card), {}); }
    bool isIdle() const { return !state_.has_value(); }

    const std::optional<CardViewState>& state() const { return state_; }

    // Called on the insert action after the card was removed, before its handler.
    std::function<void()> onInsert;
    // Asked to carry out an accepted offer; false turns it into a decline.
    std::function<bool(const DeliveryCard&)> onOfferAccepted;
    // Told how each spelling offer ended, once per offer.
    std::function<void(const DeliveryCard&, OfferResolution)> onOfferResolved;

    static constexpr double kOfferTimeout = 8.0;
    static constexpr double kConfirmationDelay = 0.9;

private:
    DeliveryCardPresenter(std::shared_ptr<CardSurface> surface, std::shared_ptr<ClipboardWriting> clipboard,
                          std::shared_ptr<const DictationClock> clock);

    void resolveOffer(OfferResolution resolution);
    void confirm();
    // After `seconds`, runs `then` when the generation is still the one now.
    void later(double seconds, std::function<void(DeliveryCardPresenter&)> then);

    std::shared_ptr<CardSurface> surface_;
    std::shared_ptr<ClipboardWriting> clipboard_;
    std::shared_ptr<const DictationClock> clock_;
    std::optional<CardViewState> state_;
    std::uint64_t generation_ = 0;
    std::optional<DeliveryCard> openOffer_;
    CardHandlers handlers_;
};

}  // namespace quillbox
