#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Support/Async/Task.hpp"
#include "QuillboxApp/AudioCapture/CapturedAudio.hpp"

namespace quillbox {

// The microphone as the dictation controller drives it. Every call is made on
// the main thread.
class DictationCapturing {
public:
    // The samples captured so far and how many were captured in all.
    struct RecentSamples {
        std::vector<float> samples;
        std::int64_t total = 0;
    };

    virtual ~DictationCapturing() = default;

    // Whether the input is prepared for an immediate start.
    virtual bool isPrepared() const = 0;

    // Starts capturing for the key press at the given uptime nanoseconds;
    // fails when the microphone cannot be opened.
    virtual Task<void> start(std::uint64_t keyDownAtNanos) = 0;
    // Ends the capture and hands over its audio.
    virtual Task<CapturedAudio> stop() = 0;
    // Ends the capture keeping what was captured, even after the input went
    // away; used when the microphone was lost mid-take.
    virtual Task<CapturedAudio> stopKeepingAudio() = 0;
    // The samples captured since the given sample index; empty when not recording.
    virtual Task<std::vector<float>> samples(std::int64_t from) = 0;
    // The last samples, at most `count`, and the total captured; empty and 0
    // when not recording or when the capture cannot tell.
    virtual Task<RecentSamples> recentSamples(std::int64_t count) {
        (void)count;
        co_return RecentSamples{};
    }
    // Ends the capture and drops its audio.
    virtual void cancel() = 0;

    // The microphone went away while capturing; called on the main thread.
    std::function<void()> onInterrupted;
};

}  // namespace quillbox
