#pragma once

// The setup model over the application's real health record, microphone
// preparation and a real engine host with an engine that loads at once (or
// fails), on a main queue of the test's choice.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "QuillboxApp/Settings/SetupModel.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/InstantEngine.hpp"
#include "support/LogCapture.hpp"

namespace quillbox::test {

struct SetupWorld {
    // `drain` runs what is queued on `main`.
    SetupWorld(Executor& main, std::function<void()> drain) : drain_(std::move(drain)) {
        engine = EngineHost::create(
            EngineHost::defaultEngineID,
            [this](const std::string&) -> std::shared_ptr<Transcriber> {
                if (engineFails) throw std::runtime_error("model files missing");
                return std::make_shared<InstantEngine>(EngineHost::defaultEngineID, "Instant");
            },
            main);
        model = std::make_unique<SetupModel>(diagnostics, *engine, preparation, defaults);
    }

    void loadEngine(bool fails) {
        engineFails = fails;
        engine->start();
        drain_();
    }
    // Microphone authorized and prepared, Accessibility granted, the listener
    // active: the step is the speech model's until it is loaded.
    void permissionsMet() {
        diagnostics.microphoneStatus.set(MicrophoneAuthorization::authorized);
        preparation.isPrepared.set(true);
        diagnostics.accessibilityGranted.set(true);
        diagnostics.hotkeyHealth.set(HotkeyHealth::listening);
    }
    void allMet() {
        permissionsMet();
        loadEngine(false);
    }

    LogCapture log;  // keeps the engine's lines out of the output
    SettingsDiagnostics diagnostics;
    MicrophonePreparation preparation;
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    bool engineFails = false;
    std::shared_ptr<EngineHost> engine;
    std::unique_ptr<SetupModel> model;

private:
    std::function<void()> drain_;
};

}  // namespace quillbox::test
