/*
 * Checks the wording and contents of DeliveryCard values without a view or a clock. Tables of
 * inputs go through the duration and age texts, the functions that build cards from recordings and
 * delivery results, and readout(), which reduces a card to a short PillMessage or to nothing. The
 * stages build on each other: the duration and age texts return inside the card headers, and a
 * header's later line returns in the readout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuillboxApp/Cards/DeliveryCard.hpp"

namespace quillbox {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DeliveryCard, DurationAndAgeTexts) {
    // One number feeds both texts because they round differently. 119.6 becomes 120 whole seconds
    // and reads "2 minutes" as a duration, while as an age it has not completed its second minute
    // and reads "1 minute ago".
    struct Case {
        double seconds;
        // Rounded to the nearest second and never below 1. Minutes are the largest unit, so 93600
        // s gives 1560 minutes, and a remainder of zero seconds is left out.
        const char* duration;
        // Counts completed units only: under 60 s is "just now", even at 59.9, and hours start at
        // 3600 s. There is no larger unit, so 93600 s is 26 hours.
        const char* age;
    } cases[] = {
        {0.4, "1 second", "just now"},
        {0, "1 second", "just now"},
        {-5, "1 second", "just now"},
        {1.5, "2 seconds", "just now"},
        {44.5, "45 seconds", "just now"},
        {59.5, "1 minute", "just now"},
        {59.9, "1 minute", "just now"},
        {60, "1 minute", "1 minute ago"},
        {61, "1 minute 1 second", "1 minute ago"},
        {119.6, "2 minutes", "1 minute ago"},
        {150, "2 minutes 30 seconds", "2 minutes ago"},
        {1200, "20 minutes", "20 minutes ago"},
        {3599, "59 minutes 59 seconds", "59 minutes ago"},
        {3600, "60 minutes", "1 hour ago"},
        {93600, "1560 minutes", "26 hours ago"},
        // Values no measurement gives: a non-finite one counts as 0, a huge
        // one is held at 2^53 seconds.
        {std::nan(""), "1 second", "just now"},
        {kInf, "1 second", "just now"},
        {-kInf, "1 second", "just now"},
        {1e30, "150119987579016 minutes 32 seconds", "2501999792983 hours ago"},
        {-1e30, "1 second", "just now"},
    };
    // For the capped row, 2^53 = 9007199254740992 s is 150119987579016 minutes with 32 s over, or
    // 2501999792983 full hours.
    for (const auto& c : cases) {
        EXPECT_EQ(DeliveryCard::durationText(c.seconds), c.duration) << c.seconds;
        EXPECT_EQ(DeliveryCard::ageText(c.seconds), c.age) << c.seconds;
    }
}

TEST(DeliveryCard, RecoveryMicrophoneAndLimitCards) {
    // recoverOffer takes the length, the age and the number of older recordings. A count of 0
    // drops the third line, 1 gives "one" and 3 gives "ones".
    struct Case {
        DeliveryCard card;
        const char* header;
    } cases[] = {
        {DeliveryCard::recoverOffer(45, 10, 0), "Recover your last dictation?\n45 seconds, just now"},
        {DeliveryCard::recoverOffer(150, 3600, 1),
         "Recover your last dictation?\n2 minutes 30 seconds, 1 hour ago\nand 1 older one in Saved Recordings"},
        {DeliveryCard::recoverOffer(150, 3600, 3),
         "Recover your last dictation?\n2 minutes 30 seconds, 1 hour ago\nand 3 older ones in Saved Recordings"},
        {DeliveryCard::micDisconnected(0), "Microphone disconnected\n1 second recorded"},
        {DeliveryCard::micDisconnected(0.4), "Microphone disconnected\n1 second recorded"},
        {DeliveryCard::micDisconnected(1.4), "Microphone disconnected\n1 second recorded"},
        {DeliveryCard::micDisconnected(1.5), "Microphone disconnected\n2 seconds recorded"},
        {DeliveryCard::micDisconnected(std::nan("")), "Microphone disconnected\n1 second recorded"},
        {DeliveryCard::limitWarning(1200), "One minute left\nRecording stops at 20 minutes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.card.header, c.header);
        // None of these cards may carry kept text, a spelling pair or a countdown.
        EXPECT_FALSE(c.card.transcript || c.card.pair || c.card.countdown) << c.header;
    }
    // The indexes refer to rows of the table above, so a row inserted before them shifts what is
    // checked here.
    EXPECT_EQ(cases[0].card.actions, (std::vector{CardAction::recover, CardAction::discard}));
    EXPECT_EQ(cases[3].card.actions, (std::vector{CardAction::insert, CardAction::discard}));
    EXPECT_EQ(cases[8].card.kind, DeliveryCard::Kind::limitWarning);
    EXPECT_TRUE(cases[8].card.actions.empty());
}

TEST(DeliveryCard, DeliveryOutcomesGiveTheirCards) {
    using Method = DeliveryResult::Method;
    using Outcome = DeliveryResult::Outcome;
    // A row without a kind expects no card, and its header and transcript are then not compared.
    // With an unknown outcome the method decides: clipboardOnly gives a card, paste and none do
    // not.
    struct Case {
        Method method;
        Outcome outcome;
        std::string finalText;
        std::optional<DeliveryCard::Kind> kind;
        const char* header;
        const char* transcript;
    } cases[] = {
        {Method::paste, Outcome::secureDiscard(), "typed", DeliveryCard::Kind::secure, "Secure field, not pasted",
         "typed"},
        {Method::paste, Outcome::partialPaste(), "typed", DeliveryCard::Kind::pasteFailed,
         "Paste stopped\nSome text may already be there", "typed"},
        {Method::paste, Outcome::failed("the target refused it"), "", DeliveryCard::Kind::pasteFailed,
         "Paste failed", "spoken"},
        {Method::none, Outcome::unreadableField(), "spoken words", DeliveryCard::Kind::pasteFailed,
         "Not pasted, window can't be read\nIts app lost the accessibility bus\nRestart the app to paste there",
         "spoken words"},
        {Method::clipboardOnly, Outcome::unknown(), "typed", DeliveryCard::Kind::nowhere, "Nothing to paste into",
         "typed"},
        {Method::paste, Outcome::unknown(), "typed", std::nullopt, "", ""},
        {Method::none, Outcome::unknown(), "typed", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        DeliveryResult result;
        result.method = c.method;
        result.outcome = c.outcome;
        result.finalText = c.finalText;
        // The second argument stands in for an empty finalText: the row with "" expects the
        // transcript "spoken", while the others keep their own text.
        auto card = DeliveryCard::forDelivery(result, "spoken");
        // ASSERT leaves the test on a mismatch, so the kind is dereferenced below only when both
        // sides have a value.
        ASSERT_EQ(card.has_value(), c.kind.has_value()) << c.header;
        if (!card) continue;
        EXPECT_EQ(card->kind, *c.kind);
        EXPECT_EQ(card->header, c.header);
        EXPECT_EQ(card->transcript, std::optional<std::string>(c.transcript));
        EXPECT_EQ(card->actions, std::vector{CardAction::copy});
        EXPECT_FALSE(card->pair || card->countdown);
    }
}

TEST(DeliveryCard, ReadoutMirrorsTheSecondLineOrTheKeptText) {
    DeliveryCard recovered{DeliveryCard::Kind::recovered, "Recovered", "text", std::nullopt, {CardAction::copy},
                           std::nullopt};
    // The transcript is present but empty. Its presence is what counts, so the readout still says
    // that the text is safe.
    DeliveryCard emptyKept{DeliveryCard::Kind::nowhere, "Nothing to paste into", "", std::nullopt,
                           {CardAction::copy}, std::nullopt};
    // The two cards with a countdown, this one and the offer below, are expected to give no
    // readout message.
    DeliveryCard cancelled{DeliveryCard::Kind::cancelled, "Cancelled", std::nullopt, std::nullopt,
                           {CardAction::undo}, 5.0};
    DeliveryCard offer{DeliveryCard::Kind::rememberSpelling, "Remember this spelling?", std::nullopt,
                       SpellingPair{"kwil box", "Quillbox"}, {CardAction::save, CardAction::notNow}, 8.0};
    // Blank lines do not count, so "Try again" is the second line although it is the fifth in the
    // string. It also wins over the transcript, which would have given "Your text is safe".
    DeliveryCard blankLines{DeliveryCard::Kind::pasteFailed, "\n\nPaste failed\n\nTry again", "t", std::nullopt,
                            {CardAction::copy}, std::nullopt};
    struct Case {
        DeliveryCard card;
        // The flag at the end does not follow from the text: the recovered and the emptied card
        // share their words but differ in it.
        std::optional<PillMessage> expected;
    } cases[] = {
        {DeliveryCard::recoverOffer(45, 10, 0), PillMessage{"45 seconds, just now", std::nullopt, false}},
        {recovered, PillMessage{"Your text is safe", std::nullopt, false}},
        {emptyKept, PillMessage{"Your text is safe", std::nullopt, true}},
        {cancelled, std::nullopt},
        {offer, std::nullopt},
        {DeliveryCard::limitWarning(1200), PillMessage{"Recording stops at 20 minutes", std::nullopt, true}},
        {blankLines, PillMessage{"Try again", std::nullopt, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.card.readout(), c.expected) << c.card.header;
}

}  // namespace
}  // namespace quillbox
