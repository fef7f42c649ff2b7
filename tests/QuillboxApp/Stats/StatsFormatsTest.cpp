/*
 * Checks the functions that turn days, hours, minutes, milliseconds and counts into display text,
 * using edge values in one table and a few locales for digit grouping.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsFormats.hpp"

namespace quillbox {
namespace {

TEST(StatsFormats, TheEdgeCasesOfEachFormat) {
    struct Case {
        std::string shown;
        std::string expected;
    };
    const std::string didNotType = " you didn't have to type.";
    // Days are split at hyphens and pieces that are not numbers are dropped, so "2024-+11-x-3"
    // still gives three; any other count, or a month outside 1 to 12, returns the input. Hours
    // wrap by 24: -25 becomes 23, 11 PM. Minutes are rounded before the split into hours, so 59.5
    // gives "1 h 0 min", and -90 splits into -1 h and -30 min. A duration of 400 ms is "0 s", but
    // 0 has no text at all.
    const std::vector<Case> cases = {
        {dayText("2024-11-03"), "Nov 3, 2024"},
        {shortDayText("2024-11-03"), "Nov 3"},
        {dayText("2024-13-03"), "2024-13-03"},
        {dayText("2024-00-03"), "2024-00-03"},
        {dayText("2024-11"), "2024-11"},
        {dayText("2024-11-03-07"), "2024-11-03-07"},
        {dayText("--2024--11--03--"), "Nov 3, 2024"},
        {dayText("2024-+11-x-3"), "Nov 3, 2024"},
        {dayText("99999999999999999999-11-03"), "99999999999999999999-11-03"},
        {dayText(""), ""},
        {hourText(0), "12 AM"},
        {hourText(9), "9 AM"},
        {hourText(12), "12 PM"},
        {hourText(15), "3 PM"},
        {hourText(24), "12 AM"},
        {hourText(-1), "11 PM"},
        {hourText(-25), "11 PM"},
        {timeSavedText(0.4), "Nothing saved yet."},
        {timeSavedText(-3), "Nothing saved yet."},
        {timeSavedText(0.5), "1 minute" + didNotType},
        {timeSavedText(59.4), "59 minutes" + didNotType},
        {timeSavedText(59.5), "1 hour" + didNotType},
        {timeSavedText(90), "2 hours" + didNotType},
        {minutesText(59.4), "59 min"},
        {minutesText(59.5), "1 h 0 min"},
        {minutesText(0), "0 min"},
        {minutesText(45), "45 min"},
        {minutesText(120.2), "2 h 0 min"},
        {minutesText(-0.5), "-1 min"},
        {minutesText(-90), "-1 h -30 min"},
        {durationText(42'000).value_or("none"), "42 s"},
        {durationText(400).value_or("none"), "0 s"},
        {durationText(59'499).value_or("none"), "59 s"},
        {durationText(59'500).value_or("none"), "1 min 0 s"},
        {durationText(125'000).value_or("none"), "2 min 5 s"},
        {durationText(0).value_or("none"), "none"},
        {durationText(std::nullopt).value_or("none"), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(StatsFormats, CountsAreGroupedByTheLocale) {
    // The locale is an argument here, so nothing has to be pinned. French groups with a narrow
    // no-break space, U+202F.
    EXPECT_EQ(countText(12345, "en_US"), "12,345");
    EXPECT_EQ(countText(12345, "de_DE"), "12.345");
    EXPECT_EQ(countText(12345, "fr_FR"), "12\u202F345");
    EXPECT_EQ(countText(-1234567, "en_US"), "-1,234,567");
    EXPECT_EQ(countText(999, "de_DE"), "999");
}

}  // namespace
}  // namespace quillbox
