#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

// Whether the input is prepared ahead of the next take, on the main thread.
// The revision (bumped by invalidate()) and the start counter (bumped by
// attempt()) make a preparation that finishes after the choice changed, or
// after a take started, report nothing stale.
class MicrophonePreparation {
public:
    static inline const std::string choiceChangedText = "Microphone choice changed. Prepare your input again.";
    static inline const std::string unfinishedText =
        "Microphone preparation did not finish. Try preparing your input again.";

    Observable<bool> isPrepared{false};
    Observable<bool> isPreparing{false};
    Observable<std::optional<std::string>> error;
    Observable<int> revision{0};
    Observable<int> starts{0};

    void invalidate();
    // Runs a capture start and records its outcome; rethrows its error.
    Task<void> attempt(std::function<Task<void>()> operation);
    // Prepares through the capture; returns whether the input is prepared.
    Task<bool> prepare(AudioCapture& capture);
    // The same over any preparing call (true: prepared, false: a take runs).
    Task<bool> prepare(std::function<Task<bool>()> prepareCapture);
};

}  // namespace quillbox
