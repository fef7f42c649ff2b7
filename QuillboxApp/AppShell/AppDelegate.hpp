#pragma once

// The root of ownership of the running application: the speech-engine host
// and the cleanup selection over the fast and the thorough cleaner host, the
// launch-switch dispatch, the desktop start and the quit sequence. The
// headless launch modes (the pipeline and the capture self-test) run without
// a display; a normal launch needs one and builds the dictation road on it:
// the history, the pill and cards, the text inserter, the pipeline, the
// microphone and the dictation key, the status menu, the settings window
// (built at its first showing), the first-run setup, the last take's global
// shortcuts and the automation URLs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "Support/Time/Time.hpp"
#include "Platform/KeyMapping/InputDeviceKeys.hpp"
#include "Platform/LoginItem/LoginItem.hpp"
#include "Platform/Processes/Process.hpp"
#include "QuillboxApp/AppShell/AppTermination.hpp"
#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "QuillboxApp/AppShell/DictationAutomation.hpp"
#include "QuillboxApp/AppShell/Services.hpp"
#include "QuillboxApp/AppShell/ShellCollaborators.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Dictation/CrashRecovery.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/LivePreviewSession.hpp"
#include "QuillboxApp/Dictation/MicCapture.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"
#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxApp/MenuBar/StatusGlyphs.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/HotKeyProcessor.hpp"
#include "QuillboxApp/TextDelivery/TextInserter.hpp"
#include "QuillboxApp/TransformSelection/SelectedText.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"
#include "QuillboxCore/Speech/VocabularyBias.hpp"

class QSocketNotifier;

namespace quillbox {

class AccessibilityAccess;
class AudioFileTranscription;
class ShortcutRecorderSheet;
class TextFontMenuSection;
class FileTranscriptionModel;
class FileTranscriptionWindow;
class SelectionCleanupModel;
class SelectionCleanupWindow;
class AppUpdater;
class HomeLogModel;
class PhraseEditor;
class SettingsModel;
class SettingsWindow;
class SpellingEditor;
class SpellingSuggestionsModel;
class StatsModel;
class CorrectionWatcher;
class MenuBarController;
class MicrophoneMenuSection;
class PasteboardSession;
class SettingsDiagnostics;
class SetupModel;
class SetupWindow;
class SoundPlayer;
enum class UpdateActivity;
class DeliveryStack;
class WorkAreaKeeper;
class ToolkitPaletteFollower;
class EditorHintsGatherer;
class FnRemap;
class FnRemapCoordinator;
class HotkeyService;
class TextInserterPort;
class TranscriptStore;

class AppDelegate {
public:
    struct Environment {
        std::vector<std::string> arguments;  // program path first
        // Ends the main loop with the process's exit status.
        std::function<void(int exitStatus)> endMainLoop;
        Services services;
        // Why there is no desktop when services.desktop is null ("DISPLAY is
        // not set").
        std::string noDesktopReason;
    };

    // The exit status of a normal launch without a display.
    static constexpr int desktopUnavailableStatus = 2;

    explicit AppDelegate(Environment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Runs once on the main queue: lets a launch switch replace the normal
    // start, and returns without waiting for anything.
    void applicationDidFinishLaunching();

    enum class TerminateReply { now, cancel, later };
    // The quit gate, which the status menu's Quit, the self-tests and
    // SIGTERM and SIGINT all pass. Answers later while a quit runs (starting
    // nothing) and when it starts one; cancel while an update installs or
    // waits to install over work in progress, or when the settings window
    // keeps an unsaved draft.
    TerminateReply applicationShouldTerminate();
    // The final restores; then the main loop ends.
    void applicationWillTerminate();
    // Asks the application to quit with the status (the gate decides). A
    // request while a quit runs changes nothing, its status included.
    void terminate(int exitStatus);
    // Closes the history's connections before the process ends, so that its
    // file holds every take and its write-ahead log is gone; a history write
    // still running on another thread ends first, and later ones fail (and
    // are logged). Called by whoever ends the process, after the main loop.
    void closeHistory();

    // The pieces of other modules, given once they are built (see
    // ShellCollaborators.hpp); null: the delegate does without.
    std::shared_ptr<SettingsWindowAccess> settingsWindow;
    std::shared_ptr<ShortcutRegistry> globalShortcuts;
    // Shows a modal alert; empty: a message box when there is a desktop.
    std::function<void(const std::string& message, const std::string& detail)> showAlert;

    // The level the cleanup selection serves: the saved one, replaced by a
    // valid "--cleanup-level" in a pipeline self-test run.
    static CleanupLevel cleanupLevel(const std::vector<std::string>& arguments, const Preferences& defaults);
    // The health record's library lines: the spelling file read again and its
    // error, if any; the phrase file loaded again (a good load becomes the
    // phrases in use, a failure leaves the last good ones) and its error.
    static void readLibraryHealth(SettingsDiagnostics& diagnostics, const FileVocabulary& dictionary,
                                  FilePhrases& phrases);
    // Whether the cleanup needs the user: the level needs a model and the
    // active host failed or has no model files.
    static bool cleanupNeedsAttention(const CleanerState& state, CleanupLevel level);

    // Prepares the input for the next take: false when access is not
    // granted (the preparation is invalidated), while a preparation runs, a
    // take records or the application is terminating, and when it fails
    // (logged).
    Task<bool> prepareMicrophone();

    // Starts listening to the dictation key once: the saved shortcut, else
    // the Fn stand-in (remapped to F19 when the preference allows). A
    // service that cannot start is logged, the remap undone, and the next
    // call tries again.
    void startInput();
    // The history store at `url`, or null (logged) when it cannot be opened:
    // the application then runs without history. `problem` says why it
    // cannot be opened, or why a write probe found it cannot be written.
    static std::shared_ptr<TranscriptStore> openTranscriptStore(const std::filesystem::path& url,
                                                                std::optional<HistoryProblem>& problem);

    // The status glyph's state when no "--status-icon" pins it: unavailable
    // while the engine failed, the microphone is not ready (refused, or no
    // input device) or accessibility access is missing; otherwise the
    // controller's phase.
    static StatusIcon statusIcon(DictationController::Phase phase, bool engineFailed, bool microphoneReady,
                                 bool accessibilityGranted);

    // The application-wide shortcuts of the last take: Ctrl+Super+V pastes
    // it, Ctrl+Super+C copies it, each left out when the saved dictation
    // shortcut is that very chord.
    struct LastTakeShortcut {
        enum class Action { paste, copy };
        std::uint16_t keyCode = 0;
        std::uint32_t modifiers = 0;
        Action action = Action::paste;
        bool operator==(const LastTakeShortcut&) const = default;
    };
    static std::vector<LastTakeShortcut> lastTakeShortcuts(const std::optional<DictationShortcut>& saved);
    // Drops what the shortcut registry holds and registers the shortcuts of
    // the last take for the saved dictation shortcut; without a registry,
    // nothing.
    void registerGlobalShortcuts();

    // What a normal launch shows first: only the first time ("SetupPresented"
    // unset or false, then set to true), the first-run setup while the
    // microphone is not ready or accessibility access is missing, else a word
    // on the pill of the key to hold. A self-test launch neither reads nor
    // writes the preference and shows nothing.
    enum class LaunchIntroduction { none, setup, keyHint };
    static LaunchIntroduction introductionAtLaunch(Preferences& defaults, bool selfTestMode, bool microphoneReady,
                                                   bool accessibilityGranted);
    // The pill's word of the first launch: the key, and how to talk with it
    // in the stored recording mode.
    static PillMessage keyHint(const Preferences& defaults);
    static constexpr double keyHintSeconds = 6.0;

    const std::shared_ptr<EngineHost> engineHost;
    const std::shared_ptr<CleanupSelection> cleanerHost;
    const Instant launchedAt;
    bool isTerminating = false;
    AppTermination termination;
    // The microphone with its preparation; made at launch by the modes that record.
    std::shared_ptr<MicCapture> micCapture;

    // Built by the desktop start.
    std::shared_ptr<FileVocabulary> dictionary;
    std::shared_ptr<FilePhrases> phrases;
    std::shared_ptr<RecordingAudioQuiet> audioQuiet;
    std::unique_ptr<FnRemap> fnRemap;
    std::unique_ptr<FnRemapCoordinator> remapCoordinator;
    // The pill, the cards and their presenter, and what the inserter stands on.
    std::unique_ptr<DeliveryStack> delivery;
    std::shared_ptr<TextInserter> inserter;
    std::shared_ptr<const DictationPipeline> pipeline;
    std::shared_ptr<LivePreviewSession> preview;
    std::shared_ptr<DictationController> dictation;
    std::shared_ptr<CorrectionWatcher> correctionWatcher;
    // Only with a history store.
    std::shared_ptr<CrashRecovery> recovery;
    bool recoveryChecked = false;
    // Watches accessibility access; input starts when it is granted.
    std::shared_ptr<AccessibilityAccess> accessibility;
    // What the watch last reported (false until its first report).
    bool accessibilityGranted = false;
    // Whether a keyboard with an Fn key was found, kept between Globe-key
    // checks; none until the first listing.
    std::optional<bool> cachedFnKeyPresent;
    // Whether a device lists the stand-in key, kept with it; none until the
    // first look.
    std::optional<InputDeviceKeys::Presence> cachedStandInKey;
    // The "Launch at login" switch's service; only with a desktop that has one.
    std::shared_ptr<LoginItem> loginItem;
    // The dictation requests of automation URLs, one after another.
    std::shared_ptr<DictationAutomation> automation;
    // Holds the URLs of the command line and of early senders until the
    // launch has finished.
    std::unique_ptr<AutomationInbox> automationInbox;
    // automation.sock, where later launches send their URLs.
    std::unique_ptr<AutomationListener> automationListener;
    std::unique_ptr<HotkeyService> hotkeyService;
    // The hotkey stream feeds the controller.
    bool hotkeysFeedDictation = false;
    bool inputStarted = false;
    // The status menu in the tray, the microphone watch and the update
    // coordinator (without a driver in this build).
    std::unique_ptr<MenuBarController> menuBar;
    std::unique_ptr<MicrophoneMenuSection> microphoneWatch;
    std::shared_ptr<AppUpdater> updater;
    // The health record the attention line of the menu sums up.
    std::shared_ptr<SettingsDiagnostics> diagnostics;

    // Opens the first-run setup (built on first use, then shown again):
    // refused with a pill message, and false, while a dictation or a
    // recovery runs or before the controller exists.
    bool openSetup();
    // The setup window's model, built on first use and kept.
    SetupModel& setup();

    // DelegateActions.cpp: the settings that take effect at once.
    // Restarts the listener with the new recording mode (before input has
    // started: nothing, it starts with the stored mode). A restart that fails
    // leaves the listener stopped on the stored mode with the Fn key put back
    // and answers why, for the settings window, which then keeps the old
    // value.
    std::optional<std::string> applyRecordingMode(RecordingMode mode);
    // Turns the Fn remap over and switches the listener to the source now in
    // force; nothing while a custom dictation shortcut is saved.
    void toggleFnRemap();
    // The settings' "Change shortcut": while no dictation runs, the Fn key is
    // put back, the listener and the last take's shortcuts go off, and the
    // recorder opens as a window-modal dialog on the settings window (on its
    // innermost dialog); a request while it is open brings the window
    // forward. A refusal is said on the pill.
    void changeShortcut();
    // Puts the listener on the shortcut (none: the Fn stand-in); without a
    // listener, nothing. A failure leaves the listener stopped and the Fn key
    // put back and answers why.
    std::optional<std::string> applyShortcut(const std::optional<DictationShortcut>& shortcut);
    // The recorder while it is open.
    std::shared_ptr<ShortcutRecorderSheet> shortcutSheet;
    // The settings' "Choose font": a font dialog on the settings window whose
    // pick becomes the custom text font. Built with the settings window.
    std::shared_ptr<TextFontMenuSection> fontChooser;
    // A new cleanup level: both cleaner hosts reconcile, and the health
    // record's cleanup line follows.
    void cleanupChanged();
    // A new microphone choice: the preparation is dropped and, while no
    // dictation runs, the chosen input prepared.
    void microphoneChoiceChanged();
    // The saved spellings' bias (none while boosting is off) handed to the
    // engine, after the boosting setting changed.
    void applyVocabularyBoost();
    // The engine's bias from the saved spellings; none while boosting is off.
    std::optional<VocabularyBias> savedWordsBias() const;
    // Whether the speech runtime can bias recognition toward the saved words.
    bool vocabularyBoostAvailable() const;
    // Boosting as it applies: the stored choice where it can run, else off
    // (a stored "on" from elsewhere never makes a take try it).
    bool boostsSavedWords() const;
    // Quieting other audio switched off ends a muting at once; switched on,
    // it waits for the next recording.
    void quietOtherAudioChanged(bool on);

    // Runs each URL through the automation router and answers the outcomes,
    // in order; a verb refused while automation is off shows "Automation is
    // off" on the pill for 3 s. Nothing while quitting.
    std::vector<AutomationOutcome> handleAutomation(const std::vector<std::string>& urls);
    // The same as the socket answers it: one verdict per URL, those a quit
    // left unrouted ignored.
    std::vector<AutomationVerdict> automationVerdicts(const std::vector<std::string>& urls);
    // The router's actions over this delegate.
    AutomationActions makeAutomationActions();
    // The Globe key's action and the Fn keyboard into the health record
    // (none while the Fn remap is active), with the remap state, the
    // shortcut and whether any keyboard has the stand-in key (an unknown
    // answer counts as there and is logged once); the keyboards are listed
    // again unless `useCachedFnKey` finds earlier answers.
    void refreshGlobeStatus(bool log, bool useCachedFnKey);
    // Whether a device lists the stand-in key; unknown without a listing.
    InputDeviceKeys::Presence findStandInKey();

    // The settings window, built on first use and kept.
    SettingsWindow& builtSettingsWindow();
    // The request that opens `file` in the desktop's handler for it: xdg-open
    // found on the PATH of `environment`, the file its one argument; none
    // without xdg-open.
    static std::optional<ProcessRequest> fileOpening(const std::filesystem::path& file,
                                                     const ProcessEnvironment& environment);
    // Opens a library file (the spellings, the phrases) through xdg-open, off
    // the main thread; a failure is logged, shown on the pill and handed to
    // `failed` on the main queue.
    void openLibraryFile(const std::filesystem::path& file, std::function<void()> failed = {});
    // "Edit dictionary…": creates a missing dictionary.json from its template
    // and opens it; a file that cannot be made or opened is named in the
    // diagnostics' dictionary error, which the health page shows.
    void editDictionaryFile();
    // "Edit phrases file…": opens phrases.json, never creating it; a missing
    // file or one that cannot be opened is named in the phrases error.
    void editPhrasesFile();
    // The desktop's settings program for the pane, when one is installed.
    std::optional<DesktopSettingsProgram> desktopSettings(DesktopSettingsPane pane) const;
    // Starts that program apart from us, off the main thread; a failure is
    // logged and shown in the pill. Without one, the health sheet is shown
    // (it says what to install).
    void openDesktopSettings(DesktopSettingsPane pane);

    // The Transform Selection panel on the transform (none: the basic
    // cleanup), built at the first opening; it comes forward without taking
    // the focus. Nothing without the desktop's window focus.
    void openTransformSelection(std::optional<TextTransform> transform);
    // The cleanup style for a selection: the rule of the application that
    // holds it (the running application of the selection's process), else
    // the saved style; unreadable rules count as none.
    static StyleOptions selectionStyle(Workspace& workspace, const Preferences& defaults,
                                       const SelectedText& selection);
    // Its model, built on first use; null without the desktop's window focus.
    std::shared_ptr<SelectionCleanupModel> selectionCleanup();

    // The audio-file transcription's model, built on first use and kept.
    std::shared_ptr<FileTranscriptionModel> fileTranscription();
    // Shows the "Transcribe Audio File" window, built at the first opening;
    // a later opening shows the model as it was left. Nothing without a
    // desktop.
    void openFileTranscription();
    // One file's job over the ready engine and the audio-file decoder, with
    // the saved-spellings bias of this moment handed to the engine before
    // it transcribes; throws while the engine is not ready, and without a
    // decoder.
    std::shared_ptr<AudioFileTranscription> makeFileTranscriptionJob();
    // Whether a file or a recovered take may start now: no quit, a
    // controller that is idle, no recovery, no update that holds new work.
    bool fileTranscriptionMayBegin() const;

    // Paste Last Take and Copy Last Take, with their pill notices.
    void pasteLastTake();
    void copyLastTake();
    // What the update coordinator sees the application doing.
    UpdateActivity updateActivity() const;

private:
    // MenuBarLaunch.cpp: the click cues (silent without a sound output) and
    // the status menu with its sections, glyph and watches.
    std::shared_ptr<SoundPlayer> makeClickSounds();
    void buildStatusMenu(std::shared_ptr<TranscriptStore> store);
    void refreshStatusIcon();
    // A notice on the pill, through the controller while it exists.
    void showPillMessage(const std::string& headline, double seconds,
                         std::optional<std::string> detail = std::nullopt);
    // The message straight on the pill, when there is one, for `seconds`.
    void showOnPill(PillMessage message, double seconds);
    // A refusal's headline on the pill for 2.5 s, when there is a pill.
    void showPillRefusal(const std::string& headline);
    // The recorder's end, saved or cancelled: the listener goes back on the
    // stored shortcut, input starts and the shortcuts come back.
    void shortcutSheetClosed();
    // Copies what the launch knows into the health record: the microphone,
    // the keyboard layer's reach, the engine and the cleanup, the hotkey,
    // the shortcut and both library files.
    void refreshDiagnostics();
    // The engine's status and the cleanup model's attention flag.
    void refreshCleanupDiagnostics();
    // A reading of the microphone into the health record; when readiness
    // changed after the first reading, the glyph follows and a microphone
    // that became ready is prepared.
    void microphoneRead(const MicrophoneReading& reading);
    // Reads the microphone every second until the quit.
    Task<void> watchMicrophone();

    // The capture self-test's launch: the output a crash left muted is
    // unmuted, the microphone prepared, the take recorded; then the quit.
    void startCaptureSelfTest(double seconds);
    Task<void> runCaptureSelfTestLaunch(double seconds);
    // The normal launch on a display.
    void startDesktop();
    // SIGTERM and SIGINT quit through the gate, on the main loop. The first
    // signal lets the takes in progress finish for at most
    // signalQuitPatience; a second one, or the bound running out, quits at
    // once, and the quit keeps what has not finished for the next start.
    void watchTerminationSignals();
    Task<void> quitAfterTakesInProgress();
    static constexpr std::chrono::seconds signalQuitPatience{10};
    Task<void> prepareMicrophoneAtLaunch();
    // Input waits for accessibility access: without it, the pill says why
    // once and access is asked for again every second.
    void startInputWhenAccessible();
    // What the watch reported: the glyph, the health record and, at the
    // first report, the first-run setup follow it; input starts when granted.
    void accessibilityChanged(bool granted);
    // The automation inbox and the socket's listener; the inbox opens once
    // the launch has returned.
    void startAutomation();
    // The controller over the live ports, its gate and its handlers.
    void buildDictation(std::shared_ptr<DictationEngine> engine, std::shared_ptr<TextInserterPort> inserterPort);
    // Correction learning over the saved spellings and the history.
    void buildCorrections(std::shared_ptr<TranscriptStore> store, const std::filesystem::path& folder);
    // Runs the recovery scan once, after the engine's first successful load.
    void checkRecoveryWhenReady();
    // The quit's reply: go on terminating, or stay open and say why.
    void quitReply(bool terminate);
    // DelegateWindows.cpp: the setup window, built on first use, and the
    // launch's decision to open it, made once at the first report of the
    // accessibility gate.
    SetupWindow& setupWindow();
    void decideSetupAtLaunch();

    Environment environment_;
    int exitStatus_ = 0;
    bool standInKeyUnknownTold_ = false;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    bool signalQuitStarted_ = false;
    std::unique_ptr<WorkAreaKeeper> workAreaKeeper_;
    std::unique_ptr<ToolkitPaletteFollower> toolkitPalette_;
    Observation recoveryWait_;
    std::shared_ptr<DictationPill> pillPort_;
    std::shared_ptr<DictationClock> dictationClock_;
    std::shared_ptr<const EditorHintsGatherer> editorHints_;
    std::shared_ptr<PasteboardSession> pasteSession_;
    std::shared_ptr<SoundPlayer> sounds_;
    Observation statusWatch_;
    Observation engineWatch_;
    Observation cleanerWatch_;
    std::unique_ptr<SetupModel> setupModel_;
    std::unique_ptr<SetupWindow> setupWindow_;
    bool setupDecided_ = false;
    // Whether the microphone was ready at the last reading; none before it.
    std::optional<bool> microphoneWasReady_;
    TaskHandle microphoneWatching_;
    bool accessibilityMissingTold_ = false;
    // The history the launch opened (null without one), for the settings pages.
    std::shared_ptr<TranscriptStore> store_;
    // The settings window and the models of its pages, built together.
    std::shared_ptr<SpellingEditor> spellingEditor_;
    std::shared_ptr<SpellingSuggestionsModel> spellingSuggestions_;
    std::shared_ptr<PhraseEditor> phraseEditor_;
    std::shared_ptr<HomeLogModel> homeLog_;
    std::shared_ptr<StatsModel> stats_;
    std::unique_ptr<SettingsModel> settingsModel_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
    std::shared_ptr<SelectionCleanupModel> selectionModel_;
    std::unique_ptr<SelectionCleanupWindow> selectionWindow_;
    std::shared_ptr<FileTranscriptionModel> fileModel_;
    std::unique_ptr<FileTranscriptionWindow> fileWindow_;
};

}  // namespace quillbox
