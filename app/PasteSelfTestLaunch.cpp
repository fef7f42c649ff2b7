// The paste self-test's launch: a Qt application of its own over the X11
// workspace, the AT-SPI accessibility bus, the X11 clipboard and keyboard,
// with the delivery-card stack as the application builds it. main() calls
// runPasteSelfTestLaunch for "--paste-selftest".

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Platform/Accessibility/Linux/AtspiAccessibility.hpp"
#include "Platform/Appearance/Linux/GSettingsAppearance.hpp"
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "Platform/Processes/Process.hpp"
#include "Platform/Screens/Qt/QtScreens.hpp"
#include "Platform/Screens/X11/X11OverlayWindowing.hpp"
#include "Platform/Workspace/X11/X11Workspace.hpp"
#include "QuillboxCore/Gestures/TapSample.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxCore/Support/Async/Spawn.hpp"
#include "QuillboxCore/Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Cards/SystemClipboard.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "QuillboxApp/Pill/PillPanel.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTest.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"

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

int runOnDisplay(const std::vector<std::string>& arguments) {
    int argc = 1;
    std::string name = arguments.empty() ? std::string("quillbox") : arguments.front();
    char* argv[] = {name.data(), nullptr};
    QApplication application(argc, argv);
    InstalledQtMainQueue mainQueue;
    SystemScheduler scheduler;

    X11Workspace workspace;
    auto accessibility = std::make_shared<AtspiAccessibility>(workspace);
    AccessibilityFocusReader focus(accessibility, workspace, SystemClock::shared());
    X11KeyboardEvents keyboard(X11KeyboardEvents::Configuration{});
    X11Pasteboard pasteboard(X11Pasteboard::Configuration{});
    SystemPasteKeyResolver keys(keyboard);
    std::unique_ptr<SystemPasteEventPoster> poster;

    // The card stack as the application builds it; the pill is never shown.
    FilePreferences defaults;
    QtScreens screens;
    X11OverlayWindowing windowing;
    GSettingsAppearance appearance;
    QtPillTiming pillTiming;
    QtPillTiming cardTiming;
    auto makePanel = [&] { return std::make_unique<PillPanel>(screens, &windowing); };
    auto pill = PillController::make([] { return LevelReading(-120); },
                                     {defaults, screens, appearance, pillTiming, makePanel, nullptr});
    auto cards = DeliveryCardController::make({defaults, screens, appearance, cardTiming, makePanel, {}});
    auto presenter = DeliveryCardPresenter::make(
        cards, std::make_shared<SystemClipboard>(std::make_shared<X11Pasteboard>(X11Pasteboard::Configuration{})));
    std::weak_ptr<PillController> weakPill = pill;
    cards->anchor = [weakPill]() -> std::optional<DeliveryCardAnchor> {
        auto held = weakPill.lock();
        return held ? held->cardAnchor() : std::nullopt;
    };
    std::weak_ptr<DeliveryCardPresenter> weakPresenter = presenter;
    cards->setOnAction([weakPresenter](CardAction action) {
        if (auto held = weakPresenter.lock()) held->handle(action);
    });
    cards->setOnDismiss([weakPresenter] {
        if (auto held = weakPresenter.lock()) held->dismiss();
    });

    const std::filesystem::path program = programPath();
    PasteSelfTestReport report;
    PasteSelfTestEnvironment environment{
        .scheduler = scheduler,
        .pasteboard = pasteboard,
        .focus = focus,
        .keys = keys,
        .startTarget = [&]() -> std::unique_ptr<PasteSelfTestTarget> {
            ProcessEnvironment variables = currentEnvironment();
            variables["QT_QPA_PLATFORM"] = "xcb";
            variables["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
            return std::make_unique<SpawnedPasteSelfTestTarget>(
                program, std::vector<std::string>{pasteSelfTestWindowSwitch}, variables);
        },
        .makeInserter =
            [&](std::int32_t pid) {
                poster = std::make_unique<SystemPasteEventPoster>(SyntheticEvents::stamp, pid, keyboard, workspace,
                                                                  SystemClock::shared());
                auto session = std::make_shared<PasteboardSession>(pasteboard, *poster, scheduler, mainQueue.queue());
                auto inserter = std::make_shared<TextInserter>(TextInserter::Parts{
                    focus, session, keys, scheduler, mainQueue.queue(),
                    [] { return std::optional<std::uint64_t>(0); },
                    [&] { return keyboard.isSecureInputEnabled(); }, pid});
                return std::pair{inserter, session};
            },
        .activateWindow = [&](std::uint64_t window) { workspace.activate(window, std::chrono::milliseconds(500)); },
        .presenter = presenter,
        .saveCardShot =
            [&](const std::filesystem::path& file) {
                // The panel's own rendering: a grab of the X window can show a
                // frame from before the card's content was painted.
                auto* panel = dynamic_cast<QWidget*>(&cards->panel());
                if (!panel || !panel->isVisible()) return false;
                return panel->grab().save(QString::fromStdString(file.string()), "PNG");
            },
        .programFolder = program.parent_path(),
        .report = report,
    };
    int status = 1;
    auto run = spawn(mainQueue.queue(), runAndQuit(std::move(environment), status));
    application.exec();
    return status;
}

}  // namespace

int runPasteSelfTestLaunch(const std::vector<std::string>& arguments) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        PasteSelfTestReport report;
        report.check("an X display is named in DISPLAY", false);
        return report.finish();
    }
    try {
        return runOnDisplay(arguments);
    } catch (const std::exception& error) {
        PasteSelfTestReport report;
        report.check(std::string("the desktop services start: ") + error.what(), false);
        return report.finish();
    }
}

}  // namespace quillbox
