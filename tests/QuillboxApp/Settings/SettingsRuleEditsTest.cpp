/*
 * Checks how edits to the per-application and per-website cleanup rules reach a real preferences
 * file. RuleEditsHarness writes the file, opens it and builds the settings model over it; the
 * tests on edits then go through the model and compare its own rules, its error message and the
 * rules loaded afresh from the store. An edit that fails leaves the stored rules as they were and
 * sets the message, and a later good edit clears it.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

const std::string unreadableStyles = "Saved app styles couldn't be read. Existing preferences have been kept.";

// The settings model over a real preferences file, for the rule edits.
struct RuleEditsHarness {
    // Declared first and so destroyed last, after the preferences and the model that use the file
    // in it.
    test::TempDir folder;
    std::filesystem::path file = folder / "preferences.json";
    std::shared_ptr<FilePreferences> defaults;
    std::unique_ptr<SettingsModel> model;

    // The text has to be on disk before FilePreferences opens the path.
    explicit RuleEditsHarness(const std::string& fileText = "{}") {
        test::writeFile(file, fileText);
        defaults = std::make_shared<FilePreferences>(file);
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        model = std::make_unique<SettingsModel>(std::move(parts));
    }

    // The stored rules as the loader reads them.
    AppCleanupStyles stored() const { return AppCleanupStyles::load(*defaults); }
};

TEST(SettingsRuleEdits, UnreadableStoredRulesAreReportedAndLeftAsTheyAre) {
    // "not json" as a data value.
    RuleEditsHarness h(R"({"cleanupAppStyles": {"$data": "bm90IGpzb24="}})");
    SettingsModel& model = *h.model;
    EXPECT_EQ(model.appStylesError.get(), unreadableStyles);
    const std::optional<PreferenceData> before = h.defaults->data(prefs::keys::cleanupAppStyles);

    // The message from loading is cleared first, so that finding it again proves the edit itself
    // was refused.
    model.appStylesError.set(std::nullopt);
    model.setAppStyle("com.example.Notes", "Notes", StylePreset::casual);
    EXPECT_EQ(model.appStylesError.get(), unreadableStyles);
    EXPECT_EQ(h.defaults->data(prefs::keys::cleanupAppStyles), before);
    EXPECT_EQ(model.appStyles.get(), AppCleanupStyles{});
}

TEST(SettingsRuleEdits, AFailingMemberEndsTheEditWithNothingSaved) {
    RuleEditsHarness h;
    SettingsModel& model = *h.model;
    // With the bad id in the middle, saving member by member would already have stored the first
    // one before the failure.
    model.setMemberLevel({"com.example.one", "not a bundle id!", "com.example.three"}, "Chat", CleanupLevel::basic);
    EXPECT_EQ(model.appStylesError.get(), "Choose an application with a valid desktop entry id.");
    EXPECT_FALSE(h.defaults->object(prefs::keys::cleanupAppStyles)) << "the first member is not saved either";
    EXPECT_TRUE(model.appStyles.get().entries.empty());

    model.setMemberLevel({"com.example.one", "com.example.three"}, "Chat", CleanupLevel::basic);
    EXPECT_EQ(model.appStylesError.get(), std::nullopt) << "a good edit clears the message";
    EXPECT_EQ(h.stored().entries.size(), 2u);
}

TEST(SettingsRuleEdits, EachEditKeepsTheOtherHalfOfARuleAndAnEmptyRuleGoes) {
    RuleEditsHarness h;
    SettingsModel& model = *h.model;
    model.setAppStyle("com.example.Notes", "Notes", StylePreset::veryCasual);
    model.setAppLevel("com.example.Notes", "Notes", CleanupLevel::medium);
    model.setMemberStyle({"com.example.Notes", "com.example.Mail"}, "Mail", StylePreset::formal);
    std::vector<AppCleanupStyle> entries = h.stored().entries;
    ASSERT_EQ(entries.size(), 2u);
    // Notes is expected second although it was added first, so the check relies on the stored
    // order and not on the order of the edits.
    EXPECT_EQ(entries[1].bundleID, "com.example.Notes");
    EXPECT_EQ(entries[1].style, options(StylePreset::formal));
    EXPECT_EQ(entries[1].level, CleanupLevel::medium) << "a style edit keeps the rule's level";
    EXPECT_EQ(model.appStyles.get(), h.stored());

    // Clearing the tone leaves a rule with only its level, medium; clearing the level too leaves
    // nothing to keep. Mail is removed whole by its id.
    model.setAppStyle("com.example.Notes", "Notes", std::nullopt);
    model.setAppLevel("com.example.Notes", "Notes", std::nullopt);
    model.removeMemberRules({"com.example.Mail"});
    EXPECT_TRUE(h.stored().entries.empty()) << "clearing tone and level removes the rule";
    const prefs::StoredDocument document = prefs::readDocument(*h.defaults, prefs::keys::cleanupAppStyles);
    // Removing the last rule leaves a document with an empty list, not a missing key. Stopping
    // here on failure matters because at() below needs the entry.
    ASSERT_EQ(document.state, prefs::StoredDocument::State::present);
    EXPECT_TRUE(document.object.at("entries").empty());

    // Capitals and the final dot are dropped, so both edits meet in the single rule for
    // docs.example.com.
    model.setWebsiteStyle("Docs.Example.COM.", StylePreset::casual);
    model.setWebsiteLevel("docs.example.com", CleanupLevel::off);
    ASSERT_EQ(h.stored().websites.size(), 1u);
    EXPECT_EQ(h.stored().websites[0], (WebsiteCleanupStyle{"docs.example.com", options(StylePreset::casual),
                                                           CleanupLevel::off}));
    model.setWebsiteLevel("example dot com", CleanupLevel::basic);
    EXPECT_EQ(model.appStylesError.get(),
              "Enter a domain such as example.com, without a scheme, path or wildcard.");
    model.removeWebsiteRule("docs.example.com");
    EXPECT_TRUE(h.stored().websites.empty());
    EXPECT_EQ(model.appStylesError.get(), std::nullopt);
}

TEST(SettingsRuleEdits, TonePositionsNameThePresetsAndThreeIsNone) {
    EXPECT_EQ(SettingsModel::presetAt(0), StylePreset::formal);
    EXPECT_EQ(SettingsModel::presetAt(1), StylePreset::casual);
    EXPECT_EQ(SettingsModel::presetAt(2), StylePreset::veryCasual);
    // Positions outside 0 to 2 mean no preset, below as well as above.
    EXPECT_EQ(SettingsModel::presetAt(3), std::nullopt);
    EXPECT_EQ(SettingsModel::presetAt(-1), std::nullopt);
    EXPECT_EQ(SettingsModel::styleOf(std::nullopt), std::nullopt);
    EXPECT_EQ(SettingsModel::styleOf(StylePreset::casual), options(StylePreset::casual));
}

}  // namespace
}  // namespace quillbox
