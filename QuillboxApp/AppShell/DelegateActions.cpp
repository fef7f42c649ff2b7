// What the delegate does when a setting that a running component depends on
// changes: the recording mode restarts the hotkey listener (putting the Fn
// key back when that fails), the Fn remap switches the listener's source, and
// quieting other audio switched off ends the muting at once. Also the
// automation URLs and the library files opened in the desktop's editor.

#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Error.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindow.hpp"
#include "QuillboxApp/Hotkeys/ShortcutRecorderSheet.hpp"
#include "QuillboxApp/Dictation/HostEngine.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"

#include <QDialog>

namespace quillbox {

namespace {

// Gives microphoneChoiceChanged() a task without a result to spawn. The delegate is held as a
// plain pointer, which relies on it living as long as the process.
Task<void> prepareChosenMicrophone(AppDelegate* delegate) {
    const bool prepared = co_await delegate->prepareMicrophone();
    (void)prepared;  // logged by the preparation
}

// Runs xdg-open and reports a failure on the main queue.
Task<void> runFileOpening(ProcessRequest request, std::filesystem::path file, AppDelegate* delegate,
                          Executor* main, std::function<void()> failed) {
    // Stays empty on success. Both a failing exit status and an exception end up as this one text,
    // so there is a single place below that reports.
    std::string failure;
    try {
        Task<ProcessResult> running = runProcessAsync(std::move(request));
        const ProcessResult result = co_await std::move(running);
        if (!result.succeeded()) failure = "xdg-open ended with status " + std::to_string(result.status());
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (failure.empty()) co_return;
    // The task runs on the thread pool, while the delegate, its dictation and the failed callback
    // belong to the main queue. The closure owns its strings and the callback because the
    // coroutine's frame is gone by the time it runs.
    main->post([delegate, file = std::move(file), failure = std::move(failure), failed = std::move(failed)] {
        appLog()->error("{} not opened: {}", file.filename().string(), failure);
        if (failed) failed();
        if (delegate->dictation)
            delegate->dictation->showMessage(PillMessage{"Couldn’t open " + file.filename().string(), failure, true},
                                             4.0);
    });
}

// Starts a desktop settings program and reports a failure on the main queue.
Task<void> runSettingsOpening(std::shared_ptr<DesktopSettings> settings, DesktopSettingsProgram program,
                              AppDelegate* delegate, Executor* main) {
    // open() is called on the thread that runs this task, which openDesktopSettings() makes a pool
    // thread; only the report of a failure goes back to the main queue.
    std::string failure;
    try {
        settings->open(program);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (failure.empty()) co_return;
    main->post([delegate, id = program.desktopID, failure = std::move(failure)] {
        appLog()->error("{} not opened: {}", id, failure);
        if (delegate->dictation)
            delegate->dictation->showMessage(PillMessage{"Couldn’t open the settings", failure, true}, 4.0);
    });
}

// The engine is taken by value as a shared pointer, so it stays alive until the awaited call has
// finished, even though applyVocabularyBoost() lets go of its own copy at once.
Task<void> biasHostEngine(std::shared_ptr<HostEngine> engine, std::optional<VocabularyBias> bias) {
    Task<void> setting = engine->setVocabularyBias(std::move(bias));
    co_await std::move(setting);
}

// The innermost window-modal dialog shown on the window, or the window.
QWidget* innermostDialog(QWidget* window) {
    // Goes one level deeper on each round: a window with dialog A, which itself shows dialog B,
    // gives A, then B, then stops as B has none. The break is needed because the list being walked
    // belongs to the previous window. Hidden and non-modal dialogs are passed over.
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
            if (dialog->isVisible() && dialog->isWindow() && dialog->windowModality() != Qt::NonModal) {
                window = dialog;
                deeper = true;
                break;
            }
        }
    }
    return window;
}

RecordingMode storedRecordingMode(const Preferences& defaults) {
    // Any stored value other than "toggle" counts as hold.
    return prefs::recordingMode(defaults) == "toggle" ? RecordingMode::toggle : RecordingMode::hold;
}

}  // namespace

// Returns none when the mode is in force, or a text for the user when it is not. The mode is not
// written to the preferences here, which is why the failure path can go back to the stored one.
std::optional<std::string> AppDelegate::applyRecordingMode(RecordingMode mode) {
    // While the sheet is open, changeShortcut() has stopped the listener; restarting it here would
    // let it hear the keys being recorded.
    if (shortcutSheet) return "Finish changing the shortcut before changing recording behavior.";
    if (!hotkeyService) return std::nullopt;  // input starts with the stored mode
    const Preferences& defaults = *environment_.services.defaults;
    const auto shortcut = DictationShortcut::load(defaults);
    try {
        // A saved shortcut is listened for directly. Without one the source comes from starting
        // the Fn remap, which may throw and is therefore inside the try.
        const HotkeySource source = shortcut ? HotkeySource::shortcut(*shortcut) : remapCoordinator->start();
        hotkeyService->switchRecordingMode(mode, source);
        hotkeyService->start();
        inputStarted = true;
        return std::nullopt;
    } catch (...) {
        hotkeyLogger()->error("hotkey not restarted: {}", errorDescription(std::current_exception()));
    }
    // Stops first, whatever step failed, so that the stored mode is put back on a listener that is
    // not running. The Fn key is restored last, once nothing listens for its replacement.
    hotkeyService->stop();
    inputStarted = false;
    try {
        hotkeyService->switchRecordingMode(storedRecordingMode(defaults));
    } catch (...) {
        // Stopped either way; the next input start tries again.
    }
    remapCoordinator->restore();
    return "The input listener could not start. Check Accessibility access, then try again. Your previous "
           "recording behavior is still saved.";
}

void AppDelegate::toggleFnRemap() {
    const Preferences& defaults = *environment_.services.defaults;
    // With a saved shortcut the listener does not use the remap, so there is nothing to toggle.
    if (!remapCoordinator || DictationShortcut::load(defaults)) return;
    // Before the coordinator has started, the stored setting stands for its state: not started
    // with the setting on counts as on, and the call below switches it off.
    const bool on = remapCoordinator->started() ? remapCoordinator->isActive()
                                                : FnRemapCoordinator::isEnabled(defaults);
    const HotkeySource source = remapCoordinator->setEnabled(!on);
    if (hotkeyService) {
        try {
            hotkeyService->switchSource(source);
        } catch (...) {
            hotkeyLogger()->error("hotkey source switch failed: {}", errorDescription(std::current_exception()));
        }
    }
    // Reads the state back instead of logging the wish, so the line is right even when the
    // coordinator did not follow the request.
    hotkeyLogger()->info("fn remap {}", remapCoordinator->isActive() ? "on" : "off");
}

// Takes the hotkey input out of service, then shows the recorder sheet. Whatever way the sheet
// ends, shortcutSheetClosed() brings the input back, so the early returns must come before the
// listener is stopped.
void AppDelegate::changeShortcut() {
    if (shortcutSheet) {
        if (settingsWindow) settingsWindow->show(std::nullopt);
        return;
    }
    if (dictation && dictation->phase() != DictationController::Phase::idle)
        return showPillRefusal("Finish or cancel this dictation before changing its shortcut");
    // The remap has to be undone before recording, or the sheet would meet the remapped key. When
    // that fails the listener has not been touched yet and goes on as before.
    if (remapCoordinator && !remapCoordinator->restore())
        return showPillRefusal("F13 could not be restored. Try changing the shortcut again.");
    // Both ways a shortcut can arrive are shut, so keys pressed for the recording do not also
    // control a dictation.
    if (hotkeyService) hotkeyService->stop();
    if (globalShortcuts) globalShortcuts->removeAll();

    Preferences& defaults = *environment_.services.defaults;
    ShortcutRecorderSheet::Environment sheetEnvironment;
    if (DesktopServices* desktop = environment_.services.desktop) {
        sheetEnvironment.appearance = &desktop->appearance;
        sheetEnvironment.keys.fnStandIn = desktop->fnStandIn;
        sheetEnvironment.keys.firstLevelText = desktop->keyText;
    }
    // The delegate lives as long as the process, so the closures may hold it.
    shortcutSheet = std::make_shared<ShortcutRecorderSheet>(
        DictationShortcut::load(defaults),
        [this, &defaults](const std::optional<DictationShortcut>& shortcut) -> std::optional<std::string> {
            // Each refusal returns its text to the sheet and saves nothing. The shortcut is
            // applied before it is saved, so one that the listener cannot use leaves the stored
            // one as it was. An empty shortcut is allowed and means the F13 key.
            if (isTerminating) return "Quillbox is closing.";
            if (shortcut && !shortcut->isValid()) return "That shortcut is not valid. Record another key.";
            std::optional<std::string> failure = applyShortcut(shortcut);
            if (!failure) DictationShortcut::save(shortcut, defaults);
            return failure;
        },
        [this] { shortcutSheetClosed(); }, sheetEnvironment);
    appLog()->info("shortcut recorder opened");
    // A copy of its own is needed: when present() closes the sheet at once, shortcutSheetClosed()
    // empties the member while the sheet is still in that call.
    const std::shared_ptr<ShortcutRecorderSheet> sheet = shortcutSheet;
    if (settingsWindow) settingsWindow->show(std::nullopt);
    // Without a settings window the sheet closes at once.
    sheet->present(settingsWindow_ ? innermostDialog(&settingsWindow_->window()) : nullptr);
}

// Moves the listener to the shortcut, or to the F13 key when there is none, and returns a text on
// failure. It does not save; the sheet's closure does that after a success.
std::optional<std::string> AppDelegate::applyShortcut(const std::optional<DictationShortcut>& shortcut) {
    // With no listener there is nothing to switch, and the answer counts as success, so the choice
    // can still be saved for a later start.
    if (!hotkeyService) return std::nullopt;
    // Only a real shortcut needs the remap undone first. Going back to the F13 key needs it
    // running, which start() below sees to.
    if (shortcut && remapCoordinator && !remapCoordinator->restore()) return "F13 could not be restored. Try again.";
    try {
        hotkeyService->switchSource(shortcut ? HotkeySource::shortcut(*shortcut) : remapCoordinator->start());
        hotkeyService->start();
        hotkeyLogger()->info("hotkey source {}", shortcut ? shortcut->displayName() : std::string("the F13 key"));
        return std::nullopt;
    } catch (...) {
        hotkeyLogger()->error("hotkey not restarted: {}", errorDescription(std::current_exception()));
    }
    // The switch may have worked and only the start failed, so the listener is stopped and the
    // remap undone in either case.
    hotkeyService->stop();
    if (remapCoordinator) remapCoordinator->restore();
    return "The input listener could not start. Check Accessibility access, then try again. Your previous "
           "shortcut is still saved.";
}

void AppDelegate::shortcutSheetClosed() {
    // The sheet is still running its close: it goes once that has returned.
    environment_.services.main.post([ending = std::move(shortcutSheet)] {});
    shortcutSheet = nullptr;
    if (isTerminating) return;
    // The listener has been stopped since changeShortcut(), so the stored shortcut is applied
    // again here. After a save that is the new one, after a cancel the old one.
    if (const auto failure = applyShortcut(DictationShortcut::load(*environment_.services.defaults))) {
        showPillRefusal(*failure);
        // A listener that could not be restarted is thrown away, and both flags are cleared with
        // it so they do not claim an input that is gone. This has to come before startInput()
        // below.
        hotkeyService.reset();
        hotkeysFeedDictation = false;
        inputStarted = false;
    }
    if (accessibilityGranted) startInput();
    // Brings back what changeShortcut() removed with removeAll().
    registerGlobalShortcuts();
    refreshGlobeStatus(true, false);
}

void AppDelegate::cleanupChanged() {
    cleanerHost->fast().reconcile();
    cleanerHost->thorough().reconcile();
    if (diagnostics) refreshCleanupDiagnostics();
}

void AppDelegate::microphoneChoiceChanged() {
    if (!micCapture) return;
    // Invalidated in every phase, while a new preparation is started only when idle and not
    // quitting; a dictation under way is not disturbed by one.
    micCapture->preparation.invalidate();
    if (dictation && dictation->phase() == DictationController::Phase::idle && !isTerminating) {
        spawn(environment_.services.main, prepareChosenMicrophone(this));
    }
}

bool AppDelegate::vocabularyBoostAvailable() const {
    const std::shared_ptr<SpeechRuntime>& runtime = environment_.services.speechRuntime;
    // Without a runtime the boost counts as available; with one, it is available when the runtime
    // names no reason against it.
    return !runtime || !runtime->vocabularyBoostUnavailableReason();
}

bool AppDelegate::boostsSavedWords() const {
    return vocabularyBoostAvailable() && prefs::boostSavedWordsWhileRecognising(*environment_.services.defaults);
}

// The rules are copied out of the snapshot into a list of their own. Without a dictionary the list
// is empty, and the decision whether to boost is passed along with it instead of being settled
// here.
std::optional<VocabularyBias> AppDelegate::savedWordsBias() const {
    const bool boost = boostsSavedWords();
    std::vector<DictionaryRule> rules;
    if (dictionary) {
        const RulesSnapshot snapshot = dictionary->currentRules();
        rules.assign(snapshot.begin(), snapshot.end());
    }
    return makeVocabularyBias(boost, rules, {});
}

void AppDelegate::applyVocabularyBoost() {
    // Wraps the shared engine host in a fresh HostEngine for this one call; the spawned task keeps
    // it alive. The bias is computed now, so later changes to the rules need another call.
    auto engine = std::make_shared<HostEngine>(engineHost, environment_.services.main);
    spawn(environment_.services.main, biasHostEngine(engine, savedWordsBias()));
}

void AppDelegate::quietOtherAudioChanged(bool on) {
    // Switching the setting on needs no action at this point; only switching it off has to end a
    // muting already in force.
    if (!on && audioQuiet) audioQuiet->end();
}

std::optional<ProcessRequest> AppDelegate::fileOpening(const std::filesystem::path& file,
                                                       const ProcessEnvironment& environment) {
    const auto program = findExecutable("xdg-open", environment, {"/usr/bin", "/bin"});
    if (!program) return std::nullopt;
    ProcessRequest request;
    request.executable = *program;
    // The path is one argument of its own; no shell reads it.
    request.arguments = {file.string()};
    request.environment = environment;
    request.timeout = std::chrono::seconds(30);
    return request;
}

// The failed callback runs at most once: here, when xdg-open is missing, or later from
// runFileOpening() on the main queue. It is not called when the file opens.
void AppDelegate::openLibraryFile(const std::filesystem::path& file, std::function<void()> failed) {
    std::optional<ProcessRequest> request = fileOpening(file, currentEnvironment());
    if (!request) {
        appLog()->error("{} not opened: xdg-open is not installed", file.filename().string());
        showPillMessage("Couldn’t open " + file.filename().string(), 4.0);
        if (failed) failed();
        return;
    }
    appLog()->info("opening {}", file.filename().string());
    spawn(ThreadPool::shared(),
          runFileOpening(std::move(*request), file, this, &environment_.services.main, std::move(failed)));
}

void AppDelegate::editDictionaryFile() {
    if (!dictionary || !diagnostics) return;
    std::filesystem::path file;
    try {
        // ensureFile() may throw; its error then goes to the diagnostics and no editor is started.
        file = dictionary->ensureFile();
    } catch (...) {
        diagnostics->dictionaryError.set(errorDescription(std::current_exception()));
        return;
    }
    openLibraryFile(file, [this] { diagnostics->dictionaryError.set("The dictionary file could not be opened."); });
}

void AppDelegate::editPhrasesFile() {
    if (!phrases || !diagnostics) return;
    const std::filesystem::path& file = phrases->url();
    std::error_code error;
    // Unlike the dictionary, a missing phrase file is not created. The error_code form does not
    // throw, and a file that cannot be looked up counts as missing too.
    if (!std::filesystem::exists(file, error)) {
        diagnostics->phrasesError.set("The phrase file no longer exists. Open Phrases to save a new file.");
        return;
    }
    openLibraryFile(file, [this] { diagnostics->phrasesError.set("The phrase file could not be opened."); });
}

std::optional<DesktopSettingsProgram> AppDelegate::desktopSettings(DesktopSettingsPane pane) const {
    const DesktopServices* desktop = environment_.services.desktop;
    if (!desktop || !desktop->settingsPrograms) return std::nullopt;
    return desktop->settingsPrograms->program(pane);
}

void AppDelegate::openDesktopSettings(DesktopSettingsPane pane) {
    std::optional<DesktopSettingsProgram> program = desktopSettings(pane);
    // Without a program for this pane, our own settings window opens at its health page instead.
    if (!program) {
        if (settingsWindow) settingsWindow->show(SettingsDestination::modal(SettingsModalPage::health));
        return;
    }
    appLog()->info("opening {}", program->desktopID);
    // The desktop pointer needs no check here: desktopSettings() gives a program only when both it
    // and settingsPrograms are set. The line above logs the ID first because program is moved from
    // in this call.
    spawn(ThreadPool::shared(), runSettingsOpening(environment_.services.desktop->settingsPrograms,
                                                   std::move(*program), this, &environment_.services.main));
}

AutomationActions AppDelegate::makeAutomationActions() {
    // The delegate lives as long as the process, so the actions may hold it.
    auto enqueue = [this](AutomationRequest request) {
        // The automation member is looked up when the action runs, not when it is made, so an
        // action called without one does nothing. Copying and pasting the last take do not go
        // through this queue but straight to the delegate.
        return [this, request] {
            if (automation) automation->enqueueAutomation(request);
        };
    };
    return AutomationActions{
        .startDictation = enqueue(AutomationRequest::start),
        .stopDictation = enqueue(AutomationRequest::stop),
        .toggleDictation = enqueue(AutomationRequest::toggle),
        .cancelDictation = enqueue(AutomationRequest::cancel),
        .copyLast = [this] { copyLastTake(); },
        .pasteLast = [this] { pasteLastTake(); },
        .open =
            [this](AutomationPage page) {
                if (settingsWindow) settingsWindow->show(AutomationPages::destination(page));
            },
    };
}

// Gives one outcome per URL in order, but fewer when a quit begins: with three URLs and a quit
// after the first, one outcome comes back. automationVerdicts() fills in the rest.
std::vector<AutomationOutcome> AppDelegate::handleAutomation(const std::vector<std::string>& urls) {
    std::vector<AutomationOutcome> outcomes;
    if (isTerminating) return outcomes;
    const std::shared_ptr<Preferences> defaults = environment_.services.defaults;
    const AutomationRouter router(makeAutomationActions(),
                                  [defaults] { return prefs::automationEnabled(*defaults); });
    for (const std::string& url : urls) {
        // Checked again before each URL, as the quit may begin while an earlier one is being
        // carried out.
        if (isTerminating) return outcomes;
        outcomes.push_back(router.route(url));
        if (std::holds_alternative<AutomationOutcome::Refused>(outcomes.back().value))
            showPillMessage("Automation is off", 3.0, "Turn it on in preferences.json");
    }
    return outcomes;
}

std::vector<AutomationVerdict> AppDelegate::automationVerdicts(const std::vector<std::string>& urls) {
    std::vector<AutomationVerdict> verdicts;
    for (const AutomationOutcome& outcome : handleAutomation(urls)) verdicts.push_back(AutomationVerdict::of(outcome));
    // The ones a quit left unrouted.
    verdicts.resize(urls.size(), AutomationVerdict{AutomationVerdict::Kind::ignored, "Quillbox is quitting"});
    return verdicts;
}

void AppDelegate::startAutomation() {
    Executor& main = environment_.services.main;
    automation = DictationAutomation::create(DictationAutomation::Parts{
        .controller = dictation,
        .main = main,
        .scheduler = environment_.services.scheduler,
    });
    // The delegate lives as long as the process, so the handlers may hold it.
    automationInbox = std::make_unique<AutomationInbox>(
        [this](const std::vector<std::string>& urls) { return automationVerdicts(urls); });
    // Held before the listener exists, so the URLs of our own command line run ahead of any that
    // arrive over the socket.
    automationInbox->receive(AutomationSocket::urlArguments(environment_.arguments));
    try {
        // The path as well: a runtime folder that cannot be used throws.
        const std::filesystem::path socket = AutomationSocket::socketFile();
        // The inbox must exist by now, as the handler uses it without a check. URLs are delivered
        // on the main queue, which is what the inbox requires.
        automationListener = std::make_unique<AutomationListener>(
            socket, main, [this](std::vector<std::string> urls, AutomationListener::Reply reply) {
                automationInbox->receive(std::move(urls), std::move(reply));
            });
        appLog()->info("automation listening on {}", socket.string());
    } catch (...) {
        // A socket that cannot be made is only logged: the launch goes on, and the inbox is still
        // opened below, so the command line's own URLs are carried out.
        appLog()->error("automation socket unavailable: {}", errorDescription(std::current_exception()));
    }
    // The URLs that came before wait until the launch has returned.
    main.post([this] { automationInbox->open(); });
}

}  // namespace quillbox
