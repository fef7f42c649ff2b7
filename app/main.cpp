// The Quillbox application: chooses the back ends, builds the delegate over
// them (both live until the process ends), and runs the main loop on this
// thread: a Qt loop over the X11 session for the desktop and the paste
// self-test, a plain loop for the headless launch modes. This is the one
// place where the Linux services are picked.

#include <xcb/xcb.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "Platform/Accessibility/Linux/AtspiAccessibility.hpp"
#include "Platform/Appearance/Linux/GSettingsAppearance.hpp"
#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "Platform/Screens/Qt/QtScreens.hpp"
#include "Platform/Screens/X11/X11OverlayWindowing.hpp"
#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "Platform/SpellChecker/HunspellSpellChecker.hpp"
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"
#include "Platform/Workspace/X11/X11Workspace.hpp"
#include "QuillboxCore/Support/Async/Executor.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxCore/Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/SelfTests/CaptureSelfTest.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

namespace quillbox {
// PasteSelfTestLaunch.cpp: "--paste-selftest" on the Qt loop running on the
// desktop services; answers the exit status.
int runPasteSelfTestLaunch(DesktopServices& desktop, Executor& main, Scheduler& scheduler,
                           std::function<void(std::uint64_t window)> activateWindow);
// The paste self-test's report of one failed check; answers the exit status.
int failPasteSelfTestLaunch(const std::string& check);
}  // namespace quillbox

namespace {

quillbox::RunLoop mainLoop;
quillbox::AppDelegate* delegate = nullptr;  // never released: lives until the process ends

// F13 plays Fn for the keyboard and the key map alike: Linux keyboards
// rarely deliver Fn to X11.
constexpr std::uint8_t fnStandInKeyCode = 191;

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

quillbox::X11KeyboardEvents::Configuration keyboardConfiguration() {
    quillbox::X11KeyboardEvents::Configuration configuration;
    configuration.fnStandIn = fnStandInKeyCode;
    return configuration;
}

std::shared_ptr<quillbox::KeyMappingStore> keyMapping() {
    quillbox::X11KeyMappingProperty::Configuration configuration;
    configuration.fnStandIn = fnStandInKeyCode;
    return std::make_shared<quillbox::HIDKeyMappingStore>(
        std::make_shared<quillbox::X11KeyMappingProperty>(configuration));
}

// The X11 session's back ends, made on the GUI thread once the QApplication
// exists and kept for the process's life.
struct LinuxDesktop {
    quillbox::X11Workspace workspace;
    std::shared_ptr<quillbox::AtspiAccessibility> accessibility =
        std::make_shared<quillbox::AtspiAccessibility>(workspace);
    quillbox::X11KeyboardEvents keyboard{keyboardConfiguration()};
    quillbox::X11Pasteboard pasteboard{quillbox::X11Pasteboard::Configuration{}};
    quillbox::QtScreens screens;
    quillbox::X11OverlayWindowing windowing;
    quillbox::GSettingsAppearance appearance;
    quillbox::DesktopServices services{
        .workspace = workspace,
        .accessibility = accessibility,
        .keyboard = keyboard,
        .pasteboard = pasteboard,
        .cardPasteboard = std::make_shared<quillbox::X11Pasteboard>(quillbox::X11Pasteboard::Configuration{}),
        .screens = screens,
        .windowing = &windowing,
        .appearance = appearance,
        .keyMapping = keyMapping(),
    };

    void activate(std::uint64_t window) { workspace.activate(window, std::chrono::milliseconds(500)); }
};

// Runs `body` on a Qt application with the Qt main queue installed and the
// desktop services made; answers its status.
int onDesktop(const std::vector<std::string>& arguments,
              const std::function<int(LinuxDesktop&, quillbox::Executor&)>& body) {
    static int argc = 1;
    static std::string name = arguments.empty() ? std::string("quillbox") : arguments.front();
    static char* argv[] = {name.data(), nullptr};
    QApplication application(argc, argv);
    quillbox::InstalledQtMainQueue mainQueue;
    LinuxDesktop desktop;
    return body(desktop, mainQueue.queue());
}

std::shared_ptr<const quillbox::LexicalTagger> systemTagger() {
    try {
        return std::make_shared<quillbox::WordNetLexicalTagger>();
    } catch (const std::exception& error) {
        quillbox::Log::category("app")->warn("word classes unavailable: {}", error.what());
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
    };
}

[[noreturn]] void exitFlushed(int status) {
    // Engines, cleaners and timers may still have work on their own threads;
    // the process ends here without tearing them down.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
    std::_Exit(status);
}

int runPasteSelfTest(const std::vector<std::string>& arguments) {
    using namespace quillbox;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return failPasteSelfTestLaunch("an X display is named in DISPLAY");
    try {
        static SystemScheduler scheduler;
        return onDesktop(arguments, [](LinuxDesktop& desktop, Executor& main) {
            return runPasteSelfTestLaunch(desktop.services, main, scheduler,
                                          [&desktop](std::uint64_t window) { desktop.activate(window); });
        });
    } catch (const std::exception& error) {
        return failPasteSelfTestLaunch(std::string("the desktop services start: ") + error.what());
    }
}

// The delegate's run: on the desktop when there is one, else headless.
int runApplication(const std::vector<std::string>& arguments, std::optional<std::string> noDesktop) {
    using namespace quillbox;
    static SystemScheduler scheduler;
    if (!noDesktop) {
        return onDesktop(arguments, [&arguments](LinuxDesktop& desktop, Executor& main) {
            Services services = linuxServices(main, scheduler);
            services.desktop = &desktop.services;
            delegate = new AppDelegate(AppDelegate::Environment{
                .arguments = arguments,
                .endMainLoop = [](int status) { QApplication::exit(status); },
                .services = std::move(services),
                .noDesktopReason = {},
            });
            main.post([] { delegate->applicationDidFinishLaunching(); });
            return QApplication::exec();
        });
    }
    quillbox::MainQueue::install(&mainLoop);
    delegate = new AppDelegate(AppDelegate::Environment{
        .arguments = arguments,
        .endMainLoop = [](int status) { mainLoop.stop(status); },
        .services = linuxServices(mainLoop, scheduler),
        .noDesktopReason = *noDesktop,
    });
    mainLoop.post([] { delegate->applicationDidFinishLaunching(); });
    return mainLoop.run();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillbox;
    const std::vector<std::string> arguments(argv, argv + argc);
    // The paste self-test's target window is this program again, started by the test.
    if (hasArgument(pasteSelfTestWindowSwitch, arguments)) return runPasteSelfTestWindow();
    if (hasArgument("--paste-selftest", arguments) && !hasArgument("--correction-selftest", arguments))
        exitFlushed(runPasteSelfTest(arguments));
    // The headless launch modes run without a display even when there is one.
    const bool headless =
        captureSelfTestSeconds(arguments).has_value() || PipelineSelfTest::audioPath(arguments).has_value();
    std::optional<std::string> noDesktop = headless ? "not needed by this launch mode" : displayProblem();
    exitFlushed(runApplication(arguments, std::move(noDesktop)));
}
