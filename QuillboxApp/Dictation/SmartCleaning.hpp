#pragma once

// How the dictation pipeline, the controller and the settings pages reach the
// cleanup models: model cleanup of a transcript within a time budget with
// prewarm holds (SmartCleaning), and the state, download and load control of
// the model behind it (CleanupModelManaging). Both are implemented by a single
// cleaner host and by the selection over the fast and the thorough host. All
// operations run on the main queue.

#include <functional>
#include <optional>
#include <string>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxApp/Dictation/CleanerState.hpp"

namespace quillbox {

struct SmartCleanupRequest;
// What one model cleanup produced and with which model (ReadyCleanup.hpp).
struct ReadyCleanup;

class SmartCleaning {
public:
    virtual ~SmartCleaning() = default;

    // Asks for the model of the level to be kept ready under the key, until
    // releasePrewarm() with the same key or another prewarm under it. Returns
    // at once; the work runs later on the main queue, in the order of calls.
    virtual void prewarm(CleanupLevel level, std::string key) = 0;
    // Gives up the hold under the key; a key without a hold changes nothing.
    virtual void releasePrewarm(std::string key) = 0;
    // Cleans the request with the model of its level when that model is ready
    // within the duration; none when the level needs no model or the model was
    // not ready in time (the caller keeps its rule-based text).
    virtual Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest request, Clock::Duration within) = 0;
};

class CleanupModelManaging : public SmartCleaning {
public:
    virtual CleanerState state() const = 0;
    // The state of the model that serves the level (light and medium may be
    // served by different models); a single host's own state.
    virtual CleanerState stateFor(CleanupLevel level) const {
        (void)level;
        return state();
    }
    // The name shown for the model, such as "S1-mini by Hushwell".
    virtual std::string modelName() const = 0;
    virtual int downloadSizeMB() const = 0;
    // The host that serves the user's setting now (a host is its own).
    virtual CleanupModelManaging& activeHost() = 0;
    // Brings the models in line with the levels that need them now.
    virtual void reconcile() = 0;
    // Fetches the model's files; stops a fetch.
    virtual void download() = 0;
    virtual void cancelDownload() = 0;

    // Calls `onChange` on the executor after each real change of the state,
    // with the state as it then is.
    virtual Observation observeState(Executor& executor, std::function<void(const CleanerState&)> onChange) = 0;
};

}  // namespace quillbox
