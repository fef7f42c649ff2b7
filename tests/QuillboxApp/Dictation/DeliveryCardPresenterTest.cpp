/*
 * Drives a DeliveryCardPresenter through its public calls and checks what reaches the outside and
 * in which order. The fake surface, the fake clipboard and the presenter's callbacks append to one
 * shared log, so a single comparison covers the order between them as well as their contents.
 * Tests show a card, press actions or advance the stepped clock, then read the log with taken(),
 * which also empties it for the next step. Many tests call taken() right after show() to drop the
 * entries of the showing itself. At the end TearDown lets the clock settle and expects no sleeper
 * to be left.
 */
#include <gtest/gtest.h>

#include <coroutine>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Dictation/SteppedClock.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {
namespace {

using test::SteppedClock;

// Everything that reaches the outside, in order.
using Log = std::vector<std::string>;

// An empty state means the card is taken down. The copied flag reads as "(confirmed)" because an
// accepted offer sets it too, not just a copy.
std::string describe(const std::optional<CardViewState>& state) {
    if (!state) return "hide";
    return state->card.header + (state->copied ? " (confirmed)" : "");
}

class RecordingSurface final : public CardSurface {
public:
    explicit RecordingSurface(Log& log) : log_(log) {}
    void show(const std::optional<CardViewState>& state) override { log_.push_back("surface " + describe(state)); }

private:
    // A reference to the fixture's log, not a copy, so the log has to outlive this surface.
    Log& log_;
};

class RecordingClipboard final : public ClipboardWriting {
public:
    explicit RecordingClipboard(Log& log) : log_(log) {}
    void write(const std::string& text, bool secret) override {
        // The secret flag becomes a prefix, so a secure text written without it would fail the
        // comparison.
        log_.push_back(std::string(secret ? "secret " : "") + "clipboard '" + text + "'");
    }

private:
    Log& log_;
};

const char* name(OfferResolution resolution) {
    switch (resolution) {
    case OfferResolution::accepted: return "accepted";
    case OfferResolution::declined: return "declined";
    case OfferResolution::timedOut: return "timedOut";
    case OfferResolution::replaced: return "replaced";
    }
    // Reached only by a value outside the four above; without a default label the compiler can
    // still warn about a new enumerator.
    return "?";
}

// Passing nullopt gives an offer without a countdown, which is how the fallback lifetime is
// tested.
DeliveryCard offerCard(std::optional<double> countdown = 8.0) {
    return {DeliveryCard::Kind::rememberSpelling, "Remember spelling?", std::nullopt, SpellingPair{"kwil", "Quill"},
            {CardAction::save, CardAction::notNow}, countdown};
}

// Passing nullopt gives a card that has a copy button but no transcript, the case in which an
// empty string is copied.
DeliveryCard failedCard(std::optional<std::string> transcript = "the text") {
    return {DeliveryCard::Kind::pasteFailed, "Paste failed", std::move(transcript), std::nullopt, {CardAction::copy},
            std::nullopt};
}

// Not an offer: replacing it or pressing undo logs no "resolved" entry. It has no copy button,
// which the copy test relies on.
DeliveryCard cancelCard() {
    return {DeliveryCard::Kind::cancelled, "Cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0};
}

// The text was not pasted but is still in the result, so the card made from it can offer it for
// copying.
DeliveryResult secureResult() {
    DeliveryResult result;
    result.method = DeliveryResult::Method::paste;
    result.outcome = DeliveryResult::Outcome::secureDiscard();
    result.finalText = "hunter2";
    return result;
}

class DeliveryCardPresenterTest : public ::testing::Test {
protected:
    // onOfferAccepted is left unset on purpose of the log: tests that need an answer install their
    // own, and one test checks what happens without it.
    void SetUp() override {
        presenter->onUndo = [this] { log.push_back("undo"); };
        presenter->onInsert = [this] { log.push_back("insert"); };
        presenter->onCardChange = [this](const std::optional<DeliveryCard>& card) {
            log.push_back("change " + (card ? card->header : std::string("nil")));
        };
        presenter->onDismissed = [this](const DeliveryCard& card) { log.push_back("dismissed " + card.header); };
        presenter->onOfferResolved = [this](const DeliveryCard& card, OfferResolution resolution) {
            log.push_back(std::string("resolved ") + card.header + " " + name(resolution));
        };
    }
    // Every card's delayed work ends before the test does.
    void TearDown() override {
        // Settling comes first, so a sleeper still found afterwards belongs to delayed work that
        // did not end.
        clock->settle();
        EXPECT_FALSE(clock->hasSleepers());
    }
    // The log since the last look.
    Log taken() { return std::exchange(log, {}); }

    // Members are built in this order and destroyed in reverse. The log and the clock have to come
    // before the presenter, whose initializer uses both, and the log then also outlives the fakes.
    Log log;
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    std::shared_ptr<DeliveryCardPresenter> presenter = DeliveryCardPresenter::make(
        std::make_shared<RecordingSurface>(log), std::make_shared<RecordingClipboard>(log), clock);
};

TEST_F(DeliveryCardPresenterTest, ANewCardReplacesTheOpenOfferBeforeItIsShown) {
    presenter->show(offerCard());
    EXPECT_FALSE(presenter->isIdle());
    bool oldHandlerRan = false;
    presenter->show(DeliveryCard::micDisconnected(3), {{CardAction::discard, [&] { oldHandlerRan = true; }}});
    presenter->show(failedCard(), {});
    // The offer is resolved as replaced before the surface sees the next card. The microphone card
    // is replaced in turn without a "resolved" entry, since it is no offer.
    EXPECT_EQ(taken(), (Log{"surface Remember spelling?", "change Remember spelling?",
                            "resolved Remember spelling? replaced", "surface Microphone disconnected\n3 seconds recorded",
                            "change Microphone disconnected\n3 seconds recorded", "surface Paste failed",
                            "change Paste failed"}));
    // The old card's handlers went with it; the new card has no discard.
    presenter->handle(CardAction::discard);
    // Ten seconds go past the first offer's eight, so its old timeout would show up here if it
    // still acted.
    clock->advance(10);
    EXPECT_FALSE(oldHandlerRan);
    EXPECT_EQ(taken(), Log{});
}

TEST_F(DeliveryCardPresenterTest, OffersTimeOutAfterTheirCountdownOrEightSeconds) {
    // Both rounds must end at the same moment: 7.9 s leaves the card up, and the next 0.1 s
    // reaches 8 s with or without an explicit countdown.
    for (std::optional<double> countdown : {std::optional<double>(8.0), std::optional<double>()}) {
        presenter->show(offerCard(countdown));
        taken();
        clock->advance(7.9);
        EXPECT_EQ(taken(), Log{});
        clock->advance(0.1);
        EXPECT_EQ(taken(), (Log{"resolved Remember spelling? timedOut", "surface hide", "change nil"}));
        EXPECT_TRUE(presenter->isIdle());
    }
    // An offer with a countdown of its own waits that long.
    presenter->show(offerCard(3.0));
    clock->advance(3.0);
    EXPECT_TRUE(presenter->isIdle());
}

// Only offers time out: a secure card holds the one copy of what was said
// into a password field, and stays until the user copies or closes it.
TEST_F(DeliveryCardPresenterTest, ASecureCardHasNoLifetimeOfItsOwn) {
    const DeliveryCard secure = *DeliveryCard::forDelivery(secureResult(), "");
    presenter->show(secure);
    // No sleeper means that no timeout was even scheduled, a stronger check than the card merely
    // surviving the twenty minutes below.
    EXPECT_FALSE(clock->hasSleepers());
    clock->advance(20 * 60);
    EXPECT_EQ(presenter->state(), (CardViewState{secure, false}));
    presenter->dismiss();
    EXPECT_TRUE(presenter->isIdle());
}

TEST_F(DeliveryCardPresenterTest, AStaleTimeoutOrConfirmationDoesNothing) {
    presenter->show(offerCard());
    clock->advance(4);
    presenter->show(offerCard());  // the same offer again: a new generation
    taken();
    // The first offer would expire at 8 s, which is now. The second was shown at 4 s and lives
    // until 12 s, so the earlier timeout must leave it alone even though the two cards are equal.
    clock->advance(4);
    EXPECT_EQ(taken(), Log{});
    EXPECT_FALSE(presenter->isIdle());
    clock->advance(4);
    EXPECT_TRUE(presenter->isIdle());

    presenter->show(failedCard());
    presenter->handle(CardAction::copy);
    // The copy happens at 0 s and its card is replaced at 0.5 s. The later advance ends 1.5 s
    // after the copy, while the cancel card has used just 1 s of its 5 s, so a hide here could
    // only come from the old confirmation.
    clock->advance(0.5);
    presenter->show(cancelCard());
    taken();
    clock->advance(1);
    EXPECT_EQ(taken(), Log{});
    EXPECT_EQ(presenter->state(), (CardViewState{cancelCard(), false}));
}

TEST_F(DeliveryCardPresenterTest, AcceptedAndRefusedOffers) {
    std::vector<bool> answers{true, false};
    // The callback's answer decides the path. True resolves as accepted and keeps the card up,
    // confirmed, for 0.9 s; false resolves as declined and hides at once.
    for (bool answer : answers) {
        presenter->onOfferAccepted = [answer](const DeliveryCard& card) { return answer && card.pair->heard == "kwil"; };
        presenter->show(offerCard());
        taken();
        presenter->handle(CardAction::save);
        if (answer) {
            // During the confirmation the offer is already settled, so further presses must not
            // resolve it a second time or cut the confirmation short.
            presenter->handle(CardAction::save);
            presenter->handle(CardAction::notNow);
            EXPECT_EQ(taken(), (Log{"resolved Remember spelling? accepted", "surface Remember spelling? (confirmed)"}));
            clock->advance(0.89);
            EXPECT_EQ(taken(), Log{});
            clock->advance(0.01);
            EXPECT_EQ(taken(), (Log{"surface hide", "change nil"}));
        } else {
            EXPECT_EQ(taken(), (Log{"resolved Remember spelling? declined", "surface hide", "change nil"}));
        }
        // The offer's own timeout finds nothing left to do.
        clock->advance(10);
        EXPECT_EQ(taken(), Log{});
    }
    // No accepting callback counts as accepted.
    presenter->onOfferAccepted = nullptr;
    presenter->show(offerCard());
    presenter->handle(CardAction::save);
    EXPECT_TRUE(presenter->state()->copied);
}

TEST_F(DeliveryCardPresenterTest, ClosingAndDecliningAnOffer) {
    presenter->show(offerCard());
    taken();
    presenter->dismiss();
    // Closing the card counts as declining and also reports "dismissed", last of all. The notNow
    // button further down gives the same resolution without that report.
    EXPECT_EQ(taken(), (Log{"resolved Remember spelling? declined", "surface hide", "change nil",
                            "dismissed Remember spelling?"}));
    presenter->dismiss();
    presenter->show(offerCard());
    taken();
    presenter->handle(CardAction::notNow);
    EXPECT_EQ(taken(), (Log{"resolved Remember spelling? declined", "surface hide", "change nil"}));
}

TEST_F(DeliveryCardPresenterTest, CopyWritesTheTranscriptAndConfirms) {
    struct Case {
        DeliveryCard card;
        Log expected;
    } cases[] = {
        {failedCard(), {"clipboard 'the text'", "surface Paste failed (confirmed)"}},
        {failedCard(std::nullopt), {"clipboard ''", "surface Paste failed (confirmed)"}},
        {cancelCard(), {}},  // no copy button: nothing
        {*DeliveryCard::forDelivery(secureResult(), ""),
         {"secret clipboard 'hunter2'", "surface Secure field, not pasted (confirmed)"}},
    };
    for (auto& c : cases) {
        // One presenter serves the four cases, so each card replaces the one before it, confirmed
        // or not; taken() then drops the entries of the showing.
        presenter->show(c.card);
        taken();
        presenter->handle(CardAction::copy);
        EXPECT_EQ(taken(), c.expected) << c.card.header;
    }
}

TEST_F(DeliveryCardPresenterTest, UndoInsertRecoverAndDiscardRunAfterTheCardIsGone) {
    presenter->show(cancelCard());
    taken();
    presenter->handle(CardAction::undo);
    // The card goes before the callback runs. In the reverse order, a callback that shows a new
    // card would have it hidden straight away.
    EXPECT_EQ(taken(), (Log{"surface hide", "change nil", "undo"}));

    // Each card gets handlers for three actions, so the log also proves that the two not pressed
    // stay silent.
    auto withHandlers = [this](DeliveryCard card) {
        presenter->show(std::move(card), {{CardAction::insert, [this] { log.push_back("insert handler"); }},
                                          {CardAction::recover, [this] { log.push_back("recover handler"); }},
                                          {CardAction::discard, [this] { log.push_back("discard handler"); }}});
        taken();
    };
    withHandlers(DeliveryCard::micDisconnected(3));
    presenter->handle(CardAction::insert);
    // Insert reaches the general onInsert callback first and the card's own handler second;
    // recover below has just the card's handler.
    EXPECT_EQ(taken(), (Log{"surface hide", "change nil", "insert", "insert handler"}));
    withHandlers(DeliveryCard::recoverOffer(45, 10, 0));
    presenter->handle(CardAction::recover);
    EXPECT_EQ(taken(), (Log{"surface hide", "change nil", "recover handler"}));

    // A missing handler still removes the card.
    presenter->show(DeliveryCard::micDisconnected(3));
    taken();
    presenter->handle(CardAction::insert);
    EXPECT_EQ(taken(), (Log{"surface hide", "change nil", "insert"}));
}

TEST_F(DeliveryCardPresenterTest, ClearWithoutACardReachesNoOne) {
    presenter->clear();
    presenter->handle(CardAction::copy);
    presenter->dismiss();
    // With no card up there is not even a "hide" for the surface.
    EXPECT_EQ(taken(), Log{});
    EXPECT_TRUE(presenter->isIdle());
}

TEST_F(DeliveryCardPresenterTest, DelayedWorkOutlivedByItsPresenterDoesNothing) {
    presenter->show(offerCard());
    taken();
    // Gives up the fixture's presenter while the offer's 8 s timeout is pending. The advance then
    // wakes that work, which must neither resolve the offer nor touch the surface. TearDown uses
    // just the clock, so the null pointer left here does no harm.
    presenter.reset();
    clock->advance(10);
    EXPECT_EQ(taken(), Log{});
}

}  // namespace
}  // namespace quillbox
