// The launches of the desktop self-tests: each runs on a Qt application of
// its own over the X11 workspace and the AT-SPI accessibility bus, with the
// delivery-card stack as the application builds it, and opens its test
// window in a second process of this program. main() calls
// runPasteSelfTestLaunch for "--paste-selftest" and
// runCorrectionSelfTestLaunch for "--correction-selftest".

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Accessibility/Linux/AtspiAccessibility.hpp"
#include "Platform/Appearance/Linux/GSettingsAppearance.hpp"
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "Platform/PointerEvents/X11/X11PointerEvents.hpp"
#include "Platform/Processes/Process.hpp"
#include "Platform/Screens/Qt/QtScreens.hpp"
#include "Platform/Screens/X11/X11OverlayWindowing.hpp"
#include "Platform/Workspace/X11/X11Workspace.hpp"
#include "QuillboxCore/Gestures/TapSample.hpp"
#include "QuillboxCore/Support/Async/Clock.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxCore/Support/Async/Spawn.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxCore/Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Cards/SystemClipboard.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "QuillboxApp/Pill/PillPanel.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTest.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTest.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"

namespace quillbox {

namespace {

// The desktop a self-test runs on; the pill is never shown, it anchors the
// cards. The card controller's button and close callbacks reach the
// presenter weakly.
class SelfTestDesktop {
    // Before the application, which keeps references to them.
    int argc_ = 1;
    std::string name_;
    char* argv_[2];

public:
    explicit SelfTestDesktop(const std::vector<std::string>& arguments)
        : name_(arguments.empty() ? std::string("quillbox") : arguments.front()),
          argv_{name_.data(), nullptr},
          application(argc_, argv_),
          accessibility(std::make_shared<AtspiAccessibility>(workspace)),
          focus(std::make_shared<AccessibilityFocusReader>(accessibility, workspace, SystemClock::shared())) {
        auto makePanel = [this] { return std::make_unique<PillPanel>(screens, &windowing); };
        pill = PillController::make([] { return LevelReading(-120); },
                                    {defaults, screens, appearance, pillTiming, makePanel, nullptr});
        cards = DeliveryCardController::make({defaults, screens, appearance, cardTiming, makePanel, {}});
        presenter = DeliveryCardPresenter::make(
            cards,
            std::make_shared<SystemClipboard>(std::make_shared<X11Pasteboard>(X11Pasteboard::Configuration{})));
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
    }
    SelfTestDesktop(const SelfTestDesktop&) = delete;
    SelfTestDesktop& operator=(const SelfTestDesktop&) = delete;

    // Runs the task on the main queue with the Qt loop until it ends, then
    // answers its result (1 when it did not end).
    int exec(Task<int> run) {
        int status = 1;
        auto handle = spawn(mainQueue.queue(), runAndQuit(std::move(run), status));
        application.exec();
        return status;
    }

    // Asks the window manager to activate a window, waiting up to 0.5 s.
    std::function<void(std::uint64_t window)> activator() {
        return [this](std::uint64_t window) { workspace.activate(window, std::chrono::milliseconds(500)); };
    }
    // The test window's process: this program with the window's switch, Qt
    // on X11 and its accessibility bridge on.
    static std::unique_ptr<SelfTestWindowTarget> startWindow(const char* windowSwitch) {
        ProcessEnvironment variables = currentEnvironment();
        variables["QT_QPA_PLATFORM"] = "xcb";
        variables["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        return std::make_unique<SpawnedSelfTestWindowTarget>(programPath(), std::vector<std::string>{windowSwitch},
                                                             variables);
    }
    static std::filesystem::path programPath() {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : path;
    }

    QApplication application;
    InstalledQtMainQueue mainQueue;
    SystemScheduler scheduler;
    X11Workspace workspace;
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<AccessibilityFocusReader> focus;
    FilePreferences defaults;
    QtScreens screens;
    X11OverlayWindowing windowing;
    GSettingsAppearance appearance;
    QtPillTiming pillTiming;
    QtPillTiming cardTiming;
    std::shared_ptr<PillController> pill;
    std::shared_ptr<DeliveryCardController> cards;
    std::shared_ptr<DeliveryCardPresenter> presenter;

private:
    // A run that throws still ends the loop, with status 1.
    static Task<void> runAndQuit(Task<int> run, int& status) {
        try {
            status = co_await std::move(run);
        } catch (const std::exception& error) {
            Log::category("selftest")->error("the self-test stopped: {}", error.what());
            status = 1;
        }
        QApplication::quit();
    }
};

// A self-test's whole launch: without DISPLAY, or when the desktop's
// services cannot start, one failed check and the summary (status 1);
// otherwise the run's status.
int runOnSelfTestDesktop(const std::vector<std::string>& arguments, const std::string& prefix,
                         const std::function<int(SelfTestDesktop&, PasteSelfTestReport&)>& run) {
    PasteSelfTestReport report(stdout, prefix);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        report.check("an X display is named in DISPLAY", false);
        return report.finish();
    }
    try {
        SelfTestDesktop desktop(arguments);
        return run(desktop, report);
    } catch (const std::exception& error) {
        report.check(std::string("the desktop services start: ") + error.what(), false);
        return report.finish();
    }
}

int runPaste(SelfTestDesktop& desktop, PasteSelfTestReport& report) {
    X11KeyboardEvents keyboard(X11KeyboardEvents::Configuration{});
    X11Pasteboard pasteboard(X11Pasteboard::Configuration{});
    SystemPasteKeyResolver keys(keyboard);
    std::unique_ptr<SystemPasteEventPoster> poster;
    PasteSelfTestEnvironment environment{
        .scheduler = desktop.scheduler,
        .pasteboard = pasteboard,
        .focus = *desktop.focus,
        .keys = keys,
        .startTarget = [] { return SelfTestDesktop::startWindow(pasteSelfTestWindowSwitch); },
        .makeInserter =
            [&](std::int32_t pid) {
                poster = std::make_unique<SystemPasteEventPoster>(SyntheticEvents::stamp, pid, keyboard,
                                                                  desktop.workspace, SystemClock::shared());
                auto session = std::make_shared<PasteboardSession>(pasteboard, *poster, desktop.scheduler,
                                                                   desktop.mainQueue.queue());
                auto inserter = std::make_shared<TextInserter>(TextInserter::Parts{
                    *desktop.focus, session, keys, desktop.scheduler, desktop.mainQueue.queue(),
                    [] { return std::optional<std::uint64_t>(0); },
                    [&] { return keyboard.isSecureInputEnabled(); }, pid});
                return std::pair{inserter, session};
            },
        .activateWindow = desktop.activator(),
        .presenter = desktop.presenter,
        .saveCardShot =
            [&](const std::filesystem::path& file) {
                // The panel's own rendering: a grab of the X window can show a
                // frame from before the card's content was painted.
                auto* panel = dynamic_cast<QWidget*>(&desktop.cards->panel());
                if (!panel || !panel->isVisible()) return false;
                return panel->grab().save(QString::fromStdString(file.string()), "PNG");
            },
        .programFolder = SelfTestDesktop::programPath().parent_path(),
        .report = report,
    };
    return desktop.exec(runPasteSelfTest(std::move(environment)));
}

int runCorrection(SelfTestDesktop& desktop, PasteSelfTestReport& report) {
    X11PointerEvents pointer;
    CorrectionSelfTestEnvironment environment{
        .scheduler = desktop.scheduler,
        .focus = desktop.focus,
        .startTarget = [] { return SelfTestDesktop::startWindow(correctionSelfTestWindowSwitch); },
        .activateWindow = desktop.activator(),
        .presenter = desktop.presenter,
        .buttonPoint = [&](CardAction action) { return desktop.cards->screenPoint(action); },
        .cardWindow = [&] { return desktop.cards->panel().windowNumber(); },
        .click = [&](PillPoint point) { clickAt(pointer, desktop.screens, point); },
        .frontmostBundleID =
            [&]() -> std::optional<std::string> {
            auto application = desktop.workspace.frontmostApplication();
            return application ? application->bundleID : std::nullopt;
        },
        .clock = nullptr,
        .temporaryDirectory = PipelineSelfTest::systemTemporaryDirectory(),
        .report = report,
    };
    return desktop.exec(runCorrectionSelfTest(std::move(environment)));
}

}  // namespace

int runPasteSelfTestLaunch(const std::vector<std::string>& arguments) {
    return runOnSelfTestDesktop(arguments, "paste-selftest", runPaste);
}

int runCorrectionSelfTestLaunch(const std::vector<std::string>& arguments) {
    return runOnSelfTestDesktop(arguments, "correction-selftest", runCorrection);
}

}  // namespace quillbox
