#pragma once

// A value that moves to a new target along a curve in a given time, or at
// once when the desktop asks for reduced motion.

#include <chrono>
#include <functional>
#include <memory>

#include <QEasingCurve>
#include <QVariantAnimation>

namespace quillbox {

class DesignAnimation {
public:
    // `changed` runs with each new value, on the main thread.
    DesignAnimation(QEasingCurve curve, std::chrono::milliseconds duration, std::function<void(double)> changed,
                    double initial = 0);

    // The curve that starts fast and slows into its end.
    static QEasingCurve easeOut();

    // Moves to `target`: at once when `reduceMotion`, else along the curve.
    void animateTo(double target, bool reduceMotion);
    double value() const { return value_; }
    double target() const { return target_; }

    // The running animation, for tests that step its time by hand.
    QVariantAnimation& animation() { return *animation_; }

private:
    std::unique_ptr<QVariantAnimation> animation_;
    std::function<void(double)> changed_;
    double value_;
    double target_;
};

}  // namespace quillbox
