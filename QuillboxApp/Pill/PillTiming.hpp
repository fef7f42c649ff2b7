#pragma once

// Time as the overlay sees it: the media clock (monotonic seconds), delayed
// jobs on the main thread, and the display link that drives the frame loop
// while something moves.

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace quillbox {

class PillTiming {
public:
    virtual ~PillTiming() = default;
    virtual double now() const = 0;
    // Runs `job` on the main thread once `seconds` have passed.
    virtual void after(double seconds, std::function<void()> job) = 0;
    // Calls `tick` with each frame's target time until stopFrames().
    virtual void startFrames(std::function<void(double)> tick) = 0;
    virtual void stopFrames() = 0;
    virtual bool framesRunning() const = 0;
};

// On the Qt event loop: a precise timer of about 16 ms as the display link.
class QtPillTiming final : public PillTiming {
public:
    QtPillTiming();
    ~QtPillTiming() override;

    double now() const override;
    void after(double seconds, std::function<void()> job) override;
    void startFrames(std::function<void(double)> tick) override;
    void stopFrames() override;
    bool framesRunning() const override { return frames_.isActive(); }

private:
    QElapsedTimer clock_;
    QTimer frames_;
    std::function<void(double)> tick_;
    QObject guard_;  // delayed jobs die with the timing
};

}  // namespace quillbox
