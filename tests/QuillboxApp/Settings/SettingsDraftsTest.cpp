/*
 * Exercises the settings model together with the phrase and spelling editors. Page changes,
 * navigation and exits ask about an unsaved draft on the shown page: a refusal leaves page, sheet
 * and form as they were, while a discard restores the saved form and lets the move go on. The last
 * tests cover which editors wake with a page and how the two spelling models keep each other
 * current. Each test builds its own harness, whose discard flag plays the user's answer and whose
 * asked list records the questions.
 */
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/Editors/PhraseEditor.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsWorld.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

using Exit = SettingsModel::DraftExit;
using Kind = SettingsModel::DraftKind;

// The settings model with the real editors over library files of their own,
// and a discard question that records what it was asked and answers as told.
struct DraftsExecutors {
    ManualExecutor main;
    ManualExecutor pool;
};
// The executors sit in a base class listed first because bases are built from left to right. They
// therefore exist before SettingsWorld receives them and outlive it on destruction; as plain
// members of this struct they would be built too late.
struct DraftsHarness : DraftsExecutors, test::SettingsWorld {
    DraftsHarness() : test::SettingsWorld(main, pool) {}
};

TEST(SettingsDrafts, AdvancedIsNeverShownWhileTheOptionIsOff) {
    DraftsHarness h;
    SettingsModel& model = *h.model;
    model.setAdvancedOptions(true);
    model.openModal(SettingsModalPage::advanced);
    EXPECT_EQ(model.modalPage().get(), SettingsModalPage::advanced);
    EXPECT_TRUE(model.settingsOpen.get());

    // Switching the option off while advanced is showing moves the sheet to general, so the hidden
    // page does not stay open.
    model.setAdvancedOptions(false);
    EXPECT_EQ(model.modalPage().get(), SettingsModalPage::general);
    model.selectModalPage(SettingsModalPage::health);
    model.selectModalPage(SettingsModalPage::advanced);
    EXPECT_EQ(model.modalPage().get(), SettingsModalPage::health);
    // The two entry points refuse differently: selecting advanced keeps the page already shown,
    // here health, while opening the sheet on advanced falls back to general.
    model.openModal(SettingsModalPage::advanced);
    EXPECT_EQ(model.modalPage().get(), SettingsModalPage::general);
}

TEST(SettingsDrafts, LeavingAPhraseDraftKeepsEverythingUnlessTheUserDiscards) {
    DraftsHarness h;
    SettingsModel& model = *h.model;
    ASSERT_TRUE(model.selectPage(SettingsPage::transforms));
    // The draft changes the trigger from the saved "my email" to "my work email". Opening the
    // sheet over it asks nothing and keeps the draft pending.
    h.draftPhrase();
    model.openModal(SettingsModalPage::general);
    EXPECT_EQ(model.pendingDraft(), Kind::phrase);

    // The harness answers "keep" until discard is set, so navigation reports false and must have
    // no partial effect: the page, the open sheet and the typed text all survive.
    EXPECT_FALSE(model.navigate(SettingsDestination::page(SettingsPage::stats)));
    EXPECT_EQ(model.page().get(), SettingsPage::transforms);
    EXPECT_TRUE(model.settingsOpen.get());
    EXPECT_EQ(h.phrases->trigger.get(), "my work email");

    // With consent the same call changes the page, closes the sheet and puts the saved trigger
    // back in the form.
    h.discard = true;
    EXPECT_TRUE(model.navigate(SettingsDestination::page(SettingsPage::stats)));
    EXPECT_EQ(model.page().get(), SettingsPage::stats);
    EXPECT_FALSE(model.settingsOpen.get());
    EXPECT_EQ(h.phrases->trigger.get(), "my email");
    EXPECT_EQ(h.phrases->original.get(), Snippet("my email", "ann@example.com")) << "the form edits the same phrase";
    EXPECT_FALSE(h.phrases->hasUnsavedChanges());
    // Two entries for two navigate calls: each attempt asks once, and an earlier refusal is not
    // remembered.
    EXPECT_EQ(h.asked, (std::vector<std::pair<Exit, Kind>>{{Exit::leaving, Kind::phrase}, {Exit::leaving, Kind::phrase}}));
}

// A view that could assign the page itself would skip the draft question.
static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<SettingsModel&>().page())>>);
// The sheet's page is read-only for the same kind of reason: a direct assignment could show
// advanced while the option is off.
static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<SettingsModel&>().modalPage())>>);

TEST(SettingsDrafts, OnlyTheVisiblePagesDraftIsAskedAbout) {
    DraftsHarness h;
    SettingsModel& model = *h.model;
    h.draftPhrase();  // on Home: the phrase page is not shown
    EXPECT_EQ(model.pendingDraft(), std::nullopt);
    EXPECT_TRUE(model.selectPage(SettingsPage::dictionary));
    EXPECT_TRUE(model.selectPage(SettingsPage::home)) << "no spelling draft, no question";
    EXPECT_TRUE(model.confirmLeavingDraft(Exit::quitting));
    EXPECT_TRUE(h.asked.empty());
    EXPECT_EQ(h.phrases->trigger.get(), "my work email") << "a draft elsewhere is left alone";
}

TEST(SettingsDrafts, ADiscardedSpellingDraftRefillsTheFormAsSaved) {
    DraftsHarness h;
    SettingsModel& model = *h.model;
    ASSERT_TRUE(model.selectPage(SettingsPage::dictionary));
    // The form is loaded from the saved spelling "Annika" and then altered to "Anika", so there is
    // a real difference to discard. The error is set as well to show that a discard clears it.
    h.spellings->fillForm(h.spellings->items.get(), true);
    h.spellings->setWritten("Anika");
    h.spellings->error.set("Choose a written form.");
    ASSERT_EQ(model.pendingDraft(), Kind::spelling);

    h.discard = true;
    EXPECT_TRUE(model.confirmLeavingDraft(Exit::closing));
    EXPECT_EQ(h.asked, (std::vector<std::pair<Exit, Kind>>{{Exit::closing, Kind::spelling}}));
    // Discarding restores the saved text, ends editing and removes the error, so nothing of the
    // abandoned draft remains visible.
    EXPECT_EQ(h.spellings->written.get(), "Annika");
    EXPECT_FALSE(h.spellings->isEditing.get());
    EXPECT_EQ(h.spellings->error.get(), std::nullopt);
    EXPECT_EQ(model.page().get(), SettingsPage::dictionary) << "closing does not change the page";
}

TEST(SettingsDrafts, ActivatingPagesWakesOnlyTheShownPagesModels) {
    DraftsHarness h;
    SettingsModel& model = *h.model;
    ASSERT_TRUE(model.selectPage(SettingsPage::dictionary));
    model.activatePage();
    EXPECT_TRUE(h.suggestions->isActive());
    ASSERT_TRUE(model.selectPage(SettingsPage::transforms));
    // The file is written without telling the phrase editor, so finding "sign off" in its items
    // proves that activating the page reads the library again. The same call must also put the
    // suggestions of the page just left to sleep.
    test::writeFile(h.folder / "phrases.json", R"([{"trigger": "sign off", "expansion": "Best"}])");
    model.activatePage();
    EXPECT_FALSE(h.suggestions->isActive());
    ASSERT_EQ(h.phrases->items.get().size(), 1u);
    EXPECT_EQ(h.phrases->items.get()[0].trigger, "sign off");

    // Transcribe is not a settings page; navigating to it succeeds by calling out to the app,
    // which the harness counts.
    EXPECT_TRUE(model.navigate(SettingsDestination::transcribe()));
    EXPECT_EQ(h.transcribeOpened, 1);
}

TEST(SettingsDrafts, TheSpellingEditorsAreWiredTogether) {
    DraftsHarness h;
    // A change made by the suggestions reloads the spelling editor.
    test::writeFile(h.folder / "dictionary.json", R"([{"heard": "kay", "written": "Kay", "starred": false}])");
    // The file was written directly, so the editor can show "Kay" only if this hook made it
    // reload.
    h.suggestions->onRulesChanged();
    ASSERT_EQ(h.spellings->items.get().size(), 1u);
    EXPECT_EQ(h.spellings->items.get()[0].written, "Kay");

    // A change made by the editor withdraws the suggestions' undo offer.
    h.suggestions->undo.set(SpellingSuggestionsModel::Undo{"Added Kay", SpellingSuggestionsModel::Undo::Added{}});
    h.spellings->onLibraryChanged();
    EXPECT_EQ(h.suggestions->undo.get(), std::nullopt);

    // Once an editor is gone the other one's hook does nothing.
    auto hook = h.spellings->onLibraryChanged;
    // The hook was copied beforehand so it can still be called here. The model and the harness's
    // own pointer are both dropped so that neither keeps the suggestions alive, and the call must
    // then cope with a target that is gone.
    h.model.reset();
    h.suggestions.reset();
    hook();
}

}  // namespace
}  // namespace quillbox
