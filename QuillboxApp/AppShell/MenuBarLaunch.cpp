// The status menu of the desktop start: the tray item with its glyphs, the
// sections that work today, the click cues, and the actions behind them.
// Items whose window is not there (without a settings window, its items) are
// shown disabled.

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionModel.hpp"
#include "QuillboxApp/HomeLog/HomeLogModel.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Time/HostTime.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "QuillboxApp/MenuBar/AppUpdater.hpp"
#include "QuillboxApp/MenuBar/ClickSoundPlayer.hpp"
#include "QuillboxApp/MenuBar/HistoryMenuSection.hpp"
#include "QuillboxApp/MenuBar/MenuBarController.hpp"
#include "QuillboxApp/MenuBar/MenuSections.hpp"
#include "QuillboxApp/MenuBar/TransformMenuSections.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SetupModel.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupModel.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include <QApplication>
#include <QMessageBox>

namespace quillbox {

namespace {

// Monotonic seconds from an arbitrary starting point, so differences between two readings have a
// meaning but a single value does not.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The parameters are taken by value because they live in the coroutine frame: the inserter, the
// presenter and the text must all survive the suspension during delivery. A reference to the
// caller's text could dangle by the time the card is built from it.
Task<void> pasteRemembered(std::shared_ptr<TextInserter> inserter, std::shared_ptr<DeliveryCardPresenter> presenter,
                           std::string text) {
    Task<DeliveryResult> delivering = inserter->deliver(text, std::nullopt);
    const DeliveryResult result = co_await std::move(delivering);
    // Not every result has a card; when forDelivery() returns none, the paste ends without showing
    // anything.
    if (auto card = DeliveryCard::forDelivery(result, text)) presenter->show(std::move(*card));
}

}  // namespace

std::shared_ptr<SoundPlayer> AppDelegate::makeClickSounds() {
    const Services& services = environment_.services;
    // Playing a click needs both the output and the decoder. With either one missing the caller
    // still gets a player object, a silent one, and needs no null check.
    if (!services.soundOutput || !services.audioDecoder) return std::make_shared<SilentSoundPlayer>();
    return std::make_shared<ClickSoundPlayer>(services.defaults, services.soundOutput, *services.audioDecoder,
                                              ClickSoundPlayer::bundledFolder());
}

// Once there is a dictation controller, messages go through it; before that they are put on the
// pill directly. Callers can therefore use this at any stage of the launch.
void AppDelegate::showPillMessage(const std::string& headline, double seconds, std::optional<std::string> detail) {
    PillMessage message{headline, std::move(detail), false};
    if (dictation) {
        dictation->showMessage(std::move(message), seconds);
    } else {
        showOnPill(std::move(message), seconds);
    }
}

void AppDelegate::showOnPill(PillMessage message, double seconds) {
    if (!delivery) return;
    PillController& pill = *delivery->pill;
    // The message is needed twice, for the state and for the presentation, so it is copied here
    // and not moved. The callback passed to present() hides the pill again.
    pill.setState(PillState::message(message));
    pill.present(message, false, seconds, false, [](PillController& shown) { shown.hide(); });
}

void AppDelegate::pasteLastTake() {
    if (isTerminating || !inserter || !delivery) return;
    if (!inserter->lastText) {
        showPillMessage("Nothing to paste yet", 2.5);
        return;
    }
    // The text is copied into the coroutine's parameter here, so a take that replaces lastText
    // while this paste is under way does not change what is pasted.
    spawn(environment_.services.main, pasteRemembered(inserter, delivery->presenter, *inserter->lastText));
}

void AppDelegate::copyLastTake() {
    if (!inserter) return;
    if (inserter->lastText && pasteSession_) {
        pasteSession_->copy(*inserter->lastText);
        showPillMessage("Copied", 2.5);
    } else {
        showPillMessage("Nothing to copy yet", 2.5);
    }
}

// The two libraries report trouble differently: the dictionary keeps an error in its status, while
// the phrases throw from reload(). Both are turned into an optional text, and a successful read
// writes an empty one, which clears an error left by an earlier read.
void AppDelegate::readLibraryHealth(SettingsDiagnostics& diagnostics, const FileVocabulary& dictionary,
                                    FilePhrases& phrases) {
    dictionary.refresh();
    const FileVocabulary::Status status = dictionary.status();
    const auto* failed = std::get_if<FileVocabulary::Status::Error>(&status.value);
    diagnostics.dictionaryError.set(failed ? std::optional<std::string>(failed->detail) : std::nullopt);
    try {
        phrases.reload();
        diagnostics.phrasesError.set(std::nullopt);
    } catch (...) {
        diagnostics.phrasesError.set(errorDescription(std::current_exception()));
    }
}

// A cleaner that failed or is absent matters only if the chosen level needs a model. With an
// absent cleaner and a level for which needsModel() is false, the answer is false.
bool AppDelegate::cleanupNeedsAttention(const CleanerState& state, CleanupLevel level) {
    return (state.is<CleanerState::Failed>() || state.is<CleanerState::Absent>()) && needsModel(level);
}

void AppDelegate::refreshCleanupDiagnostics() {
    diagnostics->engineStatus.set(engineHost->statusText());
    diagnostics->engineFailed.set(engineHost->state().isFailed());
    // The level is loaded from the defaults at each call, so a changed setting counts from the
    // next refresh without being cached here.
    diagnostics->cleanupNeedsAttention.set(
        cleanupNeedsAttention(cleanerHost->state(), CleanupSettings::load(*environment_.services.defaults).level));
}

// Requires `diagnostics`, `engineHost` and `cleanerHost` to exist: microphoneRead() tolerates
// missing diagnostics, but the lines after it do not. The microphone is read on the calling thread
// here, unlike in watchMicrophone().
void AppDelegate::refreshDiagnostics() {
    const Services& services = environment_.services;
    microphoneRead(MicrophoneAccess::read(*services.audioHardware));
    // The accessibility watch's last answer: the bus can be gone while X
    // still takes our keyboard calls.
    diagnostics->accessibilityGranted.set(accessibilityGranted);
    diagnostics->soundSettingsInstalled.set(desktopSettings(DesktopSettingsPane::sound).has_value());
    diagnostics->accessibilitySettingsInstalled.set(desktopSettings(DesktopSettingsPane::accessibility).has_value());
    // The setup model is made here the first time, opened or not.
    if (micCapture) setup().refreshInstructions();
    refreshCleanupDiagnostics();
    diagnostics->hotkeyHealth.set(hotkeyService ? hotkeyService->health() : HotkeyHealth::off);
    diagnostics->shortcut.set(DictationShortcut::load(*services.defaults));
    // Skipped until both libraries are there; the two error properties then keep their previous
    // values.
    if (dictionary && phrases) readLibraryHealth(*diagnostics, *dictionary, *phrases);
    refreshGlobeStatus(false, true);
}

// Acts on changes of readiness, not on readings. Going from no reading to ready redraws the icon
// and nothing more; ready to not ready redraws it and warns if the device is missing; not ready to
// ready logs, redraws and prepares the microphone. The diagnostics get the reading in every case,
// since its details can change while readiness does not.
void AppDelegate::microphoneRead(const MicrophoneReading& reading) {
    if (!diagnostics) return;
    diagnostics->setMicrophone(reading);
    const bool ready = diagnostics->microphoneReady();
    const bool first = !microphoneWasReady_.has_value();
    // An empty optional never equals a bool, so the first reading always gets past this line.
    // Later equal readings stop here, which keeps the one-second watch from repeating the log line
    // and the preparation.
    if (microphoneWasReady_ == ready) return;
    microphoneWasReady_ = ready;
    const auto log = Log::category("permissions");
    if (reading.inputDeviceMissing) {
        log->warn("no input device on the sound server: dictation waits for a microphone (looked for every second)");
    } else if (ready && !first) {
        log->info("microphone ready");
    }
    refreshStatusIcon();
    // The launch prepares the first microphone itself.
    if (ready && !first) spawn(environment_.services.main, prepareMicrophone());
}

Task<void> AppDelegate::watchMicrophone() {
    // The delegate lives as long as the process; the reading blocks on the
    // sound server, so it is made on the pool.
    const std::shared_ptr<AudioHardware> hardware = environment_.services.audioHardware;
    while (!isTerminating) {
        // Sleeping comes first because buildStatusMenu() has already taken a reading through
        // refreshDiagnostics() before it starts this watch.
        co_await environment_.services.scheduler.sleepFor(std::chrono::seconds(1));
        co_await resumeOn(ThreadPool::shared());
        const MicrophoneReading reading = MicrophoneAccess::read(*hardware);
        // The diagnostics, the icon and isTerminating belong to the main executor, so the
        // coroutine returns there before it touches them.
        co_await resumeOn(environment_.services.main);
        co_await checkCancellation();
        // Tested again because termination can begin during the sleep or the read; the loop
        // condition was checked before both.
        if (!isTerminating) microphoneRead(reading);
    }
}

// Expects the engine host, cleaner host, dictation controller and delivery stack to exist, as they
// are used below without a check. The settings window and the recovery are optional, but they must
// be made before this call to get their menu items, because those are decided once, here.
void AppDelegate::buildStatusMenu(std::shared_ptr<TranscriptStore> store) {
    const Services& services = environment_.services;
    Executor& main = services.main;
    menuBar = std::make_unique<MenuBarController>(MenuBarController::Parts{
        .appearance = services.desktop->appearance,
        .main = main,
        .now = steadySeconds,
        .glyphFolder = MenuBarController::bundledGlyphFolder(),
        .iconThemeFolder = MenuBarController::bundledIconThemeFolder(),
    });
    // The pinned glyph is set directly on the menu bar, since refreshStatusIcon() returns early as
    // soon as isPinned is true.
    if (auto pinned = pinnedStatusIcon(environment_.arguments)) {
        menuBar->isPinned = true;
        menuBar->setIcon(*pinned);
    }
    microphoneWatch = std::make_unique<MicrophoneMenuSection>(
        [hardware = services.audioHardware] { return MicrophoneAccess::status(*hardware); });
    microphoneWatch->onStatusChanged = [this](MicrophoneAuthorization status) {
        if (status == MicrophoneAuthorization::authorized) spawn(environment_.services.main, prepareMicrophone());
        refreshStatusIcon();
    };
    // The activity is passed as a callback and so is worked out at the moment the updater asks.
    // The updater is only created here; start() comes at the end of this function.
    updater = AppUpdater::create(nullptr, [this] { return updateActivity(); }, main);
    diagnostics = std::make_shared<SettingsDiagnostics>();

    DailyMenu& daily = menuBar->daily();
    daily.onStopDictation = [this] {
        if (dictation) dictation->requestStop();
    };
    // requestCancel() returns a task and has to be spawned, while requestStop() above is a plain
    // call. Both test `dictation` at the click, not when the menu is built.
    daily.onCancelDictation = [this] {
        if (dictation) spawn(environment_.services.main, dictation->requestCancel());
    };
    daily.onAbout = [] { AboutPanel::present(); };
    daily.onQuit = [this] {
        appLog()->info("quit requested from the status menu");
        terminate(0);
    };

    // Fills the diagnostics before the attention section is made, because that section and
    // enableAttention() read them.
    refreshDiagnostics();
    // The attention line opens the setup while a permission is missing, else
    // the settings window's health sheet (the setup when there is none).
    auto attention = [this] {
        const bool permitted = diagnostics->microphoneReady() && diagnostics->accessibilityGranted.get();
        if (permitted && settingsWindow) {
            settingsWindow->show(SettingsDestination::modal(SettingsModalPage::health));
        } else {
            openSetup();
        }
    };
    auto attentionSection = std::make_shared<AttentionMenuSection>(diagnostics, attention, &main);
    // Enabled while it has somewhere to go: the setup for a missing
    // permission, the health sheet once there is a settings window.
    auto enableAttention = [this, weak = std::weak_ptr<AttentionMenuSection>(attentionSection)] {
        // The section stores this lambda in its own onChange. A strong pointer here would make the
        // section own itself and never be freed, hence the weak one.
        auto section = weak.lock();
        if (!section) return;
        const bool permitted = diagnostics->microphoneReady() && diagnostics->accessibilityGranted.get();
        // With the microphone missing the line is enabled even without a settings window, since
        // openSetup() handles that case. With both permissions granted and no window it is
        // disabled.
        section->item->enabled = !permitted || settingsWindow != nullptr;
    };
    enableAttention();
    // The order matters: enableAttention() decides from the diagnostics, so they are refreshed
    // before it runs.
    daily.onRefresh = [this, enableAttention] {
        microphoneWatch->refresh();
        refreshDiagnostics();
        enableAttention();
    };
    // A panel lays the exported menu out before it asks the menu to refresh
    // itself, so the line follows the health record between openings: a
    // line that went while the menu opened would leave a blank band in it.
    attentionSection->onChange = [this, enableAttention] {
        enableAttention();
        menuBar->daily().rebuild();
    };
    menuBar->add(attentionSection, true, false);
    auto retry = std::make_shared<EngineRetryMenuSection>(engineHost, main);
    retry->onChange = [this] { menuBar->daily().rebuild(); };
    menuBar->add(retry, false, false);
    // The delegate lives as long as the process, so the actions may hold it.
    std::function<void()> openSettings;
    // Both functions stay empty without a settings window. The window is tested here, so the
    // lambdas can use it without testing again.
    std::function<void()> openHome;
    if (settingsWindow) {
        openSettings = [this] { settingsWindow->show(SettingsDestination::modal(SettingsModalPage::general)); };
        openHome = [this] { settingsWindow->show(SettingsDestination::page(SettingsPage::home)); };
    }
    menuBar->add(std::make_shared<SettingsMenuSection>(openSettings, openHome), true, false);
    menuBar->add(std::make_shared<ActionsMenuSection>(
                     services.defaults, [this] { pasteLastTake(); }, [this] { copyLastTake(); }),
                 true, false);
    // A history error, or its absence, is passed on to the diagnostics. The paste session is
    // looked up when an entry is chosen, so one that is missing then makes the click do nothing.
    menuBar->add(std::make_shared<HistoryMenuSection>(
                     store, nullptr, [this](std::optional<std::string> error) { diagnostics->historyError.set(std::move(error)); },
                     [this](const std::string& text) {
                         if (pasteSession_) pasteSession_->copy(text);
                     }),
                 false, false);
    std::function<void(std::optional<TextTransform>)> openTransform;
    std::function<void()> editTransforms;
    std::function<std::optional<std::string>()> transformsUnavailable;
    std::function<MenuCapture()> captureSelection;
    // Transforming a selection needs to know the focused window and to bring a window forward
    // again. If the desktop lacks either ability, all four functions stay empty.
    if (services.desktop->focusedWindow && services.desktop->activateWindow) {
        openTransform = [this](std::optional<TextTransform> transform) { openTransformSelection(transform); };
        if (settingsWindow)
            editTransforms = [this] { settingsWindow->show(SettingsDestination::page(SettingsPage::transforms)); };
        // A missing model or transformer gives the fixed message; otherwise the model's own answer
        // is passed through, and an empty optional means it names no reason.
        transformsUnavailable = [this]() -> std::optional<std::string> {
            const auto model = selectionCleanup();
            if (!model || !model->hasTransformer()) return std::string(SelectionCleanupModel::noTransformerMessage);
            return model->unavailableReason();
        };
        captureSelection = [this] {
            const auto model = selectionCleanup();
            // Without accessibility access no capture is attempted; the menu gets `unavailable` at
            // once. Otherwise the capture is limited by the default budget.
            if (!model || !accessibilityGranted) return MenuCapture::unavailable;
            return model->captureForMenu(SelectionCleanupModel::defaultCaptureBudget);
        };
    }
    menuBar->add(std::make_shared<TransformSelectionMenuSection>(openTransform, editTransforms, transformsUnavailable,
                                                                 captureSelection),
                 true, false);
    // The settings window routes its transcribe destination to the file window.
    std::function<void()> openFile;
    if (settingsWindow) openFile = [this] { settingsWindow->show(SettingsDestination::transcribe()); };
    menuBar->add(std::make_shared<FileTranscriptionMenuSection>(openFile), false, false);
    if (recovery) {
        menuBar->add(SavedRecordingsMenuSection::create(main, SavedRecordingsMenuSection::Recovery::over(recovery),
                                                        [weak = std::weak_ptr<CrashRecovery>(recovery)] {
                                                            // The weak pointer keeps this callback from
                                                            // extending the recovery's life; once the recovery
                                                            // is gone, the answer is false.
                                                            auto held = weak.lock();
                                                            return held && held->canRecover.get().call();
                                                        },
                                                        nullptr),
                     false, false);
    }
    auto defaults = services.defaults;
    menuBar->add(std::make_shared<HelpMenuSection>([this, defaults] {
                     HelpMenuSection::presentHowTo(
                         *defaults, [this] { openDesktopSettings(DesktopSettingsPane::sound); },
                         [this] { openDesktopSettings(DesktopSettingsPane::accessibility); });
                 }),
                 true, true);

    // The glyph and the menu follow the dictation: its phase, the hands-free
    // lock, the level while recording and the engine's state.
    statusWatch_ = dictation->phaseProperty().observe(main, [this](const DictationController::Phase&) {
        refreshStatusIcon();
    });
    // The icon is refreshed explicitly because refreshDiagnostics() redraws it only when
    // microphone readiness changes, which an engine failure does not cause.
    engineWatch_ = engineHost->observe(main, [this] {
        refreshStatusIcon();
        refreshDiagnostics();
    });
    // Refreshes just the cleanup part: the cleaner's state has no influence on the status glyph,
    // the microphone or the libraries.
    cleanerWatch_ = cleanerHost->observeState(main, [this](const CleanerState&) { refreshCleanupDiagnostics(); });
    dictation->onHandsFreeChanged = [this](bool handsFree) { menuBar->setHandsFree(handsFree); };
    // The home log is tested when the attempt ends, so one created after this menu was built is
    // still told.
    dictation->onAttemptFinished = [this] {
        menuBar->refresh();
        if (homeLog_) homeLog_->trackRecoverAvailability();
    };
    if (recovery) {
        // Besides the menu and the recover availability, a finished recovery also schedules a
        // reload of the home log.
        recovery->onFinished.set({[this] {
            menuBar->refresh();
            if (homeLog_) {
                homeLog_->trackRecoverAvailability();
                homeLog_->scheduleReload();
            }
        }});
    }
    delivery->pill->onLevel = [this](float level) { menuBar->setLevel(level); };
    refreshStatusIcon();
    // A microphone that comes or goes is seen within a second, as the
    // accessibility watch sees its access.
    microphoneWatching_ = spawn(main, watchMicrophone());
    updater->start();
}

// Trouble outranks the phase: a recording in progress with a failed engine shows `unavailable`,
// not `recording`. Being a function of its arguments alone, the choice can be checked without a
// delegate.
StatusIcon AppDelegate::statusIcon(DictationController::Phase phase, bool engineFailed, bool microphoneReady,
                                   bool accessibilityGranted) {
    if (engineFailed || !microphoneReady || !accessibilityGranted) return StatusIcon::unavailable;
    switch (phase) {
    case DictationController::Phase::idle:
        return StatusIcon::idle;
    case DictationController::Phase::recording:
        return StatusIcon::recording;
    case DictationController::Phase::processing:
        return StatusIcon::processing;
    }
    return StatusIcon::idle;
}

// Can be called at any point of the launch, since it does nothing until the menu, the controller
// and the diagnostics are all there. refreshDiagnostics() relies on that when it reaches this
// through microphoneRead().
void AppDelegate::refreshStatusIcon() {
    // A pinned glyph was set when the menu was built and stays.
    if (!menuBar || !dictation || !diagnostics || menuBar->isPinned) return;
    menuBar->setIcon(statusIcon(dictation->phase(), engineHost->state().isFailed(), diagnostics->microphoneReady(),
                                accessibilityGranted));
}

// Returns paste (key code 9) and copy (8), leaving out one that the saved dictation shortcut
// already occupies. With 9 and exactly Control and Command saved, copy alone is returned; with a
// further modifier saved, or no shortcut at all, both are.
std::vector<AppDelegate::LastTakeShortcut> AppDelegate::lastTakeShortcuts(
    const std::optional<DictationShortcut>& saved) {
    // Command (256) and Control (4096) as a hot-key mask; the same two as
    // event flags in a saved shortcut.
    constexpr std::uint32_t controlCommand = 256 + 4096;
    // The two masks describe the same keys in different encodings, so the saved modifiers must be
    // compared with this one, while the returned shortcuts carry the other, 256 + 4096 = 4352.
    constexpr std::uint64_t controlCommandFlags = 0x140000;
    std::vector<LastTakeShortcut> shortcuts;
    for (const auto& [keyCode, action] : {std::pair{std::uint16_t{9}, LastTakeShortcut::Action::paste},
                                          std::pair{std::uint16_t{8}, LastTakeShortcut::Action::copy}}) {
        if (saved && saved->keyCode == keyCode && saved->modifiers == controlCommandFlags) continue;
        shortcuts.push_back({keyCode, controlCommand, action});
    }
    return shortcuts;
}

void AppDelegate::registerGlobalShortcuts() {
    if (!globalShortcuts) return;
    // Clearing first makes the call repeatable: after the dictation shortcut changes, a second
    // call frees a combination it now uses and does not register the others twice.
    globalShortcuts->removeAll();
    // The delegate lives as long as the process, so the actions may hold it.
    for (const LastTakeShortcut& shortcut : lastTakeShortcuts(DictationShortcut::load(*environment_.services.defaults))) {
        const bool paste = shortcut.action == LastTakeShortcut::Action::paste;
        // Captures the bool by value, because `shortcut` refers to an element of a temporary
        // vector that is gone after the loop.
        const bool added = globalShortcuts->add(shortcut.keyCode, shortcut.modifiers, [this, paste] {
            if (paste) {
                pasteLastTake();
            } else {
                copyLastTake();
            }
        });
        // A refusal is logged and the loop goes on, so one taken combination does not cost the
        // other shortcut.
        if (!added) appLog()->warn("global shortcut Ctrl+Super+{} not registered", paste ? "V" : "C");
    }
}

// The first match wins, and the background jobs are asked before the dictation phase. A busy file
// transcription while the dictation is idle therefore reports `fileTranscription`, not `idle`, and
// a recovery is reported even before there is a dictation controller.
UpdateActivity AppDelegate::updateActivity() const {
    if (recovery && recovery->isRecovering()) return UpdateActivity::recovering;
    if (selectionModel_ && selectionModel_->captured.get()) return UpdateActivity::selectionCleanup;
    if (fileModel_ && fileModel_->isBusy()) return UpdateActivity::fileTranscription;
    if (!dictation) return UpdateActivity::starting;
    switch (dictation->phase()) {
        case DictationController::Phase::idle: return UpdateActivity::idle;
        case DictationController::Phase::recording: return UpdateActivity::recording;
        case DictationController::Phase::processing: return UpdateActivity::processing;
    }
    return UpdateActivity::idle;
}

}  // namespace quillbox
