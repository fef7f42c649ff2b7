/*
 * Drives a number through a Qt animation and hands each step to a callback. Both the animated and
 * the immediate path store the value before the callback runs, so a callback that reads value()
 * sees the new one.
 */
#include "QuillboxApp/Design/DesignAnimation.hpp"

#include <utility>

#include <QPointF>

namespace quillbox {

DesignAnimation::DesignAnimation(QEasingCurve curve, std::chrono::milliseconds duration,
                                 std::function<void(double)> changed, double initial)
    : animation_(std::make_unique<QVariantAnimation>()),
      changed_(std::move(changed)),
      value_(initial),
      target_(initial) {
    animation_->setEasingCurve(curve);
    animation_->setDuration(static_cast<int>(duration.count()));
    QObject::connect(animation_.get(), &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        value_ = value.toDouble();
        if (changed_) changed_(value_);
    });
}

QEasingCurve DesignAnimation::easeOut() {
    // The cubic Bezier (0, 0) (0.58, 1) (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

void DesignAnimation::animateTo(double target, bool reduceMotion) {
    target_ = target;
    animation_->stop();
    if (reduceMotion || animation_->duration() <= 0) {
        // No animation runs on this path, so the value and the callback are served by hand.
        value_ = target;
        if (changed_) changed_(value_);
        return;
    }
    // Starting from the present value avoids a jump: turned back to 0 at 0.4, it runs from 0.4 to
    // 0.
    animation_->setStartValue(value_);
    animation_->setEndValue(target);
    animation_->start();
}

}  // namespace quillbox
