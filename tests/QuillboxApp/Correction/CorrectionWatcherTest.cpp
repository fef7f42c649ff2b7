/*
 * Plays a user's edits after a paste against the correction watcher and compares its traces,
 * cards, store writes and dictionary. A paste starts a watch, and each poll step moves the clock
 * by half a second. Four quiet polls after the last change or key input lead to an evaluation,
 * whose proposals become offers once cards and controller are free. An answer takes two calls:
 * accept changes the dictionary from the card, and resolveOffer records how the offer ended.
 * Traces start with the uptime in seconds, so the expected lines also fix the exact poll of each
 * event.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "WatcherRig.hpp"

namespace quillbox::test {
namespace {

using Lines = std::vector<std::string>;

const std::string pasted = "open the zorbex panel now";
const std::string edited = "open the Zorbix panel now";

CorrectionWatcher::Offer rememberZorbix() {
    // The offer expected from turning the pasted text into the edited one. Its card is compared
    // with the shown cards, and its key finds the pair in the ledger.
    return {CorrectionKind::remember, {"zorbex", "Zorbix"}, "D1"};
}

TEST(CorrectionWatcher, UnchangedFieldIsEvaluatedOnceAndWatchedFor30Seconds) {
    WatcherRig rig;
    rig.paste(pasted);
    rig.polls(60);
    // Four quiet polls end at 2 s with the only evaluation, as nothing changes afterwards. The
    // 60th poll falls on 30 s and meets the time limit before it is counted, hence 59.
    EXPECT_EQ(rig.traces, (Lines{"0 watching", "2 evaluated: 0 proposals, 0 reverted",
                                 "30 stopped: time limit after 59 polls"}));
    EXPECT_TRUE(rig.cards->shown.empty());
}

TEST(CorrectionWatcher, EditsAndInputPostponeTheEvaluation) {
    WatcherRig rig;
    rig.paste(pasted);
    rig.polls(1);
    rig.field->text = "open the Zorb panel now";
    rig.polls(1);
    rig.field->text = edited;
    rig.polls(1);
    // Key input alone, the text unchanged.
    for (int i = 0; i < 3; ++i) {
        // Any change of this value counts as input and restarts the quiet time, even though the
        // field reads the same.
        rig.input = *rig.input + 1;
        rig.polls(1);
    }
    rig.polls(4);
    // The edits are seen at 1 s and 1.5 s, and the last key input at 3 s. Four quiet polls later
    // it is 5 s, and only then is the text compared, so the half-typed "Zorb" is never proposed.
    EXPECT_EQ(rig.traces, (Lines{"0 watching", "1 field changed (23 characters)", "1.5 field changed (25 characters)",
                                 "5 evaluated: 1 proposals, 0 reverted", "5 offer shown: remember"}));
    EXPECT_EQ(rig.cards->shown, std::vector<DeliveryCard>{rememberZorbix().card()});
    EXPECT_EQ(rig.fakeStore().writes, Lines{"offer D1 remember zorbex>Zorbix"});
}

TEST(CorrectionWatcher, ThreeUnreadableReadsInARowEndTheWatch) {
    WatcherRig rig;
    rig.paste(pasted);
    // Set after the paste, because starting a watch reads the field too and would use up one of
    // the failures.
    rig.field->failingReads = 2;
    rig.polls(3);
    ASSERT_EQ(rig.traces.size(), 1u) << "two failures and a read keep watching";
    // The good read in between has reset the count, so three new failures are needed. Failed polls
    // count as polls: two failures, one read and three failures make 6.
    rig.field->failingReads = 3;
    rig.polls(3);
    EXPECT_EQ(rig.traces.back(), "3 stopped: field unreadable after 6 polls");
}

TEST(CorrectionWatcher, StopsAtTheFirstPollThatFindsTheFieldGone) {
    struct Case {
        const char* reason;
        std::function<void(WatcherRig&)> change;
    };
    const std::vector<Case> cases = {
        {"setting off", [](WatcherRig& rig) { rig.enabled = false; }},
        {"app quit", [](WatcherRig& rig) { rig.field->running = false; }},
        {"focus left the app", [](WatcherRig& rig) { rig.field->focusedPID = 77; }},
        {"focus left the app", [](WatcherRig& rig) { rig.field->focusedPID.reset(); }},
        {"focus left the field", [](WatcherRig& rig) { rig.field->focused = element("/other"); }},
        {"field became secure", [](WatcherRig& rig) { rig.field->secure = true; }},
        {"field became secure",
         [](WatcherRig& rig) {
             // With no focused element to ask, the system-wide secure input flag decides. The same
             // missing element without the flag keeps the watch going, as the end of this test
             // shows.
             rig.field->focused = nullptr;
             rig.field->secureInput = true;
         }},
        {"field too large", [](WatcherRig& rig) { rig.field->text = std::string(400'001, 'a'); }},
    };
    for (const Case& c : cases) {
        WatcherRig rig;
        rig.paste(pasted);
        rig.polls(1);
        c.change(rig);
        rig.polls(1);
        // The other reasons are found before the poll is counted. The size is known only after the
        // text has been read, so that poll counts as the second.
        const int polls = std::string(c.reason) == "field too large" ? 2 : 1;
        EXPECT_EQ(rig.traces.back(), "1 stopped: " + std::string(c.reason) + " after " + std::to_string(polls) + " polls")
            << c.reason;
        rig.polls(2);
        // Cuts off the "1 " in front. A trace from a later poll, such as a second stop, would
        // start with "1.5 " or "2 " and no longer match.
        EXPECT_EQ(rig.traces.back().substr(2), "stopped: " + std::string(c.reason) + " after " +
                                                   std::to_string(polls) + " polls")
            << c.reason << ": nothing after the stop";
    }
    // No focused element, nothing secure: the watched element is read on.
    WatcherRig rig;
    rig.paste(pasted);
    rig.field->focused = nullptr;
    rig.polls(4);
    EXPECT_EQ(rig.traces.back(), "2 evaluated: 0 proposals, 0 reverted");
}

TEST(CorrectionWatcher, NotWatchingFieldsThatCannotBeRead) {
    struct Case {
        // A setting that is off is silent, while a field that can't be watched leaves a trace.
        const char* trace;  // empty: nothing traced
        std::function<void(WatcherRig&, FocusSnapshot&)> change;
    };
    const std::vector<Case> cases = {
        {"not watching: no readable field", [](WatcherRig&, FocusSnapshot& focus) { focus.isSecure = true; }},
        {"not watching: no readable field", [](WatcherRig&, FocusSnapshot& focus) { focus.pid.reset(); }},
        {"not watching: no readable field", [](WatcherRig&, FocusSnapshot& focus) { focus.element = nullptr; }},
        {"not watching: field value unreadable", [](WatcherRig& rig, FocusSnapshot&) { rig.field->failingReads = 1; }},
        {"not watching: field too large",
         [](WatcherRig& rig, FocusSnapshot&) { rig.field->text = std::string(400'001, 'a'); }},
        {"", [](WatcherRig& rig, FocusSnapshot&) { rig.enabled = false; }},
    };
    for (const Case& c : cases) {
        WatcherRig rig;
        rig.field->text = pasted;
        FocusSnapshot focus = rig.focus();
        c.change(rig, focus);
        // Calls watch directly instead of paste, which would set the text and take a new snapshot,
        // undoing what the case has changed.
        rig.watcher->watch(pasted, "D1", focus);
        rig.polls(6);
        EXPECT_EQ(rig.traces, *c.trace ? Lines{std::string("0 ") + c.trace} : Lines{}) << c.trace;
    }
    // 400,000 characters are still watched.
    WatcherRig rig;
    // The limit itself is allowed: 400,000 characters are watched and 400,001 are not.
    rig.paste(std::string(400'000, 'a'));
    EXPECT_EQ(rig.traces, Lines{"0 watching"});
    // No snapshot at all.
    rig.watcher->watch(pasted, "D2", std::nullopt);
    // The old watch ends before the new snapshot is looked at, so a paste that can't be watched
    // still stops the one before it.
    EXPECT_EQ(rig.traces, (Lines{"0 watching", "0 stopped: new paste after 0 polls", "0 not watching: no readable field"}));
}

TEST(CorrectionWatcher, ANewPasteStopsTheWatchBeforeTheSettingIsAsked) {
    WatcherRig rig;
    rig.paste(pasted);
    rig.polls(1);
    rig.enabled = false;
    rig.paste(pasted, "D2");
    rig.polls(4);
    // The second paste leaves no line of its own because the setting is off, yet it has ended the
    // first watch. Asking the setting first would leave that watch running on a field with new
    // content.
    EXPECT_EQ(rig.traces, (Lines{"0 watching", "0.5 stopped: new paste after 1 polls"}));

    // Stopping for another dictation leaves the watch alone.
    rig.enabled = true;
    rig.paste(pasted, "D3");
    rig.watcher->stop("D1", "paste didn't land");
    rig.watcher->stop("D3", "paste didn't land");
    EXPECT_EQ(rig.traces.back(), "2.5 stopped: paste didn't land after 0 polls");
}

TEST(CorrectionWatcher, APendingOfferWaitsForIdleCardsAndAnIdleController) {
    WatcherRig rig;
    rig.cards->idle = false;
    rig.canOffer = false;
    rig.paste(pasted);
    rig.field->text = edited;
    // The edit is seen at 0.5 s and evaluated at 2.5 s, but the offer stays pending because both
    // conditions are false.
    rig.polls(6);
    rig.cards->idle = true;
    rig.polls(2);
    // Idle cards alone are not enough while the controller can't take an offer.
    EXPECT_TRUE(rig.cards->shown.empty());
    rig.canOffer = true;
    rig.polls(1);
    // The pending offer is tried again at each poll, so it appears at 4.5 s, the first poll with
    // both conditions met, without a new evaluation.
    EXPECT_EQ(rig.traces.back(), "4.5 offer shown: remember");
    EXPECT_EQ(rig.cards->shown, std::vector<DeliveryCard>{rememberZorbix().card()});

    // Typing after the evaluation drops the waiting offer until the next one.
    WatcherRig typing;
    typing.cards->idle = false;
    typing.paste(pasted);
    typing.field->text = edited;
    typing.polls(6);
    typing.field->text = "open the Zorbix panel now!";
    typing.cards->idle = true;
    // This poll sees the new text at 3.5 s and drops the offer, though the cards are idle by now.
    // Four quiet polls then lead to a fresh one at 5.5 s.
    typing.polls(1);
    EXPECT_TRUE(typing.cards->shown.empty());
    typing.polls(4);
    EXPECT_EQ(typing.traces.back(), "5.5 offer shown: remember");
}

TEST(CorrectionWatcher, AnsweredOffersReachTheLedgerAndTheStore) {
    struct Case {
        OfferResolution resolution;
        const char* outcome;
        std::int64_t declines;
    };
    // A timeout counts as a decline in the ledger, although the store gets no answer for it. A
    // replaced offer is stored the same way but is not held against the pair.
    const std::vector<Case> cases = {
        {OfferResolution::accepted, "outcome 1 true", 0},
        {OfferResolution::declined, "outcome 1 false", 1},
        {OfferResolution::timedOut, "outcome 1 none", 1},
        {OfferResolution::replaced, "outcome 1 none", 0},
    };
    const std::string key = rememberZorbix().key();
    for (const Case& c : cases) {
        WatcherRig rig;
        rig.paste(pasted);
        rig.field->text = edited;
        rig.polls(5);
        ASSERT_EQ(rig.cards->shown.size(), 1u);
        // The time of the offer is noted when the card is shown, before any answer.
        EXPECT_GT(rig.ledger->file().pairs.at(key).lastOffered, 0);
        // Only the answer is reported, without accept, so the dictionary stays empty and the next
        // evaluation still finds the pair, even after "accepted".
        rig.watcher->resolveOffer(c.resolution);
        rig.polls(5);
        EXPECT_EQ(rig.fakeStore().writes, (Lines{"offer D1 remember zorbex>Zorbix", c.outcome})) << c.outcome;
        EXPECT_EQ(rig.ledger->file().pairs.at(key).declines, c.declines) << c.outcome;
        // The field is evaluated again, but the shown offer is not repeated.
        EXPECT_EQ(rig.traces.back(), "3 evaluated: 1 proposals, 0 reverted") << c.outcome;
        EXPECT_EQ(rig.cards->shown.size(), 1u);
    }
}

TEST(CorrectionWatcher, AnOfferOutlivesItsWatch) {
    WatcherRig rig;
    rig.paste(pasted);
    rig.field->text = edited;
    rig.polls(5);
    // Stopping the watch must not withdraw a card that is already on screen: the user can still
    // answer it, and the answer still has to reach dictionary, ledger and store.
    rig.watcher->stop("another dictation started");
    const DeliveryCard card = rig.cards->shown.at(0);
    EXPECT_TRUE(rig.watcher->accept(card));
    rig.watcher->resolveOffer(OfferResolution::accepted);
    rig.polls(1);
    EXPECT_EQ(rig.vocabulary->currentRules(), std::vector<DictionaryRule>{DictionaryRule("zorbex", "Zorbix", false)});
    EXPECT_EQ(rig.ledger->file().learned, std::vector<DictionaryRule>{DictionaryRule("zorbex", "Zorbix", false)});
    EXPECT_EQ(rig.fakeStore().writes.back(), "outcome 1 true");
    EXPECT_EQ(rig.traces.back(), "2.5 offer ended: accepted");
}

TEST(CorrectionWatcher, ARevertedSpellingIsOfferedForgettingFirst) {
    WatcherRig rig;
    rig.vocabulary->add("zorbex", "Zorbix");
    // The rule is put into both places, as if an earlier offer had been accepted, so that
    // forgetting has something to remove from each.
    rig.ledger->remember("zorbex", "Zorbix");
    const std::string replaced = "open the Zorbix panel now and ask vay about it";
    rig.paste(replaced);
    // Two edits at once: Zorbix goes back to zorbex, which undoes the saved rule, and vay becomes
    // Vhee, which is a new pair. The forget offer has to come first.
    rig.field->text = "open the zorbex panel now and ask Vhee about it";
    rig.polls(5);
    ASSERT_EQ(rig.cards->shown.size(), 1u);
    EXPECT_EQ(rig.cards->shown[0],
              (CorrectionWatcher::Offer{CorrectionKind::forget, {"zorbex", "Zorbix"}, "D1"}.card()));
    // Kept: the rule stays, so changing Zorbix back is no offer of its own.
    rig.watcher->resolveOffer(OfferResolution::declined);
    rig.polls(1);
    ASSERT_EQ(rig.cards->shown.size(), 2u);
    EXPECT_EQ(rig.cards->shown[1], (CorrectionWatcher::Offer{CorrectionKind::remember, {"vay", "Vhee"}, "D1"}.card()));

    // Accepting a forget offer removes the rule and the learned spelling.
    EXPECT_TRUE(rig.watcher->accept(rig.cards->shown[0]));
    EXPECT_TRUE(rig.vocabulary->currentRules().empty());
    EXPECT_TRUE(rig.ledger->file().learned.empty());
    EXPECT_EQ(rig.traces.back(), "3 dictionary rule removed");
}

TEST(CorrectionWatcher, SavedOrReversingSpellingsAreNotOffered) {
    // The first rule already says the same, apart from case. The second leads the other way, from
    // zorbix to ZORBEX, so saving the new pair would make two rules that undo each other.
    for (const DictionaryRule& rule : {DictionaryRule("ZORBEX", "Zorbix", false), DictionaryRule("zorbix", "ZORBEX", false)}) {
        WatcherRig rig;
        rig.vocabulary->add(rule.heard, rule.written);
        rig.paste(pasted);
        rig.field->text = edited;
        rig.polls(8);
        EXPECT_TRUE(rig.cards->shown.empty()) << rule.heard;
        // The evaluation still counts the proposal; it is held back only when offers are chosen.
        EXPECT_EQ(rig.traces.back(), "2.5 evaluated: 1 proposals, 0 reverted") << rule.heard;
    }
}

TEST(CorrectionWatcher, AcceptingChangesTheDictionaryOrSaysWhyNot) {
    WatcherRig rig;
    const DeliveryCard remember = rememberZorbix().card();
    EXPECT_TRUE(rig.watcher->accept(remember));
    // Accepting the same card twice also succeeds, but the second time changes nothing and adds no
    // second learned entry.
    EXPECT_TRUE(rig.watcher->accept(remember));
    EXPECT_EQ(rig.traces, (Lines{"0 dictionary added", "0 dictionary unchanged"}));
    EXPECT_EQ(rig.ledger->file().learned.size(), 1u);

    DeliveryCard noPair = remember;
    noPair.pair.reset();
    // A card without a pair, or of a kind that is no correction, is refused quietly: false and no
    // notice.
    EXPECT_FALSE(rig.watcher->accept(noPair));
    DeliveryCard other = remember;
    other.kind = DeliveryCard::Kind::pasteFailed;
    EXPECT_FALSE(rig.watcher->accept(other));
    EXPECT_TRUE(rig.notices.empty());

    // A library file that is not a list of entries.
    WatcherRig broken;
    std::ofstream(broken.dir.path() / "dictionary.json") << "{\"heard\": 1}";
    EXPECT_FALSE(broken.watcher->accept(remember));
    ASSERT_EQ(broken.notices.size(), 1u);
    EXPECT_EQ(broken.notices[0].headline, "dictionary.json has an error");
    EXPECT_TRUE(broken.notices[0].isError);
    // The ledger learns a spelling only after the dictionary has taken it, so a failed save leaves
    // no entry behind.
    EXPECT_TRUE(broken.ledger->file().learned.empty());

    // A library that cannot be written.
    WatcherRig unwritable;
    // A folder in place of the file makes the save fail whatever rights the test runs with.
    std::filesystem::create_directory(unwritable.dir.path() / "dictionary.json");
    EXPECT_FALSE(unwritable.watcher->accept(remember));
    ASSERT_EQ(unwritable.notices.size(), 1u);
    EXPECT_EQ(unwritable.notices[0], (PillMessage{"Couldn't update the dictionary", "Try again", true}));
}

}  // namespace
}  // namespace quillbox::test
