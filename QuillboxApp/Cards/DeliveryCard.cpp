/*
 * Builds the cards for delivery outcomes, recovery offers and warnings, and reads them back as
 * pill messages. The builders join title and details into one header with line breaks; lines()
 * splits it again, and readout() picks its text by position. The order of header lines is thus
 * part of the contract between them. Times pass through sane() before they become integers, so odd
 * measurements still give readable text.
 */
#include "QuillboxApp/Cards/DeliveryCard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillbox {

namespace {

// Measured durations are finite and small; anything else is kept in the
// range an integer holds exactly (a non-finite value counts as 0).
constexpr double kLargestExact = 9007199254740992.0;  // 2^53

// std::clamp alone would let NaN through, and converting NaN or a huge value to an integer is
// undefined.
double sane(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return std::clamp(seconds, -kLargestExact, kLargestExact);
}

std::int64_t roundedSeconds(double seconds) { return static_cast<std::int64_t>(std::round(sane(seconds))); }

std::int64_t truncatedSeconds(double seconds) { return static_cast<std::int64_t>(std::trunc(sane(seconds))); }

std::string counted(std::int64_t n, const char* unit) {
    std::string text = std::to_string(n) + " " + unit;
    if (n != 1) text += "s";
    return text;
}

// Transcript, spelling pair and countdown stay unset; a builder or caller that needs them adds
// them afterwards.
DeliveryCard makeCard(DeliveryCard::Kind kind, std::string header, std::vector<CardAction> actions) {
    DeliveryCard card;
    card.kind = kind;
    card.header = std::move(header);
    card.actions = std::move(actions);
    return card;
}

}  // namespace

bool DeliveryCard::has(CardAction action) const {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

std::optional<DeliveryCard> DeliveryCard::forDelivery(const DeliveryResult& result, const std::string& transcript) {
    using OutcomeKind = DeliveryResult::Outcome::Kind;
    std::optional<DeliveryCard> card;
    switch (result.outcome.kind) {
    case OutcomeKind::secureDiscard:
        card = makeCard(Kind::secure, "Secure field, not pasted", {CardAction::copy});
        break;
    case OutcomeKind::partialPaste:
        card = makeCard(Kind::pasteFailed, "Paste stopped\nSome text may already be there", {CardAction::copy});
        break;
    case OutcomeKind::failed:
        card = makeCard(Kind::pasteFailed, "Paste failed", {CardAction::copy});
        break;
    case OutcomeKind::unreadableField:
        card = makeCard(Kind::pasteFailed,
                        "Not pasted, window can't be read\nIts app lost the accessibility bus\nRestart the app to paste there",
                        {CardAction::copy});
        break;
    case OutcomeKind::unknown:
        // An unknown outcome needs a card only when the text went no further than the clipboard;
        // with another method the result stays empty.
        if (result.method == DeliveryResult::Method::clipboardOnly)
            card = makeCard(Kind::nowhere, "Nothing to paste into", {CardAction::copy});
        break;
    }
    // The delivery's own text wins, and the caller's transcript fills in only when that is empty.
    if (card) card->transcript = result.finalText.empty() ? transcript : result.finalText;
    return card;
}

DeliveryCard DeliveryCard::recoverOffer(double duration, double age, int olderCount) {
    // A duration of 150 and an age of 300 give "2 minutes 30 seconds, 5 minutes ago" as the second
    // line, which is also the line readout() shows.
    std::string header = "Recover your last dictation?\n" + durationText(duration) + ", " + ageText(age);
    if (olderCount > 0)
        header += "\nand " + std::to_string(olderCount) + " older " + (olderCount == 1 ? "one" : "ones") +
                  " in Saved Recordings";
    return makeCard(Kind::recoverOffer, std::move(header), {CardAction::recover, CardAction::discard});
}

DeliveryCard DeliveryCard::micDisconnected(double seconds) {
    std::int64_t n = roundedSeconds(seconds);
    // Stays in seconds, unlike durationText: 90 reads "90 seconds". Anything that rounds below 2,
    // even 0, reads "1 second".
    std::string recorded = n < 2 ? "1 second" : std::to_string(n) + " seconds";
    return makeCard(Kind::micDisconnected, "Microphone disconnected\n" + recorded + " recorded",
                    {CardAction::insert, CardAction::discard});
}

DeliveryCard DeliveryCard::limitWarning(double stopAfter) {
    return makeCard(Kind::limitWarning, "One minute left\nRecording stops at " + durationText(stopAfter), {});
}

DeliveryCard DeliveryCard::notSaved(std::string_view reason, std::string transcript) {
    std::string detail(reason);
    // Only a plain ASCII letter is raised, independent of the locale; a first byte of a multi-byte
    // character stays untouched. The emptiness test must come first.
    if (!detail.empty() && detail[0] >= 'a' && detail[0] <= 'z') detail[0] = static_cast<char>(detail[0] - 'a' + 'A');
    DeliveryCard card = makeCard(Kind::notSaved, "Not saved to history\n" + detail, {CardAction::copy});
    card.transcript = std::move(transcript);
    return card;
}

std::string DeliveryCard::durationText(double seconds) {
    // Rounding comes before the split into minutes, so 119.6 becomes "2 minutes" and never "1
    // minute 60 seconds".
    std::int64_t n = roundedSeconds(seconds);
    if (n < 1) return "1 second";
    if (n < 60) return counted(n, "second");
    std::string text = counted(n / 60, "minute");
    if (n % 60 != 0) text += " " + counted(n % 60, "second");
    return text;
}

std::string DeliveryCard::ageText(double seconds) {
    double age = sane(seconds);
    if (age < 60) return "just now";
    // Ages are cut off, not rounded: 119 seconds is "1 minute ago" and 3599 is "59 minutes ago",
    // so "60 minutes" cannot appear. Negative ages have already returned "just now".
    std::string text = age < 3600 ? counted(truncatedSeconds(age / 60), "minute")
                                  : counted(truncatedSeconds(age / 3600), "hour");
    return text + " ago";
}

std::vector<std::string> DeliveryCard::lines() const {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Stepping past each break moves start beyond the size after the last piece, which ends the
    // loop. For "a\n\nb" the empty middle piece is skipped, leaving "a" and "b".
    while (start <= header.size()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        if (end > start) pieces.push_back(header.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::optional<PillMessage> DeliveryCard::readout() const {
    std::vector<std::string> pieces = lines();
    // The pill says what was not kept and why.
    if (kind == Kind::notSaved && pieces.size() >= 2) return PillMessage{pieces[0], pieces[1], true};
    std::string headline;
    if (pieces.size() >= 2) {
        // The first detail line stands for the card and the title is left out; a third line is not
        // shown on the pill.
        headline = pieces[1];
    } else if (transcript) {
        headline = "Your text is safe";
    } else {
        return std::nullopt;
    }
    // These are the kinds cardTone gives the quiet or question tone. Keep the two lists in step,
    // or the pill's message and its tone will disagree.
    bool calm = kind == Kind::recovered || kind == Kind::rememberSpelling || kind == Kind::forgetSpelling ||
                kind == Kind::recoverOffer;
    return PillMessage{std::move(headline), std::nullopt, !calm};
}

}  // namespace quillbox
