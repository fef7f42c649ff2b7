// The Quillbox application: chooses the back ends, builds the delegate over
// them (both live until the process ends), and runs the main loop on this
// thread. This is the one place where the Linux services are picked.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"
#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "Platform/SpellChecker/HunspellSpellChecker.hpp"
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"
#include "QuillboxCore/Support/Async/Executor.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxCore/Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"

namespace quillbox {
// SelfTestLaunch.cpp: "--paste-selftest" and "--correction-selftest", each
// on a Qt loop of its own; they answer the exit status.
int runPasteSelfTestLaunch(const std::vector<std::string>& arguments);
int runCorrectionSelfTestLaunch(const std::vector<std::string>& arguments);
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

quillbox::Services linuxServices(quillbox::Scheduler& scheduler) {
    using namespace quillbox;
    return Services{
        .main = mainLoop,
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

}  // namespace

int main(int argc, char** argv) {
    using namespace quillbox;
    const std::vector<std::string> arguments(argv, argv + argc);
    // The desktop self-tests run on a Qt loop of their own; their test
    // windows are this program again, started by the test. The first
    // replacing switch wins: with "--pill-demo" (not built) neither runs.
    if (hasArgument(pasteSelfTestWindowSwitch, arguments)) return runPasteSelfTestWindow();
    if (hasArgument(correctionSelfTestWindowSwitch, arguments)) return runCorrectionSelfTestWindow();
    const auto replacing = replacingLaunchSwitch(arguments);
    if (replacing == "--correction-selftest" || replacing == "--paste-selftest") {
        const int status = replacing == "--correction-selftest" ? runCorrectionSelfTestLaunch(arguments)
                                                                : runPasteSelfTestLaunch(arguments);
        std::fflush(nullptr);
        std::_Exit(status);
    }
    quillbox::MainQueue::install(&mainLoop);
    static SystemScheduler scheduler;
    delegate = new AppDelegate(AppDelegate::Environment{
        .arguments = arguments,
        .endMainLoop = [](int status) { mainLoop.stop(status); },
        .services = linuxServices(scheduler),
    });
    mainLoop.post([] { delegate->applicationDidFinishLaunching(); });
    const int status = mainLoop.run();
    // Engines, cleaners and timers may still have work on their own threads;
    // the process ends here without tearing them down.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
    std::_Exit(status);
}
