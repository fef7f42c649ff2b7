/*
 * Gives the streak card its flame, texts and row of dots. The row follows the list of days, oldest
 * first with today at the end. lit() and ringsToday() read that list and feed both the spoken text
 * and the drawing, so the two agree.
 */
#include "QuillboxApp/Stats/StatsStreak.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "QuillboxApp/Stats/StatsFormats.hpp"
#include "QuillboxApp/Stats/StatsTexts.hpp"
#include "QuillboxCore/History/StatsEngine.hpp"

namespace quillbox {

namespace Texts = StatsTexts;

// Scales a grid on which one unit is a sixteenth of the width: at 20 wide the unit is 1.25, and
// the start lies 10 right of and 1.5 below the rectangle's corner. Each curve lists its end point
// before its two control points.
FlameShape::Outline FlameShape::path(const StatsRect& rect) {
    const double u = rect.width / 16;
    const auto at = [&](double x, double y) { return Point{rect.x + x * u, rect.y + y * u}; };
    return {at(8, 1.2),
            {{at(11.6, 8.5), at(8.4, 3.8), at(11.6, 5.0)},
             {at(8, 12.1), at(11.6, 10.488), at(9.988, 12.1)},
             {at(4.4, 8.5), at(6.012, 12.1), at(4.4, 10.488)},
             {at(5.8, 5.5), at(4.4, 7.1), at(5.1, 6.1)},
             {at(7.3, 7.1), at(6.0, 6.5), at(6.5, 7.1)},
             {at(8, 1.2), at(7.4, 5.6), at(6.9, 3.5)}}};
}

std::vector<bool> StatsStreakCard::lit() const { return StatsTimeline::streakLit(daily_, current_); }

bool StatsStreakCard::ringsToday() const { return !daily_.empty() && daily_.back().words == 0; }

std::string StatsStreakCard::title() {
    return fmt::format(fmt::runtime(Texts::streakTitle), StatsSnapshot::dailyWindowDays);
}

std::string StatsStreakCard::help() { return std::string(Texts::streakHelp); }

std::string StatsStreakCard::unit() const {
    return std::string(current_ == 1 ? Texts::daySingularUnit : Texts::dayPluralUnit);
}

std::string StatsStreakCard::currentText() const { return countText(current_); }

std::vector<StatsRun> StatsStreakCard::longestRuns() const {
    return {{std::string(Texts::longestPrefix), unitFont(), StatsInk::muted},
            {countText(longest_), unitFont(), StatsInk::ink}};
}

std::string StatsStreakCard::firstDayLabel() const { return daily_.empty() ? std::string() : shortDayText(daily_.front().day); }

std::string StatsStreakCard::daysText() const {
    const auto lights = lit();
    const auto litCount = std::count(lights.begin(), lights.end(), true);
    std::string text = fmt::format(fmt::runtime(Texts::daysText), daily_.size(), litCount);
    if (ringsToday()) text += Texts::todayOutline;
    return text;
}

double StatsStreakCard::dotDiameter(double width) const {
    if (daily_.empty()) return 0;
    const double count = static_cast<double>(daily_.size());
    // Thirty days in a width of 302 lose 4 to the insets and 58 to the gaps, leaving 240, so 8 a
    // dot. The early return keeps an empty list from dividing by zero.
    return std::max(0.0, (width - 2 * dotInset - dotGap * (count - 1)) / count);
}

StatsDrawing StatsStreakCard::dots(double width) const {
    const double diameter = dotDiameter(width);
    const auto lights = lit();
    StatsDrawing drawing;
    for (std::size_t i = 0; i < daily_.size(); ++i) {
        const StatsRect rect{dotInset + static_cast<double>(i) * (diameter + dotGap), 0, diameter, diameter};
        // A lit day wins over its word count; after that, a day without words is track and a day
        // with words outside the streak is bar. The size check covers a lit list shorter than the
        // days.
        const StatsInk fill = i < lights.size() && lights[i] ? StatsInk::ink
                              : daily_[i].words < 1          ? StatsInk::track
                                                             : StatsInk::bar;
        drawing.emplace_back(StatsShape{StatsShape::Kind::ellipse, StatsShape::Paint::fill, rect, 0, 1, fill});
        if (i + 1 == daily_.size() && ringsToday()) {
            // Surface over the first fill hollows the dot, and the accent border then makes the
            // ring, so the order matters.
            drawing.emplace_back(
                StatsShape{StatsShape::Kind::ellipse, StatsShape::Paint::fill, rect, 0, 1, StatsInk::surface});
            drawing.emplace_back(StatsShape{StatsShape::Kind::ellipse, StatsShape::Paint::innerBorder, rect, 0,
                                            ringWidth, StatsInk::accent});
        }
    }
    return drawing;
}

}  // namespace quillbox
