/*
 * Computes where the skin's parts go, in units that the scale s turns into device pixels. Bar
 * sizes fix the bar span, the span fixes the recording body's width, and barFrames and
 * controlRects then place bars and discs inside the finished body. A message instead gets its size
 * from messageBlock, which wraps the text first. Sizes are rounded to even numbers of device
 * pixels, so that half a size is still a whole pixel.
 */
#include "QuillboxApp/Pill/ClassicPillLayout.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

#include "Support/Text/GraphemeString.hpp"

namespace quillbox::ClassicPillLayout {

double LineFont::lineHeight() const { return std::ceil(ascender - descender + leading); }

// With s = 2, 2.25 becomes round(2.25) * 2 / 2 = 2, which is 4 device pixels.
double pairRounded(double v, double s) { return std::round(v * s / 2) * 2 / s; }
double pairRoundedUp(double v, double s) { return std::ceil(v * s / 2) * 2 / s; }
double pairRoundedDown(double v, double s) { return std::floor(v * s / 2) * 2 / s; }

// The floor of 2 / s stands for two device pixels. The factor multiplies after the rounding, so a
// fractional factor can leave the pixel grid.
double barWidth(const Metrics& m, double s) { return m.factor * std::max(2 / s, pairRounded(2.25, s)); }
double barPitch(const Metrics& m, double s) { return m.factor * std::max(2 / s, pairRounded(4.25, s)); }
double lowestBarHeight(const Metrics& m, double s) { return barWidth(m, s); }
double highestBarHeight(const Metrics& m, double s) {
    return std::max(barWidth(m, s), m.factor * pairRounded(14.25, s));
}

namespace {
double barSpan(const Metrics& m, double s) { return barWidth(m, s) + 9 * barPitch(m, s); }
}  // namespace

double bodyWidth(const Mode& mode, const Metrics& m, double s) {
    if (const auto* message = std::get_if<MessageMode>(&mode)) return message->width;
    const double f = m.factor;
    const double span = barSpan(m, s);
    // When locked, either side holds a 5 f margin, an 18 f disc and a 10 f gap to the bars: 2 * 33
    // + 38 = 104 at factor 1 and s = 2. Otherwise 9 f is left on either side, giving 56.
    const double width = std::holds_alternative<Locked>(mode) ? 2 * (10 * f + 5 * f + 18 * f) + span : 18 * f + span;
    return pairRoundedUp(width, s);
}

double bodyHeight(const Mode& mode, const Metrics& m) {
    if (const auto* message = std::get_if<MessageMode>(&mode)) return message->height;
    return 28 * m.factor;
}

PillRect bodyRect(double width, double height, const PillRect& bounds, double s) {
    return {std::round(s * (bounds.width - width) / 2) / s, 20, width, height};
}

std::vector<PillRect> barFrames(const std::vector<double>& heights, const PillRect& body, const Metrics& m, double s) {
    const double w = barWidth(m, s);
    const double p = barPitch(m, s);
    const double lowest = lowestBarHeight(m, s);
    const double highest = highestBarHeight(m, s);
    const auto n = static_cast<double>(heights.size());
    std::vector<PillRect> frames;
    frames.reserve(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // The row is centred on the body: with ten bars the first centre lies 4.5 pitches left of
        // the middle and the last 4.5 pitches right.
        const double centre = body.midX() + p * (static_cast<double>(i) - (n - 1) / 2);
        const double h = std::clamp(heights[i], lowest, highest);
        frames.push_back({centre - w / 2, body.midY() - h / 2, w, h});
    }
    return frames;
}

double barHeight(float level, const Metrics& m, double s) {
    // NaN, infinite and negative levels count as silence, and larger finite ones stop at 1. At
    // factor 1 and s = 2 the heights run from 2 to 14, so 0.5 gives 8.
    double v = std::isfinite(level) && level > 0 ? std::min<double>(level, 1) : 0;
    const double lowest = lowestBarHeight(m, s);
    const double highest = highestBarHeight(m, s);
    return std::clamp(pairRounded(lowest + v * (highest - lowest), s), lowest, highest);
}

std::vector<float> processingLevels(int count, double elapsed) {
    assert(count >= 0);
    const double t = std::isfinite(elapsed) ? 0.8 * elapsed : 0;
    std::vector<float> levels;
    // At 0.8 turns per second the wave repeats after 1.25 s, and a bar trails its left neighbour
    // by 0.09 of a turn. Levels stay between 0.1 and 0.3.
    for (int i = 0; i < count; ++i)
        levels.push_back(static_cast<float>(0.2 + 0.1 * std::sin(2 * std::numbers::pi * (t - 0.09 * i))));
    return levels;
}

PillControlRects controlRects(const PillRect& body, const Metrics& m) {
    const double d = 18 * m.factor;
    const double y = body.midY() - d / 2;
    return {{PillControl::cancel, {body.minX() + 5 * m.factor, y, d, d}},
            {PillControl::stop, {body.maxX() - 5 * m.factor - d, y, d, d}}};
}

// Fills lines greedily. Runs of spaces collapse because empty words are dropped, and a text
// without words still yields one empty line, so callers get at least one.
std::vector<std::string> wrap(const std::string& text, double maxWidth,
                              const std::function<double(const std::string&)>& measure) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> lines;
    std::string current;
    for (const std::string& word : words) {
        std::string candidate = current.empty() ? word : current + " " + word;
        if (measure(candidate) <= maxWidth) {
            current = std::move(candidate);
            continue;
        }
        if (!current.empty()) lines.push_back(std::exchange(current, {}));
        if (measure(word) <= maxWidth) {
            current = word;
            continue;
        }
        std::string piece;
        for (std::string_view character : text::GraphemeString(word)) {
            std::string longer = piece + std::string(character);
            // The test for an empty piece accepts one character even when it is wider than
            // maxWidth; without it an empty line would be pushed first. The last piece stays open,
            // so the next word can join it.
            if (piece.empty() || measure(longer) <= maxWidth) {
                piece = std::move(longer);
            } else {
                lines.push_back(std::exchange(piece, std::string(character)));
            }
        }
        current = std::move(piece);
    }
    if (!current.empty()) lines.push_back(std::move(current));
    if (lines.empty()) lines.emplace_back();
    return lines;
}

MessageBlock messageBlock(const PillMessage& message, const Metrics& m, double s, const LineFont& headlineFont,
                          const LineFont& detailFont) {
    const double f = m.factor;
    const double E = headlineFont.lineHeight();
    const double V = detailFont.lineHeight();
    const double wrapWidth = 320 * f - 32 * f;
    const std::vector<std::string> headlines = wrap(message.headline, wrapWidth, headlineFont.measure);
    std::vector<std::string> details;
    if (message.detail && !message.detail->empty()) details = wrap(*message.detail, wrapWidth, detailFont.measure);

    double widest = 0;
    for (const auto& line : headlines) widest = std::max(widest, headlineFont.measure(line));
    for (const auto& line : details) widest = std::max(widest, detailFont.measure(line));

    const double content = static_cast<double>(headlines.size()) * E + static_cast<double>(details.size()) * V +
                           (details.empty() ? 0 : f);
    MessageBlock block;
    // A lone line gets the 28 f height whatever its font; more lines get 7 f above and below.
    block.height = headlines.size() + details.size() == 1 ? 28 * f : std::max(28 * f, pairRoundedUp(14 * f + content, s));
    const double cap = std::max(28 * f, pairRoundedDown(160 * f, s));
    if (block.height > cap) {
        // This is how far the text exceeds the capped body less its 14 f of padding: at factor 1,
        // a content of 170 gives 170 + 14 - 160 = 24 to scroll.
        block.overflow = std::max(0.0, 14 * f - cap + content);
        block.height = cap;
    }
    // Offsets run downwards from the block's middle, so the first of several lines is negative and
    // a single line ends up at 0.
    double y = -content / 2;
    for (const auto& line : headlines) {
        block.lines.push_back({line, false, y + E / 2, E});
        y += E;
    }
    y += f;
    for (const auto& line : details) {
        block.lines.push_back({line, true, y + V / 2, V});
        y += V;
    }
    block.width = pairRoundedUp(std::min(std::max(64 * f, 32 * f + std::ceil(widest)), 320 * f), s);
    return block;
}

}  // namespace quillbox::ClassicPillLayout
