/*
 * Decides what a launch runs and carries a quit through to the end of the main loop. The
 * constructor builds the engine host and the cleanup selection, then
 * applicationDidFinishLaunching() picks one mode: a self-test, the desktop, or an error exit. The
 * self-tests report their result to terminate(), which stores the exit status and asks
 * applicationShouldTerminate(). That gate can refuse; otherwise it sets isTerminating and runs the
 * asynchronous saving steps. applicationWillTerminate() comes last, undoing changes to sound and
 * keyboard before handing the stored status to the main loop.
 */
#include "QuillboxApp/AppShell/AppDelegate.hpp"

#include <filesystem>

#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Log/Log.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "QuillboxApp/Dictation/MLXSmartModel.hpp"
#include "QuillboxApp/SelfTests/CaptureSelfTest.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/MenuBar/AppUpdater.hpp"
// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AppShell/RecoverySelfTestLaunch.hpp"
#include "QuillboxApp/Correction/CorrectionWatcher.hpp"
#include "QuillboxApp/FnRemap/FnRemap.hpp"
#include "QuillboxApp/AppShell/SingleInstance.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionWindow.hpp"
#include <QSocketNotifier>
#include "QuillboxApp/QtSupport/WorkArea.hpp"
#include "QuillboxApp/Design/ToolkitPalette.hpp"

namespace quillbox {

namespace {

// Both runtimes are dereferenced here, so the services must carry them even for launches that
// never transcribe.
std::shared_ptr<EngineHost> makeEngineHost(const Services& services) {
    return EngineHost::create(EngineHost::defaultEngineID,
                              EngineHost::catalogFactory(EngineCatalog::Factories::over(
                                  *services.speechRuntime, *services.whisperRuntime, services.scheduler)),
                              services.main);
}

// Builds one model per cleanup strength, the light level as the fast one and the medium level as
// the thorough one, and joins them under a level that is looked up on demand.
std::shared_ptr<CleanupSelection> makeSelection(const AppDelegate::Environment& environment) {
    const Services& services = environment.services;
    const CleanerCatalog catalog(services.cleaners);
    auto fast = std::make_shared<MLXSmartModel>(catalog.makeSmartCleanup(CleanupLevel::light));
    auto thorough = std::make_shared<MLXSmartModel>(catalog.makeSmartCleanup(CleanupLevel::medium));
    SmartCleanup::Budget budget;
    // Without the override the budget stays an empty function. With it, the word count is cast
    // because the fixed budget is called with a signed 64-bit number.
    if (auto fixed = PipelineSelfTest::smartTimeoutOverride(environment.arguments)) {
        budget = [fixed = std::move(*fixed)](std::size_t words) {
            return fixed(static_cast<std::int64_t>(words));
        };
    }
    // The closure owns its copy of the arguments and a share of the preferences, and reads the
    // saved level at each call, so a changed setting counts without rebuilding the selection.
    auto level = [arguments = environment.arguments, defaults = services.defaults] {
        return AppDelegate::cleanupLevel(arguments, *defaults);
    };
    return CleanupSelection::make(std::move(fast), std::move(thorough), std::move(level), std::move(budget),
                                  CleanerHost::Services{.main = services.main,
                                                        .scheduler = services.scheduler,
                                                        .defaults = services.defaults.get(),
                                                        .memoryPressure = services.memoryPressure.get()});
}

}  // namespace

// Members are initialized in the order the header declares them, not the order written here.
// environment_ is declared after both hosts, so they read the parameter before it is moved away;
// declaring it ahead of them would build them from an emptied environment.
AppDelegate::AppDelegate(Environment environment)
    : engineHost(makeEngineHost(environment.services)),
      cleanerHost(makeSelection(environment)),
      launchedAt(std::chrono::system_clock::now()),
      termination(environment.services.main),
      environment_(std::move(environment)) {}

// Defined here because the header only forward-declares types held by unique_ptr members, and
// destroying those needs the complete types.
AppDelegate::~AppDelegate() = default;

CleanupLevel AppDelegate::cleanupLevel(const std::vector<std::string>& arguments, const Preferences& defaults) {
    const CleanupLevel saved = CleanupSettings::load(defaults).level;
    if (!hasArgument("--pipeline-selftest", arguments)) return saved;
    const auto text = argumentValue("--cleanup-level", arguments);
    if (!text) return saved;
    // With "medium" saved, "--pipeline-selftest a.wav --cleanup-level light" gives light, while an
    // unknown word such as "strong" gives medium again.
    return fromRawValue<CleanupLevel>(*text).value_or(saved);
}

// The order of the checks is the precedence: the capture self-test wins over the recovery
// self-test, and both win over a pipeline run. Each branch returns, so exactly one mode starts.
void AppDelegate::applicationDidFinishLaunching() {
    Log::category("app")->info("launch {}", AppInfo::version());
    if (const auto seconds = captureSelfTestSeconds(environment_.arguments)) {
        startCaptureSelfTest(*seconds);
        return;
    }
    const auto audioPath = PipelineSelfTest::audioPath(environment_.arguments);
    const auto replacing = replacingLaunchSwitch(environment_.arguments);
    if (replacing == "--recovery-selftest") {
        engineHost->start();
        startRecoverySelfTest(environment_.services, environment_.arguments, engineHost, [this](int status) { terminate(status); });
        return;
    }
    // An audio path keeps the desktop from starting even when a display is there.
    if (!audioPath && environment_.services.desktop) {
        startDesktop();
        return;
    }
    if (!audioPath) {
        Log::category("app")->error(
            "the desktop application needs an X display ({}); run a dictation from an audio file with "
            "--pipeline-selftest <audio file> [--cleanup-level off|basic|light|medium] [--smart-timeout-ms <ms>], "
            "or record the microphone with --capture-selftest [seconds]",
            environment_.noDesktopReason.empty() ? "none is set" : environment_.noDesktopReason);
        terminate(desktopUnavailableStatus);
        return;
    }
    // Only a pipeline run gets this far. The engine and both cleaners are started before the run
    // is spawned, and all are shared with it.
    engineHost->start();
    cleanerHost->fast().start();
    cleanerHost->thorough().start();
    // The outcome comes back through quit: true asks for exit status 0, false for 1, and the
    // request still passes the quit gate.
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

void AppDelegate::startCaptureSelfTest(double seconds) {
    const Services& services = environment_.services;
    if (!services.audioHardware) {
        Log::category("capture")->error("selftest failed: no sound server in this build");
        terminate(1);
        return;
    }
    // Done before the capture object is made, so an earlier run's leftover state is settled before
    // this one touches the sound hardware.
    RecordingAudioQuiet::restoreAfterCrash(*services.audioHardware, RecordingAudioQuiet::standardRecordFile());
    micCapture = MicCapture::create(std::make_shared<AudioCapture>(*services.audioHardware, services.defaults),
                                    services.main);
    spawn(services.main, runCaptureSelfTestLaunch(seconds));
}

Task<void> AppDelegate::runCaptureSelfTestLaunch(double seconds) {
    if (!co_await prepareMicrophone()) {
        // Not prepared: the reason is the preparation's error, or the access
        // that was not granted.
        std::string reason = micCapture->preparation.error.get().value_or("");
        // An empty error text counts as no error. The reason then comes from the access status,
        // and if that refuses nothing either, from the fixed text for an unfinished preparation,
        // so the log line always gets a reason from one of the three.
        if (reason.empty()) {
            const auto refused = authorizationError(MicrophoneAccess::status(*environment_.services.audioHardware));
            reason = refused ? refused->what() : MicrophonePreparation::unfinishedText;
        }
        Log::category("capture")->error("selftest failed: {}", reason);
        terminate(1);
        co_return;
    }
    // Named, not a temporary of the co_await expression (GCC 12 may destroy
    // those twice).
    const std::filesystem::path temporaryDirectory = PipelineSelfTest::systemTemporaryDirectory();
    const bool succeeded =
        co_await runCaptureSelfTest(*micCapture->capture, seconds, environment_.services.scheduler, temporaryDirectory);
    terminate(succeeded ? 0 : 1);
}

// Refusals and failures both come back as false, so a caller needs no handler for a failed
// preparation. Access is checked before the busy states, which means that lost access invalidates
// the preparation even while one is running or a take records.
Task<bool> AppDelegate::prepareMicrophone() {
    const auto log = Log::category("app");
    if (!micCapture) co_return false;
    MicrophonePreparation& preparation = micCapture->preparation;
    if (MicrophoneAccess::status(*environment_.services.audioHardware) != MicrophoneAuthorization::authorized) {
        preparation.invalidate();
        co_return false;
    }
    // A preparation while a take records would reopen the input under it.
    const bool recording = dictation && dictation->phase() == DictationController::Phase::recording;
    if (preparation.isPreparing.get() || isTerminating || recording) co_return false;
    try {
        const bool prepared = co_await preparation.prepare(*micCapture->capture);
        log->info("microphone prepared: {}", prepared ? "true" : "false");
        co_return prepared;
    } catch (...) {
        log->error("capture not prepared: {}", errorDescription(std::current_exception()));
        co_return false;
    }
}

void AppDelegate::terminate(int exitStatus) {
    // A quit already running keeps its own status and starts nothing more.
    if (isTerminating) return;
    // The new status must be in place before the gate is asked, because applicationWillTerminate()
    // reads exitStatus_. If the gate cancels, the old value returns: after a refused terminate(1)
    // on a fresh launch it is 0 again.
    const int previous = exitStatus_;
    exitStatus_ = exitStatus;
    if (applicationShouldTerminate() == TerminateReply::cancel) {
        exitStatus_ = previous;
        // Also when a quit signal announced it.
        SingleInstance::quitCalledOff();
    }
}

// Both reasons to cancel are tested before isTerminating is set, so a refused quit leaves the flag
// false and a later request is judged afresh. Past that point the answer is later, and quitReply()
// gets the result.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (isTerminating) return TerminateReply::later;
    // An update being installed, or waiting to install, is not cut short by
    // a quit over work in progress.
    if (updater && (updater->blocksNewWork() || updater->hasPendingInstall()) &&
        updater->activity() != UpdateActivity::idle) {
        // Reached only when the update blocks or waits and the application is also busy. With an
        // idle application a pending install does not hold up the quit.
        appLog()->info("quit called off: an update waits for the work in progress");
        return TerminateReply::cancel;
    }
    if (settingsWindow && !settingsWindow->shouldQuit()) return TerminateReply::cancel;
    isTerminating = true;
    // A start from now on waits for this process to end, then runs.
    SingleInstance::markQuitting();
    // The controller keeps the audio of a live, queued or undoable take and
    // answers whether all of it was saved; the inserter then gives the
    // clipboard back, and a text copied from a card goes to the clipboard
    // manager.
    std::weak_ptr<DictationController> weakDictation = dictation;
    // Weak, so that the closures do not prolong the inserter's life; if it has gone by then, its
    // step is skipped.
    std::weak_ptr<TextInserter> weakInserter = inserter;
    // Shared rather than weak: the handover comes after the inserter has closed, and this copy
    // keeps the clipboard alive until then. It is null when no delivery stack was built.
    std::shared_ptr<SystemClipboard> cardClipboard = delivery ? delivery->clipboard : nullptr;
    termination.run(
        [weakDictation]() -> Task<bool> {
            // No controller means no audio to save, which counts as saved and lets the quit go on.
            auto controller = weakDictation.lock();
            if (!controller) co_return true;
            Task<bool> saving = controller->shutdown();
            const bool saved = co_await std::move(saving);
            co_return saved;
        },
        [weakInserter, cardClipboard]() -> Task<void> {
            if (auto held = weakInserter.lock()) {
                Task<void> closing = held->close();
                co_await std::move(closing);
            }
            // Read after a suspension, and a coroutine lambda's captures live in the closure, not
            // in the coroutine frame. The closure therefore has to outlive the task.
            if (cardClipboard) cardClipboard->handOver();
        },
        [this](bool terminate) { quitReply(terminate); });
    return TerminateReply::later;
}

// Every piece is tested for null because the headless modes build few of them.
void AppDelegate::applicationWillTerminate() {
    isTerminating = true;
    if (fileModel_) fileModel_->cancel();
    if (audioQuiet) audioQuiet->end();
    microphoneWatching_.requestStop();
    // No more URLs: the socket file goes with the listener.
    automationListener.reset();
    if (accessibility) accessibility->stop();
    // Only the desktop start changes the keyboard.
    if (fnRemap) {
        // The shortcuts and the key listener go off first, so neither is still active when
        // restore() changes the key mapping back.
        if (globalShortcuts) globalShortcuts->removeAll();
        if (hotkeyService) hotkeyService->stop();
        fnRemap->restore();
    }
    // Kept last, since this ends the main loop and the restores above must be done by then.
    environment_.endMainLoop(exitStatus_);
}

// A failed close is logged and goes no further, so the process can still end normally. Without an
// open history there is nothing to do.
void AppDelegate::closeHistory() {
    if (!store_) return;
    try {
        store_->close();
    } catch (const std::exception& error) {
        Log::category("history")->error("the history did not close: {}", error.what());
    }
}

}  // namespace quillbox
