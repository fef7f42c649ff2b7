/*
 * Formats the durations, days, hours and counts that the statistics cards show. Fractional values
 * pass through one rounding helper before they are split into units, so a carry reaches the larger
 * unit. Input that can't be read has a fallback: a day that doesn't parse is returned as it came,
 * and a count that ICU can't format appears as plain digits.
 */
#include "QuillboxApp/Stats/StatsFormats.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include "QuillboxApp/Stats/StatsTexts.hpp"

namespace quillbox {

namespace {

// Halves away from zero, as every shown number.
std::int64_t rounded(double value) {
    const double whole = std::round(value);
    // Written as a negated comparison so that NaN, which fails every comparison, ends up here and
    // not in the cast below, where it would be undefined.
    if (!(whole > static_cast<double>(std::numeric_limits<std::int64_t>::min()))) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // As a double the maximum becomes 2^63, one more than the type holds, so a value equal to it
    // must be caught as well.
    if (!(whole < static_cast<double>(std::numeric_limits<std::int64_t>::max()))) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(whole);
}

// An optional "+" or "-", then decimal digits only; none past the range.
std::optional<std::int64_t> integerOf(std::string_view piece) {
    const bool negative = !piece.empty() && piece.front() == '-';
    if (!piece.empty() && (piece.front() == '+' || negative)) piece.remove_prefix(1);
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // `from_chars` accepts a minus but no plus, so the sign is stripped for the digit check and
    // only a minus is put back. Parsing with the sign attached also lets the smallest value
    // through.
    const std::string digits = (negative ? "-" : "") + std::string(piece);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<std::string> monthAndDay(const std::string& day, bool withYear) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= day.size()) {
        std::size_t end = day.find('-', start);
        if (end == std::string::npos) end = day.size();
        // Empty pieces and pieces that aren't numbers are dropped, so only the count of three
        // numbers below decides whether the day is readable.
        if (end > start) {
            if (auto number = integerOf(std::string_view(day).substr(start, end - start))) numbers.push_back(*number);
        }
        start = end + 1;
    }
    // The month must be checked before it indexes the names. The day of the month is not checked
    // against a range. "2024-11-03" gives 2024, 11 and 3, and the leading zero is lost on the way.
    if (numbers.size() != 3 || numbers[1] < 1 || numbers[1] > 12) return std::nullopt;
    std::string text(StatsTexts::monthAbbreviations[static_cast<std::size_t>(numbers[1] - 1)]);
    text += " " + std::to_string(numbers[2]);
    if (withYear) text += ", " + std::to_string(numbers[0]);
    return text;
}

}  // namespace

std::optional<std::string> durationText(std::optional<std::int64_t> ms) {
    if (!ms || *ms < 1) return std::nullopt;
    // Rounding to whole seconds comes before the split, so 59,500 ms reads as 1 minute 0 seconds
    // and never as 60 seconds. Anything from 1 to 499 ms reads as 0 seconds.
    const std::int64_t seconds = rounded(static_cast<double>(*ms) / 1000.0);
    if (seconds < 60) return std::to_string(seconds) + std::string(StatsTexts::seconds);
    return std::to_string(seconds / 60) + std::string(StatsTexts::minutes) + " " + std::to_string(seconds % 60) +
           std::string(StatsTexts::seconds);
}

std::string dayText(const std::string& day) { return monthAndDay(day, true).value_or(day); }

std::string shortDayText(const std::string& day) { return monthAndDay(day, false).value_or(day); }

std::string hourText(int hour) {
    // The remainder of a negative number is negative in C++, so 24 is added before the second one:
    // -1 becomes 23, or 11 PM. Hours 0 and 12 both read as 12.
    const int wrapped = ((hour % 24) + 24) % 24;
    const int twelve = wrapped % 12 == 0 ? 12 : wrapped % 12;
    return std::to_string(twelve) + " " + std::string(wrapped < 12 ? StatsTexts::am : StatsTexts::pm);
}

std::string timeSavedText(double minutes) {
    const std::int64_t n = rounded(minutes);
    if (n < 1) return std::string(StatsTexts::nothingSaved);
    if (n < 60) {
        return std::to_string(n) + " " +
               std::string(n == 1 ? StatsTexts::minuteSingular : StatsTexts::minutePlural) +
               std::string(StatsTexts::didNotType);
    }
    // The hours are rounded from the unrounded minutes: 89 minutes are 1 hour and 90 are 2.
    const std::int64_t hours = rounded(minutes / 60.0);
    return countText(hours) + " " + std::string(hours == 1 ? StatsTexts::hourSingular : StatsTexts::hourPlural) +
           std::string(StatsTexts::didNotType);
}

std::string minutesText(double minutes) {
    const std::int64_t m = rounded(minutes);
    // The rounded value is tested, so 59.6 minutes already read as 1 hour 0 minutes.
    if (m >= 60 || m <= -60) {
        return std::to_string(m / 60) + std::string(StatsTexts::hours) + std::to_string(m % 60) +
               std::string(StatsTexts::minutes);
    }
    return std::to_string(m) + std::string(StatsTexts::minutes);
}

std::string countText(std::int64_t count, const std::string& locale) {
    const icu::Locale chosen = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(chosen).formatInt(count, status);
    std::string text;
    if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(text);
    // The status is read again because the conversion to text can fail after the formatting has
    // succeeded.
    if (U_FAILURE(status)) return std::to_string(count);
    return text;
}

}  // namespace quillbox
