// The Quillbox application: chooses the back ends, builds the delegate over
// them (both live until the process ends), and runs the main loop on this
// thread: a Qt loop over the X11 session for the desktop and its self-tests,
// a plain loop for the headless launch modes. This is the one place where the
// Linux services are picked.

#include <malloc.h>
#include <xcb/xcb.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "Platform/GlobalHotKeys/X11/X11GlobalHotKeys.hpp"
#include "Platform/KeyMapping/Linux/SysfsInputDeviceKeys.hpp"
#include "Platform/KeyMapping/X11KeyboardList.hpp"
#include "Platform/LoginItem/Linux/XdgAutostartLoginItem.hpp"
#include "Platform/MemoryPressure/Linux/PressureStallMemory.hpp"
#include "Platform/Workspace/DesktopSettings.hpp"
#include "Platform/Workspace/Xdg/XdgApplicationEntries.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"
#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "Platform/Sounds/Linux/PulseSoundOutput.hpp"
#include "Platform/SpellChecker/HunspellSpellChecker.hpp"
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"
#include "Platform/SystemTimeEvents/Linux/LinuxSystemTimeEvents.hpp"
#include "Platform/Terminals/Linux/PseudoTerminalEcho.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "QuillboxApp/AppShell/SingleInstance.hpp"
#include "QuillboxApp/FnRemap/TerminationSignals.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"
#include "QuillboxApp/SelfTests/CaptureSelfTest.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"
#include "QuillboxApp/SelfTests/RecoverySelfTestWindow.hpp"

namespace quillbox {
// SelfTestLaunch.cpp: the body on a Qt loop over the X11 desktop's services
// (it throws when they cannot start); "--paste-selftest" and
// "--correction-selftest", each on such a loop of its own. They answer the
// exit status.
int runOnLinuxDesktop(const std::vector<std::string>& arguments,
                      const std::function<int(DesktopServices&, Executor& main, Scheduler&)>& body);
int runPasteSelfTestLaunch(const std::vector<std::string>& arguments);
int runCorrectionSelfTestLaunch(const std::vector<std::string>& arguments);
// PillDemoLaunch.cpp: "--pill-demo", given why no display can be used (none
// when one can).
int runPillDemoLaunch(const std::vector<std::string>& arguments, const std::optional<std::string>& displayProblem);

// Closes the history, once the delegate that holds it exists.
void (*closeHistoryAtExit)() = nullptr;

[[noreturn]] void exitFlushed(int status) {
    // Engines, cleaners and timers may still have work on their own threads;
    // the process ends here without tearing them down. The history alone is
    // closed, so that its file holds every take.
    if (closeHistoryAtExit) closeHistoryAtExit();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
    std::_Exit(status);
}
}  // namespace quillbox

namespace {

quillbox::RunLoop mainLoop;
quillbox::AppDelegate* delegate = nullptr;  // never released: lives until the process ends

std::shared_ptr<const quillbox::LexicalTagger> systemTagger() {
    try {
        return std::make_shared<quillbox::WordNetLexicalTagger>();
    } catch (const std::exception& error) {
        quillbox::Log::category("app")->warn("word classes unavailable: {}", error.what());
        return nullptr;
    }
}

std::shared_ptr<quillbox::SoundOutput> systemSoundOutput() {
    try {
        return std::make_shared<quillbox::PulseSoundOutput>();
    } catch (const std::exception& error) {
        quillbox::Log::category("app")->warn("click cues unavailable: {}", error.what());
        return nullptr;
    }
}

quillbox::Services linuxServices(quillbox::Executor& main, quillbox::Scheduler& scheduler) {
    using namespace quillbox;
    return Services{
        .main = main,
        .scheduler = scheduler,
        .defaults = std::make_shared<FilePreferences>(),
        .speechRuntime = std::make_shared<LinuxSpeechRuntime>(),
        .whisperRuntime = std::make_shared<LinuxWhisperRuntime>(),
        .cleaners =
            CleanerCatalog::Backends{
                .makeHubClient = [] { return std::make_shared<CurlModelHubClient>(); },
                .runtime = std::make_shared<LinuxLanguageModelRuntime>(),
                .tokenizers = std::make_shared<LinuxTokenizerLibrary>(),
                .systemModel = std::make_shared<LinuxSystemLanguageModel>(),
            },
        .audioHardware = std::make_shared<PulseAudioHardware>(),
        .audioDecoder = std::make_shared<FfmpegAudioFileDecoder>(),
        .tagger = systemTagger(),
        .wordChecker = std::make_shared<SystemWordChecker>(
            []() -> std::shared_ptr<const SpellChecker> { return std::make_shared<HunspellSpellChecker>(); }),
        .soundOutput = systemSoundOutput(),
        .memoryPressure = std::make_shared<PressureStallMemory>(),
    };
}

// Why the display named by DISPLAY cannot be used, or none when a client
// connects to it.
std::optional<std::string> displayProblem() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "DISPLAY is not set";
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return std::string("cannot open display ") + name;
    return std::nullopt;
}

using quillbox::exitFlushed;

// The command line's own answers, before anything opens (a display
// included): the usage, the version, or an unknown switch (status 64).
std::optional<int> answerCommandLine(const std::vector<std::string>& arguments) {
    using namespace quillbox;
    const LaunchRequest request = checkLaunchArguments(arguments);
    switch (request.kind) {
    case LaunchRequest::Kind::run:
        return std::nullopt;
    case LaunchRequest::Kind::help:
        std::fputs(launchUsage().c_str(), stdout);
        return 0;
    case LaunchRequest::Kind::version:
        std::printf("Quillbox %s\n", AppInfo::version().c_str());
        return 0;
    case LaunchRequest::Kind::unknownSwitch:
        std::fprintf(stderr, "quillbox: unknown switch \"%s\"\n%s", request.unknownSwitch.c_str(),
                     launchUsage().c_str());
        return 64;
    case LaunchRequest::Kind::invalidValue:
        std::fprintf(stderr, "quillbox: %s does not take \"%s\"\n%s", request.unknownSwitch.c_str(),
                     request.value.c_str(), launchUsage().c_str());
        return 64;
    }
    return std::nullopt;
}

// The instance tells a later start at once that a quit signal came (the quit
// marks itself as well, however it began).
void announceQuitOnSignal() {
    using namespace quillbox;
    TerminationSignals::lockOnSignal(SingleInstance::quittingDescriptor());
}

// Whether this start may go on as the session's one instance. Without the
// lock nothing would keep a second instance off the first one's key map and
// output: such a start ends here, with status 1 and one line.
bool claimInstance() {
    using namespace quillbox;
    std::string problem;
    const SingleInstance::Claim claim = SingleInstance::claim(problem);
    if (claim == SingleInstance::Claim::unavailable) {
        std::fprintf(stderr, "quillbox: not started: the instance lock is unavailable: %s\n", problem.c_str());
        exitFlushed(1);
    }
    if (claim == SingleInstance::Claim::held) announceQuitOnSignal();
    return claim == SingleInstance::Claim::held;
}

// The delegate on a Qt loop over the desktop.
int runOnDesktop(const std::vector<std::string>& arguments) {
    using namespace quillbox;
    return runOnLinuxDesktop(arguments, [&arguments](DesktopServices& desktop, Executor& main, Scheduler& scheduler) {
        // A tray application: closing its windows, the last one included,
        // leaves it running; it ends only through its quit (the menu's Quit,
        // a self-test's end, SIGTERM or SIGINT), which saves and restores
        // what it must on the way.
        QApplication::setQuitOnLastWindowClosed(false);
        Services services = linuxServices(main, scheduler);
        // The normal start's own parts of the desktop: the last take's
        // shortcuts, the login item, the keyboards, the time events and the
        // terminals' echo.
        desktop.hotKeys = std::make_shared<X11GlobalHotKeys>(main);
        desktop.loginItems = std::make_shared<XdgAutostartLoginItem>();
        desktop.keyboards = std::make_shared<X11KeyboardList>();
        desktop.inputKeys = std::make_shared<SysfsInputDeviceKeys>();
        desktop.applications = std::make_shared<XdgApplicationEntries>();
        desktop.settingsPrograms = std::make_shared<XdgDesktopSettings>(currentEnvironment());
        desktop.timeEvents = std::make_shared<LinuxSystemTimeEvents>();
        desktop.terminalEcho = std::make_shared<PseudoTerminalEcho>();
        services.desktop = &desktop;
        delegate = new AppDelegate(AppDelegate::Environment{
            .arguments = arguments,
            .endMainLoop = [](int status) { QApplication::exit(status); },
            .services = std::move(services),
            .noDesktopReason = {},
        });
        closeHistoryAtExit = [] { delegate->closeHistory(); };
        main.post([] { delegate->applicationDidFinishLaunching(); });
        return QApplication::exec();
    });
}

// The delegate on a plain loop: the headless launch modes, and the normal
// launch without a display, which says why.
int runHeadless(const std::vector<std::string>& arguments, std::string noDesktopReason) {
    using namespace quillbox;
    static SystemScheduler scheduler;
    MainQueue::install(&mainLoop);
    delegate = new AppDelegate(AppDelegate::Environment{
        .arguments = arguments,
        .endMainLoop = [](int status) { mainLoop.stop(status); },
        .services = linuxServices(mainLoop, scheduler),
        .noDesktopReason = std::move(noDesktopReason),
    });
    closeHistoryAtExit = [] { delegate->closeHistory(); };
    mainLoop.post([] { delegate->applicationDidFinishLaunching(); });
    return mainLoop.run();
}

// The delegate on the desktop, or headless (saying why) without a display.
[[noreturn]] void exitOnDesktop(const std::vector<std::string>& arguments) {
    if (auto problem = displayProblem()) exitFlushed(runHeadless(arguments, *problem));
    try {
        exitFlushed(runOnDesktop(arguments));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillbox: the desktop services did not start: %s\n", error.what());
        exitFlushed(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillbox;
    // Fixed thresholds instead of glibc's sliding ones: once a large block
    // (a take's audio, a search's tables) was freed, glibc would serve every
    // later block of that size from the heap and keep up to twice as much
    // freed memory before giving any back, so that the program grew with
    // its longest takes. Blocks of 256 KiB and more are mapped and handed
    // back when freed; the heap's free top goes back above 1 MiB.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto answered = answerCommandLine(arguments)) return *answered;
    // The desktop self-tests run on a Qt loop of their own; their test
    // windows are this program again, started by the test. The first
    // replacing switch wins: with "--pill-demo" neither runs.
    if (hasArgument(pasteSelfTestWindowSwitch, arguments)) return runPasteSelfTestWindow();
    if (hasArgument(correctionSelfTestWindowSwitch, arguments)) return runCorrectionSelfTestWindow();
    if (hasArgument(recoverySelfTestWindowSwitch, arguments)) return runRecoverySelfTestWindow();
    const auto replacing = replacingLaunchSwitch(arguments);
    if (replacing == "--pill-demo") exitFlushed(runPillDemoLaunch(arguments, displayProblem()));
    if (replacing == "--correction-selftest" || replacing == "--paste-selftest") {
        exitFlushed(replacing == "--correction-selftest" ? runCorrectionSelfTestLaunch(arguments)
                                                         : runPasteSelfTestLaunch(arguments));
    }
    // The recovery self-test runs in the delegate on the desktop; without a
    // display the delegate says so.
    if (replacing == "--recovery-selftest") exitOnDesktop(arguments);
    // The headless launch modes run without a display even when there is one.
    const bool headless =
        captureSelfTestSeconds(arguments).has_value() || PipelineSelfTest::audioPath(arguments).has_value();
    // The capture self-test unmutes an output a crash left muted, which is a
    // running instance's to do.
    if (headless && captureSelfTestSeconds(arguments) && !claimInstance()) {
        Log::category("capture")->error("selftest failed: {}", SingleInstance::alreadyRunningText);
        exitFlushed(1);
    }
    if (headless) exitFlushed(runHeadless(arguments, "not needed by this launch mode"));
    // The normal start: quit signals wait for the main loop from here on, and
    // a second instance ends before it opens anything.
    try {
        TerminationSignals::install();
    } catch (const std::exception&) {
        // The desktop start tries again and logs why it could not.
    }
    if (!claimInstance()) {
        // A run mode beside the running instance would share its key map and
        // input: it does not run, and says so.
        if (const auto mode = firstLaunchSwitch(arguments)) {
            std::fprintf(stderr, "quillbox: %s did not run: %s (quit it first)\n", mode->c_str(),
                         SingleInstance::alreadyRunningText.data());
            exitFlushed(1);
        }
        // A second launch hands its URLs to the running one, or takes the
        // place of one that was quitting.
        if (const auto status = forwardToRunningInstance(arguments)) exitFlushed(*status);
        announceQuitOnSignal();
    }
    exitOnDesktop(arguments);
}
