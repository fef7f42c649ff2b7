#pragma once

// Timing curves of the layer engine: cubic Bezier curves through (0, 0) and
// (1, 1), and a damped spring released from rest one unit from its rest
// position.

namespace quillbox {

class CubicBezierTiming {
public:
    constexpr CubicBezierTiming(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    // The curve's y for x = progress in 0...1 (clamped).
    double value(double progress) const;

    static const CubicBezierTiming& easeOut();  // (0.215, 0.61, 0.355, 1)
    static const CubicBezierTiming& easeIn();   // (0.55, 0.055, 0.675, 0.19)
    static const CubicBezierTiming& linear();

private:
    double sampleX(double t) const;
    double sampleY(double t) const;
    double x1_, y1_, x2_, y2_;
};

class SpringTiming {
public:
    SpringTiming(double mass, double stiffness, double damping);
    // Fraction of the way from the start to the rest position at `time` seconds.
    double value(double time) const;
    // The time after which the spring stays within 0.001 of rest.
    double settlingDuration() const { return settling_; }

    // Mass 1, stiffness 331, damping 36.4.
    static const SpringTiming& standard();

private:
    double displacement(double time) const;
    double mass_, stiffness_, damping_;
    double settling_ = 0;
};

}  // namespace quillbox
