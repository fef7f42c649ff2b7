#include "QuillboxApp/EngineHost/EngineHost.hpp"

#include <cmath>
#include <exception>

#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> engineLogger() { return Log::category("engine"); }

// A display name up to its first " (".
std::string shortName(const std::string& displayName) { return displayName.substr(0, displayName.find(" (")); }

// The catalog's display name up to its first " (", or the id itself.
std::string engineName(const std::string& engineID) {
    for (const EngineCatalog::Entry& entry : EngineCatalog::entries())
        if (entry.id == engineID) return shortName(entry.displayName);
    return engineID;
}

double secondsBetween(Clock::SteadyTime from, Clock::SteadyTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// A download fraction as a whole percentage: 0 at or below 0 (and for a
// fraction that is not a number), at most 100, halves rounded up.
long downloadPercent(double fraction) {
    if (!(fraction > 0)) return 0;
    return std::lround(std::min(fraction, 1.0) * 100.0);
}

}  // namespace

std::string EngineState::statusText() const {
    if (const auto* ready = std::get_if<Ready>(&value)) return engineName(ready->engineID) + " ready";
    if (const auto* failed = std::get_if<Failed>(&value)) return "Engine failed: " + failed->message;
    return "Loading model…";
}

EngineHost::MakeEngine EngineHost::catalogFactory(EngineCatalog::Factories factories) {
    return [factories = std::move(factories)](const std::string& engineID) {
        return EngineCatalog::make(engineID, true, factories);
    };
}

std::shared_ptr<EngineHost> EngineHost::create(std::string engineID, MakeEngine makeEngine, Executor& mainQueue,
                                               const Clock& clock) {
    return std::shared_ptr<EngineHost>(new EngineHost(std::move(engineID), std::move(makeEngine), mainQueue, clock));
}

EngineHost::EngineHost(std::string engineID, MakeEngine makeEngine, Executor& mainQueue, const Clock& clock)
    : engineID_(std::move(engineID)), makeEngine_(std::move(makeEngine)), mainQueue_(mainQueue), clock_(clock) {}

void EngineHost::start() {
    if (task_) return;
    if (state_.isReady()) return;
    setState(EngineState::loading());
    // What the load's first step does anyway, at once: a warm-up that failed
    // last time must not show as running until the new load task gets going.
    setPreparation(EnginePreparation::loadingModel());
    setWarmingUp(false);
    task_ = spawn(mainQueue_, run(shared_from_this()));
}

Task<void> EngineHost::run(std::shared_ptr<EngineHost> self) {
    co_await self->load();
    self->task_.reset();
}

Task<void> EngineHost::load() {
    setState(EngineState::loading());
    setPreparation(EnginePreparation::loadingModel());
    setWarmingUp(false);
    engineLogger()->info("engine {} loading", engineID_);

    std::shared_ptr<Transcriber> made;
    double loadSeconds = 0;
    std::exception_ptr failure;
    try {
        made = makeEngine_(engineID_);
        if (!made) throw std::logic_error("the engine factory gave no engine");

        const Clock::SteadyTime prepareStart = clock_.uptime();
        if (auto* reporting = dynamic_cast<PreparationReporting*>(made.get())) {
            PreparationReporting::Report handler = [weak = weak_from_this()](EnginePreparation event) {
                return report(weak, std::move(event));
            };
            Task<void> preparing = reporting->prepare(std::move(handler));
            co_await std::move(preparing);
        } else {
            Task<void> preparing = made->prepare();
            co_await std::move(preparing);
        }
        loadSeconds = secondsBetween(prepareStart, clock_.uptime());
        engineLogger()->info("engine {} prepared in {:.2f}s", engineID_, loadSeconds);

        const Clock::SteadyTime warmUpStart = clock_.uptime();
        setWarmingUp(true);
        Task<Transcription> warmUp = made->transcribe(std::vector<float>(16'000, 0.0f));
        (void)co_await std::move(warmUp);
        // An engine that decodes takes while they are recorded makes what
        // a take needs now, not while the user talks in the first one.
        int decoders = 0;
        if (auto* decoding = dynamic_cast<LiveTakeDecoding*>(made.get())) {
            Task<int> warming = decoding->warmUpLiveTakes();
            decoders = co_await std::move(warming);
        }
        const double warmUpSeconds = secondsBetween(warmUpStart, clock_.uptime());
        if (decoders > 0)
            engineLogger()->info("engine {} warm-up in {:.2f}s: one second of silence recognised, {} {} ready for a take",
                                 engineID_, warmUpSeconds, decoders, decoders == 1 ? "decoder" : "decoders");
        else
            engineLogger()->info("engine {} warm-up in {:.2f}s", engineID_, warmUpSeconds);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(failure);
        co_return;
    }

    if (engine_ != made) {
        engine_ = std::move(made);
        changes_.notify();
    }
    setState(EngineState::ready(engineID_, loadSeconds));
    // The catalog id names the model the engine stands for; the display name
    // says what recognises the speech on this system.
    engineLogger()->info("engine {} ready, load {:.2f}s: {}", engineID_, loadSeconds, engine_->displayName());
}

void EngineHost::fail(const std::exception_ptr& error) {
    const std::string message = errorDescription(error);
    setState(EngineState::failed(message));
    // The message may quote outside text, such as the path of a model file.
    engineLogger()->error("engine {} failed: {}", engineID_, text::escapedForLog(message));
}

Task<void> EngineHost::report(std::weak_ptr<EngineHost> host, EnginePreparation event) {
    if (std::shared_ptr<EngineHost> self = host.lock()) {
        self->mainQueue_.post([host = std::move(host), event = std::move(event)] {
            if (std::shared_ptr<EngineHost> alive = host.lock()) alive->accept(event);
        });
    }
    co_return;
}

void EngineHost::accept(const EnginePreparation& event) {
    // Events after the warm-up began, or after the load ended, are dropped.
    if (!state_.isLoading() || warmingUp_) return;
    setPreparation(event);
}

std::string EngineHost::statusText() const {
    // The ready engine carries its catalog entry's name as its speech
    // services give it (on Linux, the recogniser that really runs).
    if (state_.isReady() && engine_ && engine_->id() == engineID_) return shortName(engine_->displayName()) + " ready";
    if (state_.isReady() || state_.isFailed()) return state_.statusText();
    if (warmingUp_) return "Warming up speech model…";
    if (const auto* downloading = std::get_if<EnginePreparation::Downloading>(&preparation_.value)) {
        return "Downloading speech model: " + std::to_string(downloadPercent(downloading->fraction)) + "%";
    }
    if (std::holds_alternative<EnginePreparation::Compiling>(preparation_.value)) {
        return "Preparing downloaded speech model…";
    }
    return state_.statusText();
}

Observation EngineHost::observe(Executor& executor, std::function<void()> changed) {
    return changes_.observe(executor, std::move(changed));
}

void EngineHost::setState(EngineState state) {
    if (state_ == state) return;
    state_ = std::move(state);
    stateTracking_.noteChange();
    changes_.notify();
}

void EngineHost::setPreparation(EnginePreparation preparation) {
    if (preparation_ == preparation) return;
    preparation_ = std::move(preparation);
    changes_.notify();
}

void EngineHost::setWarmingUp(bool warmingUp) {
    if (warmingUp_ == warmingUp) return;
    warmingUp_ = warmingUp;
    changes_.notify();
}

}  // namespace quillbox
