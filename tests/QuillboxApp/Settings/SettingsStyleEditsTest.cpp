// The style edits of the settings model: context tones and levels, members
// added and removed, and the application picker's answer, each checked in
// the stored "styleContexts" and "cleanupAppStyles".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Workspace/Fake/FakeApplicationEntries.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {
namespace {

// Runs a real settings model over in-memory preferences and a fake set of applications, then reads
// the preferences back to see what each edit left there. The model's callbacks hold the harness's
// address, so a harness must stay where it was built. `config()` and `entries()` parse the store
// afresh on each call, so a check sees what was written and not what the model has cached. Some
// tests build on the state of their earlier steps, so the order of edits inside a test matters.
struct StyleEditsHarness {
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<FakeApplicationEntries> applications = std::make_shared<FakeApplicationEntries>();
    std::optional<ApplicationChooserRequest> asked;
    // The chooser's completion, kept so that a test decides when the answer comes, even after the
    // model has been destroyed.
    std::function<void(std::optional<std::filesystem::path>)> answer;
    int cleanupChanges = 0;
    // Declared last, so it is destroyed first, while the counter and the chooser fields its
    // callbacks write to still exist.
    std::unique_ptr<SettingsModel> model;

    StyleEditsHarness() {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.applications = applications;
        parts.onCleanupChanged = [this] { ++cleanupChanges; };
        // Opens nothing: it notes the request and keeps `done`, so an application is added only
        // once the test calls `answer`. Another request replaces both values.
        parts.chooseApplicationFile = [this](const ApplicationChooserRequest& request, auto done) {
            asked = request;
            answer = std::move(done);
        };
        model = std::make_unique<SettingsModel>(std::move(parts));
    }

    // A context without a stored entry comes back as a default config, so an empty list here can
    // mean a missing entry or an entry with nothing in that list. Tests that need the whole
    // document gone look at the raw key instead.
    StyleContextConfig config(StyleContextID id) const {
        const StyleContexts contexts = StyleContexts::read(*defaults);
        const auto found = contexts.configs.find(id);
        return found == contexts.configs.end() ? StyleContextConfig{} : found->second;
    }
    std::vector<AppCleanupStyle> entries() const { return AppCleanupStyles::load(*defaults).entries; }
};

const std::string styleEditsInvalidDomain = "Enter a domain such as example.com, without a scheme, path or wildcard.";

TEST(SettingsStyleEdits, ContextTonesStoreOnlyWhatDiffersFromTheDefault) {
    StyleEditsHarness h;
    SettingsModel& model = *h.model;
    // Casual is the default for personal messages, so formal has to be stored and going back to
    // casual takes it out again.
    model.setContextTone(StyleContextID::personal, StylePreset::formal);
    EXPECT_EQ(h.config(StyleContextID::personal).tone, "formal");
    model.setContextTone(StyleContextID::personal, StylePreset::casual);
    EXPECT_FALSE(h.defaults->object(prefs::keys::styleContexts)) << "the emptied entry goes, and the document with it";

    // Email's default is formal, so the pick that was stored for personal writes nothing here, and
    // casual is the one that gets stored.
    model.setContextTone(StyleContextID::email, StylePreset::formal);
    EXPECT_FALSE(h.defaults->object(prefs::keys::styleContexts));
    model.setContextTone(StyleContextID::email, StylePreset::casual);
    EXPECT_EQ(h.config(StyleContextID::email).tone, "casual");
    // The model's published copy has to equal a fresh parse of the store, which catches an edit
    // that saves without publishing.
    EXPECT_EQ(model.appStyles.get().contexts, StyleContexts::read(*h.defaults));
    EXPECT_EQ(model.effectiveContextTone(StyleContextID::email), StylePreset::casual);
    // Work was not touched, so casual here is its default, found without any entry.
    EXPECT_EQ(model.effectiveContextTone(StyleContextID::work), StylePreset::casual);
}

TEST(SettingsStyleEdits, ATonePickedForOtherIsTheGlobalStyle) {
    StyleEditsHarness h;
    SettingsModel& model = *h.model;
    // A marker value: picking a tone for `other` neither sets nor clears the message, whereas a
    // successful `addWebsite()` clears it.
    model.appStylesError.set("left as it is");
    // This pick goes to the global cleanup settings, so the cleanup callback fires once and no
    // context document appears.
    model.setContextTone(StyleContextID::other, StylePreset::veryCasual);
    EXPECT_EQ(prefs::cleanupCapitalisation(*h.defaults), "lowercase");
    EXPECT_EQ(model.cleanup.get().style, options(StylePreset::veryCasual));
    EXPECT_EQ(h.cleanupChanges, 1);
    EXPECT_EQ(model.appStylesError.get(), "left as it is");
    EXPECT_FALSE(h.defaults->object(prefs::keys::styleContexts));
    EXPECT_EQ(model.effectiveContextTone(StyleContextID::other), StylePreset::veryCasual);

    // The very casual pick has already stored lowercase, so it is the kept ending punctuation that
    // breaks the match. No preset has that pair, and the tone comes back as nullopt.
    model.setEndingPunctuation(EndingPunctuation::keep);
    model.setCapitalisation(Capitalisation::lowercase);
    EXPECT_EQ(model.effectiveContextTone(StyleContextID::other), std::nullopt) << "lowercase with the stop is custom";
}

TEST(SettingsStyleEdits, ContextLevelsStoreOffAndClear) {
    StyleEditsHarness h;
    SettingsModel& model = *h.model;
    // `off` is a level of its own and is stored as "off"; only nullopt clears the entry's level.
    model.setContextLevel(StyleContextID::work, CleanupLevel::off);
    EXPECT_EQ(h.config(StyleContextID::work).level, "off");
    // Unlike its tone, the level of `other` is kept in the context document, under its own entry.
    model.setContextLevel(StyleContextID::other, CleanupLevel::basic);
    EXPECT_EQ(h.config(StyleContextID::other).level, "basic");
    // The two entries are emptied one after the other, and the key can be absent only when neither
    // holds anything.
    model.setContextLevel(StyleContextID::work, std::nullopt);
    model.setContextLevel(StyleContextID::other, std::nullopt);
    EXPECT_FALSE(h.defaults->object(prefs::keys::styleContexts));
}

TEST(SettingsStyleEdits, AddingAnAppDropsOnlyAToneOnlyRule) {
    StyleEditsHarness h;
    SettingsModel& model = *h.model;
    model.setAppStyle("org.example.Notes", "Notes", StylePreset::formal);
    model.setAppStyle("org.example.Draw", "Draw", StylePreset::veryCasual);
    model.setAppLevel("org.example.Draw", "Draw", CleanupLevel::medium);

    // Notes has a rule with nothing but a tone, which is dropped when the app joins a context.
    // Draw's rule also carries the medium level, so it stays whole, its tone included.
    model.addApp(StyleContextID::work, "org.example.Notes", "Notes");
    model.addApp(StyleContextID::work, "org.example.Draw", "Draw");
    const std::vector<AppCleanupStyle> entries = h.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (AppCleanupStyle{"org.example.Draw", "Draw", options(StylePreset::veryCasual),
                                           CleanupLevel::medium}));
    // Both apps become members in the order they were added, whether or not their rule survived.
    EXPECT_EQ(h.config(StyleContextID::work).apps,
              (std::vector<StyleContextConfig::AddedApp>{{"org.example.Notes", "Notes"}, {"org.example.Draw", "Draw"}}));
    EXPECT_EQ(model.appStylesError.get(), std::nullopt);
}

TEST(SettingsStyleEdits, WebsitesAreNormalisedOrRefused) {
    StyleEditsHarness h;
    SettingsModel& model = *h.model;
    model.setWebsiteStyle("example.com", StylePreset::formal);
    model.setWebsiteLevel("docs.example.org", CleanupLevel::light);
    // Outer spaces, capitals and the final dot are taken off, giving "example.com". The rule to
    // drop is stored under that form, so the lookup has to use the cleaned domain and not the
    // typed text.
    model.addWebsite(StyleContextID::email, "  Example.COM.");
    model.addWebsite(StyleContextID::email, "docs.example.org");
    EXPECT_EQ(h.config(StyleContextID::email).sites, (std::vector<std::string>{"example.com", "docs.example.org"}));
    const auto websites = AppCleanupStyles::load(*h.defaults).websites;
    ASSERT_EQ(websites.size(), 1u) << "the tone-only rule goes, the one with a level stays";
    EXPECT_EQ(websites[0].domain, "docs.example.org");

    // Taken after the two good additions, so the comparison below also demands that those sites
    // survive the refusals.
    const StyleContexts before = StyleContexts::read(*h.defaults);
    // One name without a dot, one empty, and one with a scheme and a path: all get the same
    // message.
    for (const std::string typed : {"localhost", "", "https://example.net/path"}) {
        model.addWebsite(StyleContextID::email, typed);
        EXPECT_EQ(model.appStylesError.get(), styleEditsInvalidDomain) << typed;
    }
    EXPECT_EQ(StyleContexts::read(*h.defaults), before);
    model.addWebsite(StyleContextID::personal, "example.net");
    EXPECT_EQ(model.appStylesError.get(), std::nullopt) << "a good edit clears the message";
}

TEST(SettingsStyleEdits, RemovingAMemberTakesItsRulesAlong) {
    StyleEditsHarness h;
    SettingsModel& model = *h.model;
    const StyleMember slack = StyleContexts::builtInMembers(StyleContextID::work).front();
    // The steps below rely on the order of the built-in list, so a reordering stops the test here.
    ASSERT_EQ(slack.name, "Slack");
    // Gives the member a rule, so that the removal has something to take along.
    model.setMemberLevel(slack.keys, slack.name, CleanupLevel::basic);
    model.removeMember(slack, slack.keys, StyleContextID::work);
    // A built-in member is not in the stored lists, so its removal is recorded by adding its id to
    // `removed`.
    EXPECT_EQ(h.config(StyleContextID::work).removed, std::vector<std::string>{slack.id()});
    EXPECT_TRUE(h.entries().empty());

    // Added first and styled second: adding a site drops a tone-only rule, so in the other order
    // no rule would be left for the removal to take.
    model.addWebsite(StyleContextID::personal, "example.com");
    model.setWebsiteStyle("example.com", StylePreset::formal);
    // A site the user added is simply erased from `sites`, and its rule goes even though no
    // targets are named.
    model.removeMember({StyleMember::Kind::site, "example.com", {"example.com"}, false}, std::nullopt,
                       StyleContextID::personal);
    EXPECT_TRUE(h.config(StyleContextID::personal).sites.empty());
    EXPECT_TRUE(AppCleanupStyles::load(*h.defaults).websites.empty());

    // An app row's targets: only the one identifier of a two-identifier member and its rule go.
    const StyleMember teams = StyleContexts::builtInMembers(StyleContextID::work)[1];
    ASSERT_EQ(teams.keys.size(), 2u);
    model.setMemberStyle(teams.keys, teams.name, StylePreset::formal);
    model.removeMember(teams, std::vector<std::string>{teams.keys[1]}, StyleContextID::work);
    // Removing one identifier is recorded as "key:" plus that identifier, not as the member's id.
    // It follows Slack's removal, which is still stored from above.
    EXPECT_EQ(h.config(StyleContextID::work).removed,
              (std::vector<std::string>{slack.id(), "key:" + teams.keys[1]}));
    const auto entries = h.entries();
    ASSERT_EQ(entries.size(), 1u);
    // The style was set for both identifiers, so the rule of the one that was not named must
    // remain.
    EXPECT_EQ(entries[0].bundleID, teams.keys[0]);
}

TEST(SettingsStyleEdits, UnreadableRulesStopEveryEditAndStayAsTheyAre) {
    StyleEditsHarness h;
    // The store is spoiled after the model was built, so what was loaded at construction says
    // nothing about it.
    h.defaults->set(prefs::keys::cleanupAppStyles, PreferenceData{"not json"});
    const std::optional<PreferenceData> before = h.defaults->data(prefs::keys::cleanupAppStyles);
    SettingsModel& model = *h.model;
    const std::string unreadable = "Saved app styles couldn't be read. Existing preferences have been kept.";
    h.applications->picked["/apps/notes.desktop"] = {"org.example.Notes", "Notes"};
    // Context edits are refused too, although their own document is not the damaged one. The two
    // application files differ on purpose: one can be read and the other cannot, yet both must
    // report the unreadable rules, so that check wins over the complaint about the file.
    const std::vector<std::function<void()>> edits{
        [&] { model.setContextTone(StyleContextID::work, StylePreset::formal); },
        [&] { model.setContextLevel(StyleContextID::work, CleanupLevel::off); },
        [&] { model.addApp(StyleContextID::work, "org.example.Notes", "Notes"); },
        [&] { model.addWebsite(StyleContextID::work, "example.com"); },
        [&] { model.addApplication("/apps/notes.desktop", StyleContextID::work); },
        [&] { model.addApplication("/apps/readme.txt", StyleContextID::work); },
        [&] { model.removeMember(StyleContexts::builtInMembers(StyleContextID::work).front(), std::nullopt,
                                 StyleContextID::work); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // Cleared before each edit, so that none passes on the message its predecessor left.
        model.appStylesError.set(std::nullopt);
        edits[i]();
        EXPECT_EQ(model.appStylesError.get(), unreadable) << "edit " << i;
    }
    EXPECT_EQ(h.defaults->data(prefs::keys::cleanupAppStyles), before);
    EXPECT_FALSE(h.defaults->object(prefs::keys::styleContexts));
}

TEST(SettingsStyleEdits, PickedApplicationsAreAddedOrRefused) {
    StyleEditsHarness h;
    SettingsModel& model = *h.model;
    // The fake knows just the paths listed in `picked`, which makes "/apps/readme.txt" below an
    // unreadable file.
    h.applications->picked["/apps/org.example.Notes.desktop"] = {"org.example.Notes", "Notes"};
    model.addApplication("/apps/org.example.Notes.desktop", StyleContextID::email);
    EXPECT_EQ(h.config(StyleContextID::email).apps,
              (std::vector<StyleContextConfig::AddedApp>{{"org.example.Notes", "Notes"}}));

    model.addApplication("/apps/readme.txt", StyleContextID::email);
    EXPECT_EQ(model.appStylesError.get(), "That file is not a readable desktop entry of an application.");
    EXPECT_EQ(h.config(StyleContextID::email).apps.size(), 1u);
}

TEST(SettingsStyleEdits, TheChooserAsksOnceAndItsAnswerAddsUnlessCancelledOrTooLate) {
    auto h = std::make_unique<StyleEditsHarness>();
    h->applications->applicationsFolder = "/opt/share/applications";
    h->applications->picked["/opt/share/applications/mail.desktop"] = {"org.example.Mail", "Mail"};

    h->model->chooseApplication(StyleContextID::work);
    ASSERT_TRUE(h->asked);
    // The label is built from the context's name and the starting folder comes from the
    // applications object, so both are compared with the title.
    EXPECT_EQ(*h->asked, (ApplicationChooserRequest{"Choose an application", "Add to Work messages",
                                                     "/opt/share/applications"}));
    h->answer(std::nullopt);
    EXPECT_TRUE(h->applications->read.empty()) << "a cancel reads nothing";
    EXPECT_FALSE(h->defaults->object(prefs::keys::styleContexts));

    h->model->chooseApplication(StyleContextID::personal);
    EXPECT_EQ(h->asked->acceptLabel, "Add to Personal messages");
    h->answer(std::filesystem::path("/opt/share/applications/mail.desktop"));
    EXPECT_EQ(h->config(StyleContextID::personal).apps.size(), 1u);

    h->model->chooseApplication(StyleContextID::email);
    // Taken out of the harness so that it can be called after the model it was made for is gone.
    // The chooser may answer that late, and the callback must not reach into the destroyed model.
    auto lateAnswer = std::move(h->answer);
    h->model.reset();
    // The personal pick above was read through the same fake, so its record is removed before
    // checking that the late answer reads nothing.
    h->applications->read.clear();
    lateAnswer(std::filesystem::path("/opt/share/applications/mail.desktop"));
    EXPECT_TRUE(h->applications->read.empty()) << "the model is gone: nothing happens";
    // `config()` needs only the preferences, so it still works without a model.
    EXPECT_TRUE(h->config(StyleContextID::email).apps.empty());
}

}  // namespace
}  // namespace quillbox
