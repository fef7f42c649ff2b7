/*
 * Turns plain numbers into what the cards show: frames for a pair of cards, tiles for the running
 * word count, and the wording of the first card. The pair is laid out in two passes, the height
 * for a width first and then the frames inside bounds of that height. The counter does its work
 * once, in its constructor, which formats the value and cuts the text into cells; later calls only
 * read those cells. The hero card derives each text from its stored report at the call, through
 * the shared number and date formats.
 */
#include "QuillboxApp/Stats/StatsCards.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "QuillboxApp/Stats/StatsFormats.hpp"
#include "QuillboxApp/Stats/StatsTexts.hpp"

namespace quillbox {

std::string plainText(const std::vector<StatsRun>& runs) {
    std::string text;
    for (const StatsRun& run : runs) text += run.text;
    return text;
}

// --- The pair ----------------------------------------------------------------

double StatsPairGeometry::height(double width, int count, const HeightAt& heightAt) {
    // Both columns are measured at the column width, not the full one: 620 points give (620 - 12)
    // / 2 = 304 each.
    if (sideBySide(width)) {
        double tallest = 0;
        for (int i = 0; i < count; ++i) tallest = std::max(tallest, heightAt(i, columnWidth(width)));
        return tallest;
    }
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += heightAt(i, width);
    // The maximum keeps an empty pair at height 0 instead of minus one gap.
    return sum + gap * std::max(0, count - 1);
}

std::vector<StatsRect> StatsPairGeometry::place(const StatsRect& bounds, int count, const HeightAt& heightAt) {
    std::vector<StatsRect> frames;
    // Side by side, nothing is measured: each frame takes the height of the bounds, so the caller
    // must pass bounds as high as `height` returned. Stacked, the height of the bounds is ignored.
    if (sideBySide(bounds.width)) {
        const double column = columnWidth(bounds.width);
        for (int i = 0; i < count; ++i) frames.push_back({bounds.x + i * (column + gap), bounds.y, column, bounds.height});
        return frames;
    }
    double y = bounds.y;
    for (int i = 0; i < count; ++i) {
        const double height = heightAt(i, bounds.width);
        frames.push_back({bounds.x, y, bounds.width, height});
        y += height + gap;
    }
    return frames;
}

// --- The flip counter ----------------------------------------------------------

FlipCounter::FlipCounter(std::int64_t value, bool reduceMotion, std::string locale)
    : value_(value), reduceMotion_(reduceMotion), text_(countText(value, locale)) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(text_);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator each byte becomes a cell, so a separator of several bytes is split,
    // and only ASCII digits get tiles.
    if (U_FAILURE(status) || !clusters) {
        for (char c : text_) cells_.push_back({std::string(1, c), c >= '0' && c <= '9'});
        return;
    }
    // The iterator refers to `text` rather than owning it, so `text` must stay unchanged and
    // outlive the loop.
    clusters->setText(text);
    int32_t start = clusters->first();
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; start = end, end = clusters->next()) {
        std::string cluster;
        text.tempSubStringBetween(start, end).toUTF8String(cluster);
        // The first code point decides for the whole cluster, and decimal digits of other scripts
        // count too. "12,345" gives six cells, the third of them no digit.
        cells_.push_back({std::move(cluster), u_isdigit(text.char32At(start)) != 0});
    }
}

std::string FlipCounter::accessibilityLabel() const { return text_ + std::string(StatsTexts::wordsSuffix); }

std::vector<std::size_t> FlipCounter::changedFrom(const FlipCounter& before) const {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        // From 12,345 to 12,346 only position 5 is listed. From 100 to 1,000 it is 1, 3 and 4,
        // since position 2 holds a 0 in both. Positions that a shorter value no longer has are not
        // reported.
        if (i >= before.cells_.size() || before.cells_[i] != cells_[i]) changed.push_back(i);
    }
    return changed;
}

StatsDrawing FlipCounter::tile() {
    const StatsRect face{0, 0, tileWidth, tileHeight};
    return {
        StatsShape{StatsShape::Kind::rounded, StatsShape::Paint::fill, face, tileRadius, 1, StatsInk::paper},
        StatsShape{StatsShape::Kind::rectangle, StatsShape::Paint::fill, {0, tileHeight / 2 - 0.5, tileWidth, 1}, 0, 1,
                   StatsInk::rule},
        StatsShape{StatsShape::Kind::rounded, StatsShape::Paint::innerBorder, face, tileRadius, 1, StatsInk::faint},
    };
}

StatsFont FlipCounter::digitFont() { return {StatsFont::Face::mono, 30}; }
StatsFont FlipCounter::separatorFont() { return {StatsFont::Face::mono, 24}; }

// --- The hero card ---------------------------------------------------------------

std::string StatsHeroCard::heading() { return std::string(StatsTexts::wordsAllTime); }

std::vector<StatsHeroCard::Tile> StatsHeroCard::tiles() const {
    return {{std::string(StatsTexts::today), countText(report_.wordsToday)},
            {std::string(StatsTexts::thisWeek), countText(report_.wordsThisWeek)},
            {std::string(StatsTexts::takes), countText(report_.dictationCount)}};
}

std::optional<std::string> StatsHeroCard::figuresHelp() const {
    if (!report_.firstDay) return std::nullopt;
    return std::string(StatsTexts::since) + shortDayText(*report_.firstDay);
}

std::string StatsHeroCard::timeSaved() const { return timeSavedText(report_.minutesSaved); }

std::string StatsHeroCard::talking() const {
    // Under a minute in seconds, as the tape counts a take, so that 51 s of
    // talking is not called a minute.
    const double minutes = std::clamp(report_.speakingMinutes, 0.0, 1e9);
    // The clamp above bounds the product at 6e13, well inside the integer range.
    const auto ms = static_cast<std::int64_t>(std::llround(minutes * 60000.0));
    // These bounds are where rounding to seconds gives 1 to 59. From 59,500 ms on the seconds
    // would round to 60, so the minutes take over, and below 500 ms the text is zero minutes.
    if (ms >= 500 && ms < 59500)
        if (const auto seconds = durationText(ms)) return *seconds + std::string(StatsTexts::talkingSuffix);
    return minutesText(minutes) + std::string(StatsTexts::talkingSuffix);
}

std::string StatsHeroCard::talkingHelp() const {
    const double wpm = report_.typingWPM;
    // The cast is undefined outside the integer range, so such values, and NaN, which fails both
    // comparisons, become 0. The fraction is cut off, not rounded.
    const auto whole = wpm > -1e15 && wpm < 1e15 ? static_cast<std::int64_t>(wpm) : std::int64_t{0};
    return std::string(StatsTexts::measuredAgainst) + std::to_string(whole) + std::string(StatsTexts::wordsPerMinute);
}

StatsHeroCard::Arrangement StatsHeroCard::arrangement(double contentWidth, double figuresWidth, double timeWidth) {
    // Capping the time block keeps a long sentence from forcing the narrow form: figures of 300
    // and a block of 400 need 300 + 24 + 320 = 644 points.
    const double wide = figuresWidth + wideSpacing + std::min(timeWidth, timeBlockMaxWidth);
    return wide <= contentWidth ? Arrangement::wide : Arrangement::narrow;
}

}  // namespace quillbox
