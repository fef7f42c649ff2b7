#pragma once

// The streak card, apart from the widget that draws it: the current streak
// beside a flame, the longest, and a dot for each of the last days with the
// streak's days lit. Plain C++ in points; everything is derived from the
// days and the two streaks at each call.

#include <cstdint>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsDrawing.hpp"
#include "QuillboxCore/History/StatsTimeline.hpp"

namespace quillbox {

// The flame's outline: one closed figure of cubic curves on a grid of 16
// units across, its size set by the rectangle's width alone.
struct FlameShape {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Curve {
        Point to;
        Point control1;
        Point control2;
        bool operator==(const Curve&) const = default;
    };
    struct Outline {
        Point start;
        std::vector<Curve> curves;  // the last ends at the start: close the figure
        bool operator==(const Outline&) const = default;
    };

    static Outline path(const StatsRect& rect);
};

class StatsStreakCard {
public:
    static constexpr double flameSize = 20;
    static constexpr double dotGap = 2;
    static constexpr double dotInset = 2;
    static constexpr double ringWidth = 1.5;

    StatsStreakCard(std::vector<DailyWords> daily, std::int64_t current, std::int64_t longest)
        : daily_(std::move(daily)), current_(current), longest_(longest) {}

    const std::vector<DailyWords>& daily() const { return daily_; }
    std::int64_t current() const { return current_; }
    std::int64_t longest() const { return longest_; }

    // One per day of `daily`: the current streak's days, ending today or,
    // while today has no words, yesterday.
    std::vector<bool> lit() const;
    // Whether today's dot shows as an outline: it has no words yet.
    bool ringsToday() const;

    // "Streak · last 30 days", shown in upper case.
    static std::string title();
    static std::string help();
    // "DAY" for exactly 1, else "DAYS".
    std::string unit() const;
    // The current streak grouped in the locale.
    std::string currentText() const;
    // "LONGEST " in muted, then the longest in ink.
    std::vector<StatsRun> longestRuns() const;
    // The first day as "Nov 3" (shown in upper case); empty without days.
    std::string firstDayLabel() const;
    // What the row of dots says to assistive technologies.
    std::string daysText() const;

    static StatsFont numberFont() { return {StatsFont::Face::sansSemibold, 34}; }
    static StatsFont unitFont() { return {StatsFont::Face::mono, 10, 0.8}; }
    static StatsFont dateFont() { return {StatsFont::Face::mono, 9, 0.5, true}; }

    // The diameter of each dot in a row `width` wide.
    double dotDiameter(double width) const;
    // The dots, oldest first, in a row `width` wide whose height is the
    // diameter; today's ring, when it has one, last.
    StatsDrawing dots(double width) const;

private:
    std::vector<DailyWords> daily_;
    std::int64_t current_;
    std::int64_t longest_;
};

}  // namespace quillbox
