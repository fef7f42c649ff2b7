/*
 * Puts an application delegate together from fakes and records what it does. `makeDelegate`
 * collects the members into a `Services`, adds callbacks that write to `endings` and `alerts`, and
 * hands them to the delegate; tests script the fakes and read the results through the same
 * members. The delegate is given pointers into the struct, so the struct must stay in place and
 * outlive it. Whether there is a desktop is settled when the delegate is made. A separate settings
 * window answers the quit check and counts how often it was asked.
 */
#pragma once

// The back ends of the application delegate as fakes, for tests that build
// the delegate without a desktop and drain its main queue by hand.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FnRemapKit/Fake/FakeKeyMappingStore.hpp"
#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "Platform/GlobalHotKeys/Fake/FakeGlobalHotKeys.hpp"
#include "Platform/KeyMapping/Fake/FakeKeyboardList.hpp"
#include "Platform/KeyMapping/Fake/FakeInputDeviceKeys.hpp"
#include "Platform/LoginItem/Fake/FakeLoginItem.hpp"
#include "Platform/SystemTimeEvents/Fake/FakeSystemTimeEvents.hpp"
#include "Platform/KeyboardEvents/Fake/FakeKeyboardEvents.hpp"
#include "Platform/LanguageModelRuntime/Fake/FakeLanguageModelRuntime.hpp"
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "Platform/SystemLanguageModel/Fake/FakeSystemLanguageModel.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
#include "QuillboxApp/AppShell/ShellCollaborators.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/OfflineHub.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {


struct AppShellFakes {
    // The executor and the scheduler are borrowed: the caller declares them before the fakes, so
    // that they are still there when the fakes go.
    explicit AppShellFakes(Executor& main, ManualScheduler& scheduler) : main(main), scheduler(scheduler) {}

    // Members such as the preferences, the audio and the speech runtime are shared by delegates
    // made from the same fakes. The whisper runtime, the tokenizers and the system model are new
    // at each call, so a test has no handle on them here.
    Services services() {
        return Services{
            .main = main,
            .scheduler = scheduler,
            .defaults = defaults,
            .speechRuntime = speech,
            .whisperRuntime = std::make_shared<FakeWhisperRuntime>(),
            .cleaners = CleanerCatalog::Backends{.makeHubClient =
                                                     [root = hubCache.path()] {
                                                         // The folder's path is copied into the closure, so
                                                         // clients made at different times work on one cache;
                                                         // the folder itself belongs to `hubCache`.
                                                         return std::make_shared<OfflineHub>(root);
                                                     },
                                                 .runtime = languageModels,
                                                 .tokenizers = std::make_shared<FakeTokenizerLibrary>(),
                                                 .systemModel = std::make_shared<FakeSystemLanguageModel>(),
                                                 .clock = &scheduler.clock()},
            .audioHardware = audio,
            .audioDecoder = audioDecoder,
            .tagger = nullptr,
            .wordChecker = wordChecker,
            .soundOutput = nullptr,
            .memoryPressure = nullptr,
            .desktop = onDesktop ? &desktop : nullptr,
        };
    }

    // The desktop's fakes; `desktop` is what a delegate made with
    // `onDesktop` runs on.
    FakeWorkspace workspace;
    FakeKeyboardEvents keyboard;
    FakePasteboard pasteboard;
    std::shared_ptr<FakePasteboard> cardPasteboard = std::make_shared<FakePasteboard>();
    FakeScreens screens;
    FakeAppearance appearance;
    std::shared_ptr<FakeKeyMappingStore> keyMapping = std::make_shared<FakeKeyMappingStore>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeGlobalHotKeys> hotKeys = std::make_shared<FakeGlobalHotKeys>();
    std::shared_ptr<FakeLoginItemService> loginItems = std::make_shared<FakeLoginItemService>();
    std::shared_ptr<FakeKeyboardList> keyboards = std::make_shared<FakeKeyboardList>();
    // A keyboard that lists the stand-in key, unless the test says otherwise.
    std::shared_ptr<FakeInputDeviceKeys> inputKeys = [] {
        auto keys = std::make_shared<FakeInputDeviceKeys>();
        keys->finding = {InputDeviceKeys::Presence::present, {}};
        return keys;
    }();
    std::shared_ptr<FakeSystemTimeEvents> timeEvents = std::make_shared<FakeSystemTimeEvents>();
    // Built from the fakes above it: members are initialised in the order they are declared, so
    // this one has to stay below them, or it would take up pointers not yet set.
    DesktopServices desktop{.workspace = workspace,
                            .accessibility = accessibility,
                            .keyboard = keyboard,
                            .pasteboard = pasteboard,
                            .primarySelection = nullptr,
                            .cardPasteboard = cardPasteboard,
                            .screens = screens,
                            .windowing = nullptr,
                            .appearance = appearance,
                            .keyMapping = keyMapping,
                            .wallpaper = nullptr,
                            .hotKeys = hotKeys,
                            .loginItems = loginItems,
                            .keyboards = keyboards,
                            .inputKeys = inputKeys,
                            .applications = nullptr,
                            .settingsPrograms = nullptr,
                            .timeEvents = timeEvents,
                            .terminalEcho = nullptr,
                            .accessibilityBridges = nullptr,
                            .focusedWindow = {},
                            .activateWindow = {},
                            .workingWindow = {},
                            .fnStandIn = 191,
                            .keyText = {}};
    // Read by `services`, so it counts for delegates made after it is set. While it is false the
    // delegate gets no desktop at all, although the fakes exist.
    bool onDesktop = false;

    // A delegate over the fakes, as main() builds one; its main loop's end
    // lands in `endings`.
    std::unique_ptr<AppDelegate> makeDelegate(std::vector<std::string> arguments = {"quillbox"}) {
        // The end callback notes the status and returns, so a test goes on after a quit and can
        // check how often the loop was ended and with what.
        auto delegate = std::make_unique<AppDelegate>(AppDelegate::Environment{
            .arguments = std::move(arguments),
            .endMainLoop = [this](int status) { endings.push_back(status); },
            .services = services(),
            .noDesktopReason = "the test has none",
        });
        // Set after construction, so an alert raised by the constructor itself would not land
        // here. Message and detail are joined by a slash: a failed save reads "Couldn't finish
        // saving the recording / Quillbox stayed open" and so on.
        delegate->showAlert = [this](const std::string& message, const std::string& detail) {
            alerts.push_back(message + " / " + detail);
        };
        return delegate;
    }

    Executor& main;
    ManualScheduler& scheduler;
    // The cleaners' runtime (after the scheduler it runs on); scripted
    // unavailable, it is Linux's.
    std::shared_ptr<FakeLanguageModelRuntime> languageModels = std::make_shared<FakeLanguageModelRuntime>(scheduler);
    TempDir hubCache;
    // A sound server with one microphone, the default input.
    std::shared_ptr<FakeAudioHardware> audio = [] {
        auto hardware = std::make_shared<FakeAudioHardware>();
        hardware->devices = {AudioInputDevice{4, "desk", "Desk Mic", 48000, 2, true, AudioTransport::usb}};
        hardware->defaultInput = 4;
        return hardware;
    }();
    // The decoder of the audio files; null: none.
    std::shared_ptr<const AudioFileDecoding> audioDecoder;
    // The everyday-word test of the spelling suggestions; null: none.
    std::shared_ptr<SystemWordChecker> wordChecker;
    std::shared_ptr<FakeSpeechRuntime> speech = std::make_shared<FakeSpeechRuntime>(scheduler);
    // The delegate and the test hold the same store, so a shortcut saved through it after the
    // delegate was made is found at the next read.
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    // One entry for each end, kept across delegates made from the same fakes; a test that makes
    // several clears it in between. Empty means the loop was not ended.
    std::vector<int> endings;
    std::vector<std::string> alerts;
};

// The settings window's quit check, as the window would answer it.
class FakeSettingsWindow final : public SettingsWindowAccess {
public:
    bool keepsDraft = false;
    // Counted whatever the answer, so 0 shows that a quit was called off before the window was
    // asked.
    int quitChecks = 0;
    std::vector<std::optional<SettingsDestination>> shown;

    bool shouldQuit() override {
        ++quitChecks;
        return !keepsDraft;
    }
    void show(const std::optional<SettingsDestination>& destination) override { shown.push_back(destination); }
};

}  // namespace quillbox::test
