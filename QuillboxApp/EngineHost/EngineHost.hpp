#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "QuillboxCore/Speech/EngineCatalog.hpp"
#include "QuillboxCore/Speech/SpeechEngine.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

// Where the speech-engine host stands.
struct EngineState {
    // The engine is prepared and warmed up; loadSeconds is the time its
    // preparation took, warm-up not included.
    struct Ready {
        std::string engineID;
        double loadSeconds = 0;
        bool operator==(const Ready&) const = default;
    };
    // Making, preparing or warming up the engine failed; message is the
    // error's user-facing text.
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    // A load is pending or running.
    struct Loading {
        bool operator==(const Loading&) const = default;
    };

    std::variant<Ready, Failed, Loading> value = Loading{};

    static EngineState ready(std::string engineID, double loadSeconds) {
        return {Ready{std::move(engineID), loadSeconds}};
    }
    static EngineState failed(std::string message) { return {Failed{std::move(message)}}; }
    static EngineState loading() { return {Loading{}}; }

    bool isReady() const noexcept { return std::holds_alternative<Ready>(value); }
    bool isFailed() const noexcept { return std::holds_alternative<Failed>(value); }
    bool isLoading() const noexcept { return std::holds_alternative<Loading>(value); }

    // "<engine name> ready", "Engine failed: <message>" or "Loading model…".
    // The name is the catalog's display name up to its first " (", or the
    // engine id when the catalog does not list it.
    std::string statusText() const;

    bool operator==(const EngineState&) const = default;
};

// The one speech engine the application dictates with: made from an engine
// id, prepared (downloading its models when needed), warmed up with one second
// of silence, then published with a state and a one-line status. Lives on the
// main queue: every member is read and written there. Made through create(),
// since a running load keeps the host alive.
class EngineHost : public std::enable_shared_from_this<EngineHost> {
public:
    using MakeEngine = std::function<std::shared_ptr<Transcriber>(const std::string& engineID)>;

    static inline const std::string defaultEngineID = "parakeet-tdt-v3";

    // The catalog's factory over the engine factories, with the English hint:
    // what the application makes its engine with.
    static MakeEngine catalogFactory(EngineCatalog::Factories factories);

    // mainQueue runs the load and every change; clock measures the
    // preparation. Both must outlive the host.
    static std::shared_ptr<EngineHost> create(std::string engineID, MakeEngine makeEngine, Executor& mainQueue,
                                              const Clock& clock = SystemClock::shared());

    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Begins a load unless one runs or the engine is ready. After a failure
    // the state returns to loading at once and a new engine is made.
    void start();

    // A read inside a tracked evaluation (the model kit) is recorded: the
    // evaluation is called back after the state's next change.
    const EngineState& state() const {
        stateTracking_.noteRead();
        return state_;
    }
    // Set only at the end of a successful load, never cleared.
    const std::shared_ptr<Transcriber>& engine() const noexcept { return engine_; }
    // The last preparation event accepted during the current load.
    const EnginePreparation& preparation() const noexcept { return preparation_; }
    bool warmingUp() const noexcept { return warmingUp_; }
    const std::string& engineID() const noexcept { return engineID_; }
    // Whether a load task runs.
    bool isLoading() const noexcept { return task_.has_value(); }

    // The one-line status shown in the health page and the setup window.
    std::string statusText() const;

    // Calls changed on the executor after state, engine, preparation or
    // warmingUp took a different value.
    Observation observe(Executor& executor, std::function<void()> changed);

private:
    EngineHost(std::string engineID, MakeEngine makeEngine, Executor& mainQueue, const Clock& clock);

    static Task<void> run(std::shared_ptr<EngineHost> self);
    Task<void> load();
    static Task<void> report(std::weak_ptr<EngineHost> host, EnginePreparation event);
    void accept(const EnginePreparation& event);
    void fail(const std::exception_ptr& error);

    void setState(EngineState state);
    void setPreparation(EnginePreparation preparation);
    void setWarmingUp(bool warmingUp);

    EngineState state_;
    ObservedValue stateTracking_;
    std::shared_ptr<Transcriber> engine_;
    EnginePreparation preparation_ = EnginePreparation::loadingModel();
    bool warmingUp_ = false;
    std::string engineID_;
    MakeEngine makeEngine_;
    std::optional<TaskHandle> task_;
    Executor& mainQueue_;
    const Clock& clock_;
    Observers<> changes_;
};

}  // namespace quillbox
