/*
 * Turns time into progress in two ways. The Bezier side takes a fraction of the duration, solves x
 * for the curve parameter and returns y there. The spring side takes seconds and returns one minus
 * the remaining displacement of a damped oscillator. Its settling time is measured once, at
 * construction, and value() is exactly 1 from then on.
 */
#include "QuillboxApp/Pill/LayerTiming.hpp"

#include <algorithm>
#include <cmath>

namespace quillbox {

double CubicBezierTiming::sampleX(double t) const {
    const double u = 1 - t;
    return 3 * u * u * t * x1_ + 3 * u * t * t * x2_ + t * t * t;
}

double CubicBezierTiming::sampleY(double t) const {
    const double u = 1 - t;
    return 3 * u * u * t * y1_ + 3 * u * t * t * y2_ + t * t * t;
}

double CubicBezierTiming::value(double progress) const {
    const double x = std::clamp(progress, 0.0, 1.0);
    if (x == 0 || x == 1) return x;
    // x(t) is monotonic for control points inside 0...1: bisect for t.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 100; ++i) {
        const double sx = sampleX(t);
        if (std::fabs(sx - x) < 1e-13) break;
        if (sx < x) lo = t; else hi = t;
        t = (lo + hi) / 2;
    }
    return sampleY(t);
}

const CubicBezierTiming& CubicBezierTiming::easeOut() {
    static const CubicBezierTiming curve(0.215, 0.61, 0.355, 1);
    return curve;
}
const CubicBezierTiming& CubicBezierTiming::easeIn() {
    static const CubicBezierTiming curve(0.55, 0.055, 0.675, 0.19);
    return curve;
}
const CubicBezierTiming& CubicBezierTiming::linear() {
    // Here x(t) and y(t) are the same polynomial, so value() returns its input to within the
    // solver's tolerance.
    static const CubicBezierTiming curve(0, 0, 1, 1);
    return curve;
}

SpringTiming::SpringTiming(double mass, double stiffness, double damping)
    : mass_(mass), stiffness_(stiffness), damping_(damping) {
    // Scan back from far out for the last moment the spring is further than
    // 0.001 from rest; it stays settled from there on.
    const double step = 0.001;
    double last = 0;
    for (double t = 0; t < 10; t += step) {
        // Later samples overwrite earlier ones, so an oscillating spring that merely passes
        // through rest does not count as settled.
        if (std::fabs(displacement(t)) > 0.001) last = t + step;
    }
    settling_ = last;
}

double SpringTiming::displacement(double t) const {
    const double w0 = std::sqrt(stiffness_ / mass_);
    const double zeta = damping_ / (2 * std::sqrt(stiffness_ * mass_));
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
    }
    // Critical damping needs its own formula: r would be 0 below, and c2 would divide by r2 - r1 =
    // 0.
    if (zeta == 1) return std::exp(-w0 * t) * (1 + w0 * t);
    const double r = w0 * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * w0 + r, r2 = -zeta * w0 - r;
    // x(0) = 1, x'(0) = 0.
    const double c2 = -r1 / (r2 - r1), c1 = 1 - c2;
    return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

double SpringTiming::value(double time) const {
    if (time <= 0) return 0;
    if (time >= settling_) return 1;
    return 1 - displacement(time);
}

const SpringTiming& SpringTiming::standard() {
    // The damping ratio is 36.4 / (2 * sqrt(331)), about 1.0004, so displacement() takes its last
    // branch, with r1 near -17.71 and r2 near -18.69, and never overshoots.
    static const SpringTiming spring(1, 331, 36.4);
    return spring;
}

}  // namespace quillbox
