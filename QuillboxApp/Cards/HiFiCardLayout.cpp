/*
 * Turns measured widths and the spec's metrics into rectangles, in integer arithmetic. frames puts
 * the title row at fixed offsets, then stacks downward from the title bar: window, button row,
 * bottom padding, with next carrying the lowest edge reached so far. maxTitleWidth and textWidth
 * rearrange the same sums into limits for the text, so an offset changed in frames has to change
 * there too.
 */
#include "QuillboxApp/Cards/HiFiCardLayout.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox::HiFiCardLayout {

namespace {

constexpr std::int64_t kEarW = 5, kEarH = 7, kEarGap = 4, kLed = 4, kCloseBox = 9, kExtraBottom = 4, kTitleH = 5;

std::int64_t closeBoxX(const HiFiCardSpec::Metrics& m) { return kCardWidth - m.close.right - kCloseBox; }

// Centres the hit box on the drawn box but stops it at the card's right edge. With right 4 and
// hitW 20 the box starts at 211, centring gives 206, and the limit of 204 wins.
std::int64_t closeHitX(const HiFiCardSpec::Metrics& m) {
    return std::min(kCardWidth - m.close.hitW, closeBoxX(m) - (m.close.hitW - kCloseBox) / 2);
}

}  // namespace

Frames frames(std::int64_t titleWidth, std::int64_t lineCount, std::int64_t lineHeight, bool hasBar,
              const std::vector<std::int64_t>& buttonWidths, const HiFiCardSpec::Metrics& m) {
    Frames f;
    const auto& p = m.plate;
    f.plate = {p.x, p.y, titleWidth + 2 * p.padX + p.ledGap + kEarW + kEarGap + kLed, p.h};
    f.ear = {p.x + p.padX, p.y + (p.h - kEarH) / 2, kEarW, kEarH};
    f.titleOrigin = {static_cast<double>(p.x + p.padX + kEarW + kEarGap), static_cast<double>(p.y + (p.h - kTitleH) / 2)};
    f.led = {p.x + p.padX + kEarW + kEarGap + titleWidth + p.ledGap, p.y + (p.h - kLed) / 2, kLed, kLed};
    f.close = {closeBoxX(m), m.close.y, kCloseBox, kCloseBox};
    f.closeHit = {closeHitX(m), 0, m.close.hitW, m.close.hitH};

    f.visibleLines = std::min(m.maxLines, lineCount);
    // There is one gap fewer than lines; without the test, zero lines would give a height of minus
    // lineGap.
    const std::int64_t textHeight =
        f.visibleLines >= 1 ? f.visibleLines * lineHeight + (f.visibleLines - 1) * m.vfd.lineGap : 0;
    const std::int64_t windowTop = m.titleBar + m.vfd.gapTop;
    const std::int64_t textX = m.margin + m.vfd.ring + m.vfd.padX;
    std::int64_t next = windowTop;
    // With neither text nor bar, vfd stays empty and next stays at windowTop, so the buttons move
    // up into the window's place.
    if (f.visibleLines < 1 && !hasBar) {
        f.textOrigin = {static_cast<double>(textX), static_cast<double>(windowTop)};
    } else {
        const std::int64_t barBlock = !hasBar ? 0 : m.vfd.barH + (f.visibleLines >= 1 ? m.vfd.barGap : 0);
        f.vfd = PillLayout::Rect{m.margin, windowTop, kCardWidth - 2 * m.margin,
                                 textHeight + 2 * m.vfd.padY + barBlock + 2 * m.vfd.ring};
        const std::int64_t textY = windowTop + m.vfd.ring + m.vfd.padY;
        f.textOrigin = {static_cast<double>(textX), static_cast<double>(textY)};
        if (hasBar)
            f.bar = PillLayout::Rect{textX, textY + textHeight + (textHeight > 0 ? m.vfd.barGap : 0),
                                     f.vfd->w - 2 * (m.vfd.ring + m.vfd.padX), m.vfd.barH};
        next = windowTop + f.vfd->h;
    }
    if (!buttonWidths.empty()) {
        const std::int64_t y = next + m.button.gapTop;
        std::int64_t x = m.margin;
        for (std::int64_t width : buttonWidths) {
            const std::int64_t w = std::max(m.button.minW, width + 2 * m.button.padX);
            f.buttons.push_back({x, y, w, m.button.h});
            x += w + m.button.gap;
        }
        next = y + m.button.h;
    }
    f.height = next + m.bottomPad + kExtraBottom;
    return f;
}

std::int64_t maxTitleWidth(const HiFiCardSpec::Metrics& m) {
    return closeHitX(m) - 2 - m.plate.x - 2 * m.plate.padX - m.plate.ledGap - kEarW - kEarGap - kLed;
}

std::int64_t textWidth(const HiFiCardSpec::Metrics& m) {
    return kCardWidth - 2 * m.margin - 2 * (m.vfd.ring + m.vfd.padX);
}

std::int64_t litSegments(std::int64_t count, double fraction) {
    if (count <= 0) return 0;
    // NaN has to go first: clamp would pass it through, and converting it to an integer is
    // undefined.
    const double share = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // Rounding up keeps one segment lit for a small share: 0.01 of 20 is 0.2, so 1. The small
    // subtraction stops a product such as 3.0000000001 from lighting a fourth.
    const double lit = std::ceil(share * static_cast<double>(count) - 0.000001);
    return std::clamp(static_cast<std::int64_t>(lit), std::int64_t{0}, count);
}

}  // namespace quillbox::HiFiCardLayout
