/*
 * Exercises the settings models and the screen values derived from them against an in-memory
 * preference store. SettingsPagesWorld owns the store, the microphone listing, the two models, the
 * action callbacks and a hand-driven queue. A typical test writes preferences, builds or refreshes
 * a model, takes a screen from it, sends a control or setter call back, and then checks the store,
 * the model and the next screen. Screens are snapshots, so they are taken again after a change.
 * Property notifications arrive only when the queue is drained, whereas the cleanup callback is
 * counted as soon as the setting is written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/AdvancedPageModel.hpp"
#include "QuillboxApp/Settings/AudioRetentionChoices.hpp"
#include "QuillboxApp/Settings/MicrophoneSectionModel.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "QuillboxCore/Speech/VocabularyBoostStatus.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {
namespace {

// The 7 that ends this format is the same number the world's microphone model gets as its default
// input. That match is why the expected status reads "System Default (Alpha Mic)" rather than
// naming Beta Mic.
const MicrophoneDevice pagesMicA{"A", "Alpha Mic", {48000, 1, 7}};
const MicrophoneDevice pagesMicB{"B", "Beta Mic", {44100, 2, 9}};

// A settings model over an in-memory store with a scripted microphone
// listing; records the cleanup callback and the application's actions.
struct SettingsPagesWorld {
    // Declared before the microphone model, whose initializer uses it. Both models share this one
    // store, so a test can write to it directly and see how they react.
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::vector<MicrophoneDevice> listed{pagesMicA, pagesMicB};
    // The listing callback reads the listed member at call time, so a test can replace that vector
    // and then refresh. It captures this, as the action callbacks do, so a world must not be
    // copied or moved: the callbacks would still point at the old object.
    std::shared_ptr<MicrophoneSettingsModel> microphone = std::make_shared<MicrophoneSettingsModel>(
        defaults, [] {}, [this] { return listed; }, [] { return std::optional<std::uint32_t>(7); });
    int cleanupChanges = 0;
    int remapToggles = 0;
    int dictionaryEdits = 0;
    std::unique_ptr<SettingsModel> model;
    SettingsActions actions;
    // Holds notifications until a test calls drain(), which makes the moment of delivery, and so
    // the counts, predictable.
    ManualExecutor queue;

    // Sets up only the two actions that are counted. The diagnostics stay unset, which the files
    // and keys test relies on for its first half.
    SettingsPagesWorld() {
        actions.toggleRemap = [this] { ++remapToggles; };
        actions.editDictionary = [this] { ++dictionaryEdits; };
    }

    // Builds the model on demand, so that a test can first store the values it should start from.
    // A second call destroys the earlier model, and references returned before then dangle.
    SettingsModel& make(bool boostAvailable = true) {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.microphone = microphone;
        parts.onCleanupChanged = [this] { ++cleanupChanges; };
        parts.boostAvailable = boostAvailable;
        model = std::make_unique<SettingsModel>(std::move(parts));
        return *model;
    }

    // Reads the store itself, not the model, and gives nullopt for a key that has never been
    // written. This lets a test tell a stored default from one that is merely shown.
    std::optional<std::string> text(std::string_view key) const { return defaults->string(key); }
    std::optional<bool> flag(std::string_view key) const { return defaults->storedBool(key); }
};

// Counts the notifications of one property, drained from the world's queue.
struct PagesNotifications {
    int count = 0;
    Observation observation;
    // The callback captures this object's address, so the object has to stay where it was built.
    // Declare it after the world: locals are destroyed in reverse order, so it then goes before
    // the queue and the model it watches.
    PagesNotifications(const ObservableProperty& property, Executor& executor)
        : observation(property.onChange(executor, [this] { ++count; })) {}
};

// --- Storage -----------------------------------------------------------------

TEST(AudioRetentionSection, ShowsDefaultsAndStoresOnlyThePickedHalf) {
    namespace Choices = AudioRetentionChoices;
    SettingsPagesWorld w;
    SettingsModel& model = w.make();
    EXPECT_EQ(Choices::label(model.audioRetention.get().age), "90 days");
    EXPECT_EQ(Choices::label(model.audioRetention.get().size), "up to 2 GB");

    // Counting starts here, after the model has been built, so only the picks below are included.
    PagesNotifications told(model.audioRetention, w.queue);
    model.setAudioRetentionAge(AudioRetentionAge::noAgeLimit);
    EXPECT_EQ(w.text(prefs::keys::audioRetentionAge), "noAgeLimit");
    // Picking an age must not write the size shown beside it. The size is still a default at this
    // point, and its key stays absent.
    EXPECT_EQ(w.text(prefs::keys::audioRetentionSize), std::nullopt);
    model.setAudioRetentionSize(AudioRetentionSize::gb10);
    EXPECT_EQ(w.text(prefs::keys::audioRetentionSize), "gb10");
    EXPECT_EQ(w.text(prefs::keys::audioRetentionAge), "noAgeLimit");
    w.queue.drain();
    // The two picks give two notifications. They are not merged, although both wait in the queue
    // until a single drain.
    EXPECT_EQ(told.count, 2);

    // The value shown picked again is written again, and nobody is told.
    w.defaults->remove(prefs::keys::audioRetentionSize);
    // gb2 is also the default, yet picking it must store it rather than leave the key absent. The
    // model still shows gb10, so this pick is a change and adds one notification. The age pick
    // that follows repeats noAgeLimit and adds none, giving 2 + 1 = 3.
    model.setAudioRetentionSize(AudioRetentionSize::gb2);
    model.setAudioRetentionAge(AudioRetentionAge::noAgeLimit);
    w.queue.drain();
    EXPECT_EQ(w.text(prefs::keys::audioRetentionSize), "gb2");
    EXPECT_EQ(told.count, 3) << "only the size changed, from 10 GB back to 2 GB";
    model.setAudioRetentionSize(AudioRetentionSize::gb2);
    w.queue.drain();
    EXPECT_EQ(told.count, 3);
}

TEST(AudioRetentionSection, UnknownStoredValuesShowAsTheDefaults) {
    // Stored names must match exactly. "GB10" differs from the valid "gb10" only in case, and
    // "gb10 " only by a trailing space, yet both fall back to "up to 2 GB".
    for (const auto& [age, size] : std::vector<std::pair<std::string, std::string>>{
             {"days7", "gb5"}, {"Days14", "GB10"}, {"", "gb10 "}}) {
        // A new world per pair keeps one pair's stored values from reaching the next.
        SettingsPagesWorld w;
        w.defaults->set(prefs::keys::audioRetentionAge, age);
        w.defaults->set(prefs::keys::audioRetentionSize, size);
        SettingsModel& model = w.make();
        EXPECT_EQ(AudioRetentionChoices::label(model.audioRetention.get().age), "90 days") << age;
        EXPECT_EQ(AudioRetentionChoices::label(model.audioRetention.get().size), "up to 2 GB") << size;
        EXPECT_EQ(w.text(prefs::keys::audioRetentionAge), age) << "left stored until the user picks";
    }
}

// --- Microphone --------------------------------------------------------------

std::vector<std::string> entryLabels(const MicrophoneSectionScreen& screen) {
    std::vector<std::string> labels;
    for (const MicrophoneEntry& entry : screen.entries) labels.push_back(entry.label);
    return labels;
}

// Turns each row into one comparable string, with a dot for a disabled button. A middle row with
// everything enabled would read "Title ^v-", and a lone row that can be neither moved nor removed
// reads "Alpha Mic ...".
std::vector<std::string> rowSummaries(const MicrophonePriorityScreen& screen) {
    // "title ^v-": the buttons that are enabled.
    std::vector<std::string> rows;
    for (const MicrophonePriorityRow& row : screen.rows)
        rows.push_back(row.title + " " + (row.canMoveUp ? "^" : ".") + (row.canMoveDown ? "v" : ".") +
                       (row.canRemove ? "-" : "."));
    return rows;
}

std::vector<std::string> addNames(const MicrophonePriorityScreen& screen) {
    std::vector<std::string> names;
    for (const PreferredMicrophone& item : screen.addItems) names.push_back(item.name);
    return names;
}

// The order of the devices is their rank. Only uid and name are kept, so a device that is not in
// the listing can be given with an empty format.
MicrophonePriority pagesList(std::vector<MicrophoneDevice> devices, bool fallback = false) {
    MicrophonePriority priority{true, {}, fallback};
    for (const auto& device : devices) priority.devices.push_back({device.uid, device.name});
    return priority;
}

// Runs one table of situations through both microphone screens, so that the chosen entry, the
// status text and the priority rows are checked against the same model state.
TEST(MicrophoneSettingsSection, ShowsTheModelInEachSituation) {
    using Choice = MicrophoneChoice;
    const std::string unreadable = "saved microphone choice is unreadable: choose an input in Quillbox Settings";
    struct Case {
        const char* name;
        // Runs before the model refreshes, and so stands for what was stored or plugged in
        // beforehand. The act step runs after the refresh and stands for what the user does.
        std::function<void(SettingsPagesWorld&)> arrange;
        std::function<void(MicrophoneSettingsModel&)> act;
        // Left empty to skip the comparison, unlike rows, where an empty list is a real
        // expectation.
        std::vector<std::string> entries;
        std::string selected;
        std::string status;
        std::optional<std::string> error;
        bool listShown;
        std::vector<std::string> rows;
        std::vector<std::string> addable;
        bool addEnabled;
        std::vector<std::string> notes;
    };
    const std::string priorityNote =
        "The first available listed microphone is chosen at the start of a take. A device change during recording "
        "still cancels that take.";
    const auto nothing = [](SettingsPagesWorld&) {};
    const auto none = [](MicrophoneSettingsModel&) {};
    std::vector<MicrophoneDevice> many;
    // None of X1 to X32 is in the world's listing, so the full list also has no available input.
    // That case therefore expects the status "No listed input is available" along with the
    // disabled add menu.
    for (int i = 1; i <= 32; ++i) many.push_back({"X" + std::to_string(i), "Mic " + std::to_string(i), {}});
    // Selecting the priority list with nothing stored starts it with Alpha Mic. Being the only
    // row, it has no enabled button and shows as "Alpha Mic ...", while Beta Mic is left as the
    // one device to add.
    const std::vector<Case> cases = {
        {"nothing stored", nothing, none, {"System Default", "Priority list", "Alpha Mic", "Beta Mic"},
         "System Default", "Next dictation follows System Default (Alpha Mic).", std::nullopt, false, {}, {}, false,
         {}},
        {"use priority list", nothing, [](MicrophoneSettingsModel& m) { m.select(Choice::priorityList()); },
         {"System Default", "Priority list", "Alpha Mic", "Beta Mic"}, "Priority list",
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, true,
         {"Alpha Mic ..."}, {"Beta Mic"}, true, {priorityNote}},
        {"a disconnected preferred microphone",
         [](SettingsPagesWorld& w) { PreferredMicrophone::save(PreferredMicrophone{"C", "Gamma Mic"}, *w.defaults); },
         none, {"System Default", "Priority list", "Alpha Mic", "Beta Mic", "Gamma Mic (unavailable)"},
         "Gamma Mic (unavailable)", "Gamma Mic is unavailable. Reconnect it or choose another input.", std::nullopt,
         false, {}, {}, false, {}},
        {"picking the unavailable entry does nothing",
         [](SettingsPagesWorld& w) { PreferredMicrophone::save(PreferredMicrophone{"C", "Gamma Mic"}, *w.defaults); },
         [](MicrophoneSettingsModel& m) { MicrophoneSection::pick(m, Choice::device("C")); },
         {"System Default", "Priority list", "Alpha Mic", "Beta Mic", "Gamma Mic (unavailable)"},
         "Gamma Mic (unavailable)", "Gamma Mic is unavailable. Reconnect it or choose another input.", std::nullopt,
         false, {}, {}, false, {}},
        {"an unreadable setting",
         [](SettingsPagesWorld& w) { w.defaults->set(prefs::keys::microphonePreferred, PreferenceData{"{"}); }, none,
         {"System Default", "Priority list", "Alpha Mic", "Beta Mic", "Choose an input"}, "Choose an input",
         "Next dictation follows System Default (Alpha Mic).", unreadable, false, {}, {}, false, {}},
        {"an unplugged listed device keeps its rank and can be moved",
         [](SettingsPagesWorld& w) {
             // Gamma Mic ranks first but is not in the listing, so the next dictation passes over
             // it to Beta Mic. It keeps its row and can move down, hence ".v-", while Beta Mic as
             // the last row gets "^.-".
             pagesList({{"C", "Gamma Mic", {}}, pagesMicB}).save(*w.defaults);
             w.listed = {pagesMicA, pagesMicB};
         },
         none, {"System Default", "Priority list", "Alpha Mic", "Beta Mic"}, "Priority list",
         "Next dictation uses Beta Mic, the first available input in your list.", std::nullopt, true,
         {"Gamma Mic (unavailable) .v-", "Beta Mic ^.-"}, {"Alpha Mic"}, true, {priorityNote}},
        {"moving the unplugged device down",
         [](SettingsPagesWorld& w) { pagesList({{"C", "Gamma Mic", {}}, pagesMicB}).save(*w.defaults); },
         [](MicrophoneSettingsModel& m) { m.movePriority("C", 1); },
         {"System Default", "Priority list", "Alpha Mic", "Beta Mic"}, "Priority list",
         "Next dictation uses Beta Mic, the first available input in your list.", std::nullopt, true,
         {"Beta Mic .v-", "Gamma Mic (unavailable) ^.-"}, {"Alpha Mic"}, true, {priorityNote}},
        {"32 entries disable the add menu",
         [&](SettingsPagesWorld& w) { pagesList(many).save(*w.defaults); }, none, {}, "Priority list",
         "No listed input is available. Reconnect one or change your list.", std::nullopt, true, {},
         {"Alpha Mic", "Beta Mic"}, false, {priorityNote}},
        {"removing the last entry with the fallback on",
         [](SettingsPagesWorld& w) { pagesList({pagesMicA}, true).save(*w.defaults); },
         [](MicrophoneSettingsModel& m) { m.removeFromPriority("A"); },
         {"System Default", "Priority list", "Alpha Mic", "Beta Mic"}, "Priority list",
         "No listed input is available. Next dictation follows System Default.", std::nullopt, true, {},
         {"Alpha Mic", "Beta Mic"}, true,
         {"Add a microphone before turning off System Default fallback.", priorityNote}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsPagesWorld w;
        c.arrange(w);
        // The microphone model already exists when arrange writes to the store, so the refresh has
        // to come between arrange and act. Otherwise act could work on state from before those
        // writes.
        w.microphone->refresh();
        c.act(*w.microphone);
        const MicrophoneSectionScreen section = MicrophoneSectionScreen::of(*w.microphone);
        if (!c.entries.empty()) {
            EXPECT_EQ(entryLabels(section), c.entries);
        }
        // An assertion rather than an expectation, because the next line dereferences the index. A
        // failure here ends the whole test, including the cases still to come.
        ASSERT_TRUE(section.selected.has_value());
        EXPECT_EQ(section.entries[*section.selected].label, c.selected);
        EXPECT_EQ(section.status, c.status);
        EXPECT_EQ(section.error, c.error);

        const MicrophonePriorityScreen rows = MicrophonePriorityScreen::of(*w.microphone);
        EXPECT_EQ(rows.listShown, c.listShown);
        // The full list has 32 rows that the table does not spell out. It is exempted by name
        // because an empty rows value is checked in the other cases, such as the one that removes
        // the last entry. Wrapping the literal in std::string compares the text, not two pointers.
        if (c.name != std::string("32 entries disable the add menu")) {
            EXPECT_EQ(rowSummaries(rows), c.rows);
        }
        EXPECT_EQ(addNames(rows), c.addable);
        EXPECT_EQ(rows.addEnabled, c.addEnabled);
        EXPECT_EQ(rows.notes, c.notes);
    }
}

// Covers the rule that an empty list needs the System Default fallback: the switch stays on and
// locks while no device is listed.
TEST(MicrophoneSettingsSection, TheFallbackSwitchFollowsTheListAndLocksOnAnEmptyOne) {
    SettingsPagesWorld w;
    pagesList({pagesMicA}, true).save(*w.defaults);
    w.microphone->refresh();
    MicrophonePriorityScreen rows = MicrophonePriorityScreen::of(*w.microphone);
    EXPECT_TRUE(rows.fallbackOn);
    EXPECT_TRUE(rows.fallbackEnabled);
    EXPECT_EQ(rows.rows.at(0).removeLabel, "Remove Alpha Mic");
    EXPECT_EQ(rows.rows.at(0).moveUpLabel, "Move Alpha Mic up");

    // Removing the only entry works here because the fallback is on. The list is then empty, so
    // the switch may no longer be turned off.
    w.microphone->removeFromPriority("A");
    rows = MicrophonePriorityScreen::of(*w.microphone);
    EXPECT_TRUE(rows.fallbackOn);
    EXPECT_FALSE(rows.fallbackEnabled);

    // The first entry's removal with the fallback off is disabled; the store
    // would refuse it.
    w.microphone->addToPriority("B");
    // This has to follow the addition of Beta Mic, since the switch is locked while the list is
    // empty. With the fallback off and one row left, that row loses its remove button too.
    w.microphone->setFallbackToDefault(false);
    rows = MicrophonePriorityScreen::of(*w.microphone);
    EXPECT_FALSE(rows.fallbackOn);
    EXPECT_EQ(rowSummaries(rows), std::vector<std::string>{"Beta Mic ..."});
}

// --- Advanced ----------------------------------------------------------------

const AdvancedRow& advancedRow(const AdvancedSection& section, std::string_view title) {
    // Returns the first row with this title as a reference into the section, valid only as long as
    // that section. The callers below either copy the row or finish with it in the same statement.
    for (const AdvancedRow& row : section.rows)
        if (row.title == title) return row;
    // Thrown rather than returned as a null, so a renamed row fails the test with its title in the
    // message.
    throw std::runtime_error("no row " + std::string(title));
}

// The tone details are usable as soon as some level other than Off applies somewhere: globally, in
// a context, or in a rule for an app or website.
TEST(AdvancedPage, ToneDetailsFollowWhetherCleanupIsOnAnywhere) {
    const std::string offFooter =
        "Cleanup is Off. Your dictation keeps its original wording and style; these options apply when cleanup is "
        "enabled.";
    struct Case {
        const char* name;
        // nullopt leaves the key unwritten, so that case shows that the default level counts as
        // cleanup being on.
        std::optional<CleanupLevel> global;
        std::function<void(AppCleanupStyles&)> rules;
        bool enabled;
    };
    // A rule alone is not enough; its level decides. With the global level off, a website rule at
    // Basic enables the rows, while an app rule at Off leaves them disabled.
    const std::vector<Case> cases = {
        {"off everywhere", CleanupLevel::off, [](AppCleanupStyles&) {}, false},
        {"Work at Fast", CleanupLevel::off,
         [](AppCleanupStyles& s) { s.contexts.setLevel(CleanupLevel::light, StyleContextID::work); }, true},
        {"an app rule at Off", CleanupLevel::off,
         [](AppCleanupStyles& s) { s.setApp("org.example.editor", "Editor", std::nullopt, CleanupLevel::off); },
         false},
        {"a website at Basic", CleanupLevel::off,
         [](AppCleanupStyles& s) { s.setWebsite("example.com", std::nullopt, CleanupLevel::basic); }, true},
        {"the default level", std::nullopt, [](AppCleanupStyles&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsPagesWorld w;
        if (c.global) w.defaults->set(prefs::keys::cleanupLevel, std::string(rawValue(*c.global)));
        AppCleanupStyles styles;
        c.rules(styles);
        // Must come before make(), so that the model is built with these rules already in the
        // store.
        styles.save(*w.defaults);
        const AdvancedScreen screen = AdvancedScreen::of(w.make(), w.actions);
        EXPECT_EQ(screen.cleanupOffEverywhere, !c.enabled);
        EXPECT_EQ(screen.toneDetails.footer, c.enabled ? std::nullopt : std::optional(offFooter));
        // Fixes the count first, because the loop below would pass without checking anything if
        // the section had no rows.
        ASSERT_EQ(screen.toneDetails.rows.size(), 5u);
        for (const AdvancedRow& row : screen.toneDetails.rows) EXPECT_EQ(row.enabled, c.enabled) << row.title;
    }
}

// A toggle reads the saved settings afresh, changes one field and writes the whole record back.
// Values stored since the model was built therefore survive it.
TEST(AdvancedPage, AToneDetailRewritesTheSavedSettingsWithItsOneField) {
    SettingsPagesWorld w;
    // Saved by another program after the model read them: the switch keeps them.
    SettingsModel& model = w.make();
    w.defaults->set(prefs::keys::cleanupFillers, false);
    w.defaults->set(prefs::keys::cleanupLevel, std::string("basic"));
    PagesNotifications told(model.cleanup, w.queue);
    const AdvancedRow drop = advancedRow(AdvancedScreen::of(model, w.actions).toneDetails, "Drop the final full stop");
    EXPECT_FALSE(drop.on);
    EXPECT_EQ(drop.identifier, "settings-drop-final-stop");
    AdvancedPage::toggle(model, w.actions, drop.control, true);
    EXPECT_EQ(w.text(prefs::keys::cleanupEndingPunctuation), "dropFinalFullStop");
    EXPECT_EQ(w.text(prefs::keys::cleanupLevel), "basic");
    EXPECT_EQ(w.flag(prefs::keys::cleanupFillers), false);
    // This key and the capitalisation were not set by the test. They appear because the whole
    // record is written, including fields still at their defaults.
    EXPECT_EQ(w.flag(prefs::keys::cleanupSpokenCommands), true);
    EXPECT_EQ(w.text(prefs::keys::cleanupCapitalisation), "sentence");
    // Checked before the drain: the cleanup callback runs directly and does not wait in the queue.
    EXPECT_EQ(w.cleanupChanges, 1);
    w.queue.drain();
    EXPECT_EQ(told.count, 1);
    EXPECT_TRUE(advancedRow(AdvancedScreen::of(model, w.actions).toneDetails, "Drop the final full stop").on);

    // The same value again: saved, nobody told, the callback still called.
    for (const AdvancedRow& row : AdvancedScreen::of(model, w.actions).toneDetails.rows)
        AdvancedPage::toggle(model, w.actions, row.control, row.on);
    w.queue.drain();
    EXPECT_EQ(told.count, 1);
    // One call from the first toggle plus one for each of the five rows written back unchanged: 1
    // + 5 = 6.
    EXPECT_EQ(w.cleanupChanges, 6);

    // Each of the other four switches changes its own field.
    const CleanupSettings before = model.cleanup.get();
    for (const char* title : {"Remove fillers", "Spoken commands and lists", "Format numbers", "Lowercase sentence starts"}) {
        // The row is looked up again on each pass, so its on state includes the toggles already
        // made.
        const AdvancedRow row = advancedRow(AdvancedScreen::of(model, w.actions).toneDetails, title);
        AdvancedPage::toggle(model, w.actions, row.control, !row.on);
    }
    // Loaded from the store to prove that the fields were saved. The last check then ties the
    // model to that same record.
    const CleanupSettings after = CleanupSettings::load(*w.defaults);
    EXPECT_EQ(after.fillers, !before.fillers);
    EXPECT_EQ(after.spokenCommands, !before.spokenCommands);
    EXPECT_EQ(after.numbers, !before.numbers);
    EXPECT_EQ(after.style.capitalisation, Capitalisation::lowercase);
    EXPECT_EQ(after.style.endingPunctuation, EndingPunctuation::dropFinalFullStop);
    EXPECT_EQ(model.cleanup.get(), after);
}

TEST(AdvancedPage, RecognitionSwitchesWriteTheirKeysAndTheBoostDetailShowsItsStatus) {
    SettingsPagesWorld w;
    SettingsModel& model = w.make();
    for (const auto& [title, key] : std::vector<std::pair<std::string, std::string_view>>{
             {"Learn from my corrections", prefs::keys::learnFromCorrections},
             {"Code names from your editor", prefs::keys::useEditorCodeNames}}) {
        const AdvancedRow row = advancedRow(AdvancedScreen::of(model, w.actions).recognition, title);
        // Flips whatever state is shown, so the test does not depend on the default of either
        // switch.
        AdvancedPage::toggle(model, w.actions, row.control, !row.on);
        EXPECT_EQ(w.flag(key), !row.on) << title;
        EXPECT_EQ(advancedRow(AdvancedScreen::of(model, w.actions).recognition, title).on, !row.on) << title;
    }
    // The recognition switches are not cleanup settings, so they must not trigger the cleanup
    // callback.
    EXPECT_EQ(w.cleanupChanges, 0);

    const std::string fixed =
        "Favors your saved spellings in the speech model. The first time, it downloads an extra speech model of about "
        "100 MB. Dictation works without it until it is ready.";
    const std::string downloading = VocabularyBoostStatus::downloading(0.4).text();
    // The first argument says whether the boost is on. When it is, the status follows the fixed
    // text after a space, with 0.4 shown as 40%. When it is off, the download is not mentioned.
    EXPECT_EQ(AdvancedPage::boostDetail(true, downloading), fixed + " Downloading the vocabulary model: 40%.");
    EXPECT_EQ(AdvancedPage::boostDetail(false, downloading), fixed);
    EXPECT_EQ(AdvancedPage::boostDetail(true, ""), fixed);
    model.boostStatus.set(VocabularyBoostStatus::downloading(0.4));
    model.setBoostSavedWords(true);
    EXPECT_EQ(advancedRow(AdvancedScreen::of(model, w.actions).recognition, "Boost saved words").detail,
              fixed + " Downloading the vocabulary model: 40%.");
}

// Where the speech runtime cannot boost, the boost and the code names that
// rest on it read off whatever is stored, promise no download, and no switch
// or setter turns them on; what is stored stays as it was.
TEST(AdvancedPage, AnUnavailableBoostAndItsCodeNamesShowOffAndCannotBeSwitched) {
    SettingsPagesWorld w;
    w.defaults->set(prefs::keys::boostSavedWordsWhileRecognising, true);
    w.defaults->set(prefs::keys::useEditorCodeNames, true);
    SettingsModel& model = w.make(false);
    // Gives the model a status text that could leak into the detail. The checks below require the
    // unavailable message to replace it.
    model.boostStatus.set(VocabularyBoostStatus::failed("no keyword spotter"));
    for (const char* title : {"Boost saved words", "Code names from your editor"}) {
        const AdvancedRow row = advancedRow(AdvancedScreen::of(model, w.actions).recognition, title);
        EXPECT_FALSE(row.on) << title;
        EXPECT_FALSE(row.enabled) << title;
        // Stops the test before the detail is dereferenced below.
        ASSERT_TRUE(row.detail) << title;
        EXPECT_NE(row.detail->find("Not available on Linux"), std::string::npos) << *row.detail;
        EXPECT_EQ(row.detail->find("MB"), std::string::npos) << *row.detail;
        EXPECT_EQ(row.detail->find("Vocabulary model"), std::string::npos) << *row.detail;
        // Sends the control although its row is disabled, so the refusal must not depend on the
        // page greying out the switch. The setters called after the loop test the same rule
        // without the page.
        AdvancedPage::toggle(model, w.actions, row.control, true);
    }
    model.setBoostSavedWords(true);
    model.setEditorHints(true);
    for (const char* title : {"Boost saved words", "Code names from your editor"})
        EXPECT_FALSE(advancedRow(AdvancedScreen::of(model, w.actions).recognition, title).on) << title;
    EXPECT_EQ(w.flag(prefs::keys::boostSavedWordsWhileRecognising), true);
    EXPECT_EQ(w.flag(prefs::keys::useEditorCodeNames), true);
    // Learning from corrections needs no boost and still switches.
    const AdvancedRow learn = advancedRow(AdvancedScreen::of(model, w.actions).recognition, "Learn from my corrections");
    EXPECT_TRUE(learn.enabled);
}

TEST(AdvancedPage, TerminalSwitchesKeepTheirOrderAndSwitchOnlyTheirOwnIdentifier) {
    SettingsPagesWorld w;
    SettingsModel& model = w.make();
    const AdvancedSection delivery = AdvancedScreen::of(model, w.actions).delivery;
    std::vector<std::string> titles;
    for (const AdvancedRow& row : delivery.rows) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Split long pastes in these terminals", "GNOME Terminal", "Konsole",
                                                "Xfce Terminal", "Alacritty", "kitty", "WezTerm", "Ghostty",
                                                "xterm"}));
    // The first row is the plain heading for the terminals, so the page has nine rows for eight
    // switches.
    EXPECT_EQ(delivery.rows.front().shape, AdvancedRow::Shape::plain);

    AdvancedPage::toggle(model, w.actions, advancedRow(delivery, "kitty").control, true);
    // Takes the identifier from the terminal table by name, so the test holds no copy of it. The
    // comparison with a set of one then shows that no other terminal was switched along with
    // kitty.
    std::string kittyID;
    for (const auto& terminal : PasteSettings::terminals())
        if (terminal.name == "kitty") kittyID = terminal.bundleID;
    EXPECT_EQ(model.chunkedTerminals.get(), std::set<std::string>{kittyID});
    for (const AdvancedRow& row : AdvancedScreen::of(model, w.actions).delivery.rows)
        EXPECT_EQ(row.on, row.title == "kitty") << row.title;
}

TEST(AdvancedPage, FilesAndKeysFollowTheDiagnostics) {
    SettingsPagesWorld w;
    SettingsModel& model = w.make();
    // No diagnostics: the fixed dictionary detail and no remap row.
    AdvancedSection files = AdvancedScreen::of(model, w.actions).filesAndKeys;
    // Guards the indexing below, and also shows that the remap row is absent.
    ASSERT_EQ(files.rows.size(), 1u);
    EXPECT_EQ(files.rows[0].detail, "The saved spellings file, as plain text.");
    EXPECT_EQ(files.rows[0].buttonTitle, "Edit dictionary file…");
    AdvancedPage::press(w.actions, files.rows[0].control);
    EXPECT_EQ(w.dictionaryEdits, 1);

    auto diagnostics = std::make_shared<SettingsDiagnostics>();
    // The world and the test share this object, so values set on it later show up the next time a
    // screen is taken.
    w.actions.diagnostics = diagnostics;
    diagnostics->dictionaryError.set("The dictionary file could not be opened.");
    diagnostics->remapChecked.set(true);
    files = AdvancedScreen::of(model, w.actions).filesAndKeys;
    ASSERT_EQ(files.rows.size(), 2u);
    EXPECT_EQ(files.rows[0].detail, "The dictionary file could not be opened.");
    const AdvancedRow remap = files.rows[1];
    EXPECT_EQ(remap.identifier, "settings-remap-fn");
    EXPECT_TRUE(remap.on);
    EXPECT_TRUE(remap.enabled);
    EXPECT_EQ(remap.detail, std::nullopt);
    // Either way the switch is turned, the application is asked once.
    AdvancedPage::toggle(model, w.actions, remap.control, false);
    // The world's action only counts and never updates remapChecked, so the row still counts as
    // on. Turning it to true asks the application all the same, which brings the count to 2.
    AdvancedPage::toggle(model, w.actions, remap.control, true);
    EXPECT_EQ(w.remapToggles, 2);

    // A custom shortcut disables the remap row and gives it an explanation, but the row stays in
    // the list.
    diagnostics->shortcut.set(DictationShortcut{111, 0, "F12"});
    const AdvancedRow custom = AdvancedScreen::of(model, w.actions).filesAndKeys.rows.at(1);
    EXPECT_FALSE(custom.enabled);
    EXPECT_EQ(custom.detail, "Your custom shortcut is active. F13 keeps its usual behavior.");
}

// Compares the whole list, so a missing, extra or swapped heading fails.
TEST(AdvancedPage, SectionsComeInPageOrder) {
    EXPECT_EQ(AdvancedPage::sectionOrder(),
              (std::vector<std::string>{"RECOGNITION", "TONE DETAILS", "DELIVERY", "STORAGE", "FILES & KEYS"}));
}

}  // namespace
}  // namespace quillbox
