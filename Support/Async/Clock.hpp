#pragma once

#include <chrono>
#include <mutex>

namespace quillbox {

// Where time comes from: the wall clock for instants that are stored and
// shown, the steady clock (never jumps) for intervals, limits and deadlines.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using WallTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual SteadyTime uptime() const = 0;
};

// The clocks of the system.
class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    SteadyTime uptime() const override { return std::chrono::steady_clock::now(); }

    static SystemClock& shared();
};

// A clock that moves only when told, for tests. Safe to use from any thread.
class ManualClock final : public Clock {
public:
    // 2024-01-01 00:00:00 UTC, an arbitrary fixed start.
    static WallTime defaultStart();

    // Starts at the wall time given and at an uptime of one hour after the
    // steady clock's epoch.
    explicit ManualClock(WallTime start = defaultStart());

    WallTime now() const override;
    SteadyTime uptime() const override;

    // Moves both clocks forward (a negative duration is refused).
    void advance(Duration by);
    // Sets the wall clock alone, as a user changing the system time does;
    // the steady clock does not move.
    void setNow(WallTime wall);

private:
    mutable std::mutex mutex_;
    WallTime wall_;
    SteadyTime steady_;
};

}  // namespace quillbox
