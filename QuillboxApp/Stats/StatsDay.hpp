#pragma once

// The day card and the high-scores card, apart from the widgets that draw
// them: the words of the last days by hour of day as 24 bars with the
// busiest hour named, and the four personal records with the day each was
// set. Plain C++ in points; everything is derived from the fields at each
// call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsDrawing.hpp"
#include "QuillboxCore/History/StatsEngine.hpp"

namespace quillbox {

class StatsDayCard {
public:
    static constexpr int hours = 24;
    static constexpr double barWidth = 5;
    static constexpr double minimumBarArea = 64;
    static constexpr double minimumBar = 3;
    static constexpr double emptyBar = 2;
    static constexpr double barRadius = 2;

    explicit StatsDayCard(std::vector<std::int64_t> hourly) : hourly_(std::move(hourly)) {}

    // The busiest hour, the earliest of equals; none without words.
    std::optional<int> peak() const;
    std::int64_t total() const;
    // The largest hour's words, at least 1.
    std::int64_t scale() const;

    // "Your day · last 30 days", shown in upper case.
    static std::string title();
    // "A 3 PM talker." or "No pattern yet.".
    std::string headline() const;
    // "23% of your words."; none without a peak.
    std::optional<std::string> shareLine() const;
    // What the chart says to assistive technologies.
    std::string chartText() const;

    // The 24 bars in an area `width` by `height`, their bottoms on its
    // bottom edge, hour 0 at the left edge and hour 23 at the right.
    StatsDrawing bars(double width, double height) const;

private:
    std::int64_t wordsAt(int hour) const;
    std::vector<std::int64_t> hourly_;
};

// One row of the high scores.
struct StatsRecordRow {
    std::string rank;   // "01"
    std::string title;  // "Fastest speaking"
    // "187 WPM", or "None yet" when the record is absent.
    std::string value;
    bool present = false;
    // The date, and for the longest take its duration, joined by " · ";
    // empty when absent.
    std::string detail;

    // "Fastest speaking: 187 WPM, Nov 3"; "Longest take: none yet".
    std::string accessibilityText() const;
    bool operator==(const StatsRecordRow&) const = default;
};

class StatsHighScoresCard {
public:
    // `today` is today's local day, "yyyy-MM-dd".
    StatsHighScoresCard(ArcadeRecords records, std::string today)
        : records_(std::move(records)), today_(std::move(today)) {}

    // "High scores", shown in upper case.
    static std::string title();
    // Fastest speaking, biggest day, longest streak and longest take.
    std::vector<StatsRecordRow> rows() const;

private:
    // "Nov 3" in today's year, else "Nov 3, 2024".
    std::string dateOf(const std::string& setOn) const;

    ArcadeRecords records_;
    std::string today_;
};

}  // namespace quillbox
