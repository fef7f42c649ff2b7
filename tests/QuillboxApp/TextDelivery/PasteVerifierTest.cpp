/*
 * Checks how a paste is judged from readings of the target field, and how its result is worded for
 * storage. A baseline from before the paste is compared with later observations, which carry a
 * reading, a flag for unchanged focus and a count of user input. verdict() weighs a series of them
 * and answers confirmed, not landed or unknown; landed() judges a single one. The tables lean
 * towards unknown wherever a change could have another cause or a reading is missing.
 */
#include <gtest/gtest.h>

#include "QuillboxApp/TextDelivery/DeliveryResult.hpp"
#include "QuillboxApp/TextDelivery/PasteVerifier.hpp"

namespace quillbox {
namespace {

using Observation = PasteVerifier::Observation;
using Outcome = DeliveryResult::Outcome;

TEST(DeliveryResult, StoresMethodAndOutcomeAsTheHistoryNamesThem) {
    struct Case {
        DeliveryResult::Method method;
        Outcome outcome;
        // The names with a trailing underscore hold the strings expected from storeMethod() and
        // storeOutcome().
        const char* method_;
        const char* outcome_;
    };
    // Storage is coarser than the outcome: a partial paste is stored as "unknown", and a failure
    // as "not landed" without its message.
    const Case cases[] = {
        {DeliveryResult::Method::paste, Outcome::unknown(), "paste", "unknown"},
        {DeliveryResult::Method::paste, Outcome::partialPaste(), "paste", "unknown"},
        {DeliveryResult::Method::clipboardOnly, Outcome::failed("no paste key"), "clipboard only", "not landed"},
        {DeliveryResult::Method::none, Outcome::failed("Quillbox is quitting"), "none", "not landed"},
        {DeliveryResult::Method::none, Outcome::secureDiscard(), "none", "secure discard"},
    };
    for (const Case& c : cases) {
        DeliveryResult result;
        result.method = c.method;
        result.outcome = c.outcome;
        EXPECT_EQ(result.storeMethod(), c.method_);
        EXPECT_EQ(result.storeOutcome(), c.outcome_) << c.outcome.message;
    }
    // The message is part of equality, although both of these are stored alike.
    EXPECT_NE(Outcome::failed("a"), Outcome::failed("b"));
    EXPECT_EQ(Outcome::unknown(), Outcome::unknown());
    EXPECT_EQ(pasteVerdictText(PasteVerdict::notLanded), "not landed");
}

// An absent argument stands for something the field didn't report; {} in the tables below does the
// same.
FieldReading fieldReading(std::optional<std::string> value, std::optional<std::int64_t> length,
                   std::optional<AccessibleTextRange> selection) {
    return {std::move(value), length, selection};
}

// The default count of 7 equals the baseline's, which means no typing since the baseline. A test
// passes a higher count to say the user typed.
Observation seen(FieldReading reading, std::optional<std::uint64_t> input = 7) { return {reading, true, input}; }

TEST(PasteVerifier, VerdictOfTheReadings) {
    const FieldReading before = fieldReading("Dear Sam,", 9, AccessibleTextRange{9, 0});
    // The pasted text " see you" is 8 bytes, so length and caret both move from 9 to 17.
    const FieldReading pasted = fieldReading("Dear Sam, see you", 17, AccessibleTextRange{17, 0});
    const Observation baseline{before, false, 7};
    const Observation unchanged = seen(before);
    struct Case {
        const char* name;
        Observation baseline;
        // Whether unchanged readings count as evidence: three of them give notLanded for a
        // reliable field but unknown for an unreliable one.
        bool reliable;
        std::vector<Observation> observations;
        // How many readings were planned. Two unchanged readings out of three stay unknown; all
        // three are needed for notLanded.
        std::size_t expected;
        PasteVerdict verdict;
    };
    // Where the baseline already holds " see you", finding it again proves nothing, so a changed
    // value confirms only while the input count is still 7; at 9 the user's typing might explain
    // the change. With no count at all, a changed length isn't enough, but text newly in the value
    // is. A baseline without a selection can't support notLanded, even when the single planned
    // reading is unchanged.
    const std::vector<Case> cases = {
        {"text newly in the value, though the user typed", baseline, true, {seen(pasted, 8)}, 3,
         PasteVerdict::confirmed},
        {"words already there, value changed, no typing", Observation{fieldReading("and see you", 11, {}), false, 7}, true,
         {seen(fieldReading("and see you see you", 19, {}))}, 3, PasteVerdict::confirmed},
        {"words already there, value changed while typing", Observation{fieldReading("and see you", 11, {}), false, 7}, true,
         {seen(fieldReading("and see you see you", 19, {}), 9)}, 1, PasteVerdict::unknown},
        {"only length and selection: the selection moved",
         Observation{fieldReading({}, 9, AccessibleTextRange{9, 0}), false, 7}, true, {seen(fieldReading({}, 9, AccessibleTextRange{17, 0}))}, 3, PasteVerdict::confirmed},
        {"every reading after a window switch", baseline, true,
         {Observation{{}, false, 7}, Observation{{}, false, 7}, Observation{{}, false, 7}}, 3, PasteVerdict::unknown},
        {"three unchanged readings, reliable field", baseline, true, {unchanged, unchanged, unchanged}, 3,
         PasteVerdict::notLanded},
        {"three unchanged readings, unreliable field", baseline, false, {unchanged, unchanged, unchanged}, 3,
         PasteVerdict::unknown},
        {"no input count: a length change cannot confirm", Observation{before, false, std::nullopt}, true,
         {seen(fieldReading("Dear Sam,", 17, {}), std::nullopt)}, 3, PasteVerdict::unknown},
        {"no input count: a value newly holding the text does", Observation{before, false, std::nullopt}, true,
         {seen(pasted, std::nullopt)}, 3, PasteVerdict::confirmed},
        {"no baseline reading", Observation{{}, false, 7}, true, {seen(pasted)}, 3, PasteVerdict::unknown},
        {"two readings of three scheduled", baseline, true, {unchanged, unchanged}, 3, PasteVerdict::unknown},
        {"none scheduled, a full baseline", baseline, true, {}, 0, PasteVerdict::notLanded},
        {"unchanged but the baseline lacks a selection", Observation{fieldReading("Dear Sam,", 9, {}), false, 7}, true,
         {seen(fieldReading("Dear Sam,", 9, {}))}, 1, PasteVerdict::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PasteVerifier::verdict(c.baseline, c.reliable, " see you", c.observations, c.expected), c.verdict)
            << c.name;
    }
}

TEST(PasteVerifier, OneReadingLandsOnlyWithTheSameFocusAndAReading) {
    const Observation baseline{fieldReading("a", 1, AccessibleTextRange{1, 0}), false, 3};
    const FieldReading pasted = fieldReading("a b", 3, AccessibleTextRange{3, 0});
    EXPECT_TRUE(PasteVerifier::landed(seen(pasted, 3), baseline, " b"));
    // The same reading as above is rejected once the focus flag is false, since it may come from
    // another field.
    EXPECT_FALSE(PasteVerifier::landed(Observation{pasted, false, 3}, baseline, " b"));
    EXPECT_FALSE(PasteVerifier::landed(Observation{{}, true, 3}, baseline, " b"));
    // Unchanged in every part: nothing happened.
    EXPECT_FALSE(PasteVerifier::landed(seen(*baseline.reading, 3), baseline, " b"));
}

}  // namespace
}  // namespace quillbox
