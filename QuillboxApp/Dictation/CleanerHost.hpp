#pragma once

// Keeps one local cleanup model usable for the rest of the application: knows
// whether its files are on the disk, downloads them with progress, loads the
// model when the host's level needs it, warms it up, unloads it when the level
// no longer needs it or the system is short of memory, and serves cleanups and
// selection transforms, waiting a bounded time for a load under way.
//
// Everything here runs on the main executor given at creation. Load, unload
// and download tasks keep the host alive until they end; the memory-pressure,
// level-change and progress handlers hold it weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Cleanup/SmartCleanup.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/Dictation/CleanerState.hpp"
#include "Platform/MemoryPressure/MemoryPressureSource.hpp"
#include "QuillboxApp/Dictation/ReadyCleanup.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Dictation/SmartModel.hpp"

namespace quillbox {

class CleanerHost final : public CleanupModelManaging, public std::enable_shared_from_this<CleanerHost> {
public:
    // The level this host serves now; called on the main executor.
    using LevelSource = std::function<CleanupLevel()>;

    // What the host runs on and listens to. The executors, the scheduler and
    // the sources must outlive the host.
    struct Services {
        Executor& main;          // the main queue: every field of the host is touched here
        Scheduler& scheduler;    // the continuous clock of load times and waits, and the 20 ms polls
        Executor& workers = ThreadPool::shared();  // where the smart cleanup runs model work
        // Observed for changes of "cleanupLevel", each of which reconciles the
        // host; none: no observer.
        Preferences* defaults = nullptr;
        // Warning and critical memory events; none: no unloads for memory.
        MemoryPressureSource* memoryPressure = nullptr;
    };

    // The state starts unavailable when the model cannot run on this system
    // (and then never changes), else unloaded when the model's files are on
    // the disk, else absent; no task, source or observer exists yet. The budget (none: the
    // smart cleanup's own) goes unchanged to the smart cleanup built over the
    // model.
    static std::shared_ptr<CleanerHost> make(std::shared_ptr<SmartModel> model, LevelSource level,
                                             SmartCleanup::Budget budget, Services services);
    ~CleanerHost() override;
    CleanerHost(const CleanerHost&) = delete;
    CleanerHost& operator=(const CleanerHost&) = delete;

    // Installs the memory-pressure handler and the level observer (each only
    // once), then reconciles.
    void start();

    // Waits, at most the duration, for the model to be ready; starts its load
    // when it is unloaded, whatever the level. None when the model is absent,
    // downloading or failed, when a load does not end in time, and when the
    // calling task is cancelled.
    Task<std::optional<SmartCleanerInfo>> waitUntilReady(Clock::Duration within);
    // The text transformed by the smart cleanup once the model is ready within
    // the duration. Fails with CleanerError::unavailable "<model name> isn't
    // loaded yet. Try again in a moment." when it is not, with
    // CancellationError when the caller was cancelled; the smart cleanup's own
    // failures pass through.
    Task<std::string> transform(TextTransform transform, std::string text, Clock::Duration within);

    // SmartCleaning. A lone host keeps no holds: prewarm only starts the load
    // (later, on the main executor) when the level needs the model, and
    // releasePrewarm does nothing. The request's level is not looked at.
    void prewarm(CleanupLevel level, std::string key) override;
    void releasePrewarm(std::string key) override;
    Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest request, Clock::Duration within) override;

    // CleanupModelManaging.
    CleanerState state() const override { return state_; }
    // "S1-mini by Hushwell" for the S1-mini model, "Gemma 4 E4B" for the
    // thorough cleanup model, else the model's display name.
    std::string modelName() const override;
    int downloadSizeMB() const override { return model_->downloadSizeMB(); }
    CleanupModelManaging& activeHost() override { return *this; }
    // A level that needs the model: a failed state is set back by the files
    // on the disk, then the model loads; any other level unloads it with the
    // reason "level <raw level>".
    void reconcile() override;
    // Fetches the files while the model is absent or failed; stops a fetch.
    void download() override;
    void cancelDownload() override;
    Observation observeState(Executor& executor, std::function<void(const CleanerState&)> onChange) override;

    // The level the host serves now, from its level source.
    CleanupLevel level() const { return level_(); }
    SmartCleanup& smart() { return *smart_; }
    const std::shared_ptr<SmartModel>& model() const { return model_; }

    // Starts the load when the model is unloaded and no load runs (absent when
    // the files are gone). Used by the selection as well.
    void loadIfNeeded();
    // Unloads a ready model, logging the reason at once. Used by the selection.
    void unload(std::string reason);

private:
    struct UnloadJob {
        TaskHandle handle;
        std::shared_ptr<AsyncEvent> done;
    };

    CleanerHost(std::shared_ptr<SmartModel> model, LevelSource level, SmartCleanup::Budget budget, Services services);

    void setState(CleanerState state);
    void finishLoad(CleanerState state);
    Clock::SteadyTime now() const;

    static Task<> runLoad(std::shared_ptr<CleanerHost> self, std::shared_ptr<SmartModel> model,
                          std::shared_ptr<AsyncEvent> pendingUnload);
    static Task<> runUnload(std::shared_ptr<CleanerHost> self, std::shared_ptr<SmartModel> model,
                            std::shared_ptr<AsyncEvent> done);
    static Task<> runDownload(std::shared_ptr<CleanerHost> self, std::shared_ptr<SmartModel> model);

    Services services_;
    CleanerState state_;
    std::unique_ptr<SmartCleanup> smart_;
    std::shared_ptr<SmartModel> model_;
    LevelSource level_;
    std::optional<TaskHandle> loadTask_;
    std::optional<UnloadJob> unloadTask_;
    std::optional<TaskHandle> downloadTask_;
    std::optional<Observation> pressure_;
    std::optional<PreferencesObservation> defaultsObserver_;
    Observers<CleanerState> stateChanged_;
};

}  // namespace quillbox
