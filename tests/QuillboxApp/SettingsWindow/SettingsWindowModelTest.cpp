/*
 * Checks the decisions behind the settings window without drawing it: header and sidebar texts,
 * the closing key, focus order, and which page models are awake. Plain functions are compared with
 * tables of inputs and answers. The stateful tests build a rig, select a page on the model, then
 * pass the change on through the activity function or the navigation object, and read the result
 * from the world's counters and flags. Selecting comes first, because the activity function takes
 * the page from the model.
 */
#include "QuillboxApp/SettingsWindow/SettingsWindowModel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Dictation/FakeSmartModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "OtherCleanupManager.hpp"
#include "QuillboxApp/Settings/SettingsWorld.hpp"

namespace quillbox {
namespace {

using test::SettingsWorld;

// The world on manual executors, drained by the test.
struct WindowModelRig {
    ManualExecutor main;
    ManualExecutor pool;
    // Declared after both executors because it is built from them; members are destroyed in
    // reverse order, so the world also goes before the executors it was given.
    SettingsWorld world{main, pool};
    SettingsModel& model = *world.model;

    // The executors take turns because work run on one may queue more on the other. Eight rounds
    // bound the loop, so a longer chain of hand-overs would still have work left afterwards.
    void drain() {
        for (int i = 0; i < 8; ++i) {
            main.drain();
            pool.drain();
        }
    }
};

TEST(SettingsWindowModel, EachPageHasItsHeaderAndOnlyHomeAButton) {
    namespace T = SettingsWindowTexts;
    struct Case {
        SettingsPage page;
        SettingsPageHeader header;
    };
    // Only Home has the last flag set, for its button. Dictionary is the one page with the first
    // flag off, and both its texts are empty.
    const std::vector<Case> cases = {
        {SettingsPage::home, {true, T::homeTitle, T::homeSummary, true}},
        {SettingsPage::stats, {true, "Your numbers.", T::statsSummary, false}},
        {SettingsPage::dictionary, {false, {}, {}, false}},
        {SettingsPage::transforms, {true, "Say this, get that.", T::transformsSummary, false}},
        {SettingsPage::style, {true, "Your words. Your way.", T::styleSummary, false}},
        {SettingsPage::appearance, {true, "Clean by default. Personal by choice.", T::appearanceSummary, false}},
    };
    // A page added to the list without a row here fails at this point instead of going unchecked.
    ASSERT_EQ(cases.size(), allSettingsPages.size());
    for (const Case& c : cases) EXPECT_EQ(settingsPageHeader(c.page), c.header) << rawValue(c.page);
    // The table uses the same constants as the code, so a changed text would still match there;
    // these literals pin the wording itself.
    EXPECT_EQ(T::homeTitle, "Your recent takes.");
    EXPECT_EQ(T::statsSummary, "Words, speed, streaks and time saved, worked out on this computer from your log.");
    EXPECT_EQ(T::transcribeButton, "Transcribe a file\u2026") << "one ellipsis character";
}

TEST(SettingsWindowModel, SidebarTexts) {
    // The "v" goes only before a label that starts with a digit: "0.9" becomes "v0.9", while "beta
    // 2" has its digit later and "v2" already has its letter. An empty version stays empty.
    const std::vector<std::pair<std::string, std::string>> versions = {
        {"1.4.2", "v1.4.2"}, {"dev", "dev"}, {"0.9", "v0.9"}, {"", ""}, {"beta 2", "beta 2"}, {"v2", "v2"}};
    for (const auto& [version, label] : versions) EXPECT_EQ(sidebarVersionLabel(version), label) << version;
    EXPECT_EQ(sidebarRowIdentifier(SettingsPage::dictionary), "settings-page-dictionary");
    EXPECT_EQ(sidebarRowIdentifier(SettingsPage::home), "settings-page-home");
}

TEST(SettingsWindowModel, OnlyCtrlWAloneWithCapsLockOffCloses) {
    struct Case {
        const char* name;
        WindowKeyPress press;
        bool closes;
    };
    // Each refused Ctrl row differs from the accepted one in a single field. The Caps Lock row
    // keeps the lower-case key, so it is the flag that refuses it, not the letter.
    const std::vector<Case> cases = {
        {"Ctrl+W", {.key = U'w', .control = true}, true},
        {"Ctrl+Shift+W", {.key = U'w', .control = true, .shift = true}, false},
        {"Ctrl+Alt+W", {.key = U'w', .control = true, .alt = true}, false},
        {"Ctrl+Super+W", {.key = U'w', .control = true, .super = true}, false},
        {"Ctrl+W with Caps Lock", {.key = U'w', .control = true, .capsLock = true}, false},
        {"W", {.key = U'w'}, false},
        {"Ctrl+Q", {.key = U'q', .control = true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(closesSettingsWindow(c.press), c.closes) << c.name;
}

TEST(SettingsWindowModel, TheKeyViewBeforeWrapsFromTheFirstToTheLast) {
    const std::vector<int> loop = {10, 20, 30};
    EXPECT_EQ(keyViewBefore(loop, 20), 10);
    EXPECT_EQ(keyViewBefore(loop, 10), 30) << "wraps";
    EXPECT_EQ(keyViewBefore(loop, 40), std::nullopt) << "not in the loop: the standard walk";
    // In a loop of one, the view before the only entry is that entry itself, whereas an empty loop
    // gives no answer.
    EXPECT_EQ(keyViewBefore(std::vector<int>{7}, 7), 7);
    EXPECT_EQ(keyViewBefore(std::vector<int>{}, 7), std::nullopt);
    // The step is added to the position: 20 is at index 1, so +1 gives index 2, which is 30; from
    // there +1 runs past the end and returns to index 0.
    EXPECT_EQ(keyViewBeside(loop, 20, +1), 30);
    EXPECT_EQ(keyViewBeside(loop, 30, +1), 10) << "wraps forwards too";
}

TEST(SettingsWindowModel, OnlyControlsOfThePageAreaAreScrolledIntoView) {
    // The boundary is 212 and belongs to the page area, so half a unit less still counts as
    // sidebar. The second argument can refuse on its own, even at 400.
    EXPECT_FALSE(revealsFocusedControl(211.5, true)) << "in the sidebar";
    EXPECT_TRUE(revealsFocusedControl(212, true));
    EXPECT_FALSE(revealsFocusedControl(400, false)) << "nothing to scroll";
}

TEST(SettingsWindowModel, TheFocusMovesToTheNewPagesRowOnlyFromARow) {
    EXPECT_EQ(sidebarRowToFocus(std::nullopt, SettingsPage::stats, 6), std::nullopt);
    // The answer is the new page's index, not the old row's: leaving row 2 for Stats gives 1. The
    // old row matters only by being present, and an index beyond the row count gives none.
    EXPECT_EQ(sidebarRowToFocus(2, SettingsPage::stats, 6), 1u);
    EXPECT_EQ(sidebarRowToFocus(0, SettingsPage::appearance, 6), 5u);
    EXPECT_EQ(sidebarRowToFocus(0, SettingsPage::appearance, 3), std::nullopt) << "not that many rows";
}

TEST(SettingsWindowModel, PageActivityWakesOnlyTheVisiblePagesModels) {
    WindowModelRig rig;
    SettingsWorld& w = rig.world;

    updateSettingsPageActivity(rig.model);
    EXPECT_TRUE(w.home->isActive());
    EXPECT_FALSE(w.stats->isActive);
    EXPECT_EQ(w.statsObservationsStarted, 0);

    ASSERT_TRUE(rig.model.selectPage(SettingsPage::stats));
    updateSettingsPageActivity(rig.model);
    // The repeated call is deliberate: restarting a model that is already awake would raise the
    // count of started observations to 2.
    updateSettingsPageActivity(rig.model);
    EXPECT_FALSE(w.home->isActive());
    EXPECT_TRUE(w.stats->isActive);
    EXPECT_EQ(w.statsObservationsStarted, 1) << "an active model is left alone";
    EXPECT_EQ(w.statsObserving(), 1);

    ASSERT_TRUE(rig.model.selectPage(SettingsPage::dictionary));
    updateSettingsPageActivity(rig.model);
    EXPECT_FALSE(w.stats->isActive);
    EXPECT_EQ(w.statsObserving(), 0);
    EXPECT_TRUE(w.suggestions->isActive());
    rig.drain();

    ASSERT_TRUE(rig.model.selectPage(SettingsPage::transforms));
    updateSettingsPageActivity(rig.model);
    EXPECT_FALSE(w.suggestions->isActive());
    rig.drain();
    // Leaves an unfinished phrase on the page, to show that closing puts models to sleep without
    // dropping the draft.
    w.draftPhrase();
    settingsWindowClosed(rig.model);
    EXPECT_EQ(rig.model.pendingDraft(), SettingsWorld::Kind::phrase) << "closing keeps the editors' state";
}

TEST(SettingsWindowModel, ClosingPutsEveryPageModelToSleep) {
    WindowModelRig rig;
    SettingsWorld& w = rig.world;
    ASSERT_TRUE(rig.model.selectPage(SettingsPage::stats));
    updateSettingsPageActivity(rig.model);
    // Home and the suggestions are woken by hand although the page is Stats, so closing has to
    // reach all three models and not just the visible page's.
    w.home->activate();
    w.suggestions->activate();
    settingsWindowClosed(rig.model);
    EXPECT_FALSE(w.home->isActive());
    EXPECT_FALSE(w.stats->isActive);
    EXPECT_EQ(w.statsObserving(), 0);
    EXPECT_FALSE(w.suggestions->isActive());
    // Closing left the selected page at Stats, so this call wakes the statistics again: one start
    // before the close and one now make 2.
    updateSettingsPageActivity(rig.model);
    EXPECT_EQ(w.statsObservationsStarted, 2) << "showing again on Stats starts it again";
    // Closed again, so that the statistics' waits end before the world does.
    settingsWindowClosed(rig.model);
    rig.drain();
}

TEST(SettingsWindowModel, ArrowKeysStopAtTheEndsAndAreAlwaysHandled) {
    WindowModelRig rig;
    SettingsSidebarNavigation navigation;
    // Home is the first page, so -1 has nowhere to go. The key still counts as handled, which the
    // true result reports, and the page stays.
    EXPECT_TRUE(navigation.moveSelection(rig.model, -1));
    EXPECT_EQ(rig.model.page().get(), SettingsPage::home);
    EXPECT_TRUE(navigation.moveSelection(rig.model, +1));
    EXPECT_EQ(rig.model.page().get(), SettingsPage::stats);
    EXPECT_EQ(navigation.sidebarFocus, std::nullopt) << "no row had the focus: none gets it";

    ASSERT_TRUE(rig.model.selectPage(SettingsPage::appearance));
    navigation.sidebarFocus = SettingsPage::appearance;
    EXPECT_TRUE(navigation.moveSelection(rig.model, +1));
    EXPECT_EQ(rig.model.page().get(), SettingsPage::appearance);
    EXPECT_EQ(navigation.sidebarFocus, SettingsPage::appearance);

    // Focus and page are set apart on purpose. Stats is at index 1, so +1 leads to Dictionary at
    // index 2; counting from the page, Appearance, would have stayed at the end.
    navigation.sidebarFocus = SettingsPage::stats;
    EXPECT_TRUE(navigation.moveSelection(rig.model, +1)) << "from the focused row, not the page";
    EXPECT_EQ(rig.model.page().get(), SettingsPage::dictionary);
    EXPECT_EQ(navigation.sidebarFocus, SettingsPage::dictionary);
    rig.drain();
}

TEST(SettingsWindowModel, ADraftKeptByTheUserHoldsThePageAndTheRowFocus) {
    WindowModelRig rig;
    SettingsWorld& w = rig.world;
    SettingsSidebarNavigation navigation;
    ASSERT_TRUE(rig.model.selectPage(SettingsPage::transforms));
    navigation.sidebarFocus = SettingsPage::transforms;
    // With a draft pending, leaving the page raises a question, which the world answers with no
    // until discard is set. The key is handled all the same, but neither page nor focus may move,
    // or the two would disagree.
    w.draftPhrase();

    EXPECT_TRUE(navigation.moveSelection(rig.model, +1));
    EXPECT_EQ(rig.model.page().get(), SettingsPage::transforms);
    EXPECT_EQ(navigation.sidebarFocus, SettingsPage::transforms);
    ASSERT_EQ(w.asked.size(), 1u);
    EXPECT_EQ(w.asked[0].first, SettingsWorld::Exit::leaving);

    // Now the answer is yes, and the same key press goes through, from Transforms to Style.
    w.discard = true;
    EXPECT_TRUE(navigation.moveSelection(rig.model, +1));
    EXPECT_EQ(rig.model.page().get(), SettingsPage::style);
    EXPECT_EQ(navigation.sidebarFocus, SettingsPage::style);
    rig.drain();
}

TEST(SettingsWindowModel, ThePageChangeWakesStatsAndTheFocusFollowsOnlyFromTheSidebar) {
    WindowModelRig rig;
    SettingsWorld& w = rig.world;
    SettingsSidebarNavigation navigation;
    std::vector<SettingsPage> focusAsked;
    bool rowMoves = false;
    // Stands in for moving the real focus: it notes the page it was asked for and returns whether
    // a row took the focus, as each step below chooses.
    const auto focusRow = [&](SettingsPage page) {
        focusAsked.push_back(page);
        return rowMoves;
    };

    ASSERT_TRUE(rig.model.selectPage(SettingsPage::stats));
    navigation.pageChanged(rig.model, SettingsPage::stats, focusRow);
    EXPECT_TRUE(w.stats->isActive);
    EXPECT_EQ(navigation.sidebarFocus, std::nullopt) << "the focus was elsewhere";

    rowMoves = true;
    ASSERT_TRUE(rig.model.selectPage(SettingsPage::dictionary));
    navigation.pageChanged(rig.model, SettingsPage::dictionary, focusRow);
    EXPECT_FALSE(w.stats->isActive);
    EXPECT_TRUE(w.suggestions->isActive()) << "the settings model wakes the page";
    EXPECT_EQ(navigation.sidebarFocus, SettingsPage::dictionary);

    // The callback again reports no move, but unlike in the first step a row already has the
    // focus, so it is carried along to Home.
    rowMoves = false;
    ASSERT_TRUE(rig.model.selectPage(SettingsPage::home));
    navigation.pageChanged(rig.model, SettingsPage::home, focusRow);
    EXPECT_EQ(navigation.sidebarFocus, SettingsPage::home) << "a row focus follows the page";
    // The callback is asked once per page change and in order, whatever it answered before.
    EXPECT_EQ(focusAsked,
              (std::vector<SettingsPage>{SettingsPage::stats, SettingsPage::dictionary, SettingsPage::home}));
    rig.drain();
}

// The list and its rows take the focus in turn: with keyboard navigation on the list is not
// focusable, with it off it is. So listFocusable gives the opposite of the setting, taken from the
// live argument until the first activation and from the sampled value afterwards.
TEST(SettingsWindowModel, TheSettingIsSampledAtEachActivationAndTheFocusAlignedOnce) {
    SettingsSidebarNavigation navigation;
    EXPECT_FALSE(navigation.listFocusable(true)) << "unsampled: the live answer";
    EXPECT_TRUE(navigation.listFocusable(false));

    // The result tells the caller whether to schedule an alignment; the second activation comes
    // before alignFocus has run, so it gets false.
    EXPECT_TRUE(navigation.windowBecameKey(false));
    EXPECT_TRUE(navigation.listFocusable(true)) << "the sampled answer holds until the next activation";
    EXPECT_FALSE(navigation.windowBecameKey(true)) << "the alignment is scheduled once";
    EXPECT_FALSE(navigation.listFocusable(false));

    navigation.alignFocus(SettingsPage::style);
    EXPECT_EQ(navigation.sidebarFocus, std::nullopt) << "no row focus to align";
    navigation.sidebarFocus = SettingsPage::home;
    navigation.alignFocus(SettingsPage::style);
    EXPECT_EQ(navigation.sidebarFocus, SettingsPage::style);
}

TEST(SettingsWindowModel, HostsShowTheEditorsOnlyWithTheirModels) {
    EXPECT_EQ(savedSpellingsContent(true, true),
              (SavedSpellingsContent{true, SettingsWindowTexts::spellingsSummary}));
    EXPECT_EQ(savedSpellingsContent(true, false), SavedSpellingsContent{}) << "no suggestions: the notice, no summary";
    EXPECT_EQ(savedSpellingsContent(false, true), SavedSpellingsContent{});

    ManualExecutor main;
    ManualScheduler scheduler;
    const auto fast = std::make_shared<test::FakeSmartModel>("fast", scheduler, test::FakeSmartModel::Script{});
    const auto thorough = std::make_shared<test::FakeSmartModel>(CleanerCatalog::smartCleanupID(), scheduler,
                                                                 test::FakeSmartModel::Script{});
    const auto selection = CleanupSelection::make(fast, thorough, [] { return CleanupLevel::medium; }, nullptr,
                                                  {main, scheduler});
    // The selection comes back as the same object. A manager of another type gives null, just as a
    // null manager does, so callers have one case to check.
    EXPECT_EQ(phraseTransformModel(selection), selection);
    EXPECT_EQ(phraseTransformModel(std::make_shared<test::OtherCleanupManager>()), nullptr);
    EXPECT_EQ(phraseTransformModel(nullptr), nullptr);
}

}  // namespace
}  // namespace quillbox
