// The desktop start over fakes, offscreen: what the launch builds and wires,
// in order, when the history cannot be opened and the speech engine fails;
// the first-run setup that the first report of accessibility decides; the
// last take's shortcuts over the hot keys and its menu items before any take,
// the automation URLs of the command line and of the socket, and the settings
// window built at its first showing.

// Before the Qt headers: Qt defines `emit` as a macro.
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioFile/Fake/FakeAudioFileDecoder.hpp"
#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "Platform/SpellChecker/Fake/FakeSpellChecker.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxCore/History/TranscriptStoreTestSupport.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "AppShellFakes.hpp"
#include "QuillboxApp/AppShell/AccessibilityAccess.hpp"
#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "QuillboxApp/AppShell/ShellAdapters.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionWindow.hpp"
#include "QuillboxApp/MenuBar/AppUpdater.hpp"
#include "QuillboxApp/Hotkeys/ShortcutRecorderSheet.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindow.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/HomeLog/HomeLogModel.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "QuillboxApp/MenuBar/MenuBarController.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SetupModel.hpp"
#include "QuillboxApp/Setup/SetupWindow.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupWindow.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "support/LogCapture.hpp"
#include "support/QtTesting.hpp"
#include <QApplication>
#include <QPointer>
#include <fstream>
#include <iterator>
#include <QFontDialog>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTimer>
#include "support/SettlePool.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Bounded waits for what the launch reports on the pool and the main loop;
// generous, as a loaded machine is slow.
bool spinUntil(const std::function<bool()>& done) { return testing::spinUntil(done, std::chrono::seconds(30)); }

// The shown top-level windows of a kind.
template <typename Window>
std::vector<Window*> shownWindows() {
    std::vector<Window*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<Window*>(widget); window && window->isVisible()) shown.push_back(window);
    return shown;
}

// Those shown now that were not before: earlier runs of the test program
// keep theirs.
template <typename Window>
std::vector<Window*> newlyShown(const std::vector<Window*>& before) {
    std::vector<Window*> opened;
    for (Window* window : shownWindows<Window>())
        if (std::find(before.begin(), before.end(), window) == before.end()) opened.push_back(window);
    return opened;
}

// Points the user's folders into a temporary home for the test's life.
class LaunchFakesHome {
public:
    LaunchFakesHome() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const char* was = std::getenv(name);
            saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
            const std::filesystem::path folder = home_ / name;
            std::filesystem::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~LaunchFakesHome() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    std::filesystem::path dataFolder() const { return home_ / "XDG_DATA_HOME" / "Quillbox"; }

private:
    test::TempDir home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class LaunchFakesRegistry final : public ShortcutRegistry {
public:
    std::vector<std::string> calls;
    bool add(std::uint16_t keyCode, std::uint32_t, std::function<void()>) override {
        calls.push_back("add " + std::to_string(keyCode));
        return true;
    }
    void removeAll() override { calls.push_back("remove all"); }
};

// One launched application with its fakes. Like the program's, its delegate
// is never released (its tasks and handlers hold it), so each run is kept to
// the end of the test program.
struct LaunchFakesRun {
    ManualScheduler scheduler;
    test::AppShellFakes fakes{MainQueue::shared(), scheduler};
    std::shared_ptr<LaunchFakesRegistry> shortcuts = std::make_shared<LaunchFakesRegistry>();
    // Given to the delegate in place of the real window when set.
    std::shared_ptr<test::FakeSettingsWindow> settings;
    // False: the delegate registers over the fake hot keys itself.
    bool injectShortcuts = true;
    std::unique_ptr<AppDelegate> delegate;
};

// The cleaners' runtime says, as Linux's does, that no language model runs
// here: what the run then draws is what a Linux user sees.
void noLanguageModelRuns(LaunchFakesRun& run) {
    FakeLanguageModelRuntime::Script script;
    script.unavailable = "Local language models need a language-model runtime, which this Linux build does not include.";
    run.fakes.languageModels->setScript(std::move(script));
}

class DesktopLaunchFakesTest : public ::testing::Test {
protected:
    // A new run over fresh fakes, keeping the preferences of the last one.
    LaunchFakesRun& prepare() {
        // Never destroyed: its windows must not outlive the Qt application.
        static auto* kept = new std::vector<std::unique_ptr<LaunchFakesRun>>;
        auto run = std::make_unique<LaunchFakesRun>();
        if (current) run->fakes.defaults = current->fakes.defaults;
        run->fakes.onDesktop = true;
        current = run.get();
        kept->push_back(std::move(run));
        return *current;
    }
    void launch(std::vector<std::string> arguments = {"quillbox"}) {
        if (!current) prepare();
        Services services = current->fakes.services();
        current->delegate = std::make_unique<AppDelegate>(AppDelegate::Environment{
            .arguments = std::move(arguments),
            .endMainLoop = [run = current](int status) { run->fakes.endings.push_back(status); },
            .services = std::move(services),
            .noDesktopReason = {},
        });
        delegate = current->delegate.get();
        if (current->injectShortcuts) delegate->globalShortcuts = current->shortcuts;
        if (current->settings) delegate->settingsWindow = current->settings;
        delegate->applicationDidFinishLaunching();
    }
    // Where a line holding the text was logged first, or none.
    std::optional<std::size_t> logged(const std::string& text) const {
        const std::vector<LogLine> lines = logs.lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].message.find(text) != std::string::npos) return i;
        }
        return std::nullopt;
    }
    // The status menu's lines as it opens, "-" for a separator.
    std::vector<std::string> menuTitles() const {
        delegate->menuBar->daily().refreshSections();
        std::vector<std::string> titles;
        for (const auto& item : delegate->menuBar->daily().menu->items) titles.push_back(item->separator ? "-" : item->title);
        return titles;
    }
    // The status menu's item of that title as the menu opens; null: none.
    std::shared_ptr<MenuItem> menuItem(const std::string& title) const {
        delegate->menuBar->daily().refreshSections();
        for (const auto& item : delegate->menuBar->daily().menu->items)
            if (item->title == title) return item;
        return nullptr;
    }
    // What each run left going stops; its delegate stays.
    void stop() {
        if (!delegate) return;
        if (delegate->hotkeyService) delegate->hotkeyService->stop();
        if (delegate->accessibility) delegate->accessibility->stop();
        // Work the launch handed the shared pool (the recovery scan, the
        // engine's load) posts its end back to the main queue: it lands here,
        // not after the test, whose queue it would outlive.
        for (int round = 0; round < 2; ++round) {
            test::poolWasIdle(ThreadPool::shared(), std::chrono::seconds(5));
            testing::spinUntil([] { return false; }, std::chrono::milliseconds(50));
        }
    }
    void TearDown() override { stop(); }

    LaunchFakesHome home;
    LogCapture logs;
    LaunchFakesRun* current = nullptr;
    AppDelegate* delegate = nullptr;
};

TEST_F(DesktopLaunchFakesTest, WithoutAHistoryAndWithAFailingEngineTheDesktopStillComesUp) {
    // A history file that cannot be opened: a folder in its place.
    std::filesystem::create_directories(home.dataFolder() / "quillbox.sqlite");
    test::AppShellFakes& fakes = prepare().fakes;
    fakes.speech->configure([](FakeSpeechRuntime::Script& script) { script.loadError = "the model is damaged"; });
    launch();

    ASSERT_TRUE(spinUntil([&] { return delegate->hotkeyService != nullptr; })) << "input started";
    EXPECT_TRUE(delegate->inputStarted);
    EXPECT_EQ(delegate->recovery, nullptr) << "no recovery without a history";
    ASSERT_NE(delegate->dictation, nullptr);
    ASSERT_NE(delegate->inserter, nullptr);
    EXPECT_EQ(delegate->inserter->lastText, std::nullopt);
    EXPECT_EQ(logged("audio purge"), std::nullopt) << "no purge without a history";
    EXPECT_EQ(current->shortcuts->calls, (std::vector<std::string>{"remove all", "add 9", "add 8"}));

    // The order of the launch: the history, the menu, the automation
    // socket, then the engine; input once accessibility reports, and the
    // Globe key's check once input runs.
    const auto history = logged("history unavailable");
    const auto automation = logged("automation listening on");
    const auto granted = logged("accessibility access: granted");
    const auto source = logged("hotkey source");
    const auto globe = logged("globe key action doNothing, fn key present false, conflict false");
    ASSERT_TRUE(history && automation && granted && source && globe);
    EXPECT_LT(*history, *automation);
    EXPECT_LT(*automation, *granted);
    EXPECT_LT(*granted, *source);
    EXPECT_LT(*source, *globe);
    EXPECT_GE(fakes.keyboards->listings, 1) << "the keyboards were listed for the Globe key";
    // The Fn key is remapped to F19 here: no Globe-key value while it is.
    EXPECT_TRUE(delegate->remapCoordinator->isActive());
    EXPECT_EQ(delegate->diagnostics->globe.get(), std::nullopt);
    EXPECT_TRUE(delegate->diagnostics->remapChecked.get());
    EXPECT_TRUE(std::filesystem::exists(AutomationSocket::socketFile()));
    ASSERT_NE(delegate->loginItem, nullptr);
    EXPECT_EQ(delegate->loginItem->status(), LoginItemStatus::notRegistered) << "the launch registers nothing";
    EXPECT_EQ(logged("settings window built"), std::nullopt) << "built only when first shown";

    ASSERT_TRUE(spinUntil([&] { return delegate->engineHost->state().isFailed(); }));
    // The sections in their order and groups; without a history there are
    // no recent takes and no saved-recordings section, and the failed
    // engine is the attention line with its retry.
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Speech model needs attention…", "Retry Speech Model", "-",
                                                      "Open Quillbox", "Settings…", "-", "Paste Last Take",
                                                      "Copy Last Take", "-", "Transform Selection",
                                                      "Transcribe Audio File…", "-", "How to Use Quillbox…",
                                                      "About Quillbox", "Quit"}));

    // A first launch with every permission: the setup is marked presented
    // and not opened.
    EXPECT_EQ(fakes.defaults->storedBool(prefs::keys::setupPresented), true);
    EXPECT_EQ(logged("setup opened"), std::nullopt);

    // The engine's failure turns the glyph unavailable.
    EXPECT_TRUE(spinUntil([&] { return delegate->menuBar->icon() == StatusIcon::unavailable; }));

    // No file can be transcribed without a ready engine.
    const auto file = delegate->fileTranscription();
    file->begin(home.dataFolder() / "talk.wav");
    EXPECT_EQ(file->state.get(), FileTranscriptionModel::State::failed);
    EXPECT_EQ(file->errorMessage.get(), FileTranscriptionModel::notReadyText);
}

// Without accessibility the first launch opens the setup, and the glyph is
// unavailable while the engine is ready; a later launch does not reopen it.
TEST_F(DesktopLaunchFakesTest, AFirstLaunchWithoutAccessibilityOpensTheSetupOnce) {
    test::AppShellFakes& fakes = prepare().fakes;
    fakes.accessibility->setTrusted(false);
    fakes.accessibility->setDeniedReason("the accessibility bus does not answer");
    launch();
    ASSERT_TRUE(spinUntil([&] { return logged("setup opened").has_value(); })) << "the setup opened";
    EXPECT_EQ(fakes.defaults->storedBool(prefs::keys::setupPresented), true);
    EXPECT_FALSE(delegate->inputStarted);
    ASSERT_TRUE(spinUntil([&] { return delegate->engineHost->state().isReady(); }));
    EXPECT_EQ(delegate->menuBar->icon(), StatusIcon::unavailable);

    // A second launch with the same preferences opens nothing.
    stop();
    logs.clear();
    prepare().fakes.accessibility->setTrusted(false);
    launch();
    ASSERT_TRUE(spinUntil([&] { return logged("accessibility access missing").has_value(); }));
    EXPECT_EQ(logged("setup opened"), std::nullopt);
}

// A sound server with no input device at the first launch: the setup opens,
// the glyph is unavailable and the attention line asks for a microphone.
// The second's check finds a device that comes later: the glyph and the line
// clear and the microphone is prepared, with no restart.
TEST_F(DesktopLaunchFakesTest, AFirstLaunchWithoutAnInputDeviceWaitsForOne) {
    LaunchFakesRun& run = prepare();
    const std::vector<AudioInputDevice> microphones = run.fakes.audio->devices;
    run.fakes.audio->devices.clear();
    launch();
    ASSERT_TRUE(spinUntil([&] { return logged("setup opened").has_value(); })) << "the setup opened";
    ASSERT_TRUE(spinUntil([&] { return delegate->engineHost->state().isReady(); }));
    EXPECT_EQ(delegate->menuBar->icon(), StatusIcon::unavailable);
    EXPECT_EQ(menuTitles().front(), "Microphone needed…");
    EXPECT_FALSE(delegate->micCapture->preparation.isPrepared.get());

    {
        auto held = run.fakes.audio->lock();
        run.fakes.audio->devices = microphones;
    }
    run.scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(spinUntil([&] { return delegate->menuBar->icon() == StatusIcon::idle; }));
    EXPECT_NE(menuTitles().front(), "Microphone needed…");
    EXPECT_TRUE(spinUntil([&] { return delegate->micCapture->preparation.isPrepared.get(); }));
    EXPECT_TRUE(logged("microphone ready").has_value());
}

// Without a registry of its own the delegate grabs Ctrl+Super+V and C on the
// desktop's hot keys, and a press runs the last take's action.
TEST_F(DesktopLaunchFakesTest, TheLastTakeShortcutsAreGrabbedOnTheDesktopsHotKeys) {
    LaunchFakesRun& run = prepare();
    run.injectShortcuts = false;
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    auto* registry = dynamic_cast<GlobalShortcutRegistry*>(delegate->globalShortcuts.get());
    ASSERT_NE(registry, nullptr);
    const std::uint32_t controlSuper = HotKeyModifiers::control | HotKeyModifiers::super;
    std::vector<FakeGlobalHotKeys::Combination> grabbed;
    for (const auto& [id, combination] : run.fakes.hotKeys->grabs()) grabbed.push_back(combination);
    EXPECT_EQ(grabbed, (std::vector<FakeGlobalHotKeys::Combination>{{'v', controlSuper}, {'c', controlSuper}}));
    EXPECT_EQ(registry->shortcuts().refs(), (std::vector<std::uint32_t>{1, 2}));

    delegate->inserter->lastText = "the last take";
    EXPECT_TRUE(run.fakes.hotKeys->press('c', controlSuper));
    EXPECT_EQ(run.fakes.pasteboard.readString(), "the last take") << "Ctrl+Super+C copied it";

    // Registering again lets the old grabs go and counts on from 3.
    delegate->registerGlobalShortcuts();
    EXPECT_EQ(registry->shortcuts().refs(), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(run.fakes.hotKeys->grabs().size(), 2u);
}

// A URL of the command line waits until the launch has returned; one sent
// to the socket afterwards is routed at once; none is heard while quitting.
TEST_F(DesktopLaunchFakesTest, AutomationURLsWaitForTheLaunchAndThenReachTheSettingsWindow) {
    LaunchFakesRun& run = prepare();
    run.settings = std::make_shared<test::FakeSettingsWindow>();
    launch({"quillbox", "quillbox://open?page=stats"});
    EXPECT_TRUE(run.settings->shown.empty()) << "nothing is routed during the launch";
    ASSERT_TRUE(spinUntil([&] { return !run.settings->shown.empty(); }));
    EXPECT_EQ(run.settings->shown.front(), SettingsDestination::page(SettingsPage::stats));
    // The launch's recovery scan ends before the forwarding waits on the main queue.
    ASSERT_TRUE(spinUntil([&] { return logged("recovery:").has_value(); }));

    // Automation is off: the verb is refused, which the pill says.
    auto forwarded = std::async(std::launch::async, [] {
        std::vector<AutomationVerdict> verdicts;
        const auto result = AutomationForwarding::forward(
            AutomationSocket::socketFile(), {"QUILLBOX://open?page=general", "quillbox://launch", "quillbox://toggle"},
            std::chrono::seconds(20), verdicts);
        return std::pair{result, verdicts};
    });
    ASSERT_TRUE(spinUntil([&] { return run.settings->shown.size() == 2; }));
    EXPECT_EQ(run.settings->shown.back(), SettingsDestination::modal(SettingsModalPage::general));
    ASSERT_TRUE(spinUntil([&] { return forwarded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto [result, verdicts] = forwarded.get();
    EXPECT_EQ(result, AutomationForwarding::Result::delivered);
    EXPECT_EQ(verdicts, (std::vector<AutomationVerdict>{{},
                                                        {AutomationVerdict::Kind::ignored, "unknown command \"launch\""},
                                                        {AutomationVerdict::Kind::refused, "toggle"}}));
    EXPECT_TRUE(logged("automation ignored: unknownVerb(\"launch\")").has_value());
    const PillState shown = delegate->delivery->pill->state();
    const auto* message = std::get_if<PillMessage>(&shown.value);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(*message, (PillMessage{"Automation is off", "Turn it on in preferences.json", false}));

    delegate->isTerminating = true;
    EXPECT_EQ(delegate->automationVerdicts({"quillbox://open?page=home"}),
              (std::vector<AutomationVerdict>{{AutomationVerdict::Kind::ignored, "Quillbox is quitting"}}));
    EXPECT_EQ(run.settings->shown.size(), 2u) << "ignored while quitting";
    delegate->isTerminating = false;
}

// A quit before any showing asks no window and builds none; the first
// showing builds the window once, and the quit then asks it.
TEST_F(DesktopLaunchFakesTest, TheSettingsWindowIsBuiltAtItsFirstShowingOnly) {
    test::AppShellFakes& fakes = prepare().fakes;
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    ASSERT_NE(dynamic_cast<LazySettingsWindow*>(delegate->settingsWindow.get()), nullptr);
    EXPECT_TRUE(delegate->settingsWindow->shouldQuit());
    EXPECT_EQ(logged("settings window built"), std::nullopt);

    // The menu's Settings… item opens the general sheet.
    const std::shared_ptr<MenuItem> settingsItem = menuItem("Settings…");
    ASSERT_NE(settingsItem, nullptr);
    EXPECT_TRUE(settingsItem->enabled);
    settingsItem->action(*settingsItem);
    ASSERT_TRUE(logged("settings window built").has_value());
    delegate->settingsWindow->show(SettingsDestination::page(SettingsPage::stats));
    // The window is found before the event loop runs again: a top-level
    // widget that the loop deletes must not be touched after it.
    QPointer<QWidget> shownSettings;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == "Quillbox Settings") shownSettings = window;
    ASSERT_NE(shownSettings, nullptr);
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_NE(shownSettings, nullptr) << "the settings window stays while it is shown";
    testing::writeScreenshots(*shownSettings, fakes.appearance, "AppShell", "settings-window-stats");
    const std::vector<LogLine> lines = logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const LogLine& line) { return line.message == "settings window built"; }),
              1);
    EXPECT_TRUE(delegate->settingsWindow->shouldQuit()) << "no draft to keep";
}

// The spelling suggestions of the settings window ask the system's word
// checker: a heard form the dictionary knows is no mishearing of a saved
// spelling, an unknown one is.
TEST_F(DesktopLaunchFakesTest, SpellingSuggestionsOfferNoDictionaryWordAsAMishearing) {
    std::filesystem::create_directories(home.dataFolder());
    std::ofstream(home.dataFolder() / "dictionary.json")
        << R"([{"heard":"zen tah","written":"Zenta"},{"heard":"cooper netties","written":"Kubernetes"}])";
    {
        TranscriptStore history(home.dataFolder() / "quillbox.sqlite");
        const char* raws[] = {"we deploy to kubernetis today", "kubernetis again", "so kubernetis it is",
                              "a zente b", "ask zente about it", "zente said so"};
        double startedAt = 1'700'000'000;
        for (const char* raw : raws) {
            const std::string id = "take-" + std::to_string(static_cast<long long>(startedAt));
            history.begin(test::startOf(id, startedAt++));
            history.recordInsertion(id, test::insertionOf(raw));
            history.updateDictation(id, {{"raw_text", std::string(raw)}});
        }
    }
    LaunchFakesRun& run = prepare();
    auto spelling = std::make_shared<FakeSpellChecker>(std::initializer_list<std::string>{"zente"});
    run.fakes.wordChecker = std::make_shared<SystemWordChecker>(spelling);
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    delegate->settingsWindow->show(SettingsDestination::page(SettingsPage::dictionary));
    const std::shared_ptr<SpellingSuggestionsModel> suggestions =
        delegate->builtSettingsWindow().model().spellingSuggestions();
    ASSERT_NE(suggestions, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !suggestions->suggestions.get().empty(); }));
    std::string ids;
    for (const SpellingSuggestion& suggestion : suggestions->suggestions.get()) ids += suggestion.id() + "\n";
    EXPECT_NE(ids.find("misheardVariant|kubernetes\n"), std::string::npos) << ids;
    EXPECT_EQ(ids.find("misheardVariant|zenta\n"), std::string::npos) << "\"zente\" is a word\n" << ids;
    const std::vector<std::string> asked = spelling->checkedTexts();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "zente"), asked.end()) << "the system's checker was asked";
}

// With the desktop's window focus the Transform Selection submenu opens its
// panel (built once), and "Edit Transforms…" goes to the settings page.
TEST_F(DesktopLaunchFakesTest, TheTransformSelectionMenuOpensItsPanel) {
    LaunchFakesRun& run = prepare();
    noLanguageModelRuns(run);
    run.settings = std::make_shared<test::FakeSettingsWindow>();
    run.fakes.desktop.focusedWindow = [] { return std::uint64_t{0}; };
    run.fakes.desktop.activateWindow = [](std::uint64_t, std::chrono::milliseconds) { return false; };
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    const std::shared_ptr<MenuItem> parent = menuItem("Transform Selection");
    ASSERT_TRUE(parent && parent->submenu);
    if (parent->submenu->needsUpdate) parent->submenu->needsUpdate();
    std::vector<std::shared_ptr<MenuItem>> items(parent->submenu->items.begin(), parent->submenu->items.end());
    auto titled = [&](const std::string& title) {
        for (const auto& item : items)
            if (item->title == title) return item;
        return std::shared_ptr<MenuItem>();
    };
    const auto cleanUp = titled("Clean up");
    const auto edit = titled("Edit Transforms…");
    ASSERT_TRUE(cleanUp && edit);
    EXPECT_TRUE(edit->enabled);
    edit->action(*edit);
    ASSERT_EQ(run.settings->shown.size(), 1u);
    EXPECT_EQ(run.settings->shown.front(), SettingsDestination::page(SettingsPage::transforms));

    const std::vector<SelectionCleanupWindow*> before = shownWindows<SelectionCleanupWindow>();
    cleanUp->action(*cleanUp);
    cleanUp->action(*cleanUp);
    const std::vector<LogLine> lines = logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const LogLine& line) { return line.message == "transform selection opened"; }),
              2);
    ASSERT_NE(delegate->selectionCleanup(), nullptr);
    EXPECT_EQ(delegate->selectionCleanup(), delegate->selectionCleanup()) << "one model, kept";
    const std::vector<SelectionCleanupWindow*> opened = newlyShown(before);
    ASSERT_EQ(opened.size(), 1u) << "one panel, shown";
    testing::writeScreenshots(*opened.front(), run.fakes.appearance, "AppShell", "transform-selection-panel");
}

// "Transcribe Audio File…" opens the file window through the settings
// window's transcribe destination; its model transcribes a file over the
// engine host and the decoder, counts as the application's activity while
// busy, copies to the clipboard and is refused while quitting.
TEST_F(DesktopLaunchFakesTest, TheMenuOpensTheFileWindowWhoseModelTranscribesOverTheEngine) {
    LaunchFakesRun& run = prepare();
    auto decoder = std::make_shared<FakeAudioFileDecoder>(run.scheduler);
    decoder->configure([](FakeAudioFileDecoder::Script& script) {
        script.result = DecodedAudioFile{std::vector<float>(16000, 0.25f), 1.0};
    });
    run.fakes.audioDecoder = decoder;
    run.fakes.speech->configure(
        [](FakeSpeechRuntime::Script& script) { script.defaultRecognition.result.text = "ship it on friday"; });
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted && delegate->engineHost->state().isReady(); }));

    const std::shared_ptr<MenuItem> fileItem = menuItem("Transcribe Audio File…");
    ASSERT_NE(fileItem, nullptr);
    EXPECT_TRUE(fileItem->enabled);
    const std::vector<FileTranscriptionWindow*> before = shownWindows<FileTranscriptionWindow>();
    fileItem->action(*fileItem);
    fileItem->action(*fileItem);
    const std::vector<FileTranscriptionWindow*> windows = newlyShown(before);
    ASSERT_EQ(windows.size(), 1u) << "one window, shown again";
    EXPECT_EQ(windows.front()->windowTitle(), "Transcribe Audio File");
    EXPECT_EQ(windows.front()->size(), QSize(720, 540));

    const std::shared_ptr<FileTranscriptionModel> model = delegate->fileTranscription();
    EXPECT_EQ(model, delegate->fileTranscription()) << "one model, kept";

    // A decoding that takes its time: the file is the activity of the moment
    // until it is cancelled.
    decoder->configure([](FakeAudioFileDecoder::Script& script) { script.delay = std::chrono::hours(1); });
    model->begin(home.dataFolder() / "long talk.wav");
    ASSERT_TRUE(spinUntil([&] { return decoder->calls().size() == 1; }));
    EXPECT_TRUE(model->isBusy());
    EXPECT_EQ(delegate->updateActivity(), UpdateActivity::fileTranscription);
    ASSERT_NE(delegate->recovery, nullptr);
    EXPECT_FALSE(delegate->recovery->canRecover.get().call()) << "no recovery over a file";
    EXPECT_FALSE(delegate->dictation->canStartRecording()) << "no take over a file";
    model->cancel();
    ASSERT_TRUE(spinUntil([&] { return model->state.get() == FileTranscriptionModel::State::cancelled; }));
    EXPECT_EQ(delegate->updateActivity(), UpdateActivity::idle);
    EXPECT_TRUE(delegate->dictation->canStartRecording());

    decoder->configure([](FakeAudioFileDecoder::Script& script) { script.delay = {}; });
    model->begin(home.dataFolder() / "talk.wav");
    ASSERT_TRUE(spinUntil([&] { return !model->isBusy(); }));
    EXPECT_EQ(model->state.get(), FileTranscriptionModel::State::finished) << model->errorMessage.get().value_or("");
    EXPECT_EQ(model->text.get(), "ship it on friday");
    const FakeSpeechRuntime::Calls calls = run.fakes.speech->calls();
    ASSERT_FALSE(calls.recognizedSamples.empty());
    EXPECT_EQ(calls.recognizedSamples.back().size(), 16000u) << "the whole file, untrimmed";
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    testing::writeScreenshots(*windows.front(), run.fakes.appearance, "AppShell", "file-transcription-window");

    model->copyText(model->text.get());
    EXPECT_EQ(run.fakes.cardPasteboard->readString(), "ship it on friday");

    delegate->isTerminating = true;
    model->begin(home.dataFolder() / "talk.wav");
    EXPECT_EQ(model->errorMessage.get(), FileTranscriptionModel::refusedText) << "refused while quitting";
    delegate->isTerminating = false;
}

// "Change shortcut" turns the listener and the last take's shortcuts off
// and opens the recorder on the settings window; a second request opens no
// second one, the recording mode waits for it, an invalid key is refused,
// and a saved key is stored and listened to, with the shortcuts back.
TEST_F(DesktopLaunchFakesTest, TheShortcutRecorderOpensOnTheSettingsWindowAndAppliesTheKey) {
    LaunchFakesRun& run = prepare();
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    ASSERT_TRUE(delegate->remapCoordinator->isActive());
    run.shortcuts->calls.clear();

    delegate->changeShortcut();
    const std::shared_ptr<ShortcutRecorderSheet> sheet = delegate->shortcutSheet;
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->recorder().isRecording) << "the recorder listens as it shows";
    sheet->recorder().cancelRecording();
    EXPECT_EQ(run.shortcuts->calls, std::vector<std::string>{"remove all"});
    EXPECT_FALSE(delegate->remapCoordinator->isActive()) << "the Fn key is put back while recording";
    SettingsWindow& settings = delegate->builtSettingsWindow();
    EXPECT_TRUE(settings.window().isVisible());
    EXPECT_EQ(sheet->parent.data(), &settings.window());
    EXPECT_EQ(sheet->window().windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->window().isVisible());
    delegate->changeShortcut();
    EXPECT_EQ(delegate->shortcutSheet, sheet) << "no second recorder";
    EXPECT_EQ(delegate->applyRecordingMode(RecordingMode::toggle),
              "Finish changing the shortcut before changing recording behavior.");
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    testing::writeScreenshots(sheet->window(), run.fakes.appearance, "AppShell", "shortcut-recorder-sheet");

    sheet->recorder().draft = DictationShortcut(96, 0, "");
    sheet->recorder().canSave = true;
    sheet->save();
    EXPECT_EQ(sheet->recorder().error, "That shortcut is not valid. Record another key.");
    EXPECT_FALSE(sheet->finished());

    sheet->recorder().draft = DictationShortcut(96, 0, "F5");
    sheet->recorder().canSave = true;
    sheet->save();
    EXPECT_EQ(sheet->recorder().error, std::nullopt);
    EXPECT_TRUE(sheet->finished());
    EXPECT_EQ(delegate->shortcutSheet, nullptr);
    EXPECT_EQ(DictationShortcut::load(*run.fakes.defaults), DictationShortcut(96, 0, "F5"));
    ASSERT_NE(delegate->hotkeyService, nullptr);
    EXPECT_EQ(delegate->hotkeyService->source(), HotkeySource::shortcut(DictationShortcut(96, 0, "F5")));
    EXPECT_TRUE(delegate->inputStarted);
    EXPECT_EQ(run.shortcuts->calls, (std::vector<std::string>{"remove all", "remove all", "add 9", "add 8"}));
    EXPECT_EQ(delegate->applyRecordingMode(RecordingMode::hold), std::nullopt) << "no recorder any more";

    // Cancelling a new recorder keeps the stored key.
    delegate->changeShortcut();
    ASSERT_NE(delegate->shortcutSheet, nullptr);
    delegate->shortcutSheet->cancel();
    EXPECT_EQ(delegate->shortcutSheet, nullptr);
    EXPECT_EQ(delegate->hotkeyService->source(), HotkeySource::shortcut(DictationShortcut(96, 0, "F5")));
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(50));
}

// No keyboard lists F13: the health record says so, the menu's attention
// line names it, and the setup's shortcut step opens the recorder, which
// listens at once. A saved key of the user's ends all three. Devices that
// cannot be listed count as having the key, said once.
TEST_F(DesktopLaunchFakesTest, AKeyboardWithoutF13AsksForAnotherKey) {
    LaunchFakesRun& run = prepare();
    noLanguageModelRuns(run);
    run.fakes.inputKeys->finding = {InputDeviceKeys::Presence::missing, {}};
    run.fakes.audio->devices = {AudioInputDevice{4, "desk", "Desk Mic", 48000, 2, true, AudioTransport::usb}};
    run.fakes.audio->defaultInput = 4;
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted && delegate->engineHost->state().isReady(); }));
    ASSERT_TRUE(spinUntil([&] { return delegate->micCapture->preparation.isPrepared.get(); }));
    EXPECT_EQ(run.fakes.inputKeys->looks.front(), 183) << "X key 191 is the kernel's KEY_F13";
    EXPECT_TRUE(delegate->diagnostics->dictationKeyMissing.get());
    EXPECT_TRUE(logged("no keyboard lists the dictation key F13").has_value());
    EXPECT_EQ(menuTitles().front(), "Dictation key F13 is not on this keyboard…");
    SettingsWindow& settings = delegate->builtSettingsWindow();
    delegate->settingsWindow->show(SettingsDestination::modal(SettingsModalPage::health));
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    // The input rows are below the fold of the sheet.
    for (QScrollArea* area : settings.window().findChildren<QScrollArea*>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    testing::writeScreenshots(settings.window(), run.fakes.appearance, "AppShell", "health-no-f13");
    settings.window().hide();

    const auto windowsBefore = shownWindows<SetupWindow>();
    ASSERT_TRUE(delegate->openSetup());
    const auto opened = newlyShown<SetupWindow>(windowsBefore);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(delegate->setup().readiness().step(), SetupStep::shortcut);
    QAbstractButton* choose = nullptr;
    spinUntil([&] { return (choose = opened.front()->findChild<QAbstractButton*>("setup-choose-key")) != nullptr; });
    ASSERT_NE(choose, nullptr) << "the shortcut step asks for a key";
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    testing::writeScreenshots(*opened.front(), run.fakes.appearance, "AppShell", "setup-no-f13");
    // The view builds its card again for the screenshots' appearances.
    choose = opened.front()->findChild<QAbstractButton*>("setup-choose-key");
    ASSERT_NE(choose, nullptr);
    choose->click();
    const std::shared_ptr<ShortcutRecorderSheet> sheet = delegate->shortcutSheet;
    ASSERT_NE(sheet, nullptr) << "the recorder opened";
    EXPECT_TRUE(sheet->recorder().isRecording);
    sheet->recorder().cancelRecording();
    sheet->recorder().draft = DictationShortcut(96, 0, "F5");
    sheet->recorder().canSave = true;
    sheet->save();
    ASSERT_TRUE(sheet->finished());
    ASSERT_TRUE(spinUntil([&] { return delegate->diagnostics->shortcut.get().has_value(); }));
    EXPECT_FALSE(delegate->diagnostics->needsDictationKey());
    EXPECT_TRUE(spinUntil([&] { return delegate->setup().readiness().step() == SetupStep::ready; }))
        << "health " << statusText(delegate->diagnostics->hotkeyHealth.get()) << ", step "
        << static_cast<int>(delegate->setup().readiness().step());
    EXPECT_NE(menuTitles().front(), "Dictation key F13 is not on this keyboard…");
    opened.front()->close();

    // A second launch in a container: no device listing.
    stop();
    logs.clear();
    DictationShortcut::save(std::nullopt, *run.fakes.defaults);
    LaunchFakesRun& unknown = prepare();
    unknown.fakes.inputKeys->finding = {InputDeviceKeys::Presence::unknown, "no input device listing at /sys/class/input"};
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    delegate->refreshGlobeStatus(true, false);
    EXPECT_FALSE(delegate->diagnostics->dictationKeyMissing.get());
    std::size_t told = 0;
    for (const LogLine& line : logs.lines())
        if (line.message.find("the keyboards' keys are unknown (no input device listing at /sys/class/input)") !=
            std::string::npos)
            ++told;
    EXPECT_EQ(told, 1u);
    EXPECT_GE(unknown.fakes.inputKeys->looks.size(), 2u);
}

// "Choose font" opens a font dialog on the settings window; the family
// picked there becomes the custom text font.
TEST_F(DesktopLaunchFakesTest, ChooseFontStoresThePickedFamilyAsTheCustomTextFont) {
    LaunchFakesRun& run = prepare();
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    SettingsWindow& settings = delegate->builtSettingsWindow();
    settings.show(std::nullopt);

    bool shown = false;
    QWidget* shownOver = nullptr;
    std::string picked;
    int looks = 0;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (++looks > 500) return look.stop();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<QFontDialog*>(window);
            if (!dialog || !dialog->isVisible()) continue;
            look.stop();
            shown = true;
            shownOver = dialog->parentWidget();
            testing::writeScreenshots(*dialog, run.fakes.appearance, "AppShell", "choose-font-dialog");
            dialog->setCurrentFont(QFont("Instrument Serif"));
            picked = dialog->currentFont().family().toStdString();
            dialog->accept();
            return;
        }
    });
    look.start();
    settings.actions().chooseFont();
    ASSERT_TRUE(shown) << "a font dialog was shown";
    EXPECT_EQ(shownOver, &settings.window());
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(run.fakes.defaults->string(prefs::keys::textFont), "custom");
    EXPECT_EQ(run.fakes.defaults->string(prefs::keys::textFontFamily), picked);
}

// Boosting switched on hands the engine the saved spellings; the home log's
// Recover follows the recovery's own rule, which a busy file holds off.
TEST_F(DesktopLaunchFakesTest, BoostingAndTheHomeLogsRecoverReachTheirOwners) {
    std::filesystem::create_directories(home.dataFolder());
    std::ofstream(home.dataFolder() / "dictionary.json") << R"([{"heard":"quill box","written":"Quillbox"}])";
    LaunchFakesRun& run = prepare();
    auto decoder = std::make_shared<FakeAudioFileDecoder>(run.scheduler);
    decoder->configure([](FakeAudioFileDecoder::Script& script) {
        script.result = DecodedAudioFile{std::vector<float>(1600, 0.25f), 0.1};
        script.delay = std::chrono::hours(1);
    });
    run.fakes.audioDecoder = decoder;
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted && delegate->engineHost->state().isReady(); }));
    ASSERT_NE(delegate->recovery, nullptr);
    ASSERT_TRUE(spinUntil([&] { return logged("recovery:").has_value(); })) << "the scan ran";
    SettingsWindow& settings = delegate->builtSettingsWindow();

    EXPECT_TRUE(run.fakes.speech->calls().sessionVocabularies.empty());
    settings.model().setBoostSavedWords(true);
    ASSERT_TRUE(spinUntil([&] { return !run.fakes.speech->calls().sessionVocabularies.empty(); }))
        << "the engine was given the saved spellings";
    EXPECT_EQ(run.fakes.speech->calls().sessionVocabularies.front().terms.front().text, "Quillbox");

    const std::shared_ptr<HomeLogModel> log = settings.model().home();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(spinUntil([&] { return log->recoverEnabled.get(); }));
    const auto file = delegate->fileTranscription();
    file->begin(home.dataFolder() / "talk.wav");
    ASSERT_TRUE(spinUntil([&] { return decoder->calls().size() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return !log->recoverEnabled.get(); })) << "no recovery over a file";
    file->cancel();
    ASSERT_TRUE(spinUntil([&] { return !file->isBusy(); }));
    EXPECT_TRUE(spinUntil([&] { return log->recoverEnabled.get(); }));
}

// Where the speech runtime cannot boost, a stored "on" counts as off: no
// take and no file asks the engine for a bias it cannot build.
TEST_F(DesktopLaunchFakesTest, AStoredBoostCountsAsOffWhereBoostingCannotRun) {
    std::filesystem::create_directories(home.dataFolder());
    std::ofstream(home.dataFolder() / "dictionary.json") << R"([{"heard":"quill box","written":"Quillbox"}])";
    LaunchFakesRun& run = prepare();
    prefs::setBoostSavedWordsWhileRecognising(*run.fakes.defaults, true);
    prefs::setUseEditorCodeNames(*run.fakes.defaults, true);
    run.fakes.speech->configure([](FakeSpeechRuntime::Script& script) { script.boostUnavailable = "no boosting here"; });
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted && delegate->engineHost->state().isReady(); }));
    ASSERT_NE(delegate->pipeline, nullptr);
    EXPECT_FALSE(delegate->pipeline->boostSavedWords()) << "what each take reads";
    EXPECT_FALSE(delegate->savedWordsBias().has_value()) << "what a file and a settings change hand the engine";
    EXPECT_TRUE(prefs::boostSavedWordsWhileRecognising(*run.fakes.defaults)) << "the stored value is left alone";

    run.fakes.speech->configure([](FakeSpeechRuntime::Script& script) { script.boostUnavailable.reset(); });
    EXPECT_TRUE(delegate->pipeline->boostSavedWords()) << "where boosting runs, the stored choice holds";
}

// The Transform Selection panel cleans up in the style of the selection's
// application, else in the saved style.
RunningApplication notesAt(std::int32_t pid) {
    RunningApplication application;
    application.pid = pid;
    application.bundleID = "org.example.Notes";
    return application;
}

TEST(DelegateSelectionStyle, TheSelectionsApplicationRuleElseTheSavedStyle) {
    FakeWorkspace workspace;
    InMemoryPreferences defaults;
    const StyleOptions casual{Capitalisation::lowercase, EndingPunctuation::dropFinalFullStop};
    AppCleanupStyles rules;
    rules.setApp("org.example.Notes", "Notes", casual, std::nullopt);
    rules.save(defaults);
    SelectedText selection;
    selection.pid = 42;
    selection.text = "Hello there.";
    const StyleOptions none = AppDelegate::selectionStyle(workspace, defaults, selection);
    EXPECT_NE(none, casual) << "no active application";

    workspace.setFrontmost(notesAt(42));
    EXPECT_EQ(AppDelegate::selectionStyle(workspace, defaults, selection), casual);
    workspace.setFrontmost(notesAt(7));
    EXPECT_EQ(AppDelegate::selectionStyle(workspace, defaults, selection), none) << "the rule is another process's";
    // A panel's menu holds the focus: the selection's process still runs.
    RunningApplication panel;
    panel.pid = 9;
    panel.bundleID = "xfce4-panel";
    workspace.setFrontmost(panel);
    workspace.setRunning({notesAt(42)});
    EXPECT_EQ(AppDelegate::selectionStyle(workspace, defaults, selection), casual);

    // Unreadable rules count as none.
    workspace.setFrontmost(notesAt(42));
    defaults.set(prefs::keys::cleanupAppStyles, std::string("not a document"));
    EXPECT_EQ(AppDelegate::selectionStyle(workspace, defaults, selection), none);
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

// PATH pointed at a folder whose xdg-open records its argument and ends
// with the status written in the folder's "status" file.
class FakeOpener {
public:
    FakeOpener() : saved_(std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt) {
        const std::filesystem::path program = folder_ / "xdg-open";
        // Shell built-ins only: PATH holds nothing else.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\nread s < '"
                               << (folder_ / "status").string() << "'\nexit $s\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        endWith(0);
        ::setenv("PATH", folder_.path().c_str(), 1);
    }
    ~FakeOpener() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
        else ::unsetenv("PATH");
    }
    void endWith(int status) { std::ofstream(folder_ / "status") << status << "\n"; }
    std::filesystem::path opened() const { return folder_ / "opened.txt"; }
    std::string openedText() const {
        std::ifstream in(opened());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    test::TempDir folder_;
    std::optional<std::string> saved_;
};

// "Edit dictionary…" makes a missing spelling file from its template before
// opening it; "Edit phrases file…" never makes its file and says that it is
// gone; a file the desktop cannot open is named in the diagnostics that the
// health page shows.
TEST_F(DesktopLaunchFakesTest, TheLibraryFileActionsReportWhatWentWrongForTheHealthPage) {
    prepare();
    launch();
    // The engine's readiness refreshes the diagnostics, the files' health
    // read again with them: it is waited for, so that its refresh comes
    // before the actions, not between them.
    ASSERT_TRUE(spinUntil([&] {
        return delegate->inputStarted && delegate->engineHost->state().isReady() &&
               delegate->diagnostics->engineStatus.get() == delegate->engineHost->statusText();
    }));
    FakeOpener opener;
    const std::filesystem::path dictionaryFile = home.dataFolder() / "dictionary.json";
    const std::filesystem::path phrasesFile = home.dataFolder() / "phrases.json";
    std::filesystem::remove(dictionaryFile);
    std::filesystem::remove(phrasesFile);

    delegate->editDictionaryFile();
    ASSERT_TRUE(std::filesystem::exists(dictionaryFile)) << "made from the template";
    std::ifstream made(dictionaryFile);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(made), {}).find("Quillbox"), std::string::npos);
    ASSERT_TRUE(spinUntil([&] { return opener.openedText() == dictionaryFile.string() + "\n"; }));

    delegate->editPhrasesFile();
    EXPECT_EQ(delegate->diagnostics->phrasesError.get(),
              "The phrase file no longer exists. Open Phrases to save a new file.");
    EXPECT_FALSE(std::filesystem::exists(phrasesFile)) << "never made here";

    std::ofstream(phrasesFile) << "[]";
    opener.endWith(4);
    delegate->editPhrasesFile();
    EXPECT_TRUE(spinUntil(
        [&] { return delegate->diagnostics->phrasesError.get() == "The phrase file could not be opened."; }));
    delegate->editDictionaryFile();
    EXPECT_TRUE(spinUntil(
        [&] { return delegate->diagnostics->dictionaryError.get() == "The dictionary file could not be opened."; }));
}

// Paste Last Take and Copy Last Take before any take: each says so on the
// pill for 2.5 s, then the pill goes, and the clipboard is left alone.
TEST_F(DesktopLaunchFakesTest, TheLastTakeItemsWithoutATakeSaySoOnThePill) {
    LaunchFakesRun& run = prepare();
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    ASSERT_EQ(delegate->inserter->lastText, std::nullopt);
    const PillController& pill = *delegate->delivery->pill;
    for (const auto& [item, notice] : {std::pair<std::string, std::string>{"Paste Last Take", "Nothing to paste yet"},
                                       {"Copy Last Take", "Nothing to copy yet"}}) {
        SCOPED_TRACE(item);
        const std::int64_t clipboard = run.fakes.pasteboard.changeCount();
        const std::shared_ptr<MenuItem> chosen = menuItem(item);
        ASSERT_TRUE(chosen && chosen->action);
        QElapsedTimer shown;
        shown.start();
        chosen->action(*chosen);
        const auto* message = std::get_if<PillMessage>(&pill.state().value);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(*message, (PillMessage{notice, std::nullopt, false}));
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<PillState::Hidden>(pill.state().value); }));
        // Not before its hold is over; the upper bound allows for a slow machine.
        EXPECT_GE(shown.elapsed(), 2500);
        EXPECT_LT(shown.elapsed(), 5000);
        EXPECT_EQ(run.fakes.pasteboard.changeCount(), clipboard);
    }
}

// A captured selection holds off updates as the other work does.
TEST_F(DesktopLaunchFakesTest, ACapturedSelectionIsTheActivityOfTheMoment) {
    LaunchFakesRun& run = prepare();
    run.fakes.desktop.focusedWindow = [] { return std::uint64_t{0}; };
    run.fakes.desktop.activateWindow = [](std::uint64_t, std::chrono::milliseconds) { return false; };
    launch();
    ASSERT_TRUE(spinUntil([&] { return delegate->inputStarted; }));
    const std::shared_ptr<SelectionCleanupModel> model = delegate->selectionCleanup();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(delegate->updateActivity(), UpdateActivity::idle);
    model->captured.set(SelectedText{.pid = 4242, .element = std::nullopt, .range = {}, .text = "teh draft"});
    EXPECT_EQ(delegate->updateActivity(), UpdateActivity::selectionCleanup);
    model->captured.set(std::nullopt);
    EXPECT_EQ(delegate->updateActivity(), UpdateActivity::idle);
}

}  // namespace
}  // namespace quillbox
