/*
 * Checks the settings model over a real preferences file: what it loads when built or reloaded,
 * what its setters store, which app callbacks they trigger and which observers they notify. The
 * harness owns the file, the store, a fake login service and the model, and records each callback.
 * Notifications are counted per property and delivered on the harness's queue, so tests drain it
 * before reading the counts. When a test rewrites the file, the store must pick up the change
 * before the model is reloaded.
 */
#include "QuillboxApp/Settings/SettingsModel.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/LoginItem/Fake/FakeLoginItem.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::TempDir;

// A settings model over a real preferences file, with every callback
// recorded. Observers of the model's properties run on `queue`.
struct SettingsModelHarness {
    // Declaration order matters: the file path is built from the folder, and members are destroyed
    // in reverse, so the folder outlives the store and the model that use it.
    TempDir folder;
    std::filesystem::path file = folder / "preferences.json";
    std::shared_ptr<FilePreferences> defaults;
    std::shared_ptr<FakeLoginItemService> loginService = std::make_shared<FakeLoginItemService>();
    // Deliberately unsorted and with "Font 2" twice, so the model has to both order the listing
    // and remove the repeat.
    std::vector<std::string> families = {"Font 10", "Font 2", "Arial", "Font 2"};
    // Runs inside the font listing, which lets a test act in the middle of a reload.
    std::function<void()> duringFamilies;
    int familyListings = 0;
    int cleanupChanges = 0;
    std::vector<PillSkinKind> skinChanges;
    std::vector<RecordingMode> modeRequests;
    // The answer given to a recording mode request: empty accepts the change, a text refuses it
    // and becomes the error shown.
    std::optional<std::string> modeRefusal;
    std::vector<bool> quietChanges;
    std::vector<bool> boostChanges;
    // Declared after the recorders its callbacks write to, so the model is destroyed while they
    // still exist.
    std::unique_ptr<SettingsModel> model;
    ManualExecutor queue;

    // The text is written before the store is opened, so it is what the store loads first. An
    // empty text creates no file and leaves every setting at its default.
    explicit SettingsModelHarness(const std::string& fileText = "") {
        if (!fileText.empty()) test::writeFile(file, fileText);
        defaults = std::make_shared<FilePreferences>(file);
    }

    // Builds the model from the caller's parts, replacing the ones the harness supplies itself.
    // The callbacks capture this harness by address, so it must not be moved afterwards. The
    // returned reference is good until the model is reset or make is called again.
    SettingsModel& make(SettingsModel::Parts parts = {}) {
        parts.defaults = defaults;
        parts.loginItem = std::make_shared<LoginItem>(loginService);
        parts.onCleanupChanged = [this] { ++cleanupChanges; };
        parts.onSkinChanged = [this](PillSkinKind kind) { skinChanges.push_back(kind); };
        parts.onRecordingModeChanged = [this](RecordingMode mode) {
            modeRequests.push_back(mode);
            return modeRefusal;
        };
        parts.onQuietOtherAudioChanged = [this](bool on) { quietChanges.push_back(on); };
        parts.onBoostSavedWordsChanged = [this](bool on) { boostChanges.push_back(on); };
        // Stub functions report no devices and no selection, so the tests do not depend on the
        // machine's audio hardware.
        parts.microphone = std::make_shared<MicrophoneSettingsModel>(
            defaults, [] {}, [] { return std::vector<MicrophoneDevice>{}; },
            [] { return std::optional<std::uint32_t>(); });
        parts.fontFamilies = [this] {
            // Counted before the hook runs, so a listing caused from inside the hook would be
            // counted too.
            ++familyListings;
            if (duringFamilies) duringFamilies();
            return families;
        };
        model = std::make_unique<SettingsModel>(std::move(parts));
        return *model;
    }
};

// Counts the notifications of every observable property of the model.
class SettingsModelCounters {
public:
    SettingsModelCounters(const SettingsModel& m, Executor& executor) {
        const std::vector<std::pair<std::string, const ObservableProperty*>> all = {
            {"capsLockShortcut", &m.capsLockShortcut}, {"escapeShortcut", &m.escapeShortcut},
            {"page", &m.page()},                       {"modalPage", &m.modalPage()},
            {"settingsOpen", &m.settingsOpen},         {"previewWallpaper", &m.previewWallpaper},
            {"previewStatus", &m.previewStatus},       {"cleanup", &m.cleanup},
            {"livePreview", &m.livePreview},           {"audioRetention", &m.audioRetention},
            {"advancedOptions", &m.advancedOptions},   {"sounds", &m.sounds},
            {"quietOtherAudio", &m.quietOtherAudio},   {"skin", &m.skin},
            {"pillSize", &m.pillSize},                 {"readoutColour", &m.readoutColour},
            {"fontOverrides", &m.fontOverrides},       {"fontFamilies", &m.fontFamilies},
            {"font", &m.font},                         {"recordingMode", &m.recordingMode},
            {"recordingModeError", &m.recordingModeError}, {"loginState", &m.loginState},
            {"shortcut", &m.shortcut},                 {"learnCorrections", &m.learnCorrections},
            {"boostSavedWords", &m.boostSavedWords},   {"editorHints", &m.editorHints},
            {"boostStatus", &m.boostStatus},           {"chunkedTerminals", &m.chunkedTerminals},
            {"appStyles", &m.appStyles},               {"appStylesError", &m.appStylesError},
        };
        // The name is copied into each observer because the list it comes from is gone once the
        // constructor returns.
        for (const auto& entry : all)
            observations_.push_back(
                entry.second->onChange(executor, [this, name = entry.first] { ++counts_[name]; }));
    }

    // The properties that notified, with how often.
    std::map<std::string, int> taken() { return std::exchange(counts_, {}); }

private:
    // Declared before the observations so that it is destroyed after them; the observers increment
    // entries in this map.
    std::map<std::string, int> counts_;
    std::vector<Observation> observations_;
};

TEST(SettingsModelReload, AnnouncesNothingUnchangedAndExactlyWhatChangedOutside) {
    SettingsModelHarness h(R"({"pillSkin": "hifi", "recordingMode": "toggle", "soundsEnabled": "yes"})");
    SettingsModel& model = h.make();
    EXPECT_EQ(model.skin.get(), PillSkinKind::hifi);
    EXPECT_EQ(model.recordingMode.get(), RecordingMode::toggle);
    EXPECT_TRUE(model.sounds.get()) << "only a stored false turns a default-true switch off";

    // Attached after the first load, so what is counted comes from the reload alone. Reading back
    // the same values must notify nobody.
    SettingsModelCounters counters(model, h.queue);
    model.reload();
    h.queue.drain();
    EXPECT_EQ(counters.taken(), (std::map<std::string, int>{}));

    // Another program rewrites the file: a new skin, the legacy pill size,
    // the advanced options on and lowercase cleanup.
    test::writeFile(h.file, R"({"pillSkin": "glass", "recordingMode": "toggle", "soundsEnabled": "yes",
                                "hiFiPillSize": 2, "settingsAdvancedOptions": true,
                                "cleanupCapitalisation": "lowercase"})");
    // The store has to notice the rewritten file first; the model reads its settings from the
    // store, so reloading it straight away would see the old values.
    h.defaults->reloadIfChangedOutside();
    model.reload();
    h.queue.drain();
    // Recording mode and sounds are also in the new file but with the same values, so they must be
    // missing from the counts. Pill size is present because the legacy number was translated
    // during the reload.
    EXPECT_EQ(counters.taken(), (std::map<std::string, int>{
                                    {"advancedOptions", 1}, {"cleanup", 1}, {"pillSize", 1}, {"skin", 1}}));
    // The legacy value 2 becomes large, is stored under the current key and loses its old key, so
    // the translation happens once and cannot override a later choice.
    EXPECT_EQ(model.pillSize.get(), PillSize::large);
    EXPECT_EQ(h.defaults->string(prefs::keys::pillSize), "large");
    EXPECT_FALSE(h.defaults->object(prefs::keys::hiFiPillSize)) << "the migration removes the legacy size";
}

TEST(SettingsModelReload, AReloadAskedForDuringOneRunsOnceAfterIt) {
    SettingsModelHarness h;
    // Stays null while make runs, so the listing done during construction does not ask for a
    // reload of a model that is not finished.
    SettingsModel* model = nullptr;
    int depth = 0;
    int deepest = 0;
    int asked = 0;
    // Depth rises on entry and falls on exit, so a reload run inside another would push the
    // deepest value to 2. The request is made only the first time; otherwise each reload would ask
    // for another without end.
    h.duringFamilies = [&] {
        deepest = std::max(deepest, ++depth);
        if (model && asked++ == 0) model->reload();
        --depth;
    };
    model = &h.make();
    // Construction lists the families too, so its share is subtracted. After that the outer reload
    // lists once, its hook asks again, and the postponed reload lists a second time, which gives
    // 2.
    const int atConstruction = h.familyListings;
    model->reload();
    EXPECT_EQ(h.familyListings - atConstruction, 2) << "the inner request runs once";
    EXPECT_EQ(deepest, 1) << "and after the outer reload, not inside it";
}

TEST(SettingsModelReload, FontFamiliesAreListedOnceInFileBrowserOrder) {
    SettingsModelHarness h;
    SettingsModel& model = h.make();
    // Digits compare as numbers, so "Font 2" comes before "Font 10", where plain text order would
    // put it after. The repeated "Font 2" appears once.
    EXPECT_EQ(model.fontFamilies.get(), (std::vector<std::string>{"Arial", "Font 2", "Font 10"}));
    EXPECT_EQ(orderedFontFamilies({"b", "A", "a", "B"}), (std::vector<std::string>{"A", "a", "b", "B"}))
        << "names equal but for case keep the listing's order";
}

TEST(SettingsModelReload, RecordingBehaviourHelpFollowsTheShortcutAndMode) {
    struct Case {
        const char* name;
        std::optional<DictationShortcut> shortcut;
        RecordingMode mode;
        std::string help;
        std::string shortcutName;
        bool capsLock;
        bool escape;
    };
    // The expected help is put together from a part for the mode and a part about cancelling.
    // Escape cannot be offered for cancelling when it is the shortcut itself, so those cases point
    // to the menu. The hold text stands alone without either hint.
    const std::string escapeHint = "Escape cancels. You can also stop or cancel from the pill or menu.";
    const std::string menuHint = "Use Cancel Dictation in the menu to cancel.";
    const std::string capsText =
        "Press your shortcut once to start and again to finish. Caps Lock always uses a toggle; its system state "
        "may also change. ";
    const std::string toggleText =
        "Press your shortcut once to start. Release it while you speak, then press it again to finish. ";
    const std::string holdText =
        "Hold your shortcut while you speak, then release to finish. Use How to Use Quillbox in the menu for the "
        "gestures available with your chosen key.";
    // The first case shows that Caps Lock outranks the stored mode: hold is set, yet the help
    // describes a toggle. Control held with it does not stop it from counting as Caps Lock. No
    // shortcut and the plain Fn key are both shown as F13.
    const std::vector<Case> cases = {
        {"caps lock with modifiers in hold mode", DictationShortcut(57, EventFlags::control, "Caps Lock"),
         RecordingMode::hold, capsText + escapeHint, "Ctrl+Caps Lock", true, false},
        {"escape in toggle mode", DictationShortcut(53, 0, "Esc"), RecordingMode::toggle, toggleText + menuHint, "Esc",
         false, true},
        {"escape in hold mode", DictationShortcut(53, 0, "Esc"), RecordingMode::hold, holdText, "Esc", false, true},
        {"no shortcut", std::nullopt, RecordingMode::hold, holdText, "F13", false, false},
        {"the plain Fn key", DictationShortcut(63, 0, "Fn"), RecordingMode::toggle, toggleText + escapeHint, "F13",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsModelHarness h;
        if (c.shortcut) {
            // The plain Fn key is never stored: write its document by hand.
            if (c.shortcut->isFnShortcut())
                prefs::writeDocument(*h.defaults, prefs::keys::dictationShortcut,
                                     Json{{"keyCode", 63}, {"modifiers", 0}, {"keyName", "Fn"}});
            else
                ASSERT_TRUE(DictationShortcut::save(c.shortcut, *h.defaults));
        }
        // Shortcut and mode are stored before the model is built, because the test never reloads
        // and relies on what the constructor reads.
        prefs::setRecordingMode(*h.defaults, rawValue(c.mode));
        SettingsModel& model = h.make();
        EXPECT_EQ(model.recordingBehaviourHelp(), c.help);
        EXPECT_EQ(model.shortcut.get(), c.shortcutName);
        EXPECT_EQ(model.capsLockShortcut.get(), c.capsLock);
        EXPECT_EQ(model.escapeShortcut.get(), c.escape);
    }
}

TEST(SettingsModelSetters, ARefusedRecordingModeKeepsHoldUntilAnAcceptedChange) {
    SettingsModelHarness h;
    SettingsModel& model = h.make();
    // The app is asked before anything changes. On a refusal the mode stays at hold, no key is
    // written and the reason is kept as the error.
    h.modeRefusal = "Finish changing the shortcut before changing recording behavior.";
    model.setRecordingMode(RecordingMode::toggle);
    EXPECT_EQ(model.recordingMode.get(), RecordingMode::hold);
    EXPECT_FALSE(h.defaults->object(prefs::keys::recordingMode));
    EXPECT_EQ(model.recordingModeError.get(), h.modeRefusal);

    // An accepted request then applies the mode, stores it and clears the earlier error.
    h.modeRefusal.reset();
    model.setRecordingMode(RecordingMode::toggle);
    EXPECT_EQ(model.recordingMode.get(), RecordingMode::toggle);
    EXPECT_EQ(h.defaults->string(prefs::keys::recordingMode), "toggle");
    EXPECT_EQ(model.recordingModeError.get(), std::nullopt);
    // Both attempts reached the app, so a refusal does not block the next request.
    EXPECT_EQ(h.modeRequests, (std::vector<RecordingMode>{RecordingMode::toggle, RecordingMode::toggle}));
}

TEST(SettingsModelSetters, PillSettingsReportTheCurrentSkin) {
    SettingsModelHarness h(R"({"pillSkin": "matrix", "hiFiPillSize": 1})");
    SettingsModel& model = h.make();
    // Size and colour changes have no callback of their own; they announce the skin in use,
    // matrix, so the app can refresh the pill. Changing the skin announces the new one, which
    // gives matrix, matrix, glass.
    model.setPillSize(PillSize::large);
    model.setReadoutColour(PillReadoutColour::coolWhite);
    model.setSkin(PillSkinKind::glass);
    EXPECT_EQ(h.skinChanges, (std::vector<PillSkinKind>{PillSkinKind::matrix, PillSkinKind::matrix,
                                                         PillSkinKind::glass}));
    EXPECT_EQ(h.defaults->string(prefs::keys::pillSize), "large");
    EXPECT_EQ(h.defaults->string(prefs::keys::pillReadoutColour), "coolWhite");
    EXPECT_EQ(h.defaults->string(prefs::keys::pillSkin), "glass");
}

TEST(SettingsModelSetters, ACleanupSettingAlreadyStoredStillSavesAndCallsBack) {
    SettingsModelHarness h;
    SettingsModel& model = h.make();
    SettingsModelCounters counters(model, h.queue);
    // Sentence is already in effect by default but not in the file. The setter must still write
    // it, along with the cleanup level, and call the app, while observers stay quiet because the
    // value they see is the same.
    model.setCapitalisation(Capitalisation::sentence);
    h.queue.drain();
    EXPECT_EQ(h.defaults->string(prefs::keys::cleanupCapitalisation), "sentence");
    EXPECT_EQ(h.defaults->string(prefs::keys::cleanupLevel), "basic");
    EXPECT_EQ(h.cleanupChanges, 1);
    EXPECT_EQ(counters.taken(), (std::map<std::string, int>{}));

    // A preset changes several style options at once but replaces the cleanup value as a whole, so
    // there is one app callback and one notification for it.
    model.applyStylePreset(StylePreset::veryCasual);
    h.queue.drain();
    EXPECT_EQ(model.cleanup.get().style, options(StylePreset::veryCasual));
    EXPECT_EQ(h.defaults->string(prefs::keys::cleanupEndingPunctuation), "dropFinalFullStop");
    EXPECT_EQ(h.cleanupChanges, 2);
    EXPECT_EQ(counters.taken(), (std::map<std::string, int>{{"cleanup", 1}}));
}

TEST(SettingsModelSetters, SwitchesWriteTheirKeysAndCallBackWhereTheAppMustAct) {
    SettingsModelHarness h;
    SettingsModel& model = h.make();
    model.setQuietOtherAudio(false);
    model.setBoostSavedWords(true);
    model.setLivePreview(true);
    model.setSounds(false);
    // Age and size are two halves of one policy set by separate calls; the second must keep what
    // the first stored, as the combined value checked below shows.
    model.setAudioRetentionAge(AudioRetentionAge::days14);
    model.setAudioRetentionSize(AudioRetentionSize::gb10);
    // Only quieting other audio and boosting saved words call the app here. The remaining switches
    // are checked through their stored keys or the model's own values.
    EXPECT_EQ(h.quietChanges, std::vector<bool>{false});
    EXPECT_EQ(h.boostChanges, std::vector<bool>{true});
    EXPECT_EQ(h.defaults->storedBool(prefs::keys::quietOtherAudio), false);
    EXPECT_EQ(h.defaults->storedBool(prefs::keys::boostSavedWordsWhileRecognising), true);
    EXPECT_EQ(h.defaults->storedBool(prefs::keys::livePreviewEnabled), true);
    EXPECT_EQ(h.defaults->storedBool(prefs::keys::soundsEnabled), false);
    EXPECT_EQ(model.audioRetention.get(), (AudioRetentionPolicy{AudioRetentionAge::days14, AudioRetentionSize::gb10}));
    EXPECT_TRUE(model.livePreview.get());
    EXPECT_FALSE(model.sounds.get());
}

TEST(SettingsModelSetters, ChunkedPasteCountsOnlyKnownTerminals) {
    SettingsModelHarness h(R"({"chunkedPasteApps": ["org.example.NotATerminal", "net.kovidgoyal.kitty"]})");
    SettingsModel& model = h.make();
    // The stored list may name apps that are not known terminals; they are left out of what the
    // model shows.
    EXPECT_EQ(model.chunkedTerminals.get(), (std::set<std::string>{"net.kovidgoyal.kitty"}));
    // The known terminal is added, while the request for the unknown app has no effect on either
    // the model or the file.
    model.setChunkedPaste(true, "com.apple.Terminal");
    model.setChunkedPaste(true, "org.example.Other");
    EXPECT_EQ(model.chunkedTerminals.get(), (std::set<std::string>{"com.apple.Terminal", "net.kovidgoyal.kitty"}));
    // Writing merges with the stored list and does not replace it: the unknown entry that was
    // already there survives, and the result is in sorted order.
    EXPECT_EQ(prefs::chunkedPasteApps(*h.defaults),
              (std::vector<std::string>{"com.apple.Terminal", "net.kovidgoyal.kitty", "org.example.NotATerminal"}));
}

TEST(SettingsModelSetters, TheLoginSwitchShowsWhatTheDesktopReportsAfterAToggle) {
    SettingsModelHarness h;
    SettingsModel& model = h.make();
    EXPECT_EQ(model.loginState.get(), LoginState::off);
    // The fake reports that approval is still needed once registered, so the switch must show
    // mixed and not simply the state the user asked for.
    h.loginService->afterRegistering = LoginItemStatus::requiresApproval;
    model.toggleLoginItem();
    EXPECT_EQ(model.loginState.get(), LoginState::mixed);
    // The status changes behind the model's back, as when the user approves the item in the
    // desktop's settings, and it is seen only at the next reload.
    h.loginService->setStatus(LoginItemStatus::enabled);
    model.reload();
    EXPECT_EQ(model.loginState.get(), LoginState::on);
    // Switching from on unregisters, so the two toggles of this test come to one registration and
    // one unregistration.
    model.toggleLoginItem();
    EXPECT_EQ(model.loginState.get(), LoginState::off);
    EXPECT_EQ(h.loginService->registrations(), 1);
    EXPECT_EQ(h.loginService->unregistrations(), 1);
}

TEST(SettingsModelSetters, FontsCountAsCustomisedOnlyAwayFromTheDefaults) {
    SettingsModelHarness h;
    SettingsModel& model = h.make();
    EXPECT_FALSE(model.fontsCustomised());
    model.fontOverrides.set(TextFontOverrides{false, {{FontGroup::body, "Serif"}}});
    EXPECT_TRUE(model.fontsCustomised());
    // The overrides are put back to their defaults first, so the second check shows that a font
    // choice alone is enough to count as customised.
    model.fontOverrides.set(TextFontOverrides{});
    model.font.set(TextFontChoice::of(TextFontChoice::Kind::mono));
    EXPECT_TRUE(model.fontsCustomised());
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

TEST(SettingsModelReload, TheBoostStatusFollowsTheProcessWideStatusWhileTheModelLives) {
    // The boost status is announced on the process-wide main queue and not on the harness's own,
    // so this is the queue to drain. The harness is held by pointer so that the test can destroy
    // the model before its end.
    ManualExecutor& main = MainQueue::manual();
    auto h = std::make_unique<SettingsModelHarness>();
    SettingsModel& model = h->make();
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::downloading(0.5));
    main.drain();
    EXPECT_EQ(model.boostStatus.get(), VocabularyBoostStatus::downloading(0.5));
    // A reload reads preferences, and this status is not one of them, so a download in progress
    // must not be reset by it.
    model.reload();
    EXPECT_EQ(model.boostStatus.get(), VocabularyBoostStatus::downloading(0.5)) << "reload leaves it alone";

    // The model goes before the next status change, so the final drain would run into a destroyed
    // object if its subscription were still active. The last value also leaves the shared status
    // at off for later tests.
    h.reset();
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::off());
    main.drain();  // a gone model hears nothing
}

TEST(SettingsModelReload, WithoutEditorsThePagesHaveNoDraftsAndWakeNothing) {
    SettingsModelHarness h;
    SettingsModel& model = h.make();
    // No editors are passed in the parts, so visiting each page also covers the dictionary and
    // transforms pages, where a draft check or an activation would otherwise reach for one.
    for (SettingsPage page : allSettingsPages) {
        EXPECT_TRUE(model.selectPage(page));
        model.activatePage();
        EXPECT_EQ(model.pendingDraft(), std::nullopt);
    }
    // With no draft possible, even quitting is allowed without a question.
    EXPECT_TRUE(model.confirmLeavingDraft(SettingsModel::DraftExit::quitting));
}

}  // namespace
}  // namespace quillbox
