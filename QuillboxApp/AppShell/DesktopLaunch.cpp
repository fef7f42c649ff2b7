// The normal launch on a display: the history, the pill and cards, the text
// inserter, the pipeline, the microphone and the dictation key, the menu, the
// last take's shortcuts, the automation URLs, and the quit that SIGTERM and
// SIGINT start.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/History/AudioRetention.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxApp/Design/DesignAlert.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionModel.hpp"
#include "QuillboxApp/MenuBar/AppUpdater.hpp"
#include "QuillboxCore/Learning/CorrectionLedger.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Async/Timeout.hpp"
#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxCore/TextPipeline/ProfanityRemover.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"
#include "QuillboxApp/AppShell/ShellAdapters.hpp"
#include "QuillboxApp/Settings/GlobeKeyCheck.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "QuillboxApp/Hotkeys/HotkeyDiagnostics.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AppShell/PrivateFolders.hpp"
#include "QuillboxApp/Correction/CorrectionAdapters.hpp"
#include "QuillboxApp/Correction/CorrectionWatcher.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Dictation/EditorHintsGatherer.hpp"
#include "QuillboxApp/Dictation/HostEngine.hpp"
#include "QuillboxApp/Dictation/TerminalWorkingDirectory.hpp"
#include "QuillboxApp/Dictation/PillPort.hpp"
#include "QuillboxApp/Dictation/SoundPlayer.hpp"
#include "QuillboxApp/Dictation/SystemDictationClock.hpp"
#include "QuillboxApp/Dictation/TextInserterPort.hpp"
#include "QuillboxApp/AppShell/SingleInstance.hpp"
#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"
#include "QuillboxApp/FnRemap/FnRemap.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/FnRemap/TerminationSignals.hpp"
#include "QuillboxApp/Hotkeys/EventTap.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"
#include "QuillboxApp/QtSupport/WorkArea.hpp"
#include "QuillboxApp/Design/ToolkitPalette.hpp"
#include <QMessageBox>
#include <QSocketNotifier>

namespace quillbox {

namespace {

// What the pill says while dictation waits for accessibility access.
const PillMessage accessibilityNeededNotice{"Accessibility access needed",
                                            "Dictation stays off until the accessibility bus answers", true};

// A message on the pill for 4 s, then the pill hides.
void showNotice(PillController& pill, PillMessage message) {
    // The callback is handed the pill it is to hide, so it captures nothing and this function
    // leaves no reference of its own behind while the 4 s run.
    pill.setState(PillState::message(message));
    pill.present(message, false, 4.0, false, [](PillController& shown) { shown.hide(); });
}

// Purges the archive by the retention policy off the main thread; the
// launch does not wait for it.
void startAudioPurge(std::shared_ptr<TranscriptStore> store, AudioArchive archive, AudioRetentionPolicy policy) {
    // The task owns its store and archive, so it can run on after the caller's variables are gone.
    // Whatever prune throws ends in the log here and does not leave the task.
    ThreadPool::shared().post([store = std::move(store), archive = std::move(archive), policy] {
        try {
            // The clock is read when the task runs, not when it is posted, so a wait in the pool's
            // queue does not make the retention cutoff older.
            const auto removed = AudioRetentionMaintenance::prune(archive, *store, policy, Instant::clock::now());
            appLog()->info("audio purge removed {} files", removed.size());
        } catch (...) {
            appLog()->error("audio purge failed: {}", errorDescription(std::current_exception()));
        }
    });
}

std::string describeSource(const HotkeySource& source) {
    if (const auto* remapped = std::get_if<HotkeySource::Remapped>(&source.value))
        return "remapped key " + std::to_string(remapped->keyCode);
    if (const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&source.value))
        return "shortcut key " + std::to_string(shortcut->shortcut.keyCode);
    return "stand-in key";
}

// The hotkey options' line of the "hotkey source" log.
std::string describe(const HotkeyService::Options& options) {
    std::ostringstream text;
    // The conditionals stand in parentheses because << binds tighter than ?:. Without them the
    // stream itself would become the condition.
    text << describeSource(options.source) << ", "
         << (options.configuration.recordingMode == RecordingMode::toggle ? "toggle" : "hold") << " mode, minimum "
         << options.configuration.minimumKeyTime.count() << " s, double-tap lock "
         << (options.configuration.doubleTapLockEnabled ? "on" : "off") << ", keys "
         << (options.observesKeys ? "observed" : "not observed");
    return text.str();
}

// The switch has no default, so a compiler can warn when an action is added without a name. The
// return after it answers for a value outside the enumerators.
std::string_view globeActionName(GlobeKeyCheck::Action action) {
    switch (action) {
        case GlobeKeyCheck::Action::doNothing: return "doNothing";
        case GlobeKeyCheck::Action::changeInputSource: return "changeInputSource";
        case GlobeKeyCheck::Action::showEmoji: return "showEmoji";
        case GlobeKeyCheck::Action::startDictation: return "startDictation";
    }
    return "doNothing";
}

// Writes a lock into the take's row; a failure is the pipeline's to log.
Task<void> recordLockInHistory(std::shared_ptr<const DictationPipeline> pipeline, DictationSession session,
                               DictationTrigger trigger) {
    // The id is copied out before the session is moved into store(). The order in which a call's
    // arguments are evaluated is not fixed, so the closure must not read it from the session
    // there.
    const std::string id = session.id;
    Task<DictationPipeline::StoreResult> writing = pipeline->store(
        [id, trigger](DictationStoring& store) { return store.recordLock(id, DictationMode::handsFree, trigger); },
        "recordLock", std::move(session));
    // The coroutine took the pipeline by value, so its own reference keeps the pipeline alive
    // across this wait even if the caller's is dropped.
    const DictationPipeline::StoreResult result = co_await std::move(writing);
    (void)result;
}

// The pill's cancel: the controller is held until its request has run.
Task<void> requestCancel(std::shared_ptr<DictationController> controller) {
    Task<void> cancelling = controller->requestCancel();
    co_await std::move(cancelling);
}

// The launch's recovery scan; its offer goes to the cards.
Task<void> runRecoveryScan(std::shared_ptr<CrashRecovery> recovery) {
    Task<std::optional<RecoveryScan>> scanning = recovery->scan();
    const std::optional<RecoveryScan> scanned = co_await std::move(scanning);
    (void)scanned;
}

// A diagnostic run of the dictation key in place of input; the process
// quits when it is over.
Task<void> runHotkeyDiagnostic(HotkeyDiagnosticMode mode, FnRemap& remap, HotkeyDiagnosticsContext context,
                               std::function<void()> quit) {
    // The remap comes in by reference and is used across the wait, so it must live until quit()
    // has been called; startInput passes the delegate's own.
    Task<void> running = runHotkeyDiagnosticMode(std::move(mode), remap, std::move(context));
    co_await std::move(running);
    quit();
}

}  // namespace

// Has three outcomes. A usable history gives a store and leaves `problem` untouched; one that
// opens but takes no write gives a store and sets `problem`; one that does not open gives null and
// sets `problem`. A caller must therefore test the pointer, not `problem`, to know whether there
// is a store.
std::shared_ptr<TranscriptStore> AppDelegate::openTranscriptStore(const std::filesystem::path& url,
                                                                  std::optional<HistoryProblem>& problem) {
    std::shared_ptr<TranscriptStore> store;
    try {
        store = std::make_shared<TranscriptStore>(url);
    } catch (...) {
        // The order of the conditions below matters: errno is read only after access() has failed,
        // so it holds that call's error. With EROFS on the folder, `unavailable` becomes
        // `readOnly`; with ENOENT, a missing folder, it stays `unavailable`.
        problem = DictationPipeline::problemOf(std::current_exception());
        // A folder that takes no file (a read-only file system) keeps SQLite
        // from making its journal: it says only that it cannot open.
        if (*problem == HistoryProblem::unavailable && ::access(url.parent_path().c_str(), W_OK) != 0 &&
            (errno == EROFS || errno == EACCES))
            problem = HistoryProblem::readOnly;
        appLog()->error("history unavailable ({}): {}", describe(*problem), errorDescription(std::current_exception()));
        return nullptr;
    }
    // Opening reads; a file, folder or disk that takes no write shows only
    // when something is written.
    try {
        // The probe has a try of its own because its failure must not cost the store: the problem
        // is noted and logged, and what is already in the history can still be read.
        store->probeWrite();
    } catch (...) {
        problem = DictationPipeline::problemOf(std::current_exception());
        appLog()->error("history not writable ({}): {}", describe(*problem),
                        errorDescription(std::current_exception()));
    }
    return store;
}

// Builds the desktop's objects in the order in which they need each other and starts the engines
// and the input last. Much of what follows copies or dereferences a member set a few lines
// earlier, so a line moved up may hand on a null pointer. A history that does not open is no
// reason to stop: the steps that need the store are skipped and dictation is built without it.
void AppDelegate::startDesktop() {
    const Services& services = environment_.services;
    DesktopServices& desktop = *services.desktop;
    Executor& main = services.main;
    const auto& defaults = services.defaults;
    // The notifier made here reports through the event loop, so a signal that arrives during the
    // rest of the launch waits on its descriptor until that loop runs.
    watchTerminationSignals();
    narrowPrivateFolders();
    // The pill and the cards draw in the design faces: registered before
    // the first window is made.
    registerBundledFonts(bundledFontsFolder());
    // Every window and panel opens inside the screen's work area.
    workAreaKeeper_ = std::make_unique<WorkAreaKeeper>();
    // Qt's own dialogs, menus and scroll bars follow the desktop's scheme.
    toolkitPalette_ = std::make_unique<ToolkitPaletteFollower>(desktop.appearance, main);

    // What an earlier run that died left changed: a muted output, the Fn remap.
    RecordingAudioQuiet::restoreAfterCrash(*services.audioHardware, RecordingAudioQuiet::standardRecordFile());
    // A mapping left behind is undone before the coordinator is built on this FnRemap; a new remap
    // starts only later, in startInput. In the same way the mute record was dealt with above
    // before audioQuiet is given that record file.
    fnRemap = std::make_unique<FnRemap>(*defaults, desktop.keyMapping);
    fnRemap->restoreIfStale();
    remapCoordinator = std::make_unique<FnRemapCoordinator>(*fnRemap, *defaults, std::make_shared<FnGuardLauncher>());

    // The history's folder also holds the dictionary, the phrases, the corrections ledger and the
    // audio archive, so moving the store's default path moves them all.
    const std::filesystem::path folder = TranscriptStore::defaultURL().parent_path();
    dictionary = std::make_shared<FileVocabulary>(folder / "dictionary.json");
    phrases = std::make_shared<FilePhrases>(folder / "phrases.json");
    micCapture = MicCapture::create(std::make_shared<AudioCapture>(*services.audioHardware, defaults), main);
    // Whether muting is on is asked through a closure over the shared preferences, so the answer
    // comes from the setting as it is at the time of asking and not as it was at launch.
    audioQuiet = std::make_shared<RecordingAudioQuiet>(
        std::make_shared<SoundServerQuietOutput>(*services.audioHardware),
        [defaults] { return RecordingAudioQuiet::isEnabled(*defaults); }, RecordingAudioQuiet::standardRecordFile());
    // Whatever the dictation key, a guard outlives us while the output is
    // muted, so that a crash is undone at once.
    audioQuiet->beforeMuting = [guard = std::make_shared<FnGuardLauncher>(FnGuardLauncher::defaultExecutable(),
                                                                          FnGuardLauncher::Watch::outputOnly)] {
        guard->start();
    };

    // Handed on to the pipeline further down only when there is no store. A store that opened but
    // failed its write probe is used like any other.
    std::optional<HistoryProblem> historyProblem;
    std::shared_ptr<TranscriptStore> store = openTranscriptStore(TranscriptStore::defaultURL(), historyProblem);
    store_ = store;
    const AudioArchive archive(folder);
    // Pruning works against the store, so without one no audio is removed. The task gets copies,
    // which leaves the store and the archive usable for the pipeline and the recovery below.
    if (store) startAudioPurge(store, archive, AudioRetentionPolicy::load(*defaults));

    // The meter closure below shares ownership of the capture, so the pill can ask for a level for
    // as long as the delivery stack keeps that closure.
    std::shared_ptr<AudioCapture> capture = micCapture->capture;
    delivery = std::make_unique<DeliveryStack>(DeliveryStack::Parts{
        .desktop = desktop,
        .defaults = *defaults,
        .scheduler = services.scheduler,
        .main = main,
        .level = [capture] { return capture->reading(); },
    });
    // The delegate lives as long as the process, so the closure may hold it.
    const DeliveryStack::Inserter made = delivery->makeInserter([this]() -> std::optional<std::uint64_t> {
        // The hotkey service is made only in startInput, long after this closure, so it is looked
        // up at each call. An empty result says that there is no count, which is not the same as a
        // count of zero.
        if (!hotkeyService) return std::nullopt;
        return userInputCount(hotkeyService->shared())();
    });
    // The inserter and its session come from one makeInserter call and belong together: the same
    // pair goes into the dictation's inserter port below.
    inserter = made.inserter;
    pasteSession_ = made.session;
    if (store) {
        try {
            // Takes the last text from the history, so that it is there after a restart and not
            // only once a new take is done. If the read fails, the launch goes on without it.
            inserter->lastText = store->lastTranscript();
        } catch (...) {
            appLog()->error("last transcript unavailable: {}", errorDescription(std::current_exception()));
        }
    }

    // This one adapter over the engine host serves both the pipeline and the dictation controller.
    auto engine = std::make_shared<HostEngine>(engineHost, main);
    ProfanityRemover::prewarm(services.tagger);
    // Kept as a plain local value first, because the two settings after it still have to be
    // written.
    DictationPipeline live = DictationPipeline::live(
        store, archive, engine, std::make_shared<SavedVocabulary>(dictionary, phrases), cleanerHost, defaults,
        TextPipeline(std::make_shared<SpokenNumberFormatter>(), SnippetExpander::defaultDateFormatter,
                     services.tagger));
    // Tells the pipeline why it has no store, so the reason found at opening is not lost.
    if (!store) live.unopenedHistory = historyProblem;
    live.boostSavedWords = [this] { return boostsSavedWords(); };
    // From here on the pipeline is shared as const. Anything still to be set must be set on `live`
    // above this line.
    pipeline = std::make_shared<const DictationPipeline>(std::move(live));
    preview = LivePreviewSession::create(main, services.scheduler);
    // The workspace pointer uses shared_ptr's aliasing constructor with an empty owner: it points
    // at the real object but counts nothing and deletes nothing. The last two fields copy the
    // pipeline's own closures, so the pipeline has to exist by now.
    editorHints_ = std::make_shared<const EditorHintsGatherer>(EditorHintsGatherer::Environment{
        .accessibility = desktop.accessibility,
        // The desktop's workspace outlives the application: not owned here.
        .workspace = std::shared_ptr<Workspace>(std::shared_ptr<Workspace>(), &desktop.workspace),
        .processes = std::make_shared<ProcfsProcessTable>(),
        .scheduler = &services.scheduler,
        .pool = &ThreadPool::shared(),
        .configHome = Paths::configHome(),
        .editorHints = pipeline->editorHints,
        .boostSavedWords = pipeline->boostSavedWords,
    });
    // The closure below refers to the KeyboardEvents object itself, not to this local name, so it
    // stays valid after the launch returns for as long as the desktop services do. Secure input is
    // asked for anew at each call.
    KeyboardEvents& keyboard = desktop.keyboard;
    sounds_ = makeClickSounds();
    // Has to come before the corrections and the recovery: it makes the dictation controller, the
    // pill port and the clock that both of them draw on.
    buildDictation(engine, std::make_shared<TextInserterPort>(TextInserterPort::Parts{
                               .inserter = made.inserter,
                               .clipboard = made.session,
                               .accessibility = desktop.accessibility,
                               .workspace = desktop.workspace,
                               .secureInput = [&keyboard] { return keyboard.isSecureInputEnabled(); },
                           }));
    buildCorrections(store, folder);
    if (store) {
        // Built only with a store. Where `recovery` stays null, checkRecoveryWhenReady returns at
        // once and canStartRecording counts it as not recovering.
        recovery = CrashRecovery::create(main, CrashRecovery::Parts{
                                                   .store = store,
                                                   .archive = archive,
                                                   .pipeline = *pipeline,
                                                   .cards = delivery->presenter,
                                                   .pill = pillPort_,
                                                   .clock = dictationClock_,
                                                   .launchedAt = launchedAt,
                                               });
        // Weak pointers, since the closure is stored in the recovery itself: a strong one to the
        // recovery would make it own itself and never be freed.
        std::weak_ptr<DictationController> weakDictation = dictation;
        std::weak_ptr<CrashRecovery> weakRecovery = recovery;
        std::weak_ptr<EngineHost> weakEngine = engineHost;
        // The counterpart of canStartRecording in buildDictation. A recovery needs an idle
        // controller and a take needs a recovery that is not running, so neither starts over the
        // other. A missing file model or updater counts as not busy, while a missing controller,
        // recovery or engine host means no.
        recovery->canRecover.set({[this, weakDictation, weakRecovery, weakEngine] {
            auto controller = weakDictation.lock();
            auto held = weakRecovery.lock();
            auto host = weakEngine.lock();
            return controller && controller->phase() == DictationController::Phase::idle && held &&
                   !held->isRecovering() && host && host->state().isReady() && !isTerminating &&
                   !(fileModel_ && fileModel_->isBusy()) && !(updater && updater->blocksNewWork());
        }});
    }

    if (desktop.loginItems) loginItem = std::make_shared<LoginItem>(desktop.loginItems);
    // The settings window is built the first time it is shown.
    if (!settingsWindow && desktop.timeEvents) {
        // The first closure may build the window; the second only hands out the pointer as it
        // stands, which is null as long as no window has been made.
        settingsWindow = std::make_shared<LazySettingsWindow>([this]() -> SettingsWindow& { return builtSettingsWindow(); },
                                                              [this] { return settingsWindow_.get(); });
    }
    buildStatusMenu(store);
    // Comes before registerGlobalShortcuts so that the registry is there to register with; on a
    // desktop without a hot key service it stays null.
    if (!globalShortcuts && desktop.hotKeys) globalShortcuts = std::make_shared<GlobalShortcutRegistry>(desktop.hotKeys);
    registerGlobalShortcuts();
    startAutomation();

    // The hosts start only now that the objects which use them are built and connected.
    engineHost->start();
    cleanerHost->fast().start();
    cleanerHost->thorough().start();
    // Scans at once if the engine is already ready, and otherwise leaves an observer behind that
    // does it later. The launch goes on either way.
    checkRecoveryWhenReady();
    // Runs as a task of its own, so the launch does not wait for the microphone.
    spawn(main, prepareMicrophoneAtLaunch());
    // Comes last because the first report on access may show a notice on the pill, decide the
    // setup and start the dictation key, which needs the pill, the controller and the remap
    // coordinator in place.
    startInputWhenAccessible();
}

// Does not start the input itself: it only sets up the watch on accessibility access. The start
// follows from accessibilityChanged once access is reported as granted.
void AppDelegate::startInputWhenAccessible() {
    const Services& services = environment_.services;
    accessibility = AccessibilityAccess::create(AccessibilityAccess::Parts{
        .accessibility = services.desktop->accessibility,
        .defaults = services.defaults,
        .main = services.main,
        .scheduler = services.scheduler,
        .pool = ThreadPool::shared(),
        .pollEvery = std::chrono::seconds(1),
    });
    // The delegate lives as long as the process, so the handler may hold it.
    accessibility->onChange = [this](bool granted) { accessibilityChanged(granted); };
    // The handler is set before this call, so the first report cannot be missed; the first-run
    // setup is decided on that report.
    accessibility->start(false);
}

// Takes each report on access, the first one as well as later changes. Suppose access is missing
// at launch: nothing was lost, so the pill says so once and the told flag silences repeats. When
// access comes, the input starts. If it then goes away, `lost` is true and the message goes
// through the dictation controller instead.
void AppDelegate::accessibilityChanged(bool granted) {
    const auto log = Log::category("permissions");
    // Has to be worked out before accessibilityGranted is overwritten below; afterwards the old
    // value is gone and a loss looks the same as access that was never there.
    const bool lost = !granted && accessibilityGranted;
    if (granted) {
        log->info("accessibility access: granted");
    } else {
        log->warn("accessibility access missing: {}; dictation input stays off until it comes (asked again every "
                  "second)",
                  accessibility ? accessibility->missingReason() : std::string());
    }
    // Set before the rest runs, because the controller's startRefusal reads it: from here on a new
    // take is refused or allowed by the new state.
    accessibilityGranted = granted;
    if (diagnostics) diagnostics->accessibilityGranted.set(granted);
    refreshStatusIcon();
    // The pill says it once while input waits, and each time access goes
    // (over a take being recorded only as a hands-free take's notice).
    if (!granted && lost && dictation) {
        dictation->showMessage(accessibilityNeededNotice, 4.0);
    } else if (!granted && !inputStarted && !accessibilityMissingTold_ && delivery) {
        accessibilityMissingTold_ = true;
        showNotice(*delivery->pill, accessibilityNeededNotice);
    }
    // The first report decides the first-run setup.
    if (!setupDecided_) {
        setupDecided_ = true;
        decideSetupAtLaunch();
    }
    // May be called with each grant: startInput returns at once if the input already runs. If an
    // earlier start failed, it cleared inputStarted, and a further grant tries again.
    if (granted && !isTerminating) startInput();
}

// Brings the settings' diagnostics up to date with the globe key, the remap and the shortcut.
// `log` only decides whether the summary line is written. `useCachedFnKey` skips the two searches
// through the keyboards, though each still runs if it has no cached answer; the globe key's action
// is read anew in either case.
void AppDelegate::refreshGlobeStatus(bool log, bool useCachedFnKey) {
    if (!diagnostics) return;
    const Preferences& defaults = *environment_.services.defaults;
    const GlobeKeyCheck::Action action = GlobeKeyCheck::actionForUsageType(GlobeKeyCheck::readUsageType());
    if (!useCachedFnKey || !cachedFnKeyPresent) {
        KeyboardList* keyboards = environment_.services.desktop ? environment_.services.desktop->keyboards.get()
                                                                : nullptr;
        // Stays false both when there is no keyboard list and when listing throws. That answer is
        // cached like a real one, so it holds until a call with `useCachedFnKey` false looks
        // again.
        bool present = false;
        if (keyboards) {
            try {
                present = GlobeKeyCheck::detectFnKeyboard(*keyboards);
            } catch (...) {
                Log::category("permissions")
                    ->warn("keyboards not listed: {}", errorDescription(std::current_exception()));
            }
        }
        cachedFnKeyPresent = present;
    }
    // Assigned only after findStandInKey has returned, because that method compares its finding
    // with the previous value still held here.
    if (!useCachedFnKey || !cachedStandInKey) cachedStandInKey = findStandInKey();
    // Only a definite `missing` raises the flag. `unknown` does not, so a keyboard that cannot be
    // read does not tell the user to choose another key.
    diagnostics->dictationKeyMissing.set(cachedStandInKey == InputDeviceKeys::Presence::missing);
    // The cache has a value by now: the block above fills it whenever it is empty.
    const bool present = *cachedFnKeyPresent;
    // The coordinator exists from launch but is started only when no shortcut is saved, so both
    // its being there and its having started are checked before it is asked.
    const bool remapActive = remapCoordinator && remapCoordinator->started() && remapCoordinator->isActive();
    GlobeKeyCheck check;
    check.action = action;
    check.fnKeyPresent = present;
    // While the remap is active no globe check is shown. The log line below still reports the
    // check's conflict, since it reads the local value and not the diagnostics.
    diagnostics->globe.set(remapActive ? std::nullopt : std::optional<GlobeKeyCheck>(check));
    // A started coordinator reports what is really in force, so the box is unchecked if the
    // preference is on but the remap is not active. Before it has started, the saved preference is
    // the only answer there is.
    diagnostics->remapChecked.set(remapCoordinator && remapCoordinator->started()
                                      ? remapCoordinator->isActive()
                                      : FnRemapCoordinator::isEnabled(defaults));
    diagnostics->shortcut.set(DictationShortcut::load(defaults));
    if (log) {
        Log::category("permissions")
            ->info("globe key action {}, fn key present {}, conflict {}", globeActionName(action), present,
                   check.hasConflict());
    }
}

InputDeviceKeys::Presence AppDelegate::findStandInKey() {
    DesktopServices* desktop = environment_.services.desktop;
    if (!desktop || !desktop->inputKeys || !desktop->fnStandIn) return InputDeviceKeys::Presence::unknown;
    // X key codes are the kernel's input codes plus 8.
    const int inputCode = static_cast<int>(*desktop->fnStandIn) - 8;
    InputDeviceKeys::Finding finding;
    try {
        // An exception becomes an `unknown` finding that carries the error text as its reason, so
        // the callers have no failure of their own to handle.
        finding = desktop->inputKeys->find(inputCode);
    } catch (...) {
        finding = {InputDeviceKeys::Presence::unknown, errorDescription(std::current_exception())};
    }
    const auto log = Log::category("permissions");
    // Told once per run, as this method runs again with each fresh look at the keyboards.
    if (finding.presence == InputDeviceKeys::Presence::unknown && !standInKeyUnknownTold_) {
        standInKeyUnknownTold_ = true;
        log->info("the keyboards' keys are unknown ({}); the dictation key F13 is taken to be there", finding.reason);
    }
    // cachedStandInKey still holds the previous finding here. At the first look it is empty, which
    // compares unequal to any finding, so a first `missing` or `present` is logged; later ones are
    // logged only when the answer changes.
    if (finding.presence != cachedStandInKey) {
        if (finding.presence == InputDeviceKeys::Presence::missing)
            log->warn("no keyboard lists the dictation key F13 (input code {}): choose another key", inputCode);
        if (finding.presence == InputDeviceKeys::Presence::present)
            log->info("a keyboard lists the dictation key F13");
    }
    return finding.presence;
}

// Makes the controller and connects it with the pill, the hotkey service and the history. The
// microphone, the sounds, the pipeline, the preview and the editor hints must be set before the
// call, because their pointers are copied into the ports here. The pill port and the clock are
// kept as members for the corrections and the recovery, which are built afterwards.
void AppDelegate::buildDictation(std::shared_ptr<DictationEngine> engine, std::shared_ptr<TextInserterPort> inserterPort) {
    const Services& services = environment_.services;
    const auto& defaults = services.defaults;
    pillPort_ = std::make_shared<PillPort>(delivery->pill);
    dictationClock_ = std::make_shared<SystemDictationClock>();
    dictation = DictationController::create(services.main, DictationController::Ports{
                                                               .capture = micCapture,
                                                               .engine = std::move(engine),
                                                               .pill = pillPort_,
                                                               .clock = dictationClock_,
                                                               .cards = delivery->presenter,
                                                               .inserter = std::move(inserterPort),
                                                               .sounds = sounds_,
                                                               .audioQuiet = audioQuiet,
                                                               .pipeline = pipeline,
                                                               .previewEnabled =
                                                                   [defaults] {
                                                                       // Read through the shared preferences when asked, so
                                                                       // a change in the settings needs no new controller.
                                                                       return prefs::livePreviewEnabled(*defaults);
                                                                   },
                                                               .preview = preview,
                                                               .editorHints = editorHints_,
                                                           });
    // A lock makes the live take hands-free in its history row.
    std::weak_ptr<const DictationPipeline> weakPipeline = pipeline;
    Executor& main = services.main;
    // The write runs as a task so that the lock itself does not wait for the history. The
    // coroutine takes the session and trigger by value, so these references need not outlive the
    // call. With the pipeline gone there is nothing to write.
    dictation->recordLock = [weakPipeline, &main](const DictationSession& session, DictationTrigger trigger) {
        if (auto held = weakPipeline.lock()) spawn(main, recordLockInHistory(std::move(held), session, trigger));
    };
    // The hands-free pill's buttons.
    std::weak_ptr<DictationController> weakDictation = dictation;
    // The handler holds the controller weakly, so the pill does not keep it alive, and a click
    // that comes after it is gone does nothing.
    delivery->pill->onControl = [weakDictation, &main](PillControl control) {
        auto controller = weakDictation.lock();
        if (!controller) return;
        // Stop is a plain call, while cancel is a coroutine and has to be spawned. Any control
        // other than stop is taken as a cancel, so a new button needs a branch of its own.
        if (control == PillControl::stop) {
            controller->requestStop();
        } else {
            spawn(main, requestCancel(std::move(controller)));
        }
    };
    // The delegate lives as long as the process: the handlers may hold it.
    // No take over a recovery, an update's install or a file being transcribed.
    dictation->canStartRecording = [this] {
        // Asked through the delegate's members because the updater, the file model and the
        // recovery may be missing or come later; a missing one does not hold a take back.
        return !isTerminating && !(recovery && recovery->isRecovering()) && !(updater && updater->blocksNewWork()) &&
               !(fileModel_ && fileModel_->isBusy());
    };
    // Input runs on once access went away: no take while a password field
    // could not be told from another.
    dictation->startRefusal = [this] {
        // An empty answer lets the take start; a message refuses it and gives the reason for the
        // pill.
        return accessibilityGranted ? std::nullopt : std::optional<PillMessage>(accessibilityNeededNotice);
    };
    dictation->onLockEnded = [this] {
        // Keeps the key's side in step when the controller ends a hands-free take by another way
        // than the key; otherwise the service would still count the recording as locked.
        if (hotkeyService) hotkeyService->releaseLock();
    };
    dictation->onAutomationLock = [this] {
        // The reverse case: a take locked by automation did not begin with the key, so the service
        // is told to take it over. Before the input has started there is no service, and nothing
        // is told.
        if (hotkeyService) hotkeyService->adoptLockedRecording();
    };
}

// Makes the watcher and connects it both ways with the cards, the pill and the controller. It must
// run after buildDictation, as it uses the controller and the clock made there. Without a store
// the watcher gets a null store writer and is built all the same.
void AppDelegate::buildCorrections(std::shared_ptr<TranscriptStore> store, const std::filesystem::path& folder) {
    const auto& defaults = environment_.services.defaults;
    std::weak_ptr<DictationController> weakDictation = dictation;
    // A missing or damaged corrections file starts from an empty ledger.
    correctionWatcher = CorrectionWatcher::make(CorrectionWatcher::Ports{
        .reader = std::make_shared<AccessibilityFieldReader>(delivery->focus),
        .dictionary = std::make_shared<VocabularyCorrectionDictionary>(dictionary),
        .ledger = std::make_shared<CorrectionLedger>(folder / "corrections.json"),
        .store = store ? std::make_shared<CorrectionStoreWriter>(std::move(store)) : nullptr,
        .cards = std::make_shared<PresenterCorrectionCards>(delivery->presenter),
        .clock = dictationClock_,
        // The delegate lives as long as the process, so the closure may hold it.
        .input = [this]() -> std::optional<std::int64_t> {
            // Two different gaps lead to the same empty answer: no hotkey service yet, or a
            // service whose count is not available. Only a real count is converted to the signed
            // type that this port uses.
            if (!hotkeyService) return std::nullopt;
            const auto count = userInputCount(hotkeyService->shared())();
            if (!count) return std::nullopt;
            return static_cast<std::int64_t>(*count);
        },
        .isEnabled = [defaults] { return prefs::learnFromCorrections(*defaults); },
        .canOffer =
            [weakDictation] {
                // Offers wait for an idle controller; with the controller gone none is made.
                auto controller = weakDictation.lock();
                return controller && controller->phase() == DictationController::Phase::idle;
            },
    });
    std::weak_ptr<CorrectionWatcher> weakWatcher = correctionWatcher;
    // The watcher was built with cards over this same presenter, so the presenter's handlers point
    // back to it only weakly. If the watcher is gone, the answer is false: the offer was not
    // accepted.
    delivery->presenter->onOfferAccepted = [weakWatcher](const DeliveryCard& card) {
        auto held = weakWatcher.lock();
        return held ? held->accept(card) : false;
    };
    delivery->presenter->onOfferResolved = [weakWatcher](const DeliveryCard&, OfferResolution resolution) {
        if (auto held = weakWatcher.lock()) held->resolveOffer(resolution);
    };
    std::weak_ptr<PillController> weakPill = delivery->pill;
    correctionWatcher->onNotice = [weakPill](PillMessage message) {
        if (auto pill = weakPill.lock()) showNotice(*pill, std::move(message));
    };
    // Handed to the controller last, when the watcher's notice and the presenter's handlers are
    // already in place.
    dictation->setCorrections(correctionWatcher);
}

// Starts the recovery scan once per run, as soon as the engine is ready. If the engine is not
// ready, an observer calls this method again on a later state change; that second pass gets beyond
// the ready check, sets the flag and ends the observation.
void AppDelegate::checkRecoveryWhenReady() {
    if (!recovery || recoveryChecked) return;
    if (!engineHost->state().isReady()) {
        // One observer is enough: a further call while it waits must not add a second.
        if (!recoveryWait_.isActive()) {
            recoveryWait_ = engineHost->observe(environment_.services.main, [this] {
                if (engineHost->state().isReady()) checkRecoveryWhenReady();
            });
        }
        return;
    }
    // Set before the scan is spawned, so that a further call finds it and does not start a second
    // scan.
    recoveryChecked = true;
    // If the scan had to wait, this ends the observation from inside its own callback. If not,
    // there was no observation to end.
    recoveryWait_.cancel();
    spawn(environment_.services.main, runRecoveryScan(recovery));
}

Task<void> AppDelegate::prepareMicrophoneAtLaunch() {
    // Awaiting here turns a task with a bool result into the Task<void> that the launch spawns.
    const bool prepared = co_await prepareMicrophone();
    (void)prepared;  // logged by the preparation; a take retries it
}

// Turns SIGTERM and SIGINT into events of the main loop. The notifier fires when the signals'
// descriptor can be read, so the quit runs as ordinary code on the main thread and may take locks,
// log and spawn tasks, which a signal handler may not.
void AppDelegate::watchTerminationSignals() {
    try {
        // Has to succeed before the descriptor is asked for below. If it fails, the launch goes on
        // without a notifier.
        TerminationSignals::install();
    } catch (const std::exception& error) {
        appLog()->error("quit signals not watched: {}", error.what());
        return;
    }
    signalNotifier_ = std::make_unique<QSocketNotifier>(TerminationSignals::descriptor(), QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
        // Returns how many requests have come since the last call. Zero is a wake-up without a
        // signal and is ignored.
        const int requests = TerminationSignals::takeRequests();
        if (requests == 0) return;
        // One signal gives 1 and starts the patient quit. Another one during that quit finds the
        // flag set and ends the process at once. Two that arrive before the loop gets here give 2
        // and skip the patient quit altogether.
        if (signalQuitStarted_ || requests > 1) {
            appLog()->info("quit requested by a second signal: what is not finished is kept for the next start");
            signalQuitStarted_ = true;
            terminate(0);
            return;
        }
        // Set before the task is spawned, so that a signal which comes while a take is being
        // finished is seen as the second one.
        signalQuitStarted_ = true;
        appLog()->info("quit requested by a signal");
        spawn(environment_.services.main, quitAfterTakesInProgress());
    });
}

// The patient quit: gives a take in progress up to signalQuitPatience to finish, then terminates.
// With no controller, no take or a quit already under way it goes straight to terminate.
Task<void> AppDelegate::quitAfterTakesInProgress() {
    // A reference of its own keeps the controller alive across the wait below.
    std::shared_ptr<DictationController> controller = dictation;
    if (controller && controller->hasTakeInProgress() && !isTerminating) {
        appLog()->info("quit signal: finishing the take in progress (at most {} s)", signalQuitPatience.count());
        try {
            Task<void> finishing = withTimeout(controller->finishTakesBeforeQuit(), signalQuitPatience,
                                               environment_.services.scheduler);
            co_await std::move(finishing);
            appLog()->info("quit signal: the take in progress is finished");
        } catch (const TimeoutError&) {
            appLog()->warn("quit signal: the take in progress did not finish within {} s; its audio is kept for "
                           "the next start",
                           signalQuitPatience.count());
        }
    }
    // Reached after a finished take and after a timeout alike, so a take that hangs cannot hold up
    // the quit for good.
    terminate(0);
}

// Starts listening for the dictation key, or runs a key diagnostic in its place. It may be called
// repeatedly: inputStarted lets one start through, and a failed start clears it again so that the
// next report of access can retry.
void AppDelegate::startInput() {
    // The shortcut recorder puts the listener back itself when it closes.
    if (inputStarted || !environment_.services.desktop || shortcutSheet) return;
    inputStarted = true;
    const Services& services = environment_.services;
    const Preferences& defaults = *services.defaults;
    // The diagnostic takes the place of the normal input for this run. inputStarted stays true
    // after the return, so a later grant of access does not start the listener beside it.
    if (auto mode = HotkeyDiagnosticMode::parse(environment_.arguments)) {
        HotkeyDiagnosticsContext context{
            .environment = HotkeyService::Environment{services.desktop->keyboard, services.main, services.scheduler},
            .preferences = *services.defaults,
        };
        // The delegate lives as long as the process, so the quit may hold it.
        spawn(services.main, runHotkeyDiagnostic(std::move(*mode), *fnRemap, std::move(context), [this] {
                  terminate(0);
              }));
        return;
    }

    const auto shortcut = DictationShortcut::load(defaults);
    // Only the chosen branch runs: with a saved shortcut the coordinator is not started here, and
    // no remap is put in place for a key that is not needed.
    const HotkeySource source = shortcut ? HotkeySource::shortcut(*shortcut) : remapCoordinator->start();
    GestureConfiguration configuration = GestureConfiguration::defaultConfiguration();
    configuration.recordingMode =
        prefs::recordingMode(defaults) == "toggle" ? RecordingMode::toggle : RecordingMode::hold;
    const HotkeyService::Options options(source, configuration, false);
    // Holds a newly made service until it has started. If the start throws, it is destroyed with
    // this local, and the closures that test hotkeyService still find none. A service that already
    // exists is used again and `built` stays null.
    std::unique_ptr<HotkeyService> built;
    HotkeyService* service = hotkeyService.get();
    if (!service) {
        built = std::make_unique<HotkeyService>(
            options, HotkeyService::Environment{services.desktop->keyboard, services.main, services.scheduler});
        service = built.get();
    }
    // Set before the start, so that health changes during it are logged as well.
    service->onHealthChange = [](HotkeyHealth health) { hotkeyLogger()->info("health {}", statusText(health)); };
    try {
        // Needed for a service used again, which may still listen to the source it was given
        // earlier. A new one already has this source from its options.
        service->switchSource(source);
        service->start();
    } catch (...) {
        hotkeyLogger()->error("hotkey not started: {}", errorDescription(std::current_exception()));
        // The coordinator may have put the remap in place above. With no listener behind it the
        // remapped key would do nothing, so the remap is taken back before the diagnostics are
        // refreshed and show the state that is left.
        remapCoordinator->restore();
        refreshGlobeStatus(true, false);
        inputStarted = false;
        return;
    }
    if (built) hotkeyService = std::move(built);
    hotkeyLogger()->info("hotkey source {}", describe(options));
    // Looks at the keyboards afresh and comes after the coordinator's start, so the diagnostics
    // show the remap as it now is.
    refreshGlobeStatus(true, false);
    if (diagnostics) diagnostics->hotkeyHealth.set(hotkeyService->health());
    // The handler is set once, although this method can run again with the same service. It holds
    // the controller weakly, so an event that comes after the controller is gone is dropped.
    if (!hotkeysFeedDictation && dictation) {
        hotkeysFeedDictation = true;
        std::weak_ptr<DictationController> weak = dictation;
        hotkeyService->events().setHandler([weak](const HotkeyEvent& event) {
            if (auto controller = weak.lock()) controller->receive(event);
        });
    }
}

// Receives the answer to a quit request. A yes goes on to the final shutdown steps; a no puts the
// application back to work and tells the user why it is still open.
void AppDelegate::quitReply(bool terminate) {
    if (terminate) {
        applicationWillTerminate();
        return;
    }
    // The checks for new takes, recovery and input all refuse while this is true, so it has to be
    // cleared or the application would stay open without being able to record.
    isTerminating = false;
    SingleInstance::quitCalledOff();
    appLog()->error("quit called off: the recording is not fully saved");
    const std::string message = "Couldn't finish saving the recording";
    const std::string detail =
        "Quillbox stayed open because the recording hasn't been fully saved. Resolve the storage or microphone "
        "problem, then try Quit again.";
    // A given showAlert takes the place of the dialog below. With neither it nor a desktop, the
    // log line above is the only report.
    if (showAlert) {
        showAlert(message, detail);
        return;
    }
    if (!environment_.services.desktop) return;
    // Made on the heap because open() returns at once and the dialog must outlive this call.
    // WA_DeleteOnClose makes Qt delete it when the user closes it, so nothing here may keep the
    // pointer.
    auto* alert = new QMessageBox(QMessageBox::Warning, "Quillbox", QString::fromStdString(message), QMessageBox::Ok);
    useApplicationIcon(*alert);
    alert->setInformativeText(QString::fromStdString(detail));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

}  // namespace quillbox
