/*
 * Starts the recovery self-test on the real delivery stack and ends the process with its status.
 * The start function builds a process-long Launch, fills an Environment with services and
 * callbacks that reach into it, and spawns a coroutine on the main executor. It returns before the
 * run is over, so whatever the callbacks refer to must outlive the call. The coroutine passes the
 * result to `terminate`.
 */
#include "QuillboxApp/AppShell/RecoverySelfTestLaunch.hpp"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <string>
#include <utility>

#include "Support/Async/Spawn.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Dictation/PillPort.hpp"
#include "QuillboxApp/Dictation/TextInserterPort.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"
#include "QuillboxApp/SelfTests/RecoverySelfTest.hpp"
#include "QuillboxApp/SelfTests/RecoverySelfTestWindow.hpp"

namespace quillbox {

namespace {

// The window's image, written as PNG: a window of ours as it renders
// itself (the X server's copy of a translucent panel can lag behind its
// painting), another one as the X server has it.
bool grabWindow(std::uint64_t window, const std::filesystem::path& file, std::string& why) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        why = "there is no screen to grab from";
        return false;
    }
    // QWidget::find knows only this process's widgets, so a window of another process gives null
    // and is grabbed from the screen, as is a hidden one of ours.
    QWidget* own = QWidget::find(static_cast<WId>(window));
    const QPixmap image = own && own->isVisible() ? own->grab() : screen->grabWindow(static_cast<WId>(window));
    if (image.isNull()) {
        why = "the grab of window " + std::to_string(window) + " yielded no image";
        return false;
    }
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        why = "the image could not be written to " + file.string();
        return false;
    }
    return true;
}

// What the run stands on, for as long as the process lives.
struct Launch {
    // Members are initialised in declaration order, and `pill` is made from `delivery.pill`, so
    // `delivery` must stay declared before it. `desktop` and `defaults` are dereferenced here and
    // must not be null.
    explicit Launch(const Services& services)
        : report(stdout, RecoverySelfTest::prefix),
          delivery({*services.desktop, *services.defaults, services.scheduler, services.main,
                    [] { return LevelReading(-120); }}),
          pill(std::make_shared<PillPort>(delivery.pill)) {}

    PasteSelfTestReport report;
    DeliveryStack delivery;
    std::shared_ptr<PillPort> pill;
};

// Both parameters are taken by value so that they live in the coroutine's frame after the caller
// has returned.
Task<void> runThenQuit(RecoverySelfTest::Environment environment, std::function<void(int)> terminate) {
    // Stays 1 unless the run returns a status of its own, so a run that ends in an exception
    // counts as failed.
    int status = 1;
    try {
        Task<int> running = RecoverySelfTest::run(std::move(environment));
        status = co_await std::move(running);
    } catch (const std::exception& error) {
        Log::category("selftest")->error("the recovery self-test stopped: {}", error.what());
    }
    terminate(status);
}

}  // namespace

void startRecoverySelfTest(const Services& services, const std::vector<std::string>& arguments,
                           std::shared_ptr<EngineHost> engineHost, std::function<void(int status)> terminate) {
    // Has to come before Launch is built, which dereferences the desktop; the failure therefore
    // goes through a temporary report.
    if (!services.desktop) {
        PasteSelfTestReport(stdout, RecoverySelfTest::prefix).log("FAIL the recovery self-test needs an X display");
        terminate(1);
        return;
    }
    registerBundledFonts(bundledFontsFolder());
    // Static because the spawned run still uses the stack after this function returns. Call this
    // once per process: a second call would destroy the Launch that a running test refers to.
    static std::unique_ptr<Launch> launch;  // the process ends with the run
    launch = std::make_unique<Launch>(services);
    DesktopServices& desktop = *services.desktop;
    DeliveryStack& delivery = launch->delivery;
    RecoverySelfTest::Environment environment{
        .main = services.main,
        .scheduler = services.scheduler,
        .engineHost = std::move(engineHost),
        .audioDecoder = services.audioDecoder,
        .tagger = services.tagger,
        .defaults = services.defaults,
        .pasteboard = desktop.pasteboard,
        .pill = launch->pill,
        .presenter = delivery.presenter,
        .cardWindow = [&delivery] { return delivery.cards->panel().windowNumber(); },
        .grab = grabWindow,
        .focus = *delivery.focus,
        .startWindow = [] { return startSelfTestWindow(recoverySelfTestWindowSwitch); },
        .makeInserter =
            [&delivery, &desktop](std::int32_t pid) {
                // The inserter and its clipboard session are made together for the target `pid`.
                // The same session goes into the port and back to the caller, so both work on one
                // session.
                const DeliveryStack::Inserter made =
                    delivery.makeInserter([] { return std::optional<std::uint64_t>(0); }, pid);
                // A reference to the service itself, so the `secureInput` closure stays valid
                // after this lambda returns, for as long as the desktop services live.
                KeyboardEvents& keyboard = desktop.keyboard;
                auto port = std::make_shared<TextInserterPort>(TextInserterPort::Parts{
                    .inserter = made.inserter,
                    .clipboard = made.session,
                    .accessibility = desktop.accessibility,
                    .workspace = desktop.workspace,
                    .secureInput = [&keyboard] { return keyboard.isSecureInputEnabled(); },
                });
                // The pair type is spelled out to turn the concrete port into the
                // DictationInserting interface.
                return std::pair<std::shared_ptr<DictationInserting>, std::shared_ptr<PasteboardSession>>(
                    port, made.session);
            },
        .speech = RecoverySelfTest::SpeechTool::system(),
        .temporaryDirectory = PipelineSelfTest::systemTemporaryDirectory(),
        .shots = selfTestShotFolder(arguments, Paths::cacheHome()),
        .report = launch->report,
    };
    spawn(services.main, runThenQuit(std::move(environment), std::move(terminate)));
}

}  // namespace quillbox
