// The X11 desktop the program runs on: a Qt application with the Qt main
// queue and the X11 session's back ends (workspace, AT-SPI, keyboard with the
// Fn stand-in, clipboards, screens, appearance, key map). main() runs the
// normal start on it through runOnLinuxDesktop, and the desktop self-tests
// through runPasteSelfTestLaunch ("--paste-selftest") and
// runCorrectionSelfTestLaunch ("--correction-selftest"): each of those has the
// delivery stack as the application builds it and opens its test window in a
// second process of this program.

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Accessibility/Linux/AtspiAccessibility.hpp"
#include "Platform/Accessibility/Linux/MappedAccessibilityBridges.hpp"
#include "Platform/Appearance/Linux/GSettingsAppearance.hpp"
#include "Platform/Appearance/Linux/GnomeWallpaper.hpp"
#include "Platform/DisplayConnection/X11DisplayLoss.hpp"
#include "FnRemapKit/KeyMappingStore.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/KeyboardEvents/X11KeySymbols.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "Platform/PointerEvents/X11/X11PointerEvents.hpp"
#include "Platform/Processes/Process.hpp"
#include "Platform/Screens/Qt/QtScreens.hpp"
#include "Platform/Screens/X11/X11OverlayWindowing.hpp"
#include "Platform/Workspace/X11/X11Workspace.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AppShell/Services.hpp"
#include "QuillboxApp/QtSupport/PaletteDarkness.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTest.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTest.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

namespace quillbox {

// main.cpp: ends the process with the status once the log is written out.
[[noreturn]] void exitFlushed(int status);

namespace {

// F13 plays Fn for the keyboard and the key map alike: Linux keyboards
// rarely deliver Fn to X11.
constexpr std::uint8_t fnStandInKeyCode = 191;

X11KeyboardEvents::Configuration keyboardConfiguration() {
    X11KeyboardEvents::Configuration configuration;
    configuration.fnStandIn = fnStandInKeyCode;
    return configuration;
}

std::shared_ptr<KeyMappingStore> keyMapping() {
    X11KeyMappingProperty::Configuration configuration;
    configuration.fnStandIn = fnStandInKeyCode;
    // The X server's record is ours only when it holds the Fn remap's entry.
    configuration.ownEntry = X11KeyMappingRecord::Entry{FnRemapMapping::fnSource, FnRemapMapping::fnDestination};
    return std::make_shared<HIDKeyMappingStore>(std::make_shared<X11KeyMappingProperty>(configuration));
}

// A lost X server ends the program once, with one line and status 1, and
// nothing torn down under the threads still running. A take in progress
// stays as a crash leaves it (its row and the audio flushed while it
// recorded), for the next start to offer.
[[noreturn]] void endForLostDisplay() {
    static std::atomic_flag ending;
    if (ending.test_and_set()) {
        for (;;) ::pause();  // the first caller ends the process
    }
    Log::category("app")->error("the display went away (the X server closed the connection); quitting");
    exitFlushed(1);
}

// Qt's own connection to the X server, and the message output it had.
xcb_connection_t* qtConnection = nullptr;
QtMessageHandler qtMessageOutput = nullptr;

bool qtConnectionBroken() { return qtConnection && xcb_connection_has_error(qtConnection) != 0; }

// Qt's X11 platform warns on the main thread when its connection breaks,
// then calls exit(): at that warning the program ends in order instead.
void passQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qtConnectionBroken() && QThread::currentThread() == qApp->thread()) endForLostDisplay();
    qtMessageOutput(type, context, message);
}

// Whichever connection notices a lost X server first: a connection of ours
// hands the loss to the main loop, Qt's ends the program at its warning,
// and an exit() that came all the same (its warning filtered out) ends it in
// the same order before anything is destroyed. Made after the application
// and before any connection of ours.
class DisplayLossEnding {
public:
    explicit DisplayLossEnding(Executor& main) {
        X11DisplayLoss::setHandler([&main] { main.post([] { endForLostDisplay(); }); });
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            X11DisplayLoss::watch(x11->display());
            qtConnection = x11->connection();
        }
        qtMessageOutput = qInstallMessageHandler(passQtMessage);
        std::atexit([] {
            if (X11DisplayLoss::happened() || qtConnectionBroken()) endForLostDisplay();
        });
    }
    // Before the application and its connection go.
    ~DisplayLossEnding() {
        qInstallMessageHandler(qtMessageOutput);
        qtConnection = nullptr;
        X11DisplayLoss::setHandler(nullptr);
    }
    DisplayLossEnding(const DisplayLossEnding&) = delete;
    DisplayLossEnding& operator=(const DisplayLossEnding&) = delete;
};

// The Qt application with its main queue and the X11 session's back ends,
// for the life of the run.
class LinuxDesktop {
    // Before the application, which keeps references to them.
    int argc_ = 1;
    std::string name_;
    char* argv_[2];

public:
    explicit LinuxDesktop(const std::vector<std::string>& arguments)
        : name_(arguments.empty() ? std::string("quillbox") : arguments.front()),
          argv_{name_.data(), nullptr},
          application(argc_, argv_),
          accessibility(std::make_shared<AtspiAccessibility>(workspace)) {}
    // Work on the thread pool may still hold the accessibility layer (a
    // request for access at a quit during the start): it outlives the
    // workspace it asks.
    ~LinuxDesktop() { accessibility->endSession(); }
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    // Asks the window manager to activate a window, waiting up to 0.5 s.
    std::function<void(std::uint64_t window)> activator() {
        return [this](std::uint64_t window) { workspace.activate(window, std::chrono::milliseconds(500)); };
    }

    QApplication application;
    InstalledQtMainQueue mainQueue;
    DisplayLossEnding displayLoss{mainQueue.queue()};
    SystemScheduler scheduler;
    X11Workspace workspace;
    std::shared_ptr<AtspiAccessibility> accessibility;
    X11KeyboardEvents keyboard{keyboardConfiguration()};
    X11KeySymbols keySymbols;
    X11Pasteboard pasteboard{X11Pasteboard::Configuration{}};
    X11Pasteboard primarySelection{X11Pasteboard::Configuration{.display = {}, .selection = "PRIMARY"}};
    QtScreens screens;
    X11OverlayWindowing windowing;
    // The application's preferences file (stores on one file share their
    // values): Reduce Motion comes from it where GNOME's settings are absent,
    // and dark from the toolkit's palette.
    FilePreferences defaults;
    GSettingsAppearance appearance{[] { return qtPaletteIsDark(); }, [this] { return prefs::reduceMotion(defaults); }};
    // Where GNOME's setting is absent, the picture chosen in the preferences.
    GnomeWallpaper wallpaper{[this] { return appearance.current().dark; },
                             [this] { return defaults.string(prefs::keys::wallpaperPath); }};
    DesktopServices services{
        .workspace = workspace,
        .accessibility = accessibility,
        .keyboard = keyboard,
        .pasteboard = pasteboard,
        .primarySelection = &primarySelection,
        .cardPasteboard = std::make_shared<X11Pasteboard>(X11Pasteboard::Configuration{}),
        .screens = screens,
        .windowing = &windowing,
        .appearance = appearance,
        .keyMapping = keyMapping(),
        .wallpaper = &wallpaper,
        // The normal start adds its own (main.cpp); the self-tests need none.
        .hotKeys = nullptr,
        .loginItems = nullptr,
        .keyboards = nullptr,
        .inputKeys = nullptr,
        .applications = nullptr,
        .settingsPrograms = nullptr,
        .timeEvents = nullptr,
        .terminalEcho = nullptr,
        // Every start's, the self-tests' too (they paste into our own process, which never counts).
        .accessibilityBridges = std::make_shared<MappedAccessibilityBridges>(),
        .focusedWindow = [this] { return workspace.focusedWindow(); },
        .activateWindow = [this](std::uint64_t window, std::chrono::milliseconds within) {
            return workspace.activate(window, within);
        },
        .workingWindow = [this] { return workspace.workingWindow(); },
        .fnStandIn = fnStandInKeyCode,
        .keyText = [this](std::uint8_t key) { return keySymbols.firstLevelText(key); },
    };
};

// The desktop a self-test runs on: the delivery stack as the application
// builds it, whose pill is never shown; it anchors the cards.
class SelfTestDesktop : public LinuxDesktop {
public:
    explicit SelfTestDesktop(const std::vector<std::string>& arguments)
        : LinuxDesktop(arguments),
          arguments(arguments),
          stack({services, defaults, scheduler, mainQueue.queue(), [] { return LevelReading(-120); }}) {}

    // Runs the task on the main queue with the Qt loop until it ends, then
    // answers its result (1 when it did not end).
    int exec(Task<int> run) {
        int status = 1;
        auto handle = spawn(mainQueue.queue(), runAndQuit(std::move(run), status));
        application.exec();
        return status;
    }

    static std::unique_ptr<SelfTestWindowTarget> startWindow(const char* windowSwitch) {
        return startSelfTestWindow(windowSwitch);
    }

    const std::vector<std::string> arguments;
    DeliveryStack stack;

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
    PasteSelfTestEnvironment environment{
        .scheduler = desktop.scheduler,
        .pasteboard = desktop.pasteboard,
        .focus = *desktop.stack.focus,
        .keys = desktop.stack.keys,
        .startTarget = [] { return SelfTestDesktop::startWindow(pasteSelfTestWindowSwitch); },
        .makeInserter =
            [&](std::int32_t pid) {
                auto made = desktop.stack.makeInserter([] { return std::optional<std::uint64_t>(0); }, pid);
                return std::pair{made.inserter, made.session};
            },
        .activateWindow = desktop.activator(),
        .presenter = desktop.stack.presenter,
        .saveCardShot =
            [&](const std::filesystem::path& file) {
                // The panel's own rendering: a grab of the X window can show a
                // frame from before the card's content was painted.
                auto* panel = dynamic_cast<QWidget*>(&desktop.stack.cards->panel());
                if (!panel || !panel->isVisible()) return false;
                return panel->grab().save(QString::fromStdString(file.string()), "PNG");
            },
        .shotFolder = selfTestShotFolder(desktop.arguments, Paths::cacheHome()),
        .report = report,
    };
    return desktop.exec(runPasteSelfTest(std::move(environment)));
}

int runCorrection(SelfTestDesktop& desktop, PasteSelfTestReport& report) {
    X11PointerEvents pointer;
    CorrectionSelfTestEnvironment environment{
        .scheduler = desktop.scheduler,
        .focus = desktop.stack.focus,
        .startTarget = [] { return SelfTestDesktop::startWindow(correctionSelfTestWindowSwitch); },
        .activateWindow = desktop.activator(),
        .presenter = desktop.stack.presenter,
        .buttonPoint = [&](CardAction action) { return desktop.stack.cards->screenPoint(action); },
        .cardWindow = [&] { return desktop.stack.cards->panel().windowNumber(); },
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

int runOnLinuxDesktop(const std::vector<std::string>& arguments,
                      const std::function<int(DesktopServices&, Executor& main, Scheduler&)>& body) {
    LinuxDesktop desktop(arguments);
    return body(desktop.services, desktop.mainQueue.queue(), desktop.scheduler);
}

int runPasteSelfTestLaunch(const std::vector<std::string>& arguments) {
    return runOnSelfTestDesktop(arguments, "paste-selftest", runPaste);
}

int runCorrectionSelfTestLaunch(const std::vector<std::string>& arguments) {
    return runOnSelfTestDesktop(arguments, "correction-selftest", runCorrection);
}

}  // namespace quillbox
