// The cleanup tab's model: the level cards' status lines and the footer's
// model sentence for each level and model state, the overview of who sets
// a level of their own, and what pressing a card or a link does, over an
// in-memory store and over a real preferences file.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/StylePages/StylePageModel.hpp"
#include "ScriptedCleanupModels.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Checks the cleanup screen built from a settings model, and the actions behind its cards and
// links. The rig joins a preference store to a model made on demand, so a test can put levels and
// styles into the store first and have the model start from them. Some tests then build a
// StyleCleanupScreen and compare its texts and flags. Others call the StyleCleanup actions and
// look at the model, the store, the scripted manager or the count of cleanup callbacks.
struct CleanupTabRig {
    std::shared_ptr<Preferences> defaults;
    int cleanupChanges = 0;
    std::unique_ptr<SettingsModel> model;

    // A default argument is evaluated anew for each call, so rigs made without a store don't share
    // one.
    explicit CleanupTabRig(std::shared_ptr<Preferences> store = std::make_shared<InMemoryPreferences>())
        : defaults(std::move(store)) {}

    // A second call destroys the earlier model, and references to it with it. The callback holds
    // this rig's address, so the rig must stay where it is for as long as its model is used.
    SettingsModel& make() {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.onCleanupChanged = [this] { ++cleanupChanges; };
        model = std::make_unique<SettingsModel>(std::move(parts));
        return *model;
    }
};

// The result points into the screen's own cards, so the screen must be a named object that
// outlives it. A missing level throws, which fails the test instead of comparing the wrong card.
const StyleLevelCardModel& cleanupTabCard(const StyleCleanupScreen& screen, CleanupLevel level) {
    for (const StyleLevelCardModel& card : screen.cards)
        if (card.level == level) return card;
    throw std::out_of_range("no card");
}

// The size check has to come first: the subtraction is unsigned, so a text of 3 characters and an
// end of 5 would wrap to a huge position and make compare throw.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(StyleCleanupTab, StatusLinesAndModelSentenceFollowTheLevelAndTheModel) {
    using Link = StyleLevelCardModel::Link;
    // One row gives the stored level and the manager's state, then what the screen should show.
    // The two captions belong to the light and medium cards whichever is selected, while the link
    // and the dot are those of the selected card. Only the end of the footer is compared, so the
    // text before it is left open.
    struct Case {
        std::string name;
        CleanupLevel level;
        std::optional<CleanerState> state;  // none: no manager
        std::string fast, thorough;
        Link link;
        bool dot;
        std::string footerEnd;
    };
    // Expected on a model card that has no status to report: the one that isn't selected, or both
    // when there is no manager or the level is off.
    const std::string local = "LOCAL MODEL · EXAMPLE";
    // Progress is cut down to whole percent, not rounded: 0.427 is 42.7 percent and shows as 42%
    // in both the caption and the footer. A fraction of 1.0 shows as 100% and still offers cancel,
    // because the state is still downloading.
    const std::vector<Case> cases{
        {"no manager", CleanupLevel::light, std::nullopt, local, local, Link::none, false, "takes use Basic."},
        {"fast downloading", CleanupLevel::light, CleanerState::downloading(0.427), "DOWNLOADING 42%", local,
         Link::cancel, false, "takes use Basic. S1-mini by Hushwell is downloading: 42%."},
        {"off still names the fast model", CleanupLevel::off, CleanerState::downloading(0.427), local, local,
         Link::none, false, " S1-mini by Hushwell is downloading: 42%."},
        {"thorough ready", CleanupLevel::medium, CleanerState::ready(1.5), local, "READY", Link::none, true,
         " S1-mini by Hushwell is ready."},
        {"thorough failed", CleanupLevel::medium, CleanerState::failed("The files are damaged."), local, "FAILED",
         Link::download, false, " S1-mini by Hushwell: The files are damaged."},
        {"fast absent", CleanupLevel::light, CleanerState::absent(), "NOT DOWNLOADED", local, Link::download, false,
         " S1-mini by Hushwell is not downloaded."},
        {"fast loading", CleanupLevel::light, CleanerState::loading(), "LOADING", local, Link::none, false,
         " S1-mini by Hushwell is loading."},
        {"fast unloaded", CleanupLevel::light, CleanerState::unloaded(), "DOWNLOADED · LOADS WHEN NEEDED", local,
         Link::none, false, " S1-mini by Hushwell is downloaded and loads when needed."},
        {"a whole download", CleanupLevel::light, CleanerState::downloading(1.0), "DOWNLOADING 100%", local,
         Link::cancel, false, " S1-mini by Hushwell is downloading: 100%."},
        // Models without a runtime here: said on both cards, with no download.
        {"basic, models unavailable", CleanupLevel::basic, CleanerState::unavailable("no MLX"),
         "NOT AVAILABLE ON LINUX", "NOT AVAILABLE ON LINUX", Link::none, false,
         "Fast and Thorough need a language-model runtime that is not available on Linux; takes use Basic."},
        {"a stored fast level, unavailable", CleanupLevel::light, CleanerState::unavailable("no MLX"),
         "NOT AVAILABLE ON LINUX", "NOT AVAILABLE ON LINUX", Link::none, false,
         "Fast and Thorough need a language-model runtime that is not available on Linux; takes use Basic."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupTabRig rig;
        // Written before make, so that the model starts at this level.
        prefs::setCleanupLevel(*rig.defaults, rawValue(c.level));
        SettingsModel& model = rig.make();
        test::ScriptedCleanupModels cleaner;
        if (c.state) cleaner.setState(*c.state);
        // No state means a null manager, which is a different case from a manager whose model is
        // absent: the first offers no link, the second offers a download.
        const StyleCleanupScreen screen = StyleCleanupScreen::of(model, c.state ? &cleaner : nullptr, "Basic text.");
        EXPECT_EQ(cleanupTabCard(screen, CleanupLevel::light).caption, c.fast);
        EXPECT_EQ(cleanupTabCard(screen, CleanupLevel::medium).caption, c.thorough);
        // A level whose model cannot run here is drawn as unavailable.
        const bool runs = !c.state || !c.state->is<CleanerState::Unavailable>();
        // Availability goes for both model cards together, selected or not. Having no manager at
        // all still counts as available; only the unavailable state takes the cards away.
        for (CleanupLevel level : {CleanupLevel::light, CleanupLevel::medium})
            EXPECT_EQ(cleanupTabCard(screen, level).available, runs);
        for (CleanupLevel level : {CleanupLevel::off, CleanupLevel::basic})
            EXPECT_TRUE(cleanupTabCard(screen, level).available);
        const StyleLevelCardModel& selected = cleanupTabCard(screen, c.level);
        EXPECT_TRUE(selected.selected);
        // Levels that need no model must show no link, whatever state the manager is in.
        EXPECT_EQ(selected.link, needsModel(c.level) ? c.link : Link::none);
        EXPECT_EQ(selected.readyDot, c.dot);
        for (CleanupLevel level : {CleanupLevel::off, CleanupLevel::basic})
            EXPECT_EQ(cleanupTabCard(screen, level).caption, "NO MODEL · INSTANT");
        EXPECT_TRUE(endsWith(screen.footer, c.footerEnd)) << screen.footer;
        // The check above proves that the right card is selected; this one proves that no second
        // card is.
        EXPECT_EQ(std::count_if(screen.cards.begin(), screen.cards.end(), [](const auto& card) { return card.selected; }),
                  1);
    }
}

TEST(StyleCleanupTab, CardsCarryTheirTextsExamplesAndIdentifiers) {
    CleanupTabRig rig;
    // The last argument comes back as the Basic card's example, while the Off card has a fixed
    // sentence of its own. The identifiers keep the stored names light and medium, where the
    // labels say Fast and Thorough.
    const StyleCleanupScreen screen = StyleCleanupScreen::of(rig.make(), nullptr, "So can we move it?");
    std::vector<std::string> identifiers, labels;
    for (const StyleLevelCardModel& card : screen.cards) {
        identifiers.push_back(card.identifier);
        labels.push_back(card.accessibilityLabel());
    }
    EXPECT_EQ(identifiers, (std::vector<std::string>{"style-level-off", "style-level-basic", "style-level-light",
                                                     "style-level-medium"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Off cleanup", "Basic cleanup", "Fast cleanup", "Thorough cleanup"}));
    EXPECT_EQ(screen.cards[0].example, std::string(rawExampleSentence));
    EXPECT_EQ(screen.cards[1].example, "So can we move it?");
    EXPECT_EQ(screen.cards[2].description, "Self-corrections and repeats fixed by a small local model.");
}

TEST(StyleCleanupTab, OverviewNamesWhoSetsALevelAndWhoFollows) {
    // Levels are given as stored strings and not as CleanupLevel values, so that a row can hold a
    // string that names no level.
    struct Case {
        std::string name;
        std::vector<std::pair<StyleContextID, std::string>> levels;  // stored level strings
        std::vector<AppCleanupStyle> entries;
        std::vector<WebsiteCleanupStyle> websites;
        std::vector<std::string> titles;
        std::string follow;
    };
    const auto formal = options(StylePreset::formal);
    // Rows come in a fixed order: contexts with a level of their own, then one line counting own
    // rules, then the followers. The word loud names no level, so Work counts as a follower and
    // the caption says 3 of 4, with only Email listed. An own rule counts only if it carries a
    // level: the website without one leaves the count at 1. Own rules don't lower the number of
    // contexts that follow, so two of them still give 4 of 4.
    const std::vector<Case> cases{
        {"nothing set", {}, {}, {},
         {"Personal messages, Work messages, Email and Other use Basic, the level above."}, "4 OF 4 FOLLOW"},
        {"all four set",
         {{StyleContextID::personal, "off"}, {StyleContextID::work, "basic"}, {StyleContextID::email, "medium"},
          {StyleContextID::other, "basic"}},
         {}, {},
         {"Personal messages", "Work messages", "Email", "Other", "Every context sets its own level."},
         "0 OF 4 FOLLOW"},
        {"an unknown level string follows",
         {{StyleContextID::work, "loud"}, {StyleContextID::email, "light"}}, {}, {},
         {"Email", "Personal messages, Work messages and Other use Basic, the level above."}, "3 OF 4 FOLLOW"},
        {"one own rule with a level",
         {{StyleContextID::personal, "off"}, {StyleContextID::work, "off"}, {StyleContextID::email, "off"}},
         {{"org.example.Notes", "Notes", std::nullopt, CleanupLevel::basic}},
         {{"example.com", formal, std::nullopt}},
         {"Personal messages", "Work messages", "Email", "1 of your own app or website rule sets a cleanup level",
          "Other use Basic, the level above."},
         "1 OF 4 FOLLOW"},
        {"two own rules with levels", {},
         {{"org.example.Notes", "Notes", std::nullopt, CleanupLevel::basic}},
         {{"example.com", formal, CleanupLevel::off}},
         {"2 of your own app or website rules set a cleanup level",
          "Personal messages, Work messages, Email and Other use Basic, the level above."},
         "4 OF 4 FOLLOW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupTabRig rig;
        AppCleanupStyles styles;
        styles.entries = c.entries;
        styles.websites = c.websites;
        // Set directly in the config, since setLevel takes a CleanupLevel and couldn't store an
        // unknown string.
        for (const auto& [context, level] : c.levels) styles.contexts.configs[context].level = level;
        styles.save(*rig.defaults);
        const StyleCleanupScreen screen = StyleCleanupScreen::of(rig.make(), nullptr, "");
        std::vector<std::string> titles;
        for (const StyleOverviewRow& row : screen.overview) titles.push_back(row.title);
        EXPECT_EQ(titles, c.titles);
        // The caption sits on the last row even when no context follows, and with nothing set that
        // row is the only one, so back is valid in each case.
        EXPECT_EQ(screen.overview.back().followCaption, c.follow);
    }
}

TEST(StyleCleanupTab, ContextRowsShowTheirLevelAndDetail) {
    CleanupTabRig rig;
    AppCleanupStyles styles;
    styles.contexts.setLevel(CleanupLevel::medium, StyleContextID::email);
    // Basic is also the global level here, yet Other gets its own row: setting a level counts as
    // setting one even if it equals the level above.
    styles.contexts.setLevel(CleanupLevel::basic, StyleContextID::other);
    styles.save(*rig.defaults);
    const StyleCleanupScreen screen = StyleCleanupScreen::of(rig.make(), nullptr, "");
    ASSERT_EQ(screen.overview.size(), 3u);
    EXPECT_EQ(screen.overview[0].context, StyleContextID::email);
    EXPECT_EQ(screen.overview[0].levelCaps, "THOROUGH");
    EXPECT_EQ(screen.overview[0].detail, "Apps and websites listed under Email.");
    EXPECT_EQ(screen.overview[1].levelCaps, "BASIC");
    EXPECT_EQ(screen.overview[1].detail, "Terminals, editors and everything unlisted. Basic never rewrites a command.");
    EXPECT_EQ(screen.overview[2].title, "Personal messages and Work messages use Basic, the level above.");
    // The closing row speaks for several contexts at once, so it has neither a context nor a
    // detail.
    EXPECT_EQ(screen.overview[2].context, std::nullopt);
    EXPECT_EQ(screen.overview[2].detail, std::nullopt);
}

TEST(StyleCleanupTab, PressingTheSelectedCardCallsBackWithoutNotifying) {
    CleanupTabRig rig;
    SettingsModel& model = rig.make();
    int notified = 0;
    // The manual queue delivers only when it is drained. Without the drain before each check, a
    // count of zero would prove nothing.
    const Observation watch = model.cleanup.onChange(MainQueue::manual(), [&] { ++notified; });
    // The store is empty, so the model already stands at Basic. Pressing that card still writes
    // the level and runs the cleanup callback, but observers hear nothing because the value is the
    // same.
    StyleCleanup::chooseLevel(model, CleanupLevel::basic);
    MainQueue::manual().drain();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(rig.cleanupChanges, 1);
    EXPECT_EQ(prefs::cleanupLevel(*rig.defaults), "basic") << "rewritten as it was";

    // This press is a real change, so the observer hears it once and the callback count goes from
    // 1 to 2.
    StyleCleanup::chooseLevel(model, CleanupLevel::off);
    MainQueue::manual().drain();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(rig.cleanupChanges, 2);
    EXPECT_EQ(model.cleanup.get().level, CleanupLevel::off);
    EXPECT_TRUE(StyleCleanupScreen::of(model, nullptr, "").cards[0].selected);
}

TEST(StyleCleanupTab, DownloadAsksFirstAndCancelStops) {
    test::ScriptedCleanupModels cleaner;
    std::vector<std::pair<std::string, long long>> asked;
    bool answer = false;
    // Captures answer by reference, so that changing the variable later changes the reply.
    const auto confirm = [&](const std::string& name, long long size) {
        asked.emplace_back(name, size);
        return answer;
    };
    StyleCleanup::download(cleaner, confirm);
    EXPECT_EQ(cleaner.downloads, 0) << "declined";
    answer = true;
    StyleCleanup::download(cleaner, confirm);
    EXPECT_EQ(cleaner.downloads, 1);
    // The second request asks again, so an earlier no isn't remembered. The size arrives as the
    // manager's 850, unscaled.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, long long>>{{"S1-mini by Hushwell", 850},
                                                                    {"S1-mini by Hushwell", 850}}));
    StyleCleanup::download(cleaner, nullptr);
    EXPECT_EQ(cleaner.downloads, 1) << "nobody to ask: nothing is fetched";
}

TEST(StyleCleanupTab, ThoroughOverARealFileKeepsTheOtherFiveKeys) {
    test::TempDir folder;
    const auto file = folder / "preferences.json";
    {
        // The block closes this writer before the rig opens the same path, so the rig starts from
        // what is on disk.
        FilePreferences seed(file);
        prefs::setCleanupLevel(seed, "basic");
        seed.set(prefs::keys::cleanupFillers, false);
        seed.set(prefs::keys::cleanupNumbers, false);
        seed.set(prefs::keys::cleanupCapitalisation, std::string("lowercase"));
        seed.set(prefs::keys::cleanupEndingPunctuation, std::string("dropFinalFullStop"));
    }
    CleanupTabRig rig(std::make_shared<FilePreferences>(file));
    SettingsModel& model = rig.make();
    // Changed on the disk behind the model's back: the card writes what is saved.
    {
        // A separate object writes the same file, which leaves the rig's store one key behind
        // until it reloads.
        FilePreferences other(file);
        other.set(prefs::keys::cleanupSpokenCommands, false);
    }
    // The rig holds its store as plain Preferences, so the cast is needed to reach the reload.
    std::dynamic_pointer_cast<FilePreferences>(rig.defaults)->reloadIfChangedOutside();
    StyleCleanup::chooseLevel(model, CleanupLevel::medium);

    // A fresh object reads the file itself. Asking the rig's store could pass on values that never
    // reached the disk.
    const FilePreferences reread(file);
    EXPECT_EQ(reread.string(prefs::keys::cleanupLevel), "medium");
    EXPECT_EQ(reread.storedBool(prefs::keys::cleanupFillers), false);
    EXPECT_EQ(reread.storedBool(prefs::keys::cleanupSpokenCommands), false);
    EXPECT_EQ(reread.storedBool(prefs::keys::cleanupNumbers), false);
    EXPECT_EQ(reread.string(prefs::keys::cleanupCapitalisation), "lowercase");
    EXPECT_EQ(reread.string(prefs::keys::cleanupEndingPunctuation), "dropFinalFullStop");
    EXPECT_EQ(model.cleanup.get().level, CleanupLevel::medium);
    EXPECT_FALSE(model.cleanup.get().spokenCommands);
    // One callback in all, for the press; the reload before it adds none.
    EXPECT_EQ(rig.cleanupChanges, 1);
}

}  // namespace
}  // namespace quillbox
