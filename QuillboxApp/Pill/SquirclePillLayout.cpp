#include "QuillboxApp/Pill/SquirclePillLayout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillbox::MatrixPillLayout {

namespace {

double signedRoot(double v) { return v == 0 ? 0 : std::copysign(std::sqrt(std::abs(v)), v); }

}  // namespace

QPainterPath squirclePath(const PillRect& rect, double cornerRadius) {
    const double r = std::max(0.0, std::min({rect.width / 2, rect.height / 2, 0.4488 * cornerRadius}));
    struct Corner {
        double cx, cy, start;
    };
    const Corner corners[] = {{rect.maxX() - r, rect.maxY() - r, 0},
                              {rect.minX() + r, rect.maxY() - r, 90},
                              {rect.minX() + r, rect.minY() + r, 180},
                              {rect.maxX() - r, rect.minY() + r, 270}};
    std::vector<QPointF> points;
    points.reserve(92);
    for (const Corner& corner : corners) {
        for (int j = 0; j <= 22; ++j) {
            const double theta = (corner.start + j * 90.0 / 22) * std::numbers::pi / 180;
            // cos(90°) and friends come out as 1e-17, not 0: snap them so the
            // straight edges stay straight.
            double c = std::cos(theta), s = std::sin(theta);
            if (std::abs(c) < 1e-12) c = 0;
            if (std::abs(s) < 1e-12) s = 0;
            points.emplace_back(corner.cx + r * signedRoot(c), corner.cy + r * signedRoot(s));
        }
    }
    // QPainterPath drops a line to the point it is at, so the elements are
    // made on distinct places and then moved: every outline has the same 93
    // elements (the last closes it), and two outlines always blend.
    QPainterPath path;
    path.moveTo(0, 0);
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(static_cast<double>(i), 1);
    path.closeSubpath();
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF& point = points[static_cast<std::size_t>(i) % points.size()];
        path.setElementPositionAt(i, point.x(), point.y());
    }
    return path;
}

PillRect windowRect(const PillRect& rect, bool narrow, const Metrics& metrics) {
    const double f = metrics.factor;
    const double x = rect.minX() + 3 * f;
    const double right = narrow ? rect.minX() + 104 * f : rect.maxX() - 3 * f;
    return {x, rect.minY() + 3 * f, right - x, rect.height - 6 * f};
}

double width(const Mode& mode, const Metrics& metrics) {
    if (const auto* message = std::get_if<MessageMode>(&mode)) return message->width;
    // Side margin 12, lamp 10, gap 7, meter 38, gap 7; then the label slot 22
    // and a margin of 12, or the clock 26, a gap of 7, two discs of 20 with 3
    // between them and a margin of 5.
    return (std::holds_alternative<Locked>(mode) ? 155 : 108) * metrics.factor;
}

PillControlRects controlRects(const PillRect& rect, const Metrics& metrics) {
    const double f = metrics.factor;
    const double d = 20 * f;
    const PillRect stop{rect.maxX() - 5 * f - d, rect.midY() - d / 2, d, d};
    const PillRect cancel{stop.minX() - 3 * f - d, rect.midY() - d / 2, d, d};
    return {{PillControl::cancel, cancel}, {PillControl::stop, stop}};
}

int halfRowStep(float level) {
    if (!std::isfinite(level) || level < 0) return 0;
    const float v = std::min(level, 1.0f);
    if (v < 0.015f) return 0;
    return std::max(1, static_cast<int>(std::round(4 * v)));
}

std::vector<int> minimalHalfRows(const std::vector<float>& levels) {
    std::vector<int> rows(10, 0);
    for (std::size_t i = 0; i < rows.size() && i < levels.size(); ++i) rows[i] = halfRowStep(levels[i]);
    return rows;
}

std::vector<int> matrixHalfRows(const std::vector<float>& levels) {
    std::vector<int> rows;
    for (float level : resample(levels, 13)) rows.push_back(halfRowStep(level));
    return rows;
}

std::vector<float> resample(const std::vector<float>& values, int count) {
    if (count <= 0) return {};
    const auto m = static_cast<std::size_t>(count);
    const std::size_t n = values.size();
    if (n == 0) return std::vector<float>(m, 0.0f);
    if (n == 1) return std::vector<float>(m, values.front());
    std::vector<float> result;
    result.reserve(m);
    const float denominator = m > 1 ? static_cast<float>(m - 1) : 1.0f;
    for (std::size_t i = 0; i < m; ++i) {
        const float p = static_cast<float>(n - 1) * static_cast<float>(i) / denominator;
        const std::size_t k = std::min(n - 1, static_cast<std::size_t>(p));
        const std::size_t k2 = std::min(k + 1, n - 1);
        result.push_back(values[k] + (p - static_cast<float>(k)) * (values[k2] - values[k]));
    }
    return result;
}

std::vector<float> sweepLevels(int count, double elapsed) {
    const int n = std::max(count, 0);
    double centre = 0;
    if (std::isfinite(elapsed)) {
        const double phase = std::sin(elapsed / 0.9 * 2 * std::numbers::pi - std::numbers::pi / 2);
        centre = (0.5 * phase + 0.5) * std::max(n - 1, 0);
    }
    std::vector<float> levels;
    levels.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double c = 1 - std::abs(i - centre) / 2.6;
        double level = 0;
        if (c >= 1) level = 0.95;
        else if (c >= 0 && 0.95 * c > 0.05) level = 0.95 * c;
        levels.push_back(static_cast<float>(level));
    }
    return levels;
}

int litDots(double elapsed) {
    const double t = std::isfinite(elapsed) && elapsed >= 0 ? elapsed / 0.22 : 0;
    // A few ulps of margin so that 0.66 s (3 x 0.22) counts three, as it reads.
    return static_cast<int>(std::fmod(std::floor(t + 1e-9), 4.0));
}

}  // namespace quillbox::MatrixPillLayout
