// The Quillbox application: builds the delegate, which lives until the
// process ends, and runs the main loop on this thread.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "QuillboxCore/Support/Async/Executor.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxCore/Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    using namespace quillbox;
    quillbox::MainQueue::install(&mainLoop);
    // The platform back ends of the cleaners.
    SystemLanguageModel::installDefault(std::make_shared<LinuxSystemLanguageModel>());
    CleanerCatalog::install(CleanerCatalog::Backends{
        .makeHubClient = [] { return std::make_shared<CurlModelHubClient>(); },
        .runtime = std::make_shared<LinuxLanguageModelRuntime>(),
        .tokenizers = std::make_shared<LinuxTokenizerLibrary>(),
    });
    static SystemScheduler scheduler;
    delegate = new AppDelegate(AppDelegate::Environment{
        .arguments = std::vector<std::string>(argv, argv + argc),
        .defaults = std::make_shared<FilePreferences>(),
        .main = mainLoop,
        .scheduler = scheduler,
        .endMainLoop = [](int status) { mainLoop.stop(status); },
        .makeEngine = {},
        .audioDecoder = std::make_shared<FfmpegAudioFileDecoder>(),
        .tagger = systemTagger(),
    });
    mainLoop.post([] { delegate->applicationDidFinishLaunching(); });
    const int status = mainLoop.run();
    // Engines, cleaners and timers may still have work on their own threads;
    // the process ends here without tearing them down.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
    std::_Exit(status);
}
