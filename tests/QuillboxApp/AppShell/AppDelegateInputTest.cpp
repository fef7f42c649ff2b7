// Bringing dictation input up and keeping the status glyph, the shortcuts of
// the last take and the first-run setup in step with the permissions, over
// the keyboard's and the key map's fakes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppShellFakes.hpp"
#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"
#include "QuillboxApp/FnRemap/FnRemap.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using Phase = DictationController::Phase;

TEST(AppDelegateStatusIcon, AMissingPermissionOrAFailedEngineIsUnavailableWhateverThePhase) {
    struct Case {
        Phase phase;
        bool engineFailed, microphone, accessibility;
        StatusIcon expected;
    };
    // In the first three rows nothing is wrong, so the phase picks the icon. The other five have a
    // failed engine, one missing permission or both missing, and give unavailable for idle,
    // recording and processing alike.
    const std::vector<Case> cases = {
        {Phase::idle, false, true, true, StatusIcon::idle},
        {Phase::recording, false, true, true, StatusIcon::recording},
        {Phase::processing, false, true, true, StatusIcon::processing},
        {Phase::idle, true, true, true, StatusIcon::unavailable},
        {Phase::recording, true, true, true, StatusIcon::unavailable},
        {Phase::idle, false, false, true, StatusIcon::unavailable},
        {Phase::recording, false, true, false, StatusIcon::unavailable},
        {Phase::processing, false, false, false, StatusIcon::unavailable},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(AppDelegate::statusIcon(c.phase, c.engineFailed, c.microphone, c.accessibility), c.expected) << i;
    }
}

TEST(AppDelegateShortcuts, TheLastTakesShortcutsLeaveOutTheDictationShortcutsChord) {
    using Action = AppDelegate::LastTakeShortcut::Action;
    // The registry and the saved dictation shortcut write modifiers differently: 4352 here and
    // 0x140000 below both mean Ctrl+Super. The comparison has to translate between them, or a
    // clash on the same keys would go unnoticed.
    const AppDelegate::LastTakeShortcut paste{9, 4352, Action::paste}, copy{8, 4352, Action::copy};
    struct Case {
        const char* name;
        std::optional<DictationShortcut> saved;
        std::vector<AppDelegate::LastTakeShortcut> expected;
    };
    // A clash needs the same key code and exactly the same modifiers. Key 9 with 0x140000 removes
    // paste, but with Alt added (0x1C0000) or Ctrl left out (0x100000) both shortcuts stay, as
    // they do for key 11, which neither of them uses.
    const std::vector<Case> cases = {
        {"the default Fn key", std::nullopt, {paste, copy}},
        {"Ctrl+Super+V", DictationShortcut(9, 0x140000, "V"), {copy}},
        {"Ctrl+Super+C", DictationShortcut(8, 0x140000, "C"), {paste}},
        {"Ctrl+Alt+Super+V", DictationShortcut(9, 0x1C0000, "V"), {paste, copy}},
        {"Super+V", DictationShortcut(9, 0x100000, "V"), {paste, copy}},
        {"Ctrl+Super+B", DictationShortcut(11, 0x140000, "B"), {paste, copy}},
    };
    for (const Case& c : cases) EXPECT_EQ(AppDelegate::lastTakeShortcuts(c.saved), c.expected) << c.name;
}

// The first normal launch opens the setup while a permission is missing,
// and otherwise names the key to hold on the pill; later launches show
// neither.
TEST(AppDelegateSetup, OnlyTheFirstNormalLaunchIntroducesItself) {
    using Introduction = AppDelegate::LaunchIntroduction;
    struct Case {
        const char* name;
        std::optional<bool> presented;
        bool selfTest, microphone, accessibility;
        Introduction shows;
        std::optional<bool> presentedAfter;
    };
    // Both an unset and a false flag count as a first launch. Once an introduction is shown the
    // flag is true, so a permission missing later no longer opens the setup. A self-test run shows
    // nothing and leaves the flag as it found it, unset or false, so the next normal launch still
    // gets its introduction.
    const std::vector<Case> cases = {
        {"first launch, everything granted", std::nullopt, false, true, true, Introduction::keyHint, true},
        {"first launch, no accessibility", std::nullopt, false, true, false, Introduction::setup, true},
        {"first launch, microphone refused", false, false, false, true, Introduction::setup, true},
        {"later launch, everything granted", true, false, true, true, Introduction::none, true},
        {"later launch, no accessibility", true, false, true, false, Introduction::none, true},
        {"self-test, nothing granted", std::nullopt, true, false, false, Introduction::none, std::nullopt},
        {"self-test after a setup", false, true, false, false, Introduction::none, false},
    };
    for (const Case& c : cases) {
        InMemoryPreferences defaults;
        // An empty case value leaves the key unset, which is a different starting point from a
        // stored false; storedBool below tells the two apart.
        if (c.presented) defaults.set(prefs::keys::setupPresented, *c.presented);
        EXPECT_EQ(AppDelegate::introductionAtLaunch(defaults, c.selfTest, c.microphone, c.accessibility), c.shows)
            << c.name;
        EXPECT_EQ(defaults.storedBool(prefs::keys::setupPresented), c.presentedAfter) << c.name;
    }
}

// The key as the stored shortcut names it, and what to do with it in the
// stored recording mode.
TEST(AppDelegateSetup, TheKeyHintNamesTheStoredKeyAndMode) {
    InMemoryPreferences defaults;
    EXPECT_EQ(AppDelegate::keyHint(defaults), (PillMessage{"Hold F13 to dictate", "Let go to paste the words", false}));
    prefs::setRecordingMode(defaults, "toggle");
    ASSERT_TRUE(DictationShortcut::save(DictationShortcut(96, 0, "F5"), defaults));
    EXPECT_EQ(AppDelegate::keyHint(defaults),
              (PillMessage{"Press F5 to dictate", "Press it again to paste the words", false}));
}

// A registry that keeps what was registered, refusing the keys it is told.
class RecordingShortcuts final : public ShortcutRegistry {
public:
    std::vector<std::string> calls;
    std::vector<std::function<void()>> actions;
    std::optional<std::uint16_t> refused;

    // The attempt is noted before the refusal is decided, so `calls` lists refused keys too, while
    // `actions` holds those accepted. An empty `refused` equals no key code, so by default every
    // key is accepted.
    bool add(std::uint16_t keyCode, std::uint32_t modifiers, std::function<void()> action) override {
        calls.push_back("add " + std::to_string(keyCode) + " " + std::to_string(modifiers));
        if (refused == keyCode) return false;
        actions.push_back(std::move(action));
        return true;
    }
    void removeAll() override {
        calls.push_back("remove all");
        actions.clear();
    }
};

class AppDelegateInputTest : public ::testing::Test {
protected:
    AppDelegateInputTest() {
        // The flag is read while the delegate is made, so it has to be set first; set later, it
        // would leave the delegate built without a desktop.
        fakes.onDesktop = true;
        delegate = fakes.makeDelegate();
        delegate->fnRemap = std::make_unique<FnRemap>(*fakes.defaults, fakes.keyMapping);
        // No guard program: the coordinator goes on without one.
        delegate->remapCoordinator = std::make_unique<FnRemapCoordinator>(
            *delegate->fnRemap, *fakes.defaults, std::make_shared<FnGuardLauncher>(std::nullopt));
    }
    ~AppDelegateInputTest() override {
        // The listener stops first and the queue is then drained while the delegate and the fakes
        // still exist, so queued work does not run against destroyed parts. The service may be
        // absent, since a failed start drops it.
        if (delegate->hotkeyService) delegate->hotkeyService->stop();
        main.drain();
    }

    // The lines logged that hold the text.
    std::size_t lines(const std::string& text) const {
        std::size_t found = 0;
        for (const LogLine& line : logs.lines()) found += line.message.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

    // Members are destroyed in reverse order: the delegate goes before the fakes it runs on, and
    // those before the scheduler and the executor they refer to. Keep this order when adding a
    // member.
    LogCapture logs;
    ManualExecutor main;
    ManualScheduler scheduler;
    test::AppShellFakes fakes{main, scheduler};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateInputTest, InputStartsOnceAndAFailedStartRestoresFnAndTriesAgainLater) {
    // With taps refused the listener cannot start, though the remap has been applied by then; the
    // failed start has to take it back, or the key would stay remapped with nothing listening.
    fakes.keyboard.setRefusesTaps(true);
    delegate->startInput();
    EXPECT_FALSE(delegate->inputStarted);
    EXPECT_EQ(delegate->hotkeyService, nullptr) << "the service that did not start is dropped";
    EXPECT_EQ(lines("hotkey not started"), 1u);
    EXPECT_FALSE(delegate->remapCoordinator->isActive()) << "the remap applied for it was undone";
    ASSERT_FALSE(fakes.keyMapping->written.empty());
    EXPECT_TRUE(fakes.keyMapping->written.back().empty()) << "the key map holds no remap entry";

    // The same delegate tries again: a failed start must not count as started.
    fakes.keyboard.setRefusesTaps(false);
    delegate->startInput();
    ASSERT_NE(delegate->hotkeyService, nullptr);
    HotkeyService* started = delegate->hotkeyService.get();
    EXPECT_TRUE(delegate->inputStarted);
    EXPECT_TRUE(delegate->remapCoordinator->isActive());
    delegate->startInput();
    EXPECT_EQ(delegate->hotkeyService.get(), started) << "a second start builds no second service";
    // Three calls in all, one line: neither the refused start nor the repeated one logs a source.
    EXPECT_EQ(lines("hotkey source"), 1u);
}

TEST_F(AppDelegateInputTest, TheShortcutsOfTheLastTakeFollowTheSavedDictationShortcut) {
    auto registry = std::make_shared<RecordingShortcuts>();
    delegate->registerGlobalShortcuts();
    delegate->globalShortcuts = registry;
    registry->refused = 8;
    delegate->registerGlobalShortcuts();
    // The old registrations go first, then paste and copy are added. Refusing key 8 costs copy
    // alone: paste's action stays, and the log names the chord that failed.
    EXPECT_EQ(registry->calls, (std::vector<std::string>{"remove all", "add 9 4352", "add 8 4352"}));
    EXPECT_EQ(registry->actions.size(), 1u);
    EXPECT_EQ(lines("global shortcut Ctrl+Super+C not registered"), 1u);

    registry->calls.clear();
    ASSERT_TRUE(DictationShortcut::save(DictationShortcut(9, 0x140000, "V"), *fakes.defaults));
    // The saved chord is Ctrl+Super+V, paste's own, so key 9 is not asked for and the list shrinks
    // to the removal and copy.
    delegate->registerGlobalShortcuts();
    EXPECT_EQ(registry->calls, (std::vector<std::string>{"remove all", "add 8 4352"}));
}

// The recording mode takes effect at once: accepted before input starts,
// restarting the listener after; a restart that fails leaves the listener
// stopped with the Fn key put back and answers why.
TEST_F(AppDelegateInputTest, ARecordingModeChangeRestartsTheListenerOrRollsBack) {
    EXPECT_EQ(delegate->applyRecordingMode(RecordingMode::toggle), std::nullopt) << "before input started";
    EXPECT_EQ(delegate->hotkeyService, nullptr);

    delegate->startInput();
    ASSERT_NE(delegate->hotkeyService, nullptr);
    EXPECT_EQ(delegate->applyRecordingMode(RecordingMode::toggle), std::nullopt);
    EXPECT_TRUE(delegate->inputStarted);
    EXPECT_EQ(delegate->hotkeyService->health(), HotkeyHealth::listening);

    // The running listener has to be restarted for the new mode, and refusing taps now makes that
    // restart fail.
    fakes.keyboard.setRefusesTaps(true);
    EXPECT_EQ(delegate->applyRecordingMode(RecordingMode::hold),
              "The input listener could not start. Check Accessibility access, then try again. Your previous "
              "recording behavior is still saved.");
    EXPECT_FALSE(delegate->inputStarted);
    // Unlike a failed first start, a failed restart keeps the service object, so it can still be
    // asked for its health.
    EXPECT_NE(delegate->hotkeyService->health(), HotkeyHealth::listening) << "left stopped";
    EXPECT_FALSE(delegate->remapCoordinator->isActive()) << "the Fn key was put back";
    ASSERT_FALSE(fakes.keyMapping->written.empty());
    EXPECT_TRUE(fakes.keyMapping->written.back().empty());

    // The next input start brings it back.
    fakes.keyboard.setRefusesTaps(false);
    delegate->startInput();
    EXPECT_TRUE(delegate->inputStarted);
    EXPECT_EQ(delegate->hotkeyService->health(), HotkeyHealth::listening);
}

TEST_F(AppDelegateInputTest, TheFnRemapToggleSwitchesTheListenersSourceUnlessAShortcutIsSaved) {
    delegate->startInput();
    ASSERT_NE(delegate->hotkeyService, nullptr);
    ASSERT_TRUE(delegate->remapCoordinator->isActive());
    // Kept to compare with later: switching the remap back on has to return to this very source,
    // whatever key it stands for.
    const HotkeySource remapped = delegate->hotkeyService->source();

    delegate->toggleFnRemap();
    EXPECT_FALSE(delegate->remapCoordinator->isActive());
    EXPECT_EQ(delegate->hotkeyService->source(), HotkeySource::fnFlag());
    EXPECT_EQ(lines("fn remap off"), 1u);
    delegate->toggleFnRemap();
    EXPECT_EQ(delegate->hotkeyService->source(), remapped);
    EXPECT_EQ(lines("fn remap on"), 1u);

    ASSERT_TRUE(DictationShortcut::save(DictationShortcut(11, 0x140000, "B"), *fakes.defaults));
    delegate->toggleFnRemap();
    EXPECT_TRUE(delegate->remapCoordinator->isActive()) << "a saved shortcut keeps the remap as it is";
    // The two lines are the off and the on from before the shortcut was saved, so the third toggle
    // added none.
    EXPECT_EQ(lines("fn remap on") + lines("fn remap off"), 2u) << "and logs nothing";
}

}  // namespace
}  // namespace quillbox
