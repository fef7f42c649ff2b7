// The delegate's windows, built the first time something asks for them and
// kept to the end of the process: the first-run setup with its model, and the
// launch's decision to open it.

#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "QuillboxApp/MenuBar/MenuBarController.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SetupModel.hpp"
#include "QuillboxApp/Setup/SetupWindow.hpp"
#include "QuillboxApp/Support/AppLog.hpp"

namespace quillbox {

namespace {

Task<void> prepareMicrophoneFor(AppDelegate* delegate) {
    const bool prepared = co_await delegate->prepareMicrophone();
    (void)prepared;  // logged by the preparation
}

}  // namespace

bool AppDelegate::setupAtLaunch(Preferences& defaults, bool selfTestMode, bool microphoneAuthorized,
                                bool accessibilityGranted) {
    if (selfTestMode || prefs::setupPresented(defaults)) return false;
    prefs::setSetupPresented(defaults, true);
    return !microphoneAuthorized || !accessibilityGranted;
}

SetupModel& AppDelegate::setup() {
    if (!setupModel_) {
        setupModel_ = std::make_unique<SetupModel>(*diagnostics, *engineHost, micCapture->preparation,
                                                   environment_.services.defaults);
    }
    return *setupModel_;
}

SetupWindow& AppDelegate::setupWindow() {
    if (setupWindow_) return *setupWindow_;
    const Services& services = environment_.services;
    // The delegate lives as long as the process, so the actions may hold it.
    auto refresh = [this] {
        refreshDiagnostics();
        spawn(environment_.services.main, prepareMicrophoneFor(this));
    };
    auto poll = [this] { refreshDiagnostics(); };
    SetupActions actions{
        .refresh = refresh,
        .poll = poll,
        // The sound server grants a capture stream or refuses it; there is
        // nothing to ask for, so the button prepares the input again.
        .microphone = [this] { spawn(environment_.services.main, prepareMicrophoneFor(this)); },
        // The accessibility gate keeps asking until access comes; the button
        // reads the state again.
        .accessibility = poll,
        .retrySpeech = [this] {
            if (!engineHost->isLoading() && !engineHost->state().isReady()) engineHost->start();
        },
        .inputSettings =
            [this] {
                if (settingsWindow) settingsWindow->show(SettingsDestination::modal(SettingsModalPage::health));
            },
        .done = {},
    };
    DesktopServices& desktop = *services.desktop;
    OverlayWindowing* windowing = desktop.windowing;
    setupWindow_ = std::make_unique<SetupWindow>(
        setup(), refresh, poll, std::move(actions),
        SetupWindow::Parts{.appearance = desktop.appearance,
                           .scheduler = services.scheduler,
                           .main = services.main,
                           .reduceTransparency = {},
                           .hasCompositor = [windowing] { return windowing && windowing->hasCompositor(); }});
    return *setupWindow_;
}

bool AppDelegate::openSetup() {
    const bool allowed = dictation && dictation->phase() == DictationController::Phase::idle &&
                         !(recovery && recovery->isRecovering());
    if (!allowed) {
        if (delivery) {
            PillController& pill = *delivery->pill;
            const PillMessage message{"Finish or cancel this dictation before opening setup", std::nullopt, false};
            pill.setState(PillState::message(message));
            pill.present(message, false, 2.5, false, [](PillController& shown) { shown.hide(); });
        }
        return false;
    }
    setupWindow().present();
    appLog()->info("setup opened");
    return true;
}

void AppDelegate::decideSetupAtLaunch() {
    const bool microphoneAuthorized =
        MicrophoneAccess::status(*environment_.services.audioHardware) == MicrophoneAuthorization::authorized;
    if (setupAtLaunch(*environment_.services.defaults, false, microphoneAuthorized, accessibilityGranted)) {
        openSetup();
    }
}

}  // namespace quillbox
