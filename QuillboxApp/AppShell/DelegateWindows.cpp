// The delegate's windows, built the first time something asks for them and
// kept to the end of the process: the first-run setup with its model, the
// launch's decision to open it, and the settings window with the models of
// its pages.

#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "QuillboxApp/Hotkeys/HotkeyDiagnostics.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionWindow.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "QuillboxApp/Editors/PhraseEditor.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxApp/HomeLog/HomeLogModel.hpp"
#include "QuillboxApp/MenuBar/AppUpdater.hpp"
#include "QuillboxApp/MenuBar/MenuSections.hpp"
#include "QuillboxApp/MenuBar/TransformMenuSections.hpp"
#include "QuillboxApp/Settings/ConfirmDiscardAlert.hpp"
#include "QuillboxApp/Settings/InstalledFontFamilies.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsTexts.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindow.hpp"
#include "QuillboxApp/Stats/StatsModel.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "QuillboxApp/TransformSelection/AccessibilitySelectionEditor.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupModel.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupWindow.hpp"
#include "Support/Async/Clock.hpp"
#include "QuillboxApp/MenuBar/MenuBarController.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SetupModel.hpp"
#include "QuillboxApp/Pill/GlassPillLive.hpp"
#include "QuillboxApp/StylePages/ApplicationChooser.hpp"
#include "QuillboxApp/Setup/SetupWindow.hpp"
#include "QuillboxApp/QtSupport/PresentWindow.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "Support/Error.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"

#include <QScreen>

namespace quillbox {

namespace {

// The delegate comes in as a parameter, which the coroutine frame copies, so the pointer is still
// there after a suspension. The wrapper also turns the bool that prepareMicrophone() yields into
// the plain Task<void> handed to spawn().
Task<void> prepareMicrophoneFor(AppDelegate* delegate) {
    const bool prepared = co_await delegate->prepareMicrophone();
    (void)prepared;  // logged by the preparation
}

// What the home log lists of the recovery, nothing once it is gone.
Task<std::vector<RecoverableDictation>> savedRecordingsOf(std::weak_ptr<CrashRecovery> weak) {
    // The lock stays in the coroutine frame across the wait, so the recovery cannot be destroyed
    // while its listing runs. Holding it weakly until then means a pending request does not keep
    // the recovery alive.
    const auto recovery = weak.lock();
    if (!recovery) co_return std::vector<RecoverableDictation>{};
    Task<std::vector<RecoverableDictation>> listing = recovery->savedRecordings();
    co_return co_await std::move(listing);
}

// The rows are taken by value and moved on, so they do not depend on a caller that may have
// returned by the first suspension. A recovery that is already gone gives an empty list.
Task<std::vector<RecoverableDictation>> completedRecordingsOf(std::weak_ptr<CrashRecovery> weak,
                                                              std::vector<DictationRecord> rows) {
    const auto recovery = weak.lock();
    if (!recovery) co_return std::vector<RecoverableDictation>{};
    Task<std::vector<RecoverableDictation>> listing = recovery->completedRecordings(std::move(rows));
    co_return co_await std::move(listing);
}

// Hands the engine the bias, when it takes one.
Task<void> biasEngineForFile(std::shared_ptr<Transcriber> engine, std::optional<VocabularyBias> bias) {
    // The cast asks at run time whether this engine takes a bias. A null engine fails it in the
    // same way, and the task ends with nothing changed. An empty bias is still passed on rather
    // than treated as a reason to stop.
    auto* biasing = dynamic_cast<VocabularyBiasing*>(engine.get());
    if (!biasing) co_return;
    Task<void> setting = biasing->setVocabularyBias(std::move(bias));
    co_await std::move(setting);
}

// Centres by the window's current size within the area that panels leave free. With a free area of
// 1920 by 1040 at the origin, center() is (959, 519), so a 600 by 400 window moves to (659, 319).
// A window without a screen stays where it is.
void centreOnScreen(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

}  // namespace

// Decides the introduction once per set of preferences: the flag is stored before the choice is
// returned, so later launches get none whatever becomes of this one. A self-test returns before
// the write and so does not use up the introduction. With the microphone ready but accessibility
// refused the answer is setup; with both granted it is keyHint.
AppDelegate::LaunchIntroduction AppDelegate::introductionAtLaunch(Preferences& defaults, bool selfTestMode,
                                                                  bool microphoneReady, bool accessibilityGranted) {
    if (selfTestMode || prefs::setupPresented(defaults)) return LaunchIntroduction::none;
    prefs::setSetupPresented(defaults, true);
    return !microphoneReady || !accessibilityGranted ? LaunchIntroduction::setup : LaunchIntroduction::keyHint;
}

// Builds the hint from the stored shortcut, or from the default key name when none loads. Only the
// exact mode "toggle" gives the press wording; another value falls to the hold wording, such as
// "Hold F5 to dictate" for a key displayed as F5.
PillMessage AppDelegate::keyHint(const Preferences& defaults) {
    const auto shortcut = DictationShortcut::load(defaults);
    const std::string key = shortcut ? shortcut->displayName() : std::string(SettingsTexts::defaultKeyName);
    if (prefs::recordingMode(defaults) == "toggle")
        return {"Press " + key + " to dictate", "Press it again to paste the words", false};
    return {"Hold " + key + " to dictate", "Let go to paste the words", false};
}

// Built on first use and then shared, so the window and the microphone button read the same model.
// The diagnostics, the engine host and the microphone capture are dereferenced here and must exist
// before the first call.
SetupModel& AppDelegate::setup() {
    if (!setupModel_) {
        setupModel_ = std::make_unique<SetupModel>(*diagnostics, *engineHost, micCapture->preparation,
                                                   environment_.services.defaults);
    }
    return *setupModel_;
}

// Builds the window once, around the model from setup(), and returns the same one afterwards. The
// desktop services must be present, since they are dereferenced without a test.
SetupWindow& AppDelegate::setupWindow() {
    if (setupWindow_) return *setupWindow_;
    const Services& services = environment_.services;
    // The delegate lives as long as the process, so the actions may hold it.
    auto refresh = [this] {
        refreshDiagnostics();
        spawn(environment_.services.main, prepareMicrophoneFor(this));
    };
    // Unlike refresh, poll starts no microphone preparation, so it can run repeatedly without
    // spawning a new task each time.
    auto poll = [this] { refreshDiagnostics(); };
    SetupActions actions{
        .refresh = refresh,
        .poll = poll,
        // The sound server grants a capture stream or refuses it; there is
        // nothing to ask for, so the button prepares the input again, and
        // opens the sound settings (where one is installed) when the mend
        // lies there: the stream refused, no server, no input device.
        .microphone =
            [this] {
                // Opening the settings needs both conditions: the readiness must point to the
                // sound settings, and the desktop must have such a pane. The preparation below is
                // spawned either way.
                if (setup().readiness().microphoneNeedsSoundSettings() && desktopSettings(DesktopSettingsPane::sound))
                    openDesktopSettings(DesktopSettingsPane::sound);
                spawn(environment_.services.main, prepareMicrophoneFor(this));
            },
        // The accessibility watch keeps asking until access comes; the
        // button checks again at once and opens the desktop's accessibility
        // settings where they are installed.
        .accessibility =
            [this, poll] {
                // The recheck comes before the poll so that the diagnostics are refreshed after
                // access has been asked for again, not before.
                if (accessibility) accessibility->recheck();
                poll();
                if (desktopSettings(DesktopSettingsPane::accessibility))
                    openDesktopSettings(DesktopSettingsPane::accessibility);
            },
        .retrySpeech = [this] {
            // Starts the engine only when it is neither loading nor ready, so a second press
            // during a load does not begin another one.
            if (!engineHost->isLoading() && !engineHost->state().isReady()) engineHost->start();
        },
        .inputSettings =
            [this] {
                if (settingsWindow) settingsWindow->show(SettingsDestination::modal(SettingsModalPage::health));
            },
        .chooseShortcut = [this] { changeShortcut(); },
        .done = {},
    };
    DesktopServices& desktop = *services.desktop;
    // The pointer is copied into the hasCompositor closure, which asks at the time of the call. A
    // desktop without overlay windowing answers false.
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
    // Setup needs an idle dictation and no recovery under way. A missing dictation controller
    // counts as a refusal too. The caller learns the outcome from the result, while the user sees
    // the reason on the pill.
    const bool allowed = dictation && dictation->phase() == DictationController::Phase::idle &&
                         !(recovery && recovery->isRecovering());
    if (!allowed) {
        showPillRefusal("Finish or cancel this dictation before opening setup");
        return false;
    }
    setupWindow().present();
    appLog()->info("setup opened");
    return true;
}

void AppDelegate::showPillRefusal(const std::string& headline) {
    // The empty second field leaves out the detail line that keyHint() fills in, and the last
    // argument keeps the message up for 2.5 seconds.
    showOnPill(PillMessage{headline, std::nullopt, false}, 2.5);
}

void AppDelegate::decideSetupAtLaunch() {
    // The hardware is read before the diagnostics are asked, so the decision rests on this
    // launch's reading. Without diagnostics the microphone counts as not ready, which turns a
    // first launch towards setup.
    microphoneRead(MicrophoneAccess::read(*environment_.services.audioHardware));
    const bool microphoneReady = diagnostics && diagnostics->microphoneReady();
    // A diagnostic run of the dictation key is a self-test: no setup.
    const bool selfTestMode = HotkeyDiagnosticMode::parse(environment_.arguments).has_value();
    switch (introductionAtLaunch(*environment_.services.defaults, selfTestMode, microphoneReady,
                                 accessibilityGranted)) {
        // openSetup() applies its own conditions, so during a dictation or a recovery this case
        // ends in a refusal on the pill instead of a window.
        case LaunchIntroduction::setup: openSetup(); break;
        case LaunchIntroduction::keyHint:
            showOnPill(keyHint(*environment_.services.defaults), keyHintSeconds);
            appLog()->info("first launch: the pill names the dictation key");
            break;
        case LaunchIntroduction::none: break;
    }
}

}  // namespace quillbox

namespace quillbox {

// Works from the inside out: the page models first, then the settings model that takes shared
// pointers to them, then the actions, and last the window, which refers to the settings model. The
// window is assigned at the end, so until then callbacks that test settingsWindow_ find it null.
// The dictionary, the phrases and the desktop services must already exist.
SettingsWindow& AppDelegate::builtSettingsWindow() {
    if (settingsWindow_) return *settingsWindow_;
    const Services& services = environment_.services;
    DesktopServices& desktop = *services.desktop;
    Executor& main = services.main;
    const std::shared_ptr<Preferences>& defaults = services.defaults;

    spellingEditor_ = std::make_shared<SpellingEditor>(*dictionary);
    spellingSuggestions_ = std::make_shared<SpellingSuggestionsModel>(
        *dictionary, store_, std::nullopt,
        SpellingSuggestionsModel::Services{main, ThreadPool::shared(), services.scheduler});
    spellingSuggestions_->isKnownWord = SystemWordChecker::everydayWordTest(services.wordChecker);
    phraseEditor_ = std::make_shared<PhraseEditor>(*phrases);
    homeLog_ = HomeLogModel::create(desktop.cardPasteboard, services.scheduler, main, ThreadPool::shared());
    homeLog_->setStore(store_);
    if (recovery) {
        // The home log's hooks hold the recovery weakly, so the log does not prolong its life.
        // Once it is gone the lists come back empty, canRecover says false and recoverTake does
        // nothing. With no recovery at all, the hooks are left unset.
        std::weak_ptr<CrashRecovery> weak = recovery;
        homeLog_->saved = [weak] { return savedRecordingsOf(weak); };
        homeLog_->completedAudio = [weak](std::vector<DictationRecord> rows) {
            return completedRecordingsOf(weak, std::move(rows));
        };
        homeLog_->canRecover = [weak] {
            const auto held = weak.lock();
            return held && held->canRecover.get().call();
        };
        homeLog_->recoverTake = [weak](const RecoverableDictation& take) {
            if (const auto held = weak.lock()) held->offerSaved(take);
        };
        // Tracking starts after canRecover is in place. The file transcription's change callback
        // calls it again, because a running transcription can alter whether a recording may be
        // recovered.
        homeLog_->trackRecoverAvailability();
    }
    stats_ = StatsModel::create(store_, false, *desktop.timeEvents, services.scheduler, main);

    auto microphone = std::make_shared<MicrophoneSettingsModel>(
        defaults, [this] { microphoneChoiceChanged(); }, *services.audioHardware);
    // Refreshed before the model is handed over, so the microphone page starts from a reading of
    // the hardware.
    microphone->refresh();

    // The delegate lives as long as the process, so the callbacks may hold it.
    SettingsModel::Parts parts;
    parts.defaults = defaults;
    parts.loginItem = loginItem;
    parts.onCleanupChanged = [this] { cleanupChanged(); };
    parts.onSkinChanged = [this](PillSkinKind skin) {
        // Without a delivery stack there is no pill to change. Otherwise the skin is noted as
        // pending and reloaded at once only if the pill is hidden and carries no card; a pill in
        // use is not rebuilt in front of the user.
        if (!delivery) return;
        PillController& pill = *delivery->pill;
        pill.pendingSkin = skin;
        if (std::holds_alternative<PillState::Hidden>(pill.state().value) && !pill.cardView()) pill.reloadSkin();
    };
    parts.onRecordingModeChanged = [this](RecordingMode mode) { return applyRecordingMode(mode); };
    parts.onQuietOtherAudioChanged = [this](bool on) { quietOtherAudioChanged(on); };
    parts.openTranscribeWindow = [this] { openFileTranscription(); };
    parts.onBoostSavedWordsChanged = [this](bool) { applyVocabularyBoost(); };
    parts.boostAvailable = vocabularyBoostAvailable();
    parts.microphone = microphone;
    parts.home = homeLog_;
    parts.stats = stats_;
    parts.spellings = spellingEditor_;
    parts.spellingSuggestions = spellingSuggestions_;
    parts.phrases = phraseEditor_;
    parts.confirmDiscard = [](SettingsModel::DraftExit exit, SettingsModel::DraftKind kind) {
        return confirmDiscardAlert(exit, kind);
    };
    parts.fontFamilies = [] { return installedFontFamilies(); };
    parts.applications = desktop.applications;
    // The chooser gets an empty parent because the settings window does not exist yet at this
    // point.
    parts.chooseApplicationFile = applicationChooser(QPointer<QWidget>());
    // Held by pointer so that its address stays fixed: the settings window below is given a
    // reference to it and must not outlive it.
    settingsModel_ = std::make_unique<SettingsModel>(std::move(parts));

    // The desktop has no keyboard pane for the dictation key: its state is
    // shown in the health sheet.
    auto showHealth = [this] {
        // The window is looked up when the action runs, since this closure is made before the
        // window is built.
        if (settingsWindow_) settingsWindow_->show(SettingsDestination::modal(SettingsModalPage::health));
    };
    fontChooser = std::make_shared<TextFontMenuSection>(defaults);
    SettingsActions actions{
        .openSetup = [this] { openSetup(); },
        .changeShortcut = [this] { changeShortcut(); },
        .cleaner = cleanerHost,
        .diagnostics = diagnostics,
        .updater = updater,
        .confirmDownload = CleanupMenuSection::confirmDownload,
        .retrySpeech =
            [this] {
                if (!engineHost->isLoading() && !engineHost->state().isReady()) engineHost->start();
            },
        .refreshDiagnostics = [this] { refreshDiagnostics(); },
        .toggleRemap =
            [this] {
                // The toggle runs first so that the status refreshed after it reflects the new
                // state of the remap.
                toggleFnRemap();
                refreshGlobeStatus(false, true);
            },
        .openMicSettings = [this] { openDesktopSettings(DesktopSettingsPane::sound); },
        .openAccessibilitySettings = [this] { openDesktopSettings(DesktopSettingsPane::accessibility); },
        .openKeyboardSettings = showHealth,
        .editDictionary = [this] { editDictionaryFile(); },
        .editPhrasesFile = [this] { editPhrasesFile(); },
        .chooseFont =
            [this] {
                // The font dialog gets the settings window as its parent when there is one, and
                // null otherwise.
                if (fontChooser) fontChooser->chooseFont(settingsWindow_ ? &settingsWindow_->window() : nullptr);
            },
    };
    OverlayWindowing* windowing = desktop.windowing;
    settingsWindow_ = std::make_unique<SettingsWindow>(
        *settingsModel_, [this] { refreshDiagnostics(); }, std::move(actions),
        SettingsWindow::Parts{.appearance = desktop.appearance,
                              .main = main,
                              .hasCompositor = [windowing] { return windowing && windowing->hasCompositor(); },
                              .keyboard = &desktop.keyboard,
                              .pages = SettingsPageServices{
                                  .style = StylePageServices{.applications = desktop.applications,
                                                             .tagger = services.tagger,
                                                             .confirmDownload = {}},
                                  .glass = liveGlassEnvironment(desktop.screens, desktop.windowing,
                                                                desktop.appearance)}});
    appLog()->info("settings window built");
    return *settingsWindow_;
}

}  // namespace quillbox

namespace quillbox {

// Builds the shared model on first success and returns that one from then on. A null result means
// Transform Selection is not available now; nothing is stored in that case, so the next call tries
// again.
std::shared_ptr<SelectionCleanupModel> AppDelegate::selectionCleanup() {
    if (selectionModel_) return selectionModel_;
    const Services& services = environment_.services;
    // These tests cover what is dereferenced below: the desktop, the delivery stack's focus reader
    // and the pipeline. The two window functions are needed by the editor to find the focused
    // window and bring it back.
    if (!services.desktop || !services.desktop->focusedWindow || !services.desktop->activateWindow || !delivery ||
        !pipeline)
        return nullptr;
    DesktopServices& desktop = *services.desktop;
    // The closures below capture the keyboard and the workspace by reference, so the desktop
    // services must outlive the model.
    KeyboardEvents& keyboard = desktop.keyboard;
    auto editor = std::make_shared<AccessibilitySelectionEditor>(
        delivery->focus, desktop.accessibility, SystemClock::shared(),
        [&keyboard] { return keyboard.isSecureInputEnabled(); },
        AccessibilitySelectionEditor::WindowFocus{desktop.focusedWindow, desktop.activateWindow,
                                                  desktop.workingWindow});
    // The delegate lives as long as the process, so the closures may hold it.
    Workspace& workspace = desktop.workspace;
    try {
        // The busy closure joins two tests: fileTranscriptionMayBegin() covers dictation,
        // recovery, termination and the updater, while fileModel_ adds a transcription already
        // running. The pipeline is constructed from the current textPipeline, so the model holds
        // an object of its own.
        selectionModel_ = SelectionCleanupModel::make(SelectionCleanupModel::Dependencies{
            .editor = std::move(editor),
            .transformer = cleanerHost,
            .busy = [this] { return !fileTranscriptionMayBegin() || (fileModel_ && fileModel_->isBusy()); },
            .changed = [this] {
                if (updater) updater->evaluate(updater->activity());
                if (menuBar) menuBar->refresh();
            },
            // The style the dictation would use in the selection's application.
            .styleFor = [&workspace = desktop.workspace,
                         defaults = services.defaults](const SelectedText& selection) {
                // The style is worked out for each selection, so rules or settings changed after
                // the model was built still count.
                return selectionStyle(workspace, *defaults, selection);
            },
            // The name of the application that holds the selection.
            .appName = [&workspace](std::int32_t pid) -> std::optional<std::string> {
                // The application may have quit since the selection was read; it then has no name
                // to give.
                const auto application = workspace.runningApplication(pid);
                return application ? application->localizedName : std::nullopt;
            },
            .pipeline = std::make_shared<const TextPipeline>(pipeline->textPipeline),
            .clock = &SystemClock::shared(),
        });
    } catch (const QuillboxError& error) {
        // The menu's section then reads nothing.
        appLog()->error("Transform Selection unavailable: {}", error.what());
        return nullptr;
    }
    return selectionModel_;
}

void AppDelegate::openTransformSelection(std::optional<TextTransform> transform) {
    const std::shared_ptr<SelectionCleanupModel> model = selectionCleanup();
    if (!model) return;
    if (!selectionWindow_) {
        // A model came back, so selectionCleanup() has already found the desktop services present.
        DesktopServices& desktop = *environment_.services.desktop;
        selectionWindow_ =
            std::make_unique<SelectionCleanupWindow>(model, std::nullopt, desktop.cardPasteboard, desktop.appearance);
    }
    // The model begins before the window is sized and presented, so the window is fitted to the
    // state that begin() sets and this call has not yet raised it when the work starts.
    model->begin(transform);
    selectionWindow_->fitContent();
    selectionWindow_->present();
    appLog()->info("transform selection opened");
}

}  // namespace quillbox

namespace quillbox {

// Resolves the style in two steps: the process id becomes a bundle identifier, and the
// per-application rules are asked with the general cleanup style as fallback. If the process is no
// longer running, the rules are asked without an application.
StyleOptions AppDelegate::selectionStyle(Workspace& workspace, const Preferences& defaults,
                                         const SelectedText& selection) {
    std::optional<std::string> bundleID;
    if (const auto application = workspace.runningApplication(selection.pid)) bundleID = application->bundleID;
    const StyleOptions fallback = CleanupSettings::load(defaults).style;
    AppCleanupStyles rules;
    try {
        // If loading throws, the assignment does not happen and rules keeps its default value.
        // Unreadable rules thus cost a warning in the log, not the transformation.
        rules = AppCleanupStyles::load(defaults);
    } catch (...) {
        appLog()->warn("cleanup styles unreadable: {}", errorDescription(std::current_exception()));
    }
    // The view points into bundleID, which must stay alive and unchanged until the lookup below
    // returns.
    const std::optional<std::string_view> application =
        bundleID ? std::optional<std::string_view>(*bundleID) : std::nullopt;
    return rules.style(application, std::nullopt, fallback);
}

// Missing parts count differently here: without a dictation controller the answer is no, while a
// missing recovery or updater does not block. selectionCleanup() uses the same answer to tell
// whether a selection may be transformed.
bool AppDelegate::fileTranscriptionMayBegin() const {
    if (isTerminating || !dictation || dictation->phase() != DictationController::Phase::idle) return false;
    if (recovery && recovery->isRecovering()) return false;
    return !(updater && updater->blocksNewWork());
}

std::shared_ptr<AudioFileTranscription> AppDelegate::makeFileTranscriptionJob() {
    // The shared pointer keeps this engine alive for the job, even if the host later lets go of
    // it. Both the host's state and the pointer are tested, and a failure is reported to the
    // transcription model by throwing.
    std::shared_ptr<Transcriber> engine = engineHost->engine();
    const std::shared_ptr<const AudioFileDecoding>& decoder = environment_.services.audioDecoder;
    if (!engineHost->state().isReady() || !engine) throw std::runtime_error("the speech engine is not ready");
    if (!decoder) throw std::runtime_error("there is no audio-file decoder");
    // The saved words are taken when the job is made. The closure carries this copy and applies it
    // when the job calls it, so words edited later wait for the next job.
    std::optional<VocabularyBias> bias = savedWordsBias();
    return std::make_shared<AudioFileTranscription>(decoder, engine,
                                                    [engine, bias] { return biasEngineForFile(engine, bias); });
}

std::shared_ptr<FileTranscriptionModel> AppDelegate::fileTranscription() {
    if (fileModel_) return fileModel_;
    // The clipboard is captured by value. Without a desktop it is null, and copying a transcript
    // then does nothing.
    std::shared_ptr<PasteboardAccess> clipboard =
        environment_.services.desktop ? environment_.services.desktop->cardPasteboard : nullptr;
    // The delegate lives as long as the process, so the closures may hold it.
    fileModel_ = std::make_shared<FileTranscriptionModel>(
        [this] { return makeFileTranscriptionJob(); }, [this] { return fileTranscriptionMayBegin(); },
        [this] {
            // A transcription that starts or ends changes what others may do, so the updater, the
            // menu and the home log are told to look again. The updater and the log may not exist
            // yet, hence the tests.
            if (updater) updater->evaluate(updater->activity());
            if (menuBar) menuBar->refresh();
            if (homeLog_) homeLog_->trackRecoverAvailability();
        },
        [clipboard](const std::string& text) {
            if (!clipboard) return;
            try {
                clipboard->writeString(text, {});
            } catch (const PasteboardError& failure) {
                appLog()->error("transcript copy failed: {}", failure.what());
            }
        },
        environment_.services.main);
    return fileModel_;
}

void AppDelegate::openFileTranscription() {
    if (!environment_.services.desktop) return;
    // Scheme and position are set once, when the window is created. Opening it again presents the
    // same window and does not centre it anew here.
    if (!fileWindow_) {
        fileWindow_ = std::make_unique<FileTranscriptionWindow>(fileTranscription());
        // Drawn in the desktop's scheme, as every other window.
        DesignEnvironment::setAppearance(*fileWindow_, environment_.services.desktop->appearance);
        centreOnScreen(*fileWindow_);
    }
    presentWindow(*fileWindow_);
    appLog()->info("file transcription opened");
}

}  // namespace quillbox
