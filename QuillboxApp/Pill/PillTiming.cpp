/*
 * Supplies overlay time from Qt: a clock in seconds, one-shot jobs and a repeating frame callback.
 */
#include "QuillboxApp/Pill/PillTiming.hpp"

#include <cmath>

namespace quillbox {

QtPillTiming::QtPillTiming() {
    clock_.start();
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(16);
    QObject::connect(&frames_, &QTimer::timeout, &guard_, [this] {
        if (tick_) {
            // stopFrames() empties tick_; the copy keeps the running callback alive until it
            // returns.
            auto tick = tick_;  // a tick may stop the frames
            tick(now());
        }
    });
}

QtPillTiming::~QtPillTiming() = default;

double QtPillTiming::now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

void QtPillTiming::after(double seconds, std::function<void()> job) {
    // Rounds up so the wait isn't cut short: 0.0161 s becomes 17 ms. Zero, negative and NaN delays
    // become 0.
    const int ms = seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000)) : 0;
    QTimer::singleShot(ms, Qt::PreciseTimer, &guard_, std::move(job));
}

void QtPillTiming::startFrames(std::function<void(double)> tick) {
    tick_ = std::move(tick);
    if (!frames_.isActive()) frames_.start();
}

void QtPillTiming::stopFrames() {
    frames_.stop();
    tick_ = nullptr;
}

}  // namespace quillbox
