/*
 * Derives the texts and bars of the day card from its hourly counts, and the four record rows from
 * the stored records. The headline, the share, the chart text and the accented bar all take their
 * hour from `peak`, so they name the same one. The record rows start out as absent and are filled
 * in where a record exists, which keeps their number and order fixed. Nothing is cached, so the
 * calls may come in any order.
 */
#include "QuillboxApp/Stats/StatsDay.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "QuillboxApp/Stats/StatsFormats.hpp"
#include "QuillboxApp/Stats/StatsTexts.hpp"

namespace quillbox {

namespace Texts = StatsTexts;

// --- The day card ------------------------------------------------------------------

std::int64_t StatsDayCard::wordsAt(int hour) const {
    // Hours past the end of a short list count as no words. The hour must not be negative, as only
    // the upper end is checked.
    return hour < static_cast<int>(hourly_.size()) ? hourly_[static_cast<std::size_t>(hour)] : 0;
}

std::optional<int> StatsDayCard::peak() const { return StatsTimeline::peakHour(hourly_); }

std::int64_t StatsDayCard::total() const {
    std::int64_t sum = 0;
    for (std::int64_t words : hourly_) sum += words;
    return sum;
}

std::int64_t StatsDayCard::scale() const {
    // Starting at 1 keeps the division in `bars` defined when no hour has words.
    std::int64_t largest = 1;
    for (std::int64_t words : hourly_) largest = std::max(largest, words);
    return largest;
}

// `fmt::runtime` skips the compile-time check of the format string, so a text whose placeholders
// don't fit the arguments throws when it is formatted. This holds for the other texts here too.
std::string StatsDayCard::title() { return fmt::format(fmt::runtime(Texts::dayTitle), StatsTimeline::hourWindowDays); }

std::string StatsDayCard::headline() const {
    const auto busiest = peak();
    return busiest ? fmt::format(fmt::runtime(Texts::talker), hourText(*busiest)) : std::string(Texts::noPattern);
}

std::optional<std::string> StatsDayCard::shareLine() const {
    const auto busiest = peak();
    const std::int64_t sum = total();
    // The sum is tested before it is used as the divisor.
    if (!busiest || sum < 1) return std::nullopt;
    // Rounding comes before formatting because `{:.0f}` alone sends exact halves to the even
    // neighbour: 1 word of 8 is 12.5, shown as 13 and not 12.
    const double share = std::round(static_cast<double>(wordsAt(*busiest)) / static_cast<double>(sum) * 100);
    return fmt::format(fmt::runtime(Texts::shareOfWords), fmt::format("{:.0f}", share));
}

std::string StatsDayCard::chartText() const {
    const auto busiest = peak();
    if (!busiest) return fmt::format(fmt::runtime(Texts::chartNoTakes), StatsTimeline::hourWindowDays);
    return fmt::format(fmt::runtime(Texts::chartPeak), StatsTimeline::hourWindowDays, hourText(*busiest));
}

StatsDrawing StatsDayCard::bars(double width, double height) const {
    const auto busiest = peak();
    const double scaleWords = static_cast<double>(scale());
    // There are 23 steps between 24 bars, and the last bar needs its own width. At 235 points the
    // step is (235 - 5) / 23 = 10, so hour 23 starts at 230 and ends on the right edge. In an area
    // narrower than a bar the step is 0 and all bars share the left edge.
    const double step = std::max(0.0, width - barWidth) / (hours - 1);
    StatsDrawing drawing;
    for (int hour = 0; hour < hours; ++hour) {
        const std::int64_t words = wordsAt(hour);
        const double x = hour * step;
        // An hour without words still gets a stub 2 points high in the track colour, so the row of
        // hours has no holes.
        if (words == 0) {
            drawing.emplace_back(StatsShape{StatsShape::Kind::rectangle, StatsShape::Paint::fill,
                                            {x, height - emptyBar, barWidth, emptyBar}, 0, 1, StatsInk::track});
            continue;
        }
        // The floor of 3 points keeps a quiet hour taller than an empty one: 1 word against a
        // scale of 1,000 in 64 points would be 0.064 high.
        const double h = std::max(height * static_cast<double>(words) / scaleWords, minimumBar);
        drawing.emplace_back(StatsShape{StatsShape::Kind::topRounded, StatsShape::Paint::fill,
                                        {x, height - h, barWidth, h}, barRadius, 1,
                                        busiest == hour ? StatsInk::accent : StatsInk::bar});
    }
    return drawing;
}

// --- The high scores ---------------------------------------------------------------

std::string StatsRecordRow::accessibilityText() const {
    // An absent record takes the lower-case wording here rather than `value`, since it stands in
    // the middle of a sentence.
    std::string text = fmt::format(fmt::runtime(Texts::rowText), title, present ? value : std::string(Texts::noneYetLower));
    if (!detail.empty()) text += fmt::format(fmt::runtime(Texts::rowDetail), detail);
    return text;
}

std::string StatsHighScoresCard::title() { return std::string(Texts::highScoresTitle); }

std::string StatsHighScoresCard::dateOf(const std::string& setOn) const {
    // The years are compared as the first four characters, without parsing. If either text is
    // shorter, the years count as different and the year is shown.
    const bool sameYear = setOn.size() >= 4 && today_.size() >= 4 && setOn.compare(0, 4, today_, 0, 4) == 0;
    return sameYear ? shortDayText(setOn) : dayText(setOn);
}

std::vector<StatsRecordRow> StatsHighScoresCard::rows() const {
    const auto row = [](const char* rank, std::string_view title) {
        return StatsRecordRow{rank, std::string(title), std::string(Texts::noneYet), false, {}};
    };
    std::vector<StatsRecordRow> rows = {row("01", Texts::fastestSpeaking), row("02", Texts::biggestDay),
                                        row("03", Texts::longestStreak), row("04", Texts::longestTake)};
    // Changes the value, the presence and the detail together, so a row is never marked present
    // with the placeholder still in it.
    const auto set = [](StatsRecordRow& r, std::string value, std::string detail) {
        r.value = std::move(value);
        r.present = true;
        r.detail = std::move(detail);
    };
    if (const auto& wpm = records_.wpm) {
        // Halves round away from zero, so 186.5 reads 187. An infinite or NaN speed is shown as 0.
        const std::string whole = std::isfinite(wpm->value) ? fmt::format("{:.0f}", std::round(wpm->value)) : "0";
        set(rows[0], fmt::format(fmt::runtime(Texts::wpmValue), whole), dateOf(wpm->setOn));
    }
    if (const auto& day = records_.biggestDay) set(rows[1], countText(day->value), dateOf(day->setOn));
    if (const auto& streak = records_.longestStreak) {
        std::string days = streak->value == 1 ? std::string(Texts::oneDay)
                                              : fmt::format(fmt::runtime(Texts::manyDays), streak->value);
        // `toupper` is undefined for negative values other than EOF, hence the cast to unsigned
        // char. It works byte by byte, so it suits single-byte letters only.
        for (char& c : days) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        set(rows[2], days, dateOf(streak->setOn));
    }
    if (const auto& take = records_.longestDictation) {
        std::string detail = dateOf(take->setOn);
        // A take with no duration of at least 1 ms shows the date alone, without a dangling
        // separator.
        if (const auto duration = durationText(take->value.durationMs)) detail += std::string(Texts::separator) + *duration;
        const std::int64_t words = take->value.words;
        set(rows[3],
            words == 1 ? std::string(Texts::oneWordValue) : fmt::format(fmt::runtime(Texts::wordsValue), countText(words)),
            detail);
    }
    return rows;
}

}  // namespace quillbox
