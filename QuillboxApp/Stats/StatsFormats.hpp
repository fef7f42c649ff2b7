#pragma once

// The text formats the statistics cards share. Shown numbers round to the
// nearest integer with halves away from zero; numbers are plain decimal
// integers unless a function says it groups them.

#include <cstdint>
#include <optional>
#include <string>

namespace quillbox {

// "42 s" below a minute, else "2 min 5 s"; none for no value or one below 1 ms.
std::optional<std::string> durationText(std::optional<std::int64_t> ms);
// A local day "yyyy-MM-dd" as "Nov 3, 2024"; a text that is not three
// integers with a month of 1 to 12 is returned as given.
std::string dayText(const std::string& day);
// The same without the year: "Nov 3".
std::string shortDayText(const std::string& day);
// "12 AM", "9 AM", "12 PM", "3 PM"; any hour is first taken into 0 to 23.
std::string hourText(int hour);
// "Nothing saved yet.", "12 minutes you didn't have to type." or, from an
// hour on, the hours grouped in the current locale.
std::string timeSavedText(double minutes);
// "45 min", or "2 h 0 min" from 60 minutes on.
std::string minutesText(double minutes);

// A count of words or takes grouped by thousands in the locale (an ICU
// locale id such as "de_DE"; empty: the current locale).
std::string countText(std::int64_t count, const std::string& locale = {});

}  // namespace quillbox
