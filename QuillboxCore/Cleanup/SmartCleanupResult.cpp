/*
 * Converts smart-cleanup outcomes to and from their raw strings, and turns a result into an edit
 * record. Parsing compares the raw string with what rawValue gives for each listed outcome, so the
 * spellings stand in one place.
 */
#include <array>

#include "QuillboxCore/Cleanup/SmartCleanup.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Text/Normalization.hpp"

namespace quillbox {

namespace {

// An outcome missing here would still convert to a string, but that string would not parse back.
constexpr std::array<SmartOutcome, 5> outcomes = {SmartOutcome::ok, SmartOutcome::skipped, SmartOutcome::timeout,
                                                  SmartOutcome::guardRejected, SmartOutcome::failed};

}  // namespace

std::string_view rawValue(SmartOutcome outcome) {
    switch (outcome) {
        case SmartOutcome::ok: return "ok";
        case SmartOutcome::skipped: return "skipped";
        case SmartOutcome::timeout: return "timeout";
        case SmartOutcome::guardRejected: return "guard-rejected";
        case SmartOutcome::failed: return "failed";
    }
    return "failed";
}

template <>
std::optional<SmartOutcome> fromRawValue<SmartOutcome>(std::string_view raw) {
    for (const SmartOutcome outcome : outcomes) {
        if (rawValue(outcome) == raw) return outcome;
    }
    return std::nullopt;
}

std::optional<EditOp> SmartCleanupResult::edit(std::string_view input) const {
    // Text that differs only in Unicode composition, such as é against e with a combining accent,
    // is not an edit.
    if (!modelText || text::canonicallyEquivalent(*modelText, input)) return std::nullopt;
    // The casts come before the subtraction so that a shorter text gives a negative delta: 3 words
    // from 5 is -2.
    const auto delta = static_cast<std::int64_t>(TextMetrics::wordCount(*modelText)) -
                       static_cast<std::int64_t>(TextMetrics::wordCount(input));
    return EditOp{std::string(SmartCleanup::stageName), EditOp::Kind::replace, std::string(input), *modelText, delta, 0};
}

}  // namespace quillbox
