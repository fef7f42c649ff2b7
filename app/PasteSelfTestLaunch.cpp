// The paste self-test's launch on the Qt loop and desktop services main()
// made for it, with the delivery stack as the application builds it. main()
// calls runPasteSelfTestLaunch for "--paste-selftest".

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <filesystem>

#include "Platform/Processes/Process.hpp"
#include "QuillboxCore/Support/Async/Spawn.hpp"
#include "QuillboxCore/Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTest.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"

namespace quillbox {

namespace {

Task<void> runAndQuit(PasteSelfTestEnvironment environment, int& status) {
    status = co_await runPasteSelfTest(std::move(environment));
    QApplication::quit();
}

std::filesystem::path programPath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace

int runPasteSelfTestLaunch(DesktopServices& desktop, Executor& main, Scheduler& scheduler,
                           std::function<void(std::uint64_t window)> activateWindow) {
    // The card stack as the application builds it; the pill is never shown.
    FilePreferences defaults;
    DeliveryStack stack({desktop, defaults, scheduler, main, [] { return LevelReading(-120); }});

    const std::filesystem::path program = programPath();
    PasteSelfTestReport report;
    PasteSelfTestEnvironment environment{
        .scheduler = scheduler,
        .pasteboard = desktop.pasteboard,
        .focus = stack.focus,
        .keys = stack.keys,
        .startTarget = [&]() -> std::unique_ptr<PasteSelfTestTarget> {
            ProcessEnvironment variables = currentEnvironment();
            variables["QT_QPA_PLATFORM"] = "xcb";
            variables["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
            return std::make_unique<SpawnedPasteSelfTestTarget>(
                program, std::vector<std::string>{pasteSelfTestWindowSwitch}, variables);
        },
        .makeInserter =
            [&](std::int32_t pid) {
                auto made = stack.makeInserter([] { return std::optional<std::uint64_t>(0); }, pid);
                return std::pair{made.inserter, made.session};
            },
        .activateWindow = std::move(activateWindow),
        .presenter = stack.presenter,
        .saveCardShot =
            [&](const std::filesystem::path& file) {
                // The panel's own rendering: a grab of the X window can show a
                // frame from before the card's content was painted.
                auto* panel = dynamic_cast<QWidget*>(&stack.cards->panel());
                if (!panel || !panel->isVisible()) return false;
                return panel->grab().save(QString::fromStdString(file.string()), "PNG");
            },
        .programFolder = program.parent_path(),
        .report = report,
    };
    int status = 1;
    auto run = spawn(main, runAndQuit(std::move(environment), status));
    QApplication::exec();
    return status;
}

int failPasteSelfTestLaunch(const std::string& check) {
    PasteSelfTestReport report;
    report.check(check, false);
    return report.finish();
}

}  // namespace quillbox
