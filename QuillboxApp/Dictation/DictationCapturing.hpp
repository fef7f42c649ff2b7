#pragma once

#include <cstdint>
#include <functional>

#include "QuillboxCore/Support/Async/Task.hpp"
#include "QuillboxApp/AudioCapture/CapturedAudio.hpp"

namespace quillbox {

// The microphone as the dictation controller drives it. Every call is made on
// the main thread.
class DictationCapturing {
public:
    virtual ~DictationCapturing() = default;

    // Starts capturing for the key press at the given uptime nanoseconds;
    // fails when the microphone cannot be opened.
    virtual Task<void> start(std::uint64_t keyDownAtNanos) = 0;
    // Ends the capture and hands over its audio.
    virtual Task<CapturedAudio> stop() = 0;
    // Ends the capture keeping what was captured, even after the input went
    // away; used when the microphone was lost mid-take.
    virtual Task<CapturedAudio> stopKeepingAudio() = 0;
    // Ends the capture and drops its audio.
    virtual void cancel() = 0;

    // The microphone went away while capturing; called on the main thread.
    std::function<void()> onInterrupted;
};

}  // namespace quillbox
