/*
 * Runs the life of one cleanup model as a state machine and lets cleanups and text transforms use
 * the model once it is ready. start() installs the observers and calls reconcile(), which compares
 * the cleanup level with the state and then loads or unloads. Load, unload and download each run
 * as a coroutine spawned on the main executor, with a task member marking the one in progress. An
 * unload shows as Unloaded before the model is really gone, so a following load waits for its
 * event. transform() and cleanup() both pass through waitUntilReady() before they reach
 * SmartCleanup.
 */
#include "QuillboxApp/Dictation/CleanerHost.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "QuillboxCore/Cleanup/S1MiniControls.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Error.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(20);
constexpr std::string_view warmUpText = "warm up the cleanup model";
constexpr std::string_view s1MiniID = "hushwell-s1-mini";
constexpr std::string_view s1MiniName = "S1-mini by Hushwell";

std::shared_ptr<spdlog::logger> cleanerLog() { return Log::category("cleaner"); }

double seconds(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string levelReason(CleanupLevel level) { return "level " + std::string(rawValue(level)); }

CleanupContext warmUpContext() {
    return CleanupContext({}, std::nullopt, S1MiniControls::benchmark, CleanupLevel::light, std::nullopt,
                          std::nullopt, false, std::nullopt, false);
}

// A model that cannot run here stays unavailable for the host's life: no
// state change of the host leads out of it, so it is never fetched or loaded.
CleanerState initialState(const SmartModel& model) {
    // The reason is checked before the download, so a model that cannot run here is Unavailable
    // even if its files are present.
    if (std::optional<std::string> reason = model.unavailableReason()) {
        cleanerLog()->info("model {} not available: {}", model.id(), *reason);
        return CleanerState::unavailable(std::move(*reason));
    }
    return model.isDownloaded() ? CleanerState::unloaded() : CleanerState::absent();
}

}  // namespace

std::shared_ptr<CleanerHost> CleanerHost::make(std::shared_ptr<SmartModel> model, LevelSource level,
                                               SmartCleanup::Budget budget, Services services) {
    return std::shared_ptr<CleanerHost>(
        new CleanerHost(std::move(model), std::move(level), std::move(budget), services));
}

// The model is read for state_ and handed to smart_ before model_ takes it by move. Members are
// initialised in the order the class declares them, so model_ must stay declared after those two.
CleanerHost::CleanerHost(std::shared_ptr<SmartModel> model, LevelSource level, SmartCleanup::Budget budget,
                         Services services)
    : services_(services),
      state_(initialState(*model)),
      smart_(std::make_unique<SmartCleanup>(model, std::move(budget), services.scheduler, services.workers)),
      model_(std::move(model)),
      level_(std::move(level)) {}

CleanerHost::~CleanerHost() = default;

Clock::SteadyTime CleanerHost::now() const { return services_.scheduler.clock().uptime(); }

void CleanerHost::setState(CleanerState state) {
    // Setting an equal state is silent, so observers hear of real changes only. The new state is
    // stored before they are notified.
    if (state == state_) return;
    state_ = std::move(state);
    stateChanged_.notify(state_);
}

Observation CleanerHost::observeState(Executor& executor, std::function<void(const CleanerState&)> onChange) {
    return stateChanged_.observe(executor, std::move(onChange));
}

std::string CleanerHost::modelName() const {
    std::string id = model_->id();
    if (id == s1MiniID) return std::string(s1MiniName);
    if (id == CleanerCatalog::smartCleanupID()) return CleanerCatalog::smartCleanupName();
    return model_->displayName();
}

// The observers hold the host weakly, so they do not keep it alive. A second call installs no
// second observer but does reconcile again.
void CleanerHost::start() {
    std::weak_ptr<CleanerHost> weak = weak_from_this();
    Executor* main = &services_.main;
    if (!pressure_ && services_.memoryPressure) {
        pressure_ = services_.memoryPressure->observe(services_.main, [weak, main] {
            main->post([weak] {
                auto host = weak.lock();
                // The state is read when the posted task runs, not when the pressure was reported;
                // a model that is still loading by then is left alone.
                if (host && host->state_.is<CleanerState::Ready>()) host->unload("memory pressure");
            });
        });
    }
    if (!defaultsObserver_ && services_.defaults) {
        defaultsObserver_ = services_.defaults->observe(
            std::string(prefs::keys::cleanupLevel),
            [weak, main](const std::string&) {
                main->post([weak] {
                    if (auto host = weak.lock()) host->reconcile();
                });
            },
            services_.main);
    }
    reconcile();
}

void CleanerHost::reconcile() {
    CleanupLevel level = level_();
    if (needsModel(level)) {
        // A failure is forgotten here, because loadIfNeeded() starts from Unloaded only. Calling
        // start() again or changing the level to one that needs the model therefore retries a
        // failed load, while a model without its files goes to Absent and waits for download().
        if (state_.is<CleanerState::Failed>())
            setState(model_->isDownloaded() ? CleanerState::unloaded() : CleanerState::absent());
        loadIfNeeded();
    } else {
        unload(levelReason(level));
    }
}

void CleanerHost::loadIfNeeded() {
    // Any state but Unloaded ends here, so repeated calls during a load start no second one.
    if (!state_.is<CleanerState::Unloaded>() || loadTask_) return;
    if (!model_->isDownloaded()) {
        setState(CleanerState::absent());
        return;
    }
    setState(CleanerState::loading());
    // An earlier unload may still be running although the state already says Unloaded. Its event
    // is shared with the load, so it outlives the reset of unloadTask_.
    std::shared_ptr<AsyncEvent> pendingUnload = unloadTask_ ? unloadTask_->done : nullptr;
    loadTask_ = spawn(services_.main, runLoad(shared_from_this(), model_, std::move(pendingUnload)));
}

// The shared pointers are taken by value, so the coroutine's frame keeps the host and the model
// alive across each suspension.
Task<> CleanerHost::runLoad(std::shared_ptr<CleanerHost> self, std::shared_ptr<SmartModel> model,
                            std::shared_ptr<AsyncEvent> pendingUnload) {
    // Never load while the previous unload still runs.
    if (pendingUnload) co_await pendingUnload->wait();

    // Taken after the wait, so the reported load time leaves out the previous unload.
    Clock::SteadyTime loadStart = self->now();
    std::exception_ptr failure;
    try {
        Task<> loading = model->load();
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::string message = errorDescription(failure);
        cleanerLog()->error("model {} failed to load: {}", model->id(), message);
        // The task is cleared before the state is announced; otherwise loadTask_ would still block
        // a retry.
        self->loadTask_.reset();
        self->setState(CleanerState::failed(std::move(message)));
        co_return;
    }
    double loadSeconds = seconds(self->now() - loadStart);

    // The first real cleanup after a load is then as fast as later ones. Its
    // text and its failure do not matter.
    Clock::SteadyTime warmStart = self->now();
    try {
        Task<std::string> warming = model->clean(std::string(warmUpText), warmUpContext());
        co_await std::move(warming);
    } catch (...) {
    }
    double warmSeconds = seconds(self->now() - warmStart);
    cleanerLog()->info("model {} loaded in {:.2f}s, warm-up {:.3f}s", model->id(), loadSeconds, warmSeconds);

    // Undoes the pause made by runUnload(). It must finish before Ready is set, since
    // waitUntilReady() lets callers through to smart_ as soon as it sees that state.
    Task<> resuming = self->smart_->resumeAfterModelLoad();
    co_await std::move(resuming);
    self->finishLoad(CleanerState::ready(loadSeconds));
}

void CleanerHost::finishLoad(CleanerState state) {
    loadTask_.reset();
    setState(std::move(state));
    // unload() ignores a model that is still loading, so the level is read again here. If it was
    // switched to one without a model during the load, the state goes to Ready and straight on to
    // Unloaded.
    CleanupLevel level = level_();
    // A level that changed while the model loaded unloads it as soon as it is ready.
    if (state_.is<CleanerState::Ready>() && !needsModel(level)) unload(levelReason(level));
}

void CleanerHost::unload(std::string reason) {
    if (!state_.is<CleanerState::Ready>()) return;
    // The state changes before the work starts, so new callers of waitUntilReady() no longer find
    // Ready while the model is being released.
    setState(CleanerState::unloaded());
    auto done = std::make_shared<AsyncEvent>();
    TaskHandle handle = spawn(services_.main, runUnload(shared_from_this(), model_, done));
    unloadTask_ = UnloadJob{std::move(handle), std::move(done)};
    cleanerLog()->info("model unloaded: {}", reason);
}

Task<> CleanerHost::runUnload(std::shared_ptr<CleanerHost> self, std::shared_ptr<SmartModel> model,
                              std::shared_ptr<AsyncEvent> done) {
    // New cleanups are refused and running ones finish before the model goes.
    Task<> pausing = self->smart_->pauseForModelUnload();
    co_await std::move(pausing);
    Task<> unloading = model->unload();
    co_await std::move(unloading);
    // Comparing the events makes the coroutine clear its own job only. The event is set last,
    // which lets a waiting runLoad() go on once the model is unloaded.
    if (self->unloadTask_ && self->unloadTask_->done == done) self->unloadTask_.reset();
    done->set();
}

void CleanerHost::download() {
    // Failed counts as fetchable whether the download or the load failed, so a model that would
    // not load can be fetched again.
    bool fetchable = state_.is<CleanerState::Absent>() || state_.is<CleanerState::Failed>();
    if (!fetchable || downloadTask_) return;
    setState(CleanerState::downloading(0));
    downloadTask_ = spawn(services_.main, runDownload(shared_from_this(), model_));
}

void CleanerHost::cancelDownload() {
    // This only asks the task to stop; the state stays Downloading until runDownload() sees the
    // cancellation and settles it.
    if (downloadTask_) downloadTask_->requestStop();
}

Task<> CleanerHost::runDownload(std::shared_ptr<CleanerHost> self, std::shared_ptr<SmartModel> model) {
    std::weak_ptr<CleanerHost> weak = self;
    Executor* main = &self->services_.main;
    SmartModel::Progress progress = [weak, main](double fraction) {
        // NaN needs its own test because std::clamp would return it unchanged. Otherwise 1.2 is
        // shown as 1.0 and -0.5 as 0.0.
        double shown = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        main->post([weak, shown] {
            auto host = weak.lock();
            // Reports that arrive after the download ended are dropped.
            if (host && host->state_.is<CleanerState::Downloading>()) host->setState(CleanerState::downloading(shown));
        });
    };

    bool cancelled = false;
    std::exception_ptr failure;
    try {
        Task<> fetching = model->download(std::move(progress));
        co_await std::move(fetching);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }

    self->downloadTask_.reset();
    if (cancelled) {
        // A cancelled download is not a failure. The model is asked again, since its files may be
        // complete despite the stop.
        self->setState(model->isDownloaded() ? CleanerState::unloaded() : CleanerState::absent());
    } else if (failure) {
        std::string message = errorDescription(failure);
        cleanerLog()->error("model download failed: {}", message);
        self->setState(CleanerState::failed(std::move(message)));
    } else {
        self->setState(CleanerState::unloaded());
        cleanerLog()->info("model {} downloaded", model->id());
        // Loads the new model at once if the level needs it; if not, unload() finds no Ready state
        // and the model stays Unloaded.
        self->reconcile();
    }
}

// Polls until the model is ready, and returns nullopt on a stop, at the deadline or in a state
// that is neither Ready nor Loading. Ready is tested before the deadline, so a zero wait still
// succeeds with a loaded model, and with an unloaded one it starts the load and returns nullopt.
// With 50 ms and sleeps of exactly 20 ms, the checks fall at 0, 20, 40 and 60 ms, and the last one
// gives up.
Task<std::optional<SmartCleanerInfo>> CleanerHost::waitUntilReady(Clock::Duration within) {
    std::shared_ptr<CleanerHost> self = shared_from_this();
    Clock::SteadyTime deadline = now() + within;
    if (state_.is<CleanerState::Unloaded>()) loadIfNeeded();
    while (true) {
        std::stop_token token = co_await currentStopToken();
        if (token.stop_requested()) co_return std::nullopt;
        if (state_.is<CleanerState::Ready>()) co_return SmartCleanerInfo{model_->id(), model_->revision()};
        if (!state_.is<CleanerState::Loading>() || now() >= deadline) co_return std::nullopt;
        bool cancelled = false;
        try {
            co_await services_.scheduler.sleepFor(pollInterval);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        if (cancelled) co_return std::nullopt;
    }
}

Task<std::string> CleanerHost::transform(TextTransform transform, std::string text, Clock::Duration within) {
    std::shared_ptr<CleanerHost> self = shared_from_this();
    Task<std::optional<SmartCleanerInfo>> waiting = waitUntilReady(within);
    std::optional<SmartCleanerInfo> info = co_await std::move(waiting);
    // A cancelled wait also yields nullopt, so cancellation is checked first; otherwise it would
    // be reported as a model that isn't loaded.
    co_await checkCancellation();
    if (!info) throw CleanerError::unavailable(modelName() + " isn't loaded yet. Try again in a moment.");
    Task<std::string> transforming = smart_->transform(transform, std::move(text));
    co_return co_await std::move(transforming);
}

Task<std::optional<ReadyCleanup>> CleanerHost::cleanup(SmartCleanupRequest request, Clock::Duration within) {
    std::shared_ptr<CleanerHost> self = shared_from_this();
    Task<std::optional<SmartCleanerInfo>> waiting = waitUntilReady(within);
    std::optional<SmartCleanerInfo> info = co_await std::move(waiting);
    // Unlike transform(), a model that is not ready is no error here: the caller gets an empty
    // result.
    if (!info) co_return std::nullopt;
    Task<SmartCleanupResult> running = smart_->run(std::move(request));
    SmartCleanupResult result = co_await std::move(running);
    co_return ReadyCleanup{std::move(*info), std::move(result)};
}

// Both arguments are ignored: the level is read when the posted task runs. Going to loadIfNeeded()
// directly, not through reconcile(), means that a failed load is not retried and nothing is
// unloaded.
void CleanerHost::prewarm(CleanupLevel, std::string) {
    services_.main.post([self = shared_from_this()] {
        if (needsModel(self->level_())) self->loadIfNeeded();
    });
}

// prewarm() records no claim for its caller, so there is nothing to release; a loaded model stays
// until the level changes or memory runs short.
void CleanerHost::releasePrewarm(std::string) {}

}  // namespace quillbox
