/*
 * Tests what the settings sheet would show and do, reading plain values in place of widgets. The
 * of() functions turn the current model, diagnostics and actions into a snapshot of titles, rows
 * and buttons; a snapshot does not follow later changes, so the tests take a new one after a
 * change. Static functions such as step(), close(), flipLogin() and press() carry out what a key
 * or button does. SheetModelWorld holds the model, the fakes and a log of the actions called, and
 * each test makes its own, so nothing carries over.
 */
#include "QuillboxApp/Settings/SettingsSheetModel.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/LoginItem/Fake/FakeLoginItem.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "QuillboxApp/Settings/HealthPageModel.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "SheetFakes.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {
namespace {

using Page = SettingsModalPage;

// A settings model over an in-memory store with a fake login item and a
// recording-mode answer the test sets; the actions count their calls.
struct SheetModelWorld {
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    // Shared with the LoginItem inside the model, so a status set here is the one the model reads.
    std::shared_ptr<FakeLoginItemService> loginItem = std::make_shared<FakeLoginItemService>();
    // Empty means a change of recording mode is accepted; a text refuses it and becomes the note
    // the user sees.
    std::optional<std::string> modeRefusal;
    std::unique_ptr<SettingsModel> model;
    std::shared_ptr<SettingsDiagnostics> diagnostics = std::make_shared<SettingsDiagnostics>();
    std::vector<std::string> calls;
    SettingsActions actions;

    SheetModelWorld() {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.loginItem = std::make_shared<LoginItem>(loginItem);
        // Read at the time of each call, so a test can switch between refusing and accepting.
        // Capturing this ties the world to its place in memory.
        parts.onRecordingModeChanged = [this](RecordingMode) { return modeRefusal; };
        model = std::make_unique<SettingsModel>(std::move(parts));
        actions.diagnostics = diagnostics;
        // Makes a callback that logs its own name. The name is captured by value because the
        // callback runs long after record() has returned.
        const auto record = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        // Logs whether the sheet was still open at the moment of the call, which makes the order
        // of closing and setup visible in the log. The confirmation, the cleaner and the updater
        // are not set here; tests that need them add their own.
        actions.openSetup = [this] { calls.push_back(model->settingsOpen.get() ? "setup (sheet open)" : "setup"); };
        actions.changeShortcut = record("changeShortcut");
        actions.retrySpeech = record("retrySpeech");
        actions.refreshDiagnostics = record("refresh");
        actions.openMicSettings = record("mic");
        actions.openAccessibilitySettings = record("accessibility");
        actions.openKeyboardSettings = record("keyboard");
        actions.editDictionary = record("dictionary");
        actions.editPhrasesFile = record("phrases");
    }

    // Computed anew from the model on each call, so it can be asked before and after a change
    // without keeping a screen.
    std::vector<std::string> navTitles() const {
        std::vector<std::string> titles;
        for (const SheetNavEntry& entry : SheetScreen::of(*model, actions).nav) titles.push_back(entry.title);
        return titles;
    }
};

// --- The sheet's frame ---------------------------------------------------------

TEST(SettingsSheetModel, SidebarListsThreePagesUntilAdvancedOptionsAreOn) {
    SheetModelWorld w;
    w.model->selectModalPage(Page::health);
    EXPECT_EQ(w.navTitles(), (std::vector<std::string>{"General", "Desktop", "Health"}));
    // step() gives back the page it moved to, or nothing if it did not move. Health is index 2 of
    // three rows, so plus one has nowhere to go.
    EXPECT_EQ(SettingsSheet::step(*w.model, std::nullopt, +1), std::nullopt);
    EXPECT_EQ(w.model->modalPage().get(), Page::health) << "Down on the last row stays";

    w.model->setAdvancedOptions(true);
    EXPECT_EQ(w.navTitles(), (std::vector<std::string>{"General", "Desktop", "Health", "Advanced"}));
    EXPECT_EQ(w.model->modalPage().get(), Page::health) << "the switch leaves the selection alone";
    const SheetScreen screen = SheetScreen::of(*w.model, w.actions);
    ASSERT_EQ(screen.nav.size(), 4u);
    EXPECT_EQ(screen.nav[3].identifier, "settings-modal-advanced");
    EXPECT_EQ(screen.nav[3].symbol, "slider.horizontal.3");
    EXPECT_TRUE(screen.nav[2].selected);
    EXPECT_FALSE(screen.nav[3].selected);

    SettingsSheet::step(*w.model, std::nullopt, +1);
    EXPECT_EQ(w.model->modalPage().get(), Page::advanced);
    w.model->setAdvancedOptions(false);
    EXPECT_EQ(w.model->modalPage().get(), Page::general) << "hiding Advanced while it shows moves to General";
    EXPECT_EQ(SheetScreen::of(*w.model, w.actions).body, SheetScreen::Body::general);
}

TEST(SettingsSheetModel, ArrowStepsAreHeldAtTheEndsAndFollowTheFocusedRow) {
    SheetModelWorld w;
    // A new model shows General, index 0, so minus one is held.
    EXPECT_EQ(SettingsSheet::step(*w.model, std::nullopt, -1), std::nullopt);
    EXPECT_EQ(w.model->modalPage().get(), Page::general) << "Up on the first row stays";

    // The focused row, not the shown page, is where a step starts.
    EXPECT_EQ(SettingsSheet::step(*w.model, Page::mac, +1), Page::health);
    // From the shown page, General, one step down would have given Desktop; starting at the
    // focused Desktop row, index 1, gives Health, index 2. The model's page moves along with the
    // result.
    EXPECT_EQ(w.model->modalPage().get(), Page::health);
    // A focus on a page no longer listed starts from the first.
    EXPECT_EQ(SettingsSheet::step(*w.model, Page::advanced, +1), Page::mac);
}

TEST(SettingsSheetModel, PagesHaveTheirHeadersAndHealthFallsBackWithoutDiagnostics) {
    struct Case {
        Page page;
        std::string title;
        std::string summary;
        SheetScreen::Body body;
    };
    const std::vector<Case> cases = {
        {Page::general, "General", "Set your shortcut, pick a microphone, and carry on.", SheetScreen::Body::general},
        {Page::mac, "Desktop", "How Quillbox starts and stays up to date.", SheetScreen::Body::mac},
        {Page::health, "Health", "Model progress, permissions and input. Repairs in one place.",
         SheetScreen::Body::health},
        {Page::advanced, "Advanced", "The set-once options. Off the main path on purpose.", SheetScreen::Body::advanced},
    };
    SheetModelWorld w;
    // Advanced is only listed with this on, and one of the cases selects it.
    w.model->setAdvancedOptions(true);
    for (const Case& c : cases) {
        w.model->selectModalPage(c.page);
        const SheetScreen screen = SheetScreen::of(*w.model, w.actions);
        EXPECT_EQ(screen.title, c.title);
        EXPECT_EQ(screen.summary, c.summary);
        EXPECT_EQ(screen.body, c.body) << c.title;
    }
    w.model->selectModalPage(Page::health);
    // Only the actions lose their diagnostics; the world keeps its pointer. Health stays the
    // selected page but its body changes to the fallback.
    w.actions.diagnostics = nullptr;
    EXPECT_EQ(SheetScreen::of(*w.model, w.actions).body, SheetScreen::Body::healthUnavailable);
    // rfind() with start 0 can match only at the front, so 0 means the line begins with the
    // prefix; the next check wants something after it.
    EXPECT_EQ(SettingsSheet::versionLine().rfind("QUILLBOX ", 0), 0u);
    EXPECT_GT(SettingsSheet::versionLine().size(), std::string("QUILLBOX ").size());
}

TEST(SettingsSheetModel, CloseClearsTheOpenFlagAndTellsOnlyWhenItWasSet) {
    SheetModelWorld w;
    int changes = 0;
    // Callbacks wait here until drain(), so the count is meaningful only after it has been called.
    ManualExecutor queue;
    const Observation watch = w.model->settingsOpen.observe(queue, [&](const bool&) { ++changes; });
    SettingsSheet::close(*w.model);
    queue.drain();
    EXPECT_EQ(changes, 0);
    w.model->openModal(Page::mac);
    // Drained between opening and closing so that each change is delivered by itself: one for
    // open, one for close, two in all. Closing the closed sheet before added none.
    queue.drain();
    SettingsSheet::close(*w.model);
    queue.drain();
    EXPECT_FALSE(w.model->settingsOpen.get());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(w.model->modalPage().get(), Page::mac) << "the page survives closing";
}

// --- General -------------------------------------------------------------------

TEST(SettingsSheetGeneral, RecordingBehaviourFollowsOnlyAcceptedChanges) {
    SheetModelWorld w;
    EXPECT_EQ(DictationRowsScreen::of(*w.model).shortcutDetail, "Hold it, speak, let go.");

    // The store, the selection and the help line have to stay at hold while the refusal is shown;
    // the text is passed on word for word.
    w.modeRefusal = "Close the shortcut recorder first.";
    GeneralSections::chooseRecordingMode(*w.model, "toggle");
    DictationRowsScreen refused = DictationRowsScreen::of(*w.model);
    EXPECT_EQ(refused.modeSelection, "hold") << "a refused change snaps back";
    EXPECT_EQ(refused.shortcutDetail, "Hold it, speak, let go.");
    EXPECT_EQ(refused.refusal, "Close the shortcut recorder first.");
    EXPECT_EQ(w.defaults->string(prefs::keys::recordingMode), std::nullopt) << "nothing is stored";

    w.modeRefusal.reset();
    GeneralSections::chooseRecordingMode(*w.model, "toggle");
    const DictationRowsScreen accepted = DictationRowsScreen::of(*w.model);
    EXPECT_EQ(accepted.modeSelection, "toggle");
    EXPECT_EQ(accepted.shortcutDetail, "Press it once to start, again to stop.");
    EXPECT_EQ(accepted.refusal, std::nullopt) << "an accepted change removes the note";
    EXPECT_EQ(accepted.shortcut, "F13");

    // Case matters. The mode is toggle already, so a fallback to hold for unknown strings would be
    // noticed.
    GeneralSections::chooseRecordingMode(*w.model, "Toggle");
    EXPECT_EQ(w.model->recordingMode.get(), RecordingMode::toggle) << "other strings are ignored";
    ASSERT_EQ(GeneralSections::recordingChoices().size(), 2u);
    EXPECT_EQ(GeneralSections::recordingChoices()[1].label, "Press to toggle");
}

TEST(SettingsSheetGeneral, RecordingSoundsStoreOnlyTheirKey) {
    SheetModelWorld w;
    ManualExecutor queue;
    std::vector<std::string> changed;
    // Gathers the keys of the notifications into one list, so a write to another key would show up
    // in it.
    const auto watch = w.defaults->observeAll(
        [&](const std::vector<std::string>& keys) { changed.insert(changed.end(), keys.begin(), keys.end()); },
        queue);
    w.model->setSounds(false);
    queue.drain();
    // The key is spelled out here and not taken from the key constants, so renaming it in storage
    // fails the test.
    EXPECT_EQ(changed, std::vector<std::string>{"soundsEnabled"});
    EXPECT_EQ(w.defaults->storedBool("soundsEnabled"), false);
    EXPECT_FALSE(w.model->sounds.get());
}

// --- Mac -----------------------------------------------------------------------

TEST(SettingsSheetMac, LaunchAtLoginShowsTheStatusTheSystemReports) {
    SheetModelWorld w;
    w.loginItem->setStatus(LoginItemStatus::requiresApproval);
    w.model->reload();
    LoginRowScreen login = MacScreen::of(*w.model, w.actions).login;
    EXPECT_TRUE(login.switchOn);
    EXPECT_EQ(login.detail, "Waiting for your desktop’s session settings to allow it.");
    EXPECT_TRUE(login.opensLoginItems);

    // Enabled, flipped off: unregistered, and the switch shows what the
    // system then reports.
    w.loginItem->setStatus(LoginItemStatus::enabled);
    w.model->reload();
    EXPECT_TRUE(MacScreen::of(*w.model, w.actions).login.switchOn);
    // Flipping while enabled unregisters. No reload() follows, because flipLogin() itself brings
    // the model up to date.
    MacPage::flipLogin(*w.model);
    login = MacScreen::of(*w.model, w.actions).login;
    EXPECT_EQ(w.loginItem->status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(login.switchOn);
    EXPECT_EQ(login.detail, "Keep Quillbox ready in your panel’s tray.");
    EXPECT_FALSE(login.opensLoginItems);

    // A registration the system holds for approval shows as pending.
    w.loginItem->afterRegistering = LoginItemStatus::requiresApproval;
    // The login item is not registered at this point, so this flip registers it, and the fake then
    // takes the status set in afterRegistering.
    MacPage::flipLogin(*w.model);
    EXPECT_TRUE(MacScreen::of(*w.model, w.actions).login.opensLoginItems);
}

TEST(SettingsSheetMac, UpdatesNeedAnUpdaterAndItsDriver) {
    SheetModelWorld w;
    EXPECT_EQ(MacScreen::of(*w.model, w.actions).updates, std::nullopt) << "no updater, no UPDATES section";

    EXPECT_EQ(MacScreen::of(*w.model, w.actions).updatesNote, std::nullopt);

    // Without a driver there is nothing to switch or check: one line says
    // where updates come from.
    auto updater = std::make_shared<test::SheetFakeUpdater>();
    // An updater without a driver is a different case from no updater: both hide the section, but
    // only this one shows the note.
    updater->driver = false;
    w.actions.updater = updater;
    const MacScreen packaged = MacScreen::of(*w.model, w.actions);
    EXPECT_EQ(packaged.updates, std::nullopt);
    EXPECT_EQ(packaged.updatesNote,
              "Updates come with the Quillbox package, through your system\u2019s software updates.");

    updater->driver = true;
    updater->automatic.set(true);
    std::optional<UpdatesScreen> updates = MacScreen::of(*w.model, w.actions).updates;
    ASSERT_TRUE(updates);
    EXPECT_EQ(MacScreen::of(*w.model, w.actions).updatesNote, std::nullopt);
    EXPECT_TRUE(updates->automaticChecksEnabled);
    EXPECT_TRUE(updates->buttonEnabled);
    EXPECT_TRUE(updates->automaticChecks);
    // An update is waiting while no check can start: the title and status speak of the update, and
    // the button is still disabled.
    updater->update.set(true);
    updater->canCheck = false;
    updates = MacScreen::of(*w.model, w.actions).updates;
    EXPECT_EQ(updates->buttonTitle, "Review Update…");
    EXPECT_EQ(updates->status, "An update is available. Review it when you are ready.");
    EXPECT_FALSE(updates->buttonEnabled) << "a check already running";
}

// --- Health --------------------------------------------------------------------

std::vector<std::string> healthEyebrows(const HealthScreen& screen) {
    std::vector<std::string> eyebrows;
    for (const HealthSection& section : screen.sections) eyebrows.push_back(section.eyebrow);
    return eyebrows;
}

// Looks through the sections in order and returns the first row with the title, or null. The
// pointer leads into screen: with a temporary screen it is good only to the end of the full
// expression, which is why such calls read a field on the spot.
const HealthItem* healthItem(const HealthScreen& screen, const std::string& title) {
    for (const HealthSection& section : screen.sections)
        for (const HealthItem& item : section.items)
            if (item.title == title) return &item;
    return nullptr;
}

TEST(SettingsHealthModel, HealthyStateShowsFourSectionsWithStatusLast) {
    SheetModelWorld w;
    w.diagnostics->engineStatus.set("Ready");
    w.diagnostics->microphoneStatus.set(MicrophoneAuthorization::authorized);
    w.diagnostics->accessibilityGranted.set(true);
    w.diagnostics->hotkeyHealth.set(HotkeyHealth::listening);
    const HealthScreen screen = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
    EXPECT_EQ(healthEyebrows(screen),
              (std::vector<std::string>{"SET UP", "LOCAL MODELS", "PERMISSIONS", "DICTATION INPUT", "STATUS"}));
    // Index 1 is LOCAL MODELS. The actions have no cleaner here, so the cleanup row is left out.
    ASSERT_EQ(screen.sections[1].items.size(), 1u) << "no cleaner: Speech recognition alone";
    EXPECT_EQ(screen.sections[1].items[0].title, "Speech recognition");
    EXPECT_EQ(screen.sections[1].items[0].control, HealthControl::none);
    EXPECT_EQ(healthItem(screen, "Microphone")->detail, "Microphone: allowed");
    EXPECT_EQ(healthItem(screen, "Accessibility")->detail, "Accessibility: allowed");
    EXPECT_EQ(healthItem(screen, "Shortcut listener")->detail, "Dictation input: active · F13");
    EXPECT_EQ(healthItem(screen, "How dictation works")->detail, w.model->recordingBehaviourHelp());
    EXPECT_EQ(healthItem(screen, "Set Up Quillbox")->identifier, "settings-setup");
    EXPECT_EQ(healthItem(screen, "Dictation key"), nullptr);

    // No keyboard has F13: the row asks for another key and opens the recorder.
    w.diagnostics->dictationKeyMissing.set(true);
    const HealthScreen noKey = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
    ASSERT_NE(healthItem(noKey, "Dictation key"), nullptr);
    EXPECT_EQ(healthItem(noKey, "Dictation key")->detail,
              "No keyboard here has F13, the key Quillbox listens for. Choose a key this keyboard has.");
    EXPECT_EQ(healthItem(noKey, "Dictation key")->control, HealthControl::changeShortcut);
    EXPECT_EQ(healthItem(noKey, "Dictation key")->buttonTitle, "Choose a key…");
    // The missing key matters only while F13 is the one listened for; with a shortcut of the
    // user's own the row goes, although dictationKeyMissing is still true.
    w.diagnostics->shortcut.set(DictationShortcut(2, EventFlags::control, "D"));
    EXPECT_EQ(healthItem(HealthScreen::of(*w.diagnostics, *w.model, w.actions), "Dictation key"), nullptr)
        << "a shortcut of the user's replaces the key";
    w.diagnostics->shortcut.set(std::nullopt);
    w.diagnostics->dictationKeyMissing.set(false);

    // engineStatus still says Ready, so the retry button comes from the failure flag and not from
    // that text.
    w.diagnostics->engineFailed.set(true);
    w.diagnostics->microphoneStatus.set(MicrophoneAuthorization::notDetermined);
    const HealthScreen failed = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
    EXPECT_EQ(healthItem(failed, "Speech recognition")->buttonTitle, "Retry model");
    EXPECT_EQ(healthItem(failed, "Microphone")->detail, "Microphone: not asked");
    w.diagnostics->microphoneStatus.set(MicrophoneAuthorization::denied);
    EXPECT_EQ(healthItem(HealthScreen::of(*w.diagnostics, *w.model, w.actions), "Microphone")->detail,
              "Microphone: not allowed");
    // No sound server answers: the row names that, not a refusal.
    w.diagnostics->microphoneStatus.set(MicrophoneAuthorization::restricted);
    EXPECT_EQ(healthItem(HealthScreen::of(*w.diagnostics, *w.model, w.actions), "Microphone")->detail,
              "Microphone: no sound server");
    // Allowed, but nothing to record from: the row says what is missing.
    w.diagnostics->setMicrophone({MicrophoneAuthorization::authorized, true});
    // The authorization is the same as in the healthy case; the second value, true, is what turns
    // the row into a missing-device message.
    EXPECT_EQ(healthItem(HealthScreen::of(*w.diagnostics, *w.model, w.actions), "Microphone")->detail,
              "Microphone: no input device on the sound server");
}

// The settings buttons stand only where the desktop's settings program is
// installed; otherwise the row's detail says what to install.
TEST(SettingsHealthModel, PermissionButtonsNeedTheDesktopsSettingsInstalled) {
    SheetModelWorld w;
    w.diagnostics->microphoneStatus.set(MicrophoneAuthorization::authorized);
    // Writes each row of section 2, PERMISSIONS, as title, button in brackets and detail, so a row
    // without a button shows as empty brackets. It takes the screen anew on each call.
    const auto permissions = [&w] {
        const HealthScreen screen = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
        std::vector<std::string> shown;
        for (const HealthItem& item : screen.sections[2].items)
            shown.push_back(item.title + " [" + item.buttonTitle + "] " + item.detail.value_or(""));
        return shown;
    };
    EXPECT_EQ(permissions(), (std::vector<std::string>{"Microphone [Microphone Settings…] Microphone: allowed",
                                                       "Accessibility [Accessibility Settings…] Accessibility: needed"}));
    w.diagnostics->soundSettingsInstalled.set(false);
    w.diagnostics->accessibilitySettingsInstalled.set(false);
    const std::vector<std::string> missing = permissions();
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0],
              "Microphone [] Microphone: allowed. No sound settings are installed: install pavucontrol (PulseAudio "
              "Volume Control) to choose and unmute the microphone.");
    // Only the beginning and the package name are checked, which leaves the rest of the sentence
    // free to change.
    EXPECT_TRUE(missing[1].starts_with("Accessibility [] Accessibility: needed. No accessibility settings")) << missing[1];
    EXPECT_NE(missing[1].find("xfce4-settings"), std::string::npos) << missing[1];
    // The button returns as soon as the flag does, with no reload in between; accessibility is
    // still missing, so only the first row is compared.
    w.diagnostics->soundSettingsInstalled.set(true);
    EXPECT_EQ(permissions().front(), "Microphone [Microphone Settings…] Microphone: allowed");
}

TEST(SettingsHealthModel, CleanupRowByStateAndLevel) {
    struct Case {
        std::string level;
        CleanerState state;
        std::string sentence;
        HealthControl control;
        std::string button;
    };
    // Added for a level that needs the model, light or medium, while the model is not ready. Basic
    // and off work without it, so their sentences end earlier. The unavailable cases have wording
    // of their own.
    const std::string basic = " Dictations use Basic until the selected cleanup model is ready.";
    // Progress is cut to a whole percent, not rounded, and held between 0 and 100: 0.426 gives 42,
    // minus 0.1 gives 0 and 1.2 gives 100.
    const std::vector<Case> cases = {
        {"basic", CleanerState::absent(), "S1 is not downloaded.", HealthControl::download, "Download…"},
        {"off", CleanerState::absent(), "S1 is not downloaded.", HealthControl::download, "Download…"},
        {"light", CleanerState::downloading(0.426), "S1 downloading: 42%." + basic, HealthControl::cancelDownload,
         "Cancel download"},
        {"basic", CleanerState::downloading(-0.1), "S1 downloading: 0%.", HealthControl::cancelDownload,
         "Cancel download"},
        {"basic", CleanerState::downloading(1.2), "S1 downloading: 100%.", HealthControl::cancelDownload,
         "Cancel download"},
        {"medium", CleanerState::failed("disk full"), "S1: disk full" + basic, HealthControl::download, "Download…"},
        {"light", CleanerState::ready(1.5), "S1 is ready.", HealthControl::none, ""},
        {"medium", CleanerState::loading(), "S1 is loading…" + basic, HealthControl::none, ""},
        {"light", CleanerState::unloaded(), "S1 is downloaded and loads when needed." + basic, HealthControl::none, ""},
        // A model without a runtime here: said so, with nothing to download;
        // a level that needs no model names none.
        {"basic", CleanerState::unavailable("no MLX"),
         "Basic needs no model. Fast and Thorough are not available on Linux.", HealthControl::none, ""},
        {"off", CleanerState::unavailable("no MLX"), "Off needs no model. Fast and Thorough are not available on Linux.",
         HealthControl::none, ""},
        {"light", CleanerState::unavailable("no MLX"), "S1 is not available on Linux. Dictations use Basic.",
         HealthControl::none, ""},
    };
    for (const Case& c : cases) {
        // A new world for each case, so neither a level nor a cleaner is left from the one before.
        SheetModelWorld w;
        w.defaults->set(prefs::keys::cleanupLevel, c.level);
        // The level is written after the world has built its model, which learns of it through
        // reload().
        w.model->reload();
        w.actions.cleaner = std::make_shared<test::SheetFakeCleaner>("S1", c.state);
        const HealthScreen screen = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
        const HealthItem* row = healthItem(screen, "Cleanup");
        ASSERT_NE(row, nullptr) << c.sentence;
        EXPECT_EQ(row->detail, c.sentence);
        EXPECT_EQ(row->control, c.control) << c.sentence;
        EXPECT_EQ(row->buttonTitle, c.button) << c.sentence;
    }
}

TEST(SettingsHealthModel, DownloadAsksFirstAndFetchesTheActiveModel) {
    SheetModelWorld w;
    auto selection = std::make_shared<test::SheetFakeCleaner>("Selection");
    // One cleaner is nested in another as its active model. Different names and separate counters
    // show which of the two each press reaches.
    selection->active = std::make_shared<test::SheetFakeCleaner>("S1-mini", CleanerState::absent(), 1200);
    w.actions.cleaner = selection;
    // confirmDownload is unset at this point, and press() then fetches nothing instead of going
    // ahead unasked.
    HealthPage::press(HealthControl::download, *w.model, w.actions);
    EXPECT_EQ(selection->active->downloads, 0) << "without a confirmation nothing is fetched";
    std::vector<std::pair<std::string, long long>> asked;
    bool answer = false;
    // The answer is captured by reference, so one callback first declines and later accepts.
    w.actions.confirmDownload = [&](const std::string& name, long long size) {
        asked.emplace_back(name, size);
        return answer;
    };
    HealthPage::press(HealthControl::download, *w.model, w.actions);
    // The question carries the name and size of the active model, S1-mini and 1200, not those of
    // the selection around it.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, long long>>{{"S1-mini", 1200}}));
    EXPECT_EQ(selection->active->downloads, 0) << "declined: nothing is fetched";
    answer = true;
    HealthPage::press(HealthControl::download, *w.model, w.actions);
    EXPECT_EQ(selection->active->downloads, 1);
    EXPECT_EQ(selection->downloads, 0);
    HealthPage::press(HealthControl::cancelDownload, *w.model, w.actions);
    // A download goes to the active model but a cancel goes to the outer cleaner, so the two
    // presses end at different objects.
    EXPECT_EQ(selection->cancels, 1);
}

TEST(SettingsHealthModel, GlobeRowAndSecureInputNote) {
    struct Case {
        std::optional<DictationShortcut> shortcut;
        bool remap;
        bool showsGlobe;
    };
    // The row appears only while F13 is in use and not remapped: a custom shortcut or the remap is
    // each enough to hide it.
    const std::vector<Case> cases = {
        {std::nullopt, false, true},
        {DictationShortcut{111, 0, "F12"}, false, false},
        {std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SheetModelWorld w;
        // Secure input is on in all three cases, so the note takes its row at index 2 whether or
        // not the F13 row follows at index 3.
        w.diagnostics->hotkeyHealth.set(HotkeyHealth::secureInputOn);
        w.diagnostics->globe.set(GlobeKeyCheck{GlobeKeyCheck::Action::showEmoji, true});
        w.diagnostics->shortcut.set(c.shortcut);
        w.diagnostics->remapChecked.set(c.remap);
        const HealthScreen screen = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
        const std::vector<HealthItem>& input = screen.sections[3].items;
        ASSERT_EQ(screen.sections[3].eyebrow, "DICTATION INPUT");
        ASSERT_EQ(input.size(), c.showsGlobe ? 4u : 3u);
        EXPECT_EQ(input[1].title, "How dictation works");
        EXPECT_EQ(input[2].note, "Leave the password or other secure field to use dictation. Quillbox won’t listen "
                                 "past a password prompt that holds the keyboard.");
        if (!c.showsGlobe) continue;
        EXPECT_EQ(input[3].title, "F13 key");
        EXPECT_EQ(input[3].detail,
                  "F13 also runs a desktop action. Remap F13, under Advanced options, keeps other applications from "
                  "seeing it.");
        EXPECT_EQ(input[3].control, HealthControl::keyboardSettings);
    }
    SheetModelWorld w;
    // The second value is now false, and the row stays away even though neither a custom shortcut
    // nor the remap is set.
    w.diagnostics->globe.set(GlobeKeyCheck{GlobeKeyCheck::Action::changeInputSource, false});
    EXPECT_EQ(healthItem(HealthScreen::of(*w.diagnostics, *w.model, w.actions), "F13 key"), nullptr)
        << "no Fn keyboard, no conflict";
}

TEST(SettingsHealthModel, LibrariesShowOnlyTheErrorsPresent) {
    SheetModelWorld w;
    w.diagnostics->historyError.set("the history database is locked");
    HealthScreen screen = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
    // The state without errors has five sections, and LOCAL LIBRARIES makes six. It is put in at
    // index 4, before STATUS, which moves to 5.
    ASSERT_EQ(screen.sections.size(), 6u);
    EXPECT_EQ(screen.sections[4].eyebrow, "LOCAL LIBRARIES");
    ASSERT_EQ(screen.sections[4].items.size(), 1u);
    EXPECT_EQ(screen.sections[4].items[0].note, "Recent takes: the history database is locked");
    EXPECT_EQ(screen.sections[5].eyebrow, "STATUS");

    // Clearing the first error removes its row, so the two new errors stand at 0 and 1 and not at
    // 1 and 2.
    w.diagnostics->historyError.set(std::nullopt);
    w.diagnostics->dictionaryError.set("spellings.txt line 3 is unreadable");
    w.diagnostics->phrasesError.set("phrases.json is not JSON");
    screen = HealthScreen::of(*w.diagnostics, *w.model, w.actions);
    ASSERT_EQ(screen.sections[4].items.size(), 2u);
    EXPECT_EQ(screen.sections[4].items[0].title, "Saved spellings");
    EXPECT_EQ(screen.sections[4].items[0].detail, "spellings.txt line 3 is unreadable");
    EXPECT_EQ(screen.sections[4].items[1].buttonTitle, "Edit phrases file…");
}

TEST(SettingsHealthModel, ButtonsCallTheirActionsAndSetUpClosesTheSheetFirst) {
    SheetModelWorld w;
    w.model->openModal(Page::health);
    // A setup opened before the sheet closed would be logged as setup (sheet open).
    HealthPage::startSetup(*w.model, w.actions);
    EXPECT_FALSE(w.model->settingsOpen.get());
    EXPECT_EQ(w.calls, std::vector<std::string>{"setup"}) << "the sheet is closed before the setup opens";

    w.calls.clear();
    // Nine controls are pressed but eight names are expected: download logs nothing, since it has
    // neither a cleaner nor a confirmation here.
    for (HealthControl control :
         {HealthControl::retrySpeech, HealthControl::microphoneSettings, HealthControl::accessibilitySettings,
          HealthControl::changeShortcut, HealthControl::keyboardSettings, HealthControl::editDictionary,
          HealthControl::editPhrasesFile, HealthControl::refresh, HealthControl::download})
        HealthPage::press(control, *w.model, w.actions);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"retrySpeech", "mic", "accessibility", "changeShortcut", "keyboard",
                                                 "dictionary", "phrases", "refresh"}));
}

}  // namespace
}  // namespace quillbox
