#pragma once

// The self-correction stage: where the speaker corrects a value in
// mid-sentence ("meet at 3, no, 4", "on Monday, sorry, Tuesday"), keeps only
// the correction. Only typed values are corrected (numbers, times, money,
// percentages, weekdays, months, days of a month, ordinals), and only by a
// value of the same type.

#include <cstdint>
#include <string_view>

#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct SelfCorrection {
    static constexpr std::string_view stageName = "self-correction";

    // The type of a value.
    enum class Kind : std::uint8_t { number, time, money, percent, weekday, month, monthDay, ordinal };

    // Lead-in words that a correction may repeat ("at 3, no, at 4").
    static const WordSet& leadIns();
    static const WordSet& weekdays();
    static const WordSet& months();
    static const WordSet& moneyWords();
    static const WordSet& meridiems();
    // "first" 1 ... "twentieth" 20, and "thirtieth" 30.
    static const WordValues& ordinalValues();

    // The corrected text, one edit of stage "self-correction" per correction
    // and no notes. Texts of fewer than 5 characters are left as they are.
    // Never fails.
    StageResult apply(std::string_view text) const;
};

}  // namespace quillbox
