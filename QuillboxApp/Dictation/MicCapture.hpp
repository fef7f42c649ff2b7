#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "QuillboxApp/AudioCapture/MicrophonePreparation.hpp"
#include "QuillboxApp/Dictation/DictationCapturing.hpp"

namespace quillbox {

// The microphone port over the audio capture, with a preparation of its own
// that says whether the input is ready for an immediate start. Used on the
// main thread: a start hops there first. Every start installs a fresh
// interruption handler into the capture; the handler reaches the adapter
// only weakly, so a loss reported after the adapter is gone does nothing.
class MicCapture final : public DictationCapturing, public std::enable_shared_from_this<MicCapture> {
public:
    // `mainQueue` runs the interruption work; it must outlive the capture.
    static std::shared_ptr<MicCapture> create(std::shared_ptr<AudioCapture> capture,
                                              Executor& mainQueue = MainQueue::shared());

    const std::shared_ptr<AudioCapture> capture;
    // Main thread only.
    MicrophonePreparation preparation;

    bool isPrepared() const override { return preparation.isPrepared.get(); }
    // The start below under the preparation's attempt, which records its
    // outcome; a failure is passed on.
    Task<void> start(std::uint64_t keyDownAtNanos) override;
    // A route change during the take fails the stop.
    Task<CapturedAudio> stop() override;
    Task<CapturedAudio> stopKeepingAudio() override;
    Task<std::vector<float>> samples(std::int64_t from) override;
    // At most 128,000 samples (8 s) whatever the count.
    Task<RecentSamples> recentSamples(std::int64_t count) override;
    // Queued on the capture at once: ends a running take and drops its audio,
    // and resets the level meter even when nothing records.
    void cancel() override;

    // Installs the interruption handler, then starts the capture.
    Task<void> startCapture(std::uint64_t keyDownAtNanos);

private:
    MicCapture(std::shared_ptr<AudioCapture> capture, Executor& mainQueue)
        : capture(std::move(capture)), mainQueue_(mainQueue) {}

    static Task<void> runStart(std::shared_ptr<MicCapture> self, std::uint64_t keyDownAtNanos);
    static Task<void> runStartCapture(std::weak_ptr<MicCapture> weak, std::shared_ptr<AudioCapture> capture,
                                      Executor& mainQueue, std::uint64_t keyDownAtNanos);
    static void interrupted(const std::weak_ptr<MicCapture>& weak);

    Executor& mainQueue_;
};

}  // namespace quillbox
