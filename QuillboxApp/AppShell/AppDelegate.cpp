#include "QuillboxApp/AppShell/AppDelegate.hpp"

#include <filesystem>

#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "QuillboxCore/Support/Async/Spawn.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "QuillboxApp/Dictation/MLXSmartModel.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"

namespace quillbox {

namespace {

std::shared_ptr<EngineHost> makeEngineHost(const Services& services) {
    return EngineHost::create(EngineHost::defaultEngineID,
                              EngineHost::catalogFactory(EngineCatalog::Factories::over(
                                  *services.speechRuntime, *services.whisperRuntime, services.scheduler)),
                              services.main);
}

std::shared_ptr<CleanupSelection> makeSelection(const AppDelegate::Environment& environment) {
    const Services& services = environment.services;
    const CleanerCatalog catalog(services.cleaners);
    auto fast = std::make_shared<MLXSmartModel>(catalog.makeSmartCleanup(CleanupLevel::light));
    auto thorough = std::make_shared<MLXSmartModel>(catalog.makeSmartCleanup(CleanupLevel::medium));
    SmartCleanup::Budget budget;
    if (auto fixed = PipelineSelfTest::smartTimeoutOverride(environment.arguments)) {
        budget = [fixed = std::move(*fixed)](std::size_t words) {
            return fixed(static_cast<std::int64_t>(words));
        };
    }
    auto level = [arguments = environment.arguments, defaults = services.defaults] {
        return AppDelegate::cleanupLevel(arguments, *defaults);
    };
    return CleanupSelection::make(std::move(fast), std::move(thorough), std::move(level), std::move(budget),
                                  CleanerHost::Services{.main = services.main,
                                                        .scheduler = services.scheduler,
                                                        .defaults = services.defaults.get()});
}

}  // namespace

AppDelegate::AppDelegate(Environment environment)
    : engineHost(makeEngineHost(environment.services)),
      cleanerHost(makeSelection(environment)),
      launchedAt(std::chrono::system_clock::now()),
      termination(environment.services.main),
      environment_(std::move(environment)) {}

CleanupLevel AppDelegate::cleanupLevel(const std::vector<std::string>& arguments, const Preferences& defaults) {
    const CleanupLevel saved = CleanupSettings::load(defaults).level;
    if (!hasArgument("--pipeline-selftest", arguments)) return saved;
    const auto text = argumentValue("--cleanup-level", arguments);
    if (!text) return saved;
    return fromRawValue<CleanupLevel>(*text).value_or(saved);
}

void AppDelegate::applicationDidFinishLaunching() {
    Log::category("app")->info("launch {}", AppInfo::version());
    const auto audioPath = PipelineSelfTest::audioPath(environment_.arguments);
    if (!audioPath) {
        Log::category("app")->error(
            "the desktop application is not part of this build; run a dictation from an audio file with "
            "--pipeline-selftest <audio file> [--cleanup-level off|basic|light|medium] [--smart-timeout-ms <ms>]");
        terminate(desktopUnavailableStatus);
        return;
    }
    engineHost->start();
    cleanerHost->fast().start();
    cleanerHost->thorough().start();
    PipelineSelfTest::Environment run{
        .arguments = environment_.arguments,
        .defaults = environment_.services.defaults,
        .audioDecoder = environment_.services.audioDecoder,
        .tagger = environment_.services.tagger,
        .scheduler = &environment_.services.scheduler,
        .temporaryDirectory = PipelineSelfTest::systemTemporaryDirectory(),
        .quit = [this](bool succeeded) { terminate(succeeded ? 0 : 1); },
    };
    spawn(environment_.services.main, PipelineSelfTest::run(*audioPath, engineHost, cleanerHost, std::move(run)));
}

void AppDelegate::terminate(int exitStatus) {
    exitStatus_ = exitStatus;
    if (applicationShouldTerminate() == TerminateReply::now) applicationWillTerminate();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (isTerminating) return TerminateReply::later;
    isTerminating = true;
    // There is no dictation controller to save a recording and no text
    // inserter to close in the headless launch modes.
    termination.run([]() -> Task<bool> { co_return true; }, []() -> Task<void> { co_return; },
                    [this](bool terminate) {
                        if (terminate) {
                            applicationWillTerminate();
                        } else {
                            isTerminating = false;
                        }
                    });
    return TerminateReply::later;
}

void AppDelegate::applicationWillTerminate() {
    isTerminating = true;
    // No output was muted and no file transcription runs in the headless
    // launch modes, and without a menu bar there is nothing more to restore.
    environment_.endMainLoop(exitStatus_);
}

}  // namespace quillbox
