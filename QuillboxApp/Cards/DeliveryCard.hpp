#pragma once

// One delivery card: what happened after a dictation that needs the user,
// its texts, its buttons and its countdown; the builders that turn delivery
// outcomes, recoveries and warnings into cards; and the pill message that
// mirrors a card. Everything here is a pure value.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/Pill/PillState.hpp"
#include "QuillboxApp/TextDelivery/DeliveryResult.hpp"

namespace quillbox {

// In display and table order; the key of the presenter's handler table.
enum class CardAction { copy, insert, undo, save, notNow, forget, keep, recover, discard };

// The work behind a card's buttons, given with the card.
using CardHandlers = std::map<CardAction, std::function<void()>>;

struct SpellingPair {
    std::string heard;
    std::string corrected;

    bool operator==(const SpellingPair&) const = default;
};

struct DeliveryCard {
    enum class Kind {
        secure,
        nowhere,
        pasteFailed,
        cancelled,
        recovered,
        rememberSpelling,
        forgetSpelling,
        recoverOffer,
        micDisconnected,
        limitWarning,
        notSaved,
    };

    Kind kind = Kind::nowhere;
    // The first line is the title, further lines ("\n") are details.
    std::string header;
    std::optional<std::string> transcript;
    std::optional<SpellingPair> pair;
    std::vector<CardAction> actions;
    std::optional<double> countdown;  // seconds

    bool operator==(const DeliveryCard&) const = default;

    bool has(CardAction action) const;
    bool isSpellingOffer() const { return kind == Kind::rememberSpelling || kind == Kind::forgetSpelling; }

    // Nil when the delivery needs no card.
    static std::optional<DeliveryCard> forDelivery(const DeliveryResult& result, const std::string& transcript);
    static DeliveryCard recoverOffer(double duration, double age, int olderCount);
    static DeliveryCard micDisconnected(double seconds);
    static DeliveryCard limitWarning(double stopAfter);
    // "Not saved to history" with the reason ("the disk is full") below it,
    // keeping the take's text with Copy.
    static DeliveryCard notSaved(std::string_view reason, std::string transcript);

    // "1 second", "2 minutes 30 seconds"; minutes are the largest unit.
    static std::string durationText(double seconds);
    // "just now", "5 minutes ago", "26 hours ago".
    static std::string ageText(double seconds);

    // The card's status as a pill message; nil for a one-line card without
    // a transcript.
    std::optional<PillMessage> readout() const;

    // The header's non-empty lines.
    std::vector<std::string> lines() const;
};

// What the presenter hands the surface: the card and whether its main
// action was carried out (the buttons show their confirmation).
struct CardViewState {
    DeliveryCard card;
    bool copied = false;

    bool operator==(const CardViewState&) const = default;
};

}  // namespace quillbox
