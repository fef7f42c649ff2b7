#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Time/Time.hpp"

namespace quillbox {

// One day's word total. `day` is a day string: "yyyy-mm-dd" of the proleptic
// Gregorian calendar ("%04d-%02d-%02d").
struct DailyWords {
    std::string day;
    int64_t words = 0;

    bool operator==(const DailyWords&) const = default;
};

// The timeline of the statistics: where takes fall on the day.
namespace StatsTimeline {

// The local day on which the instant falls in the zone, as a day string. The
// one function that makes day strings from instants: the history's
// `local_day` column and the statistics' "today" both come from it.
std::string localDay(Instant instant, const TimeZone& timeZone);

}  // namespace StatsTimeline

// Day arithmetic of the statistics. A day number counts days from 1970-01-01
// (day 0) on the proleptic Gregorian calendar; earlier days are negative.
namespace StatsDays {

// The day number of a day string, or none when the text is not one: three
// decimal integers joined by "-" (empty pieces are skipped, leading zeros are
// optional), month 1...12 and day 1...31. A day past the end of its month
// counts as the matching day of the next month (2025-02-30 is 2025-03-02).
std::optional<int64_t> dayNumber(std::string_view text);

// The day string of a day number; the inverse of dayNumber.
std::string dayString(int64_t dayNumber);

}  // namespace StatsDays

}  // namespace quillbox
