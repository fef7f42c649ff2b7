// "--pill-demo": in place of the whole ordinary start, the pill and a card
// panel with its presenter as the application builds them, over the X11
// desktop, driven by the overlay's demo; the program quits when it is over.
// The meter reads silence except while the demo feeds it; a skin named on the
// command line is used for this run only (the preference is not written).

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Platform/PointerEvents/X11/X11PointerEvents.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AppShell/Services.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/SelfTests/PillDemo.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"

namespace quillbox {

// SelfTestLaunch.cpp: a body on a Qt loop over the X11 desktop's services.
int runOnLinuxDesktop(const std::vector<std::string>& arguments,
                      const std::function<int(DesktopServices&, Executor& main, Scheduler&)>& body);

namespace {

double mediaTime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Task<void> playThenQuit(PillDemo::Stage stage, PillDemo::Options options) {
    try {
        co_await PillDemo::run(stage, options);
    } catch (const std::exception& error) {
        Log::category("app")->error("pill-demo stopped: {}", error.what());
    }
    QApplication::quit();
}

}  // namespace

// The demo's whole launch and its exit status: 2 when there is no display
// to show it on (`displayProblem` says why), 1 when the desktop's services
// cannot start, else 0.
int runPillDemoLaunch(const std::vector<std::string>& arguments, const std::optional<std::string>& displayProblem) {
    const auto options = PillDemo::options(arguments);
    if (!options) return 64;
    Log::category("app")->info("launch {}", AppInfo::version());
    if (displayProblem) {
        Log::category("app")->error("the pill demo needs an X display ({})", *displayProblem);
        return 2;
    }
    try {
        return runOnLinuxDesktop(arguments, [&](DesktopServices& desktop, Executor& main, Scheduler& scheduler) {
            registerBundledFonts(bundledFontsFolder());
            FilePreferences defaults;
            DeliveryStack stack({desktop, defaults, scheduler, main, [] { return LevelReading(-120); }});
            PillController& pill = *stack.pill;
            if (options->skin) {
                pill.pendingSkin = options->skin;
                if (std::holds_alternative<PillState::Hidden>(pill.state().value) && !pill.cardView())
                    pill.reloadSkin();
            }
            X11PointerEvents pointer;
            PillDemo::Stage stage{
                .pill = pill,
                .cards = *stack.cards,
                .presenter = *stack.presenter,
                .pointer = pointer,
                .screens = desktop.screens,
                .frontmostBundleID = [&desktop]() -> std::optional<std::string> {
                    auto application = desktop.workspace.frontmostApplication();
                    return application ? application->bundleID : std::nullopt;
                },
                .scheduler = scheduler,
                .mediaTime = mediaTime,
            };
            auto handle = spawn(main, playThenQuit(stage, *options));
            return QApplication::exec();
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillbox: the desktop services did not start: %s\n", error.what());
        return 1;
    }
}

}  // namespace quillbox
