// The desktop start, from the launch call to dictation input started: the
// history opened, the pill, cards, inserter, pipeline, controller, recovery,
// correction learning and the status menu built, the engine started, and the
// hotkey service listening once accessibility reports. Over the desktop's
// fakes on an offscreen Qt application, with a real history file (200 takes)
// in a temporary home. Target under 1 s.

// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "DictationStarts.hpp"
#include "OffscreenApplication.hpp"
#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"
#include "QuillboxApp/AppShell/AppShellFakes.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

struct LaunchBenchRun {
    ManualScheduler scheduler;
    test::AppShellFakes fakes{MainQueue::shared(), scheduler};
    std::unique_ptr<AppDelegate> delegate;
};

// The user's folders in a temporary home, with a history of 200 takes.
void makeHome(const test::TempDir& home) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path folder = home.path() / name;
        std::filesystem::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }
    TranscriptStore store(TranscriptStore::defaultURL());
    for (int i = 0; i < 200; ++i) {
        store.begin(bench::dictationStart("bench-" + std::to_string(i), std::chrono::system_clock::now()));
    }
}

void launchToInputStarted(benchmark::State& state) {
    bench::ensureOffscreenApplication();
    static InstalledQtMainQueue* mainQueue = new InstalledQtMainQueue;
    (void)mainQueue;
    static test::TempDir* home = nullptr;
    if (!home) {
        home = new test::TempDir;
        makeHome(*home);
    }
    // Every launched application is kept, as the program keeps its one.
    static auto* kept = new std::vector<std::unique_ptr<LaunchBenchRun>>;
    for (auto _ : state) {
        auto run = std::make_unique<LaunchBenchRun>();
        run->fakes.onDesktop = true;
        Services services = run->fakes.services();
        run->delegate = std::make_unique<AppDelegate>(AppDelegate::Environment{
            .arguments = {"quillbox"}, .endMainLoop = [](int) {}, .services = std::move(services), .noDesktopReason = {}});
        AppDelegate& delegate = *run->delegate;
        const auto began = std::chrono::steady_clock::now();
        delegate.applicationDidFinishLaunching();
        while (!delegate.hotkeyService) QApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        delegate.hotkeyService->stop();
        delegate.accessibility->stop();
        kept->push_back(std::move(run));
    }
}
BENCHMARK(launchToInputStarted)->UseManualTime()->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillbox

