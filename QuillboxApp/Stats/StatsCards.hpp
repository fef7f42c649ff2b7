#pragma once

// The frame the statistics cards share and the hero card, apart from the
// widgets that draw them: how a pair of cards is laid out for a width, the
// card's look, the flip counter of the words in all, and what the hero card
// says. Plain C++ in points.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Stats/StatsDrawing.hpp"
#include "QuillboxCore/History/StatsEngine.hpp"

namespace quillbox {

// Two cards side by side from 620 points on, 12 apart and both as high as the
// taller; stacked below that, 12 apart, each as high as it wants.
struct StatsPairGeometry {
    static constexpr double breakpoint = 620;
    static constexpr double gap = 12;

    // The height of subview `index` when it is `width` wide.
    using HeightAt = std::function<double(int index, double width)>;

    // A proposal without a width counts as 620.
    static double widthFor(std::optional<double> proposed) { return proposed.value_or(breakpoint); }
    static bool sideBySide(double width) { return width >= breakpoint; }
    // The width each subview is asked at.
    static double columnWidth(double width) { return sideBySide(width) ? (width - gap) / 2 : width; }
    // The pair's height at a width.
    static double height(double width, int count, const HeightAt& heightAt);
    // Where each subview goes in the bounds (measured again when stacked).
    static std::vector<StatsRect> place(const StatsRect& bounds, int count, const HeightAt& heightAt);
};

// The card every statistics card is drawn in.
struct StatsCardLook {
    static constexpr double cornerRadius = 12;
    static constexpr double borderWidth = 1;
    static constexpr double shadowOffset = 1;
    // Black at this opacity below the card: stronger in the dark appearance.
    static constexpr double shadowOpacity(bool dark) { return dark ? 0.3 : 0.05; }

    struct Padding {
        double top = 0;
        double leading = 0;
        double bottom = 0;
        double trailing = 0;
    };
    static constexpr Padding heroPadding{18, 20, 18, 20};
    static constexpr Padding tapePadding{16, 20, 14, 20};
};

// One character of the counter: a digit tile or a separator.
struct FlipCell {
    std::string text;
    bool isDigit = false;

    bool operator==(const FlipCell&) const = default;
};

// The words in all as a row of flip tiles: each digit on a tile, every other
// character of the grouped number (the locale's separator, which may be a
// no-break space) beside them. A changed value rolls the changed tiles in
// 0.3 s, or replaces them at once with reduce motion.
class FlipCounter {
public:
    static constexpr double tileWidth = 36;
    static constexpr double tileHeight = 48;
    static constexpr double tileRadius = 6;
    static constexpr double spacing = 4;
    static constexpr double separatorWidth = 10;
    static constexpr double separatorTop = 18;
    static constexpr std::chrono::milliseconds roll{300};

    // `locale` is an ICU locale id; empty: the current locale.
    FlipCounter(std::int64_t value, bool reduceMotion, std::string locale = {});

    std::int64_t value() const { return value_; }
    bool reduceMotion() const { return reduceMotion_; }
    // The value grouped in the locale ("12,345").
    const std::string& text() const { return text_; }
    // One cell per grapheme cluster of the text, from the left.
    const std::vector<FlipCell>& cells() const { return cells_; }
    // "12,345 words".
    std::string accessibilityLabel() const;
    // How long a change rolls: 0 with reduce motion.
    std::chrono::milliseconds rollDuration() const { return reduceMotion_ ? std::chrono::milliseconds(0) : roll; }
    // The positions from the left whose cell differs from `before`'s (cells
    // are known by their position, so a value that gains a digit changes
    // every position after the new one).
    std::vector<std::size_t> changedFrom(const FlipCounter& before) const;

    // The tile behind a digit, at the origin: the paper face, the seam across
    // its middle and its border.
    static StatsDrawing tile();
    // A digit, centred on its tile, or a separator, centred in its frame.
    static StatsFont digitFont();
    static StatsFont separatorFont();

private:
    std::int64_t value_;
    bool reduceMotion_;
    std::string text_;
    std::vector<FlipCell> cells_;
};

// The first card of the statistics page: the words in all on the flip
// counter, today's, this week's and the takes under it, and beside or below
// them the typing time saved and the time spoken.
class StatsHeroCard {
public:
    static constexpr double wideSpacing = 24;
    static constexpr double narrowSpacing = 16;
    static constexpr double timeBlockMaxWidth = 320;

    struct Tile {
        std::string label;  // shown in upper case
        std::string value;
        bool operator==(const Tile&) const = default;
    };
    enum class Arrangement { wide, narrow };

    StatsHeroCard(StatsReport report, bool reduceMotion) : report_(std::move(report)), reduceMotion_(reduceMotion) {}

    const StatsReport& report() const { return report_; }
    FlipCounter counter() const { return FlipCounter(report_.wordsAllTime, reduceMotion_); }
    // "Words, all time", shown in upper case.
    static std::string heading();
    // Today, this week and the takes, grouped in the locale.
    std::vector<Tile> tiles() const;
    // "Since Nov 3"; none without a first day.
    std::optional<std::string> figuresHelp() const;
    // "12 minutes you didn't have to type." and the like.
    std::string timeSaved() const;
    // "45 min TALKING".
    std::string talking() const;
    // "Time saved is measured against typing at 40 words per minute."
    std::string talkingHelp() const;

    // The wide arrangement when the figures, the spacing and the time block
    // (its natural width, at most 320) fit the content width.
    static Arrangement arrangement(double contentWidth, double figuresWidth, double timeWidth);

private:
    StatsReport report_;
    bool reduceMotion_;
};

}  // namespace quillbox
