/*
 * Provides the process-wide system clock and a hand-driven clock whose wall and steady times share
 * one mutex, so advance() moves both in one step while setNow() touches the wall time alone.
 */
#include "Support/Async/Clock.hpp"

#include <stdexcept>

namespace quillbox {

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

Clock::WallTime ManualClock::defaultStart() {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(1'704'067'200)));
}

ManualClock::ManualClock(WallTime start) : wall_(start), steady_(SteadyTime(std::chrono::hours(1))) {}

Clock::WallTime ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::SteadyTime ManualClock::uptime() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

void ManualClock::advance(Duration by) {
    // Checked before either time is touched, so a refused call leaves both clocks as they were.
    if (by < Duration::zero()) throw std::invalid_argument("a manual clock does not go back");
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<WallTime::duration>(by);
    steady_ += by;
}

void ManualClock::setNow(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

}  // namespace quillbox
