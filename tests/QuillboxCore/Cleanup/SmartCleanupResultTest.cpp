/*
 * Pins the text forms of the outcome values, which must survive a round trip, and the rule by
 * which a result becomes a replace edit.
 */
#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/SmartCleanup.hpp"

namespace quillbox {
namespace {

TEST(SmartOutcome, StoredValues) {
    EXPECT_EQ(rawValue(SmartOutcome::guardRejected), "guard-rejected");
    for (const auto outcome : {SmartOutcome::ok, SmartOutcome::skipped, SmartOutcome::timeout,
                               SmartOutcome::guardRejected, SmartOutcome::failed}) {
        EXPECT_EQ(fromRawValue<SmartOutcome>(rawValue(outcome)), outcome);
    }
    // Parsing takes the stored spelling only, so neither the enumerator's name nor another letter
    // case is accepted.
    EXPECT_EQ(fromRawValue<SmartOutcome>("guardRejected"), std::nullopt);
    EXPECT_EQ(fromRawValue<SmartOutcome>("OK"), std::nullopt);
}

TEST(SmartCleanupResultEdit, ReplacesTheInputByTheModelText) {
    SmartCleanupResult result{.text = "Meet at 4.", .modelText = "meet at four today", .outcome = SmartOutcome::ok};
    // The -1 is the word difference: four words out, five in.
    EXPECT_EQ(result.edit("meet at three actually four"),
              (EditOp{"llm", EditOp::Kind::replace, "meet at three actually four", "meet at four today", -1, 0}));
    // Unchanged (also under canonical equivalence) or without a model text: no edit.
    result.modelText = "caf\u00e9 au lait";
    // Here é is e plus a combining accent, canonically equal to the single character above.
    EXPECT_EQ(result.edit("cafe\u0301 au lait"), std::nullopt);
    result.modelText.reset();
    result.outcome = SmartOutcome::guardRejected;
    EXPECT_EQ(result.edit("meet at three actually four"), std::nullopt);
}

}  // namespace
}  // namespace quillbox
