/*
 * Turns instants into local day strings and converts between day strings and day numbers by
 * integer arithmetic alone. Both directions place a date in a 400-year era whose years begin in
 * March, which puts the leap day at the end of a year, and both shift by 719468 so that 1970-01-01
 * becomes day 0. Text is split, parsed with a bound and range-checked before it reaches the
 * arithmetic.
 */
#include "QuillboxCore/History/LocalDays.hpp"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace quillbox {

namespace {

std::string formatDay(int64_t year, int64_t month, int64_t day) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04" PRId64 "-%02" PRId64 "-%02" PRId64, year, month, day);
    return buffer;
}

// Years beyond this are refused so that the day count below cannot overflow.
constexpr int64_t kMaxYear = 1'000'000'000'000;

std::optional<int64_t> parseDecimal(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, so value cannot pass kMaxYear: 1000000000000 itself is
        // accepted, one more is refused.
        if (value > (kMaxYear - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Floor division for the era arithmetic.
int64_t floorDiv(int64_t a, int64_t b) {
    // Integer division rounds toward zero, which leaves an inexact negative quotient one too high:
    // -1 / 400 gives 0, corrected below to -1.
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from civil: years counted from March, in eras of 400 years (146097 days).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // January and February belong to the previous March-based year. For 1970-01-01 this gives year
    // 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4 * 146097 + 135080 -
    // 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    int64_t era = floorDiv(year, 400);
    int64_t yearOfEra = year - era * 400;                                        // 0...399
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // 0...365 (+ overflow days)
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

namespace StatsTimeline {

std::string localDay(Instant instant, const TimeZone& timeZone) {
    CivilTime civil = timeZone.civil(instant);
    return formatDay(civil.year, civil.month, civil.day);
}

}  // namespace StatsTimeline

namespace StatsDays {

std::optional<int64_t> dayNumber(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('-', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            if (pieces.size() == 3) return std::nullopt;
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (pieces.size() != 3) return std::nullopt;
    auto year = parseDecimal(pieces[0]);
    auto month = parseDecimal(pieces[1]);
    auto day = parseDecimal(pieces[2]);
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    return daysFromCivil(*year, *month, *day);
}

std::string dayString(int64_t dayNumber) {
    int64_t z = dayNumber + 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t dayOfEra = z - era * 146097;                                                  // 0...146096
    // Takes out the leap days before dividing by 365, so the last day of a leap year stays in its
    // own year. For day number 0, dayOfEra is 135080 and (135080 - 92 + 3 - 0) / 365 is 369.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0...399
    int64_t year = yearOfEra + era * 400;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // 0...365
    // Inverts the month formula of daysFromCivil: dayOfYear 306 gives mp 10, which is January, and
    // day 1.
    int64_t mp = (5 * dayOfYear + 2) / 153;                                               // 0...11
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return formatDay(year + (month <= 2 ? 1 : 0), month, day);
}

}  // namespace StatsDays

}  // namespace quillbox
