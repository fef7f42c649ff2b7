/*
 * Checks how cleanup rules for applications and websites, together with style contexts, are read
 * from preferences, edited, and resolved into a writing style and a cleanup level. Rules and
 * contexts live under separate preference keys and meet in one AppCleanupStyles value: load fills
 * it, the setters keep its lists normalised and sorted, and style, level and layers search it from
 * the most specific source to the least. The two loaders treat bad data differently: unreadable
 * rules throw and leave the stored bytes alone, while unreadable contexts quietly become the
 * defaults. The resolution tests mostly start from an empty value, so the built-in context members
 * take part in them even though no test adds them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "support/HostileFiles.hpp"

namespace quillbox {
namespace {

using Kind = AppCleanupStyles::ValidationError::Kind;

// Neighbouring constants differ in one field: formal and casual in the ending punctuation, casual
// and veryCasual in the capitalisation. A mix-up of either field therefore fails a comparison.
const StyleOptions formal{Capitalisation::sentence, EndingPunctuation::keep};
const StyleOptions casual{Capitalisation::sentence, EndingPunctuation::dropFinalFullStop};
const StyleOptions veryCasual{Capitalisation::lowercase, EndingPunctuation::dropFinalFullStop};

// Wraps the text in PreferenceData because the rules loader treats a value of another type, even a
// plain string with the same text, as unset.
void storeJson(Preferences& preferences, std::string_view key, std::string json) {
    preferences.set(key, PreferenceData{std::move(json)});
}

// Keeps the order of the members, so comparing the result checks their order as well as their
// names.
std::vector<std::string> names(const std::vector<StyleMember>& members) {
    std::vector<std::string> result;
    for (const StyleMember& member : members) result.push_back(member.name);
    return result;
}

// --- Loading the rules ---------------------------------------------------------

TEST(AppCleanupStylesLoad, NothingStoredGivesNoRulesAndTheBuiltInContexts) {
    InMemoryPreferences preferences;
    AppCleanupStyles styles = AppCleanupStyles::load(preferences);
    EXPECT_TRUE(styles.entries.empty());
    EXPECT_TRUE(styles.websites.empty());
    EXPECT_TRUE(styles.contexts.configs.empty());
    // With no configuration the work context still has its built-in members, with the applications
    // listed before the sites.
    EXPECT_EQ(names(styles.contexts.members(StyleContextID::work)),
              (std::vector<std::string>{"Slack", "Microsoft Teams", "linkedin.com", "teams.microsoft.com"}));
}

TEST(AppCleanupStylesLoad, ReadsADocumentInTheStoredFormat) {
    InMemoryPreferences preferences;
    // The entries are out of order and not normalised on purpose, so the loader has to do both
    // jobs. In a raw string the \n stays as two characters, which JSON decodes to a newline that
    // is then trimmed from the identifier. The unknown member "extra" must not make the document
    // fail.
    storeJson(preferences, prefs::keys::cleanupAppStyles, R"({"version":1,"entries":[
        {"bundleID":"  com.example.Zed \n","appName":"Zed","cleanupLevel":"medium"},
        {"bundleID":"com.example.notes","appName":"notes 10","capitalisation":"lowercase","endingPunctuation":"dropFinalFullStop"},
        {"bundleID":"com.example.notes9","appName":"Notes 9","capitalisation":"sentence","endingPunctuation":"keep","cleanupLevel":"off","extra":true}
      ],"websites":[
        {"domain":"Docs.Example.com.","cleanupLevel":"basic"},
        {"domain":"alpha.example.org","capitalisation":"sentence","endingPunctuation":"dropFinalFullStop"}
      ]})");
    AppCleanupStyles styles = AppCleanupStyles::load(preferences);
    // Sorting is by name, with digit runs compared as numbers: 9 comes before 10, although the
    // character '1' sorts before '9'. The style is present only when both of its halves were
    // stored, and a level that was not stored stays nullopt.
    std::vector<AppCleanupStyle> expectedEntries = {
        {"com.example.notes9", "Notes 9", formal, CleanupLevel::off},
        {"com.example.notes", "notes 10", veryCasual, std::nullopt},
        {"com.example.Zed", "Zed", std::nullopt, CleanupLevel::medium},
    };
    EXPECT_EQ(styles.entries, expectedEntries);
    // Domains are lowercased and lose their trailing dot, so "Docs.Example.com." becomes
    // "docs.example.com", and the list is then ordered by domain.
    std::vector<WebsiteCleanupStyle> expectedSites = {
        {"alpha.example.org", casual, std::nullopt},
        {"docs.example.com", std::nullopt, CleanupLevel::basic},
    };
    EXPECT_EQ(styles.websites, expectedSites);
}

TEST(AppCleanupStylesLoad, MissingWebsitesMeansNoWebsiteRules) {
    InMemoryPreferences preferences;
    // Only "websites" may be left out. A document without "entries" is refused, as the list of
    // unreadable documents below shows.
    storeJson(preferences, prefs::keys::cleanupAppStyles, R"({"version":1,"entries":[]})");
    AppCleanupStyles styles = AppCleanupStyles::load(preferences);
    EXPECT_TRUE(styles.entries.empty());
    EXPECT_TRUE(styles.websites.empty());
}

TEST(AppCleanupStylesLoad, UnreadableDocumentsFailWithTheKeptPreferencesMessage) {
    // A valid identity without its braces, spliced into several documents so that what follows it
    // is the only reason for them to fail.
    const std::string app = R"("bundleID":"com.example.app","appName":"App")";
    // The version must be the number 1, not the string "1". A style needs both halves, a rule
    // needs at least a style or a level, and level names are case-sensitive. Duplicates are
    // detected after normalisation: " com.example.app " trims to the identifier already present,
    // and "EXAMPLE.com." becomes "example.com".
    const std::vector<std::string> documents = {
        "not json",
        R"([1,2])",
        R"({"entries":[]})",
        R"({"version":2,"entries":[]})",
        R"({"version":"1","entries":[]})",
        R"({"version":1})",
        R"({"version":1,"entries":{}})",
        R"({"version":1,"entries":[{)" + app + R"(,"capitalisation":"sentence"}]})",
        R"({"version":1,"entries":[{)" + app + R"(,"endingPunctuation":"keep"}]})",
        R"({"version":1,"entries":[{)" + app + R"(}]})",
        R"({"version":1,"entries":[{)" + app + R"(,"cleanupLevel":"high"}]})",
        R"({"version":1,"entries":[{)" + app + R"(,"cleanupLevel":"Basic"}]})",
        R"({"version":1,"entries":[{)" + app + R"(,"capitalisation":"upper","endingPunctuation":"keep"}]})",
        R"({"version":1,"entries":[{"bundleID":"com.example.app","cleanupLevel":"off"}]})",
        R"({"version":1,"entries":[{"bundleID":"com.example.app","appName":"  ","cleanupLevel":"off"}]})",
        R"({"version":1,"entries":[{"bundleID":"com..app","appName":"App","cleanupLevel":"off"}]})",
        R"({"version":1,"entries":[{"bundleID":"com.example.app","appName":"A","cleanupLevel":"off"},
                                   {"bundleID":" com.example.app ","appName":"B","cleanupLevel":"basic"}]})",
        R"({"version":1,"entries":[],"websites":[{"domain":"example.com","cleanupLevel":"off"},
                                                 {"domain":"EXAMPLE.com.","cleanupLevel":"basic"}]})",
        R"({"version":1,"entries":[],"websites":[{"domain":"https://example.com","cleanupLevel":"off"}]})",
        R"({"version":1,"entries":[],"websites":[{"domain":"example.com"}]})",
        R"({"version":1,"entries":[],"websites":{}})",
        // Readable but for one member nested past 64 levels.
        R"({"version":1,"entries":[],"note":)" + test::nestedArrays(20'000) + "}",
    };
    for (const std::string& document : documents) {
        InMemoryPreferences preferences;
        storeJson(preferences, prefs::keys::cleanupAppStyles, document);
        // A try block is used because both the kind and the message of the exception are checked.
        // ADD_FAILURE does not stop the test, so the remaining documents still run when one is
        // wrongly accepted.
        try {
            AppCleanupStyles::load(preferences);
            ADD_FAILURE() << "loaded: " << document;
        } catch (const AppCleanupStyles::ValidationError& error) {
            // Every fault found while loading has this one kind, including those the setters
            // report more precisely. A blank name, for example, gives invalidPreferences here but
            // missingAppName from setApp.
            EXPECT_EQ(error.kind(), Kind::invalidPreferences) << document;
            EXPECT_STREQ(error.what(), "Saved app styles couldn't be read. Existing preferences have been kept.");
        }
        // Nothing is written back after a failed load.
        EXPECT_EQ(preferences.data(prefs::keys::cleanupAppStyles)->bytes, document);
    }
}

TEST(AppCleanupStylesLoad, AValueThatIsNotDataCountsAsUnset) {
    InMemoryPreferences preferences;
    // The text is a valid document, so only its type, a string instead of PreferenceData, can be
    // the reason it is ignored. The result equals a default-constructed value and nothing is
    // thrown.
    preferences.set(prefs::keys::cleanupAppStyles,
                    std::string(R"({"version":1,"entries":[{"bundleID":"a.b","appName":"A","cleanupLevel":"off"}]})"));
    EXPECT_EQ(AppCleanupStyles::load(preferences), AppCleanupStyles{});
}

TEST(AppCleanupStylesLoad, ContextsLoadWithoutAnyRulesStored) {
    InMemoryPreferences preferences;
    // Only the contexts key is set. The absence of rules must not end the load before the contexts
    // are read.
    storeJson(
        preferences, prefs::keys::styleContexts,
        R"({"version":1,"contexts":{"work":{"tone":"formal","level":"basic","removed":[],"apps":[],"sites":[]}}})");
    AppCleanupStyles styles = AppCleanupStyles::load(preferences);
    EXPECT_EQ(styles.contexts.level(StyleContextID::work), CleanupLevel::basic);
    EXPECT_EQ(styles.contexts.tone(StyleContextID::work), StylePreset::formal);
}

// --- Setting rules -------------------------------------------------------------

TEST(AppCleanupStylesRules, BundleIdentifiersAreTrimmedAndValidated) {
    AppCleanupStyles styles;
    styles.setApp(" com.example.App\n", " App ", formal, std::nullopt);
    // An identifier with a single part and no dot is valid.
    styles.setApp("Finder", "Finder", std::nullopt, CleanupLevel::off);
    ASSERT_EQ(styles.entries.size(), 2u);
    EXPECT_EQ(styles.entries[0], (AppCleanupStyle{"com.example.App", "App", formal, std::nullopt}));
    EXPECT_EQ(styles.entries[1].bundleID, "Finder");

    // A snapshot compared at the end of the test: a setter that throws must leave the existing
    // rules exactly as they were.
    const AppCleanupStyles before = styles;
    // Covers blank input, an empty part in the middle, at the start and at the end, an underscore,
    // and finally an inner space with a non-ASCII letter, which trimming cannot remove.
    for (std::string_view bad : {"", "  ", "com..app", ".com.app", "com.app.", "com.my_app", "com.app é"}) {
        try {
            styles.setApp(bad, "Name", formal, std::nullopt);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const AppCleanupStyles::ValidationError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidBundleID) << bad;
            EXPECT_STREQ(error.what(), "Choose an application with a valid desktop entry id.");
        }
    }
    try {
        // Without a style or a level this call would otherwise delete the rule for
        // com.example.App. The name has to be checked before that happens, so the rule survives.
        styles.setApp("com.example.App", "   ", std::nullopt, std::nullopt);
        ADD_FAILURE() << "accepted a blank name";
    } catch (const AppCleanupStyles::ValidationError& error) {
        EXPECT_EQ(error.kind(), Kind::missingAppName);
        EXPECT_STREQ(error.what(), "The application needs a name.");
    }
    EXPECT_EQ(styles, before);
}

TEST(AppCleanupStylesRules, SettingAgainReplacesAndNothingRemoves) {
    AppCleanupStyles styles;
    // Setting neither a style nor a level for an unknown application adds no empty entry and is
    // not an error.
    styles.setApp("com.example.none", "None", std::nullopt, std::nullopt);
    EXPECT_TRUE(styles.entries.empty());
    styles.setApp("com.example.app", "Old Name", formal, std::nullopt);
    // The second call replaces the whole entry instead of merging into it. The formal style must
    // be gone, not kept beside the new level.
    styles.setApp("com.example.app", "New Name", std::nullopt, CleanupLevel::light);
    ASSERT_EQ(styles.entries.size(), 1u);
    EXPECT_EQ(styles.entries[0], (AppCleanupStyle{"com.example.app", "New Name", std::nullopt, CleanupLevel::light}));
    // Passing neither setting is how an application rule is removed.
    styles.setApp("com.example.app", "New Name", std::nullopt, std::nullopt);
    EXPECT_TRUE(styles.entries.empty());
}

TEST(AppCleanupStylesRules, EntriesAreListedByNameAsAFileBrowserDoes) {
    AppCleanupStyles styles;
    // Added out of order on purpose. Case is ignored, so "beta" comes before "Editor 9", whereas a
    // byte comparison would put the capital E first. The two entries named "Same" are ordered by
    // identifier.
    styles.setApp("com.example.ten", "Editor 10", formal, std::nullopt);
    styles.setApp("com.example.nine", "Editor 9", formal, std::nullopt);
    styles.setApp("com.example.beta", "beta", formal, std::nullopt);
    styles.setApp("com.example.alpha", "Alpha", formal, std::nullopt);
    styles.setApp("com.example.b", "Same", formal, std::nullopt);
    styles.setApp("com.example.a", "Same", formal, std::nullopt);
    std::vector<std::string> order;
    // Collects identifiers instead of names, because the names alone could not show how the tie
    // was settled.
    for (const AppCleanupStyle& entry : styles.entries) order.push_back(entry.bundleID);
    EXPECT_EQ(order, (std::vector<std::string>{"com.example.alpha", "com.example.beta", "com.example.nine",
                                               "com.example.ten", "com.example.a", "com.example.b"}));
}

TEST(AppCleanupStylesRules, WebsiteRulesAreNormalisedAndSortedByDomain) {
    AppCleanupStyles styles;
    styles.setWebsite("Zeta.Example.com", formal, std::nullopt);
    styles.setWebsite("alpha.example.com.", std::nullopt, CleanupLevel::off);
    // Normalises to the domain of the first call, so it replaces that rule. Two rules remain from
    // three calls, and the earlier formal style is dropped.
    styles.setWebsite("ZETA.example.com", std::nullopt, CleanupLevel::medium);
    ASSERT_EQ(styles.websites.size(), 2u);
    EXPECT_EQ(styles.websites[0].domain, "alpha.example.com");
    EXPECT_EQ(styles.websites[1], (WebsiteCleanupStyle{"zeta.example.com", std::nullopt, CleanupLevel::medium}));
    try {
        styles.setWebsite("example.com/path", formal, std::nullopt);
        ADD_FAILURE() << "accepted a path";
    } catch (const AppCleanupStyles::ValidationError& error) {
        EXPECT_EQ(error.kind(), Kind::invalidDomain);
        EXPECT_STREQ(error.what(), "Enter a domain such as example.com, without a scheme, path or wildcard.");
    }
    // Unlike setWebsite, removal accepts text that is not a domain and does nothing. Valid input
    // is normalised first, so the capitals in the next call still find the stored rule.
    styles.removeWebsite("not a domain");
    styles.removeWebsite("ALPHA.example.com");
    ASSERT_EQ(styles.websites.size(), 1u);
    EXPECT_EQ(styles.websites[0].domain, "zeta.example.com");
}

// --- Style contexts ------------------------------------------------------------

TEST(StyleContextsLoad, UnreadableDocumentsGiveTheDefaults) {
    // One bad context discards the whole document: the numeric entry in email's "removed" also
    // costs the valid work context. The "removed", "apps" and "sites" lists are all required, and
    // a tone must be a string.
    const std::vector<std::string> documents = {
        "{",
        R"({"version":2,"contexts":{"work":{"tone":"formal","removed":[],"apps":[],"sites":[]}}})",
        R"({"contexts":{"work":{"tone":"formal","removed":[],"apps":[],"sites":[]}}})",
        R"({"version":1})",
        R"({"version":1,"contexts":{"work":{"tone":"formal","apps":[],"sites":[]}}})",
        R"({"version":1,"contexts":{"work":{"tone":3,"removed":[],"apps":[],"sites":[]}}})",
        R"({"version":1,"contexts":{"work":{"removed":[],"apps":[{"bundleID":"x"}],"sites":[]}}})",
        R"({"version":1,"contexts":{"work":{"tone":"formal","removed":[],"apps":[],"sites":[]},
                                    "email":{"removed":[1],"apps":[],"sites":[]}}})",
        R"({"version":1,"contexts":{"work":{"tone":"formal","removed":[],"apps":[],"sites":[]}},"note":)" +
            test::nestedArrays(64) + "}",
    };
    for (const std::string& document : documents) {
        InMemoryPreferences preferences;
        storeJson(preferences, prefs::keys::styleContexts, document);
        // Load returns normally here instead of throwing as the rules loader does. Empty configs
        // mean that the built-in contexts apply.
        EXPECT_TRUE(StyleContexts::load(preferences).configs.empty()) << document;
    }
}

TEST(StyleContextsLoad, UnknownAndEmptyContextsAreDroppedAndOtherHasNoMembers) {
    InMemoryPreferences preferences;
    storeJson(preferences, prefs::keys::styleContexts, R"({"version":1,"contexts":{
        "weekend":{"tone":"formal","removed":[],"apps":[],"sites":[]},
        "email":{"removed":[],"apps":[],"sites":[]},
        "other":{"level":"basic","removed":[],"apps":[{"bundleID":"com.example.x","appName":"X"}],"sites":["x.example.com"]},
        "personal":{"tone":"shouty","removed":[],"apps":[],"sites":[]}}})");
    StyleContexts contexts = StyleContexts::load(preferences);
    // Four contexts go in and two remain: "weekend" is not a known context and "email" sets
    // nothing. "personal" stays because its tone is present, even though the text names no preset.
    EXPECT_EQ(contexts.configs.size(), 2u);
    EXPECT_TRUE(contexts.configs.contains(StyleContextID::other));
    EXPECT_TRUE(contexts.configs.contains(StyleContextID::personal));
    // The application and the site stored under "other" have no effect, yet its level is still
    // used.
    EXPECT_TRUE(contexts.members(StyleContextID::other).empty());
    EXPECT_EQ(contexts.contextForBundleID("com.example.x"), std::nullopt);
    EXPECT_EQ(contexts.level(StyleContextID::other), CleanupLevel::basic);
    // A tone that names no preset reads as the default tone.
    EXPECT_EQ(contexts.tone(StyleContextID::personal), StylePreset::casual);
}

TEST(StyleContextsLookup, RemovedIdentifiersAndWholeMembers) {
    StyleContexts contexts;
    // A "key:" entry removes a single identifier and leaves the member in place with those that
    // remain.
    contexts.configs[StyleContextID::personal].removed = {"key:ru.keepcoder.Telegram"};
    std::vector<StyleMember> personal = contexts.members(StyleContextID::personal);
    auto telegram =
        std::find_if(personal.begin(), personal.end(), [](const StyleMember& m) { return m.name == "Telegram"; });
    ASSERT_NE(telegram, personal.end());
    EXPECT_EQ(telegram->keys, (std::vector<std::string>{"com.tdesktop.Telegram"}));
    // The id is built from the identifiers still present, so it changes once ru.keepcoder.Telegram
    // has been removed.
    EXPECT_EQ(telegram->id(), "app:com.tdesktop.Telegram");
    EXPECT_EQ(contexts.contextForBundleID("ru.keepcoder.Telegram"), std::nullopt);
    EXPECT_EQ(contexts.contextForBundleID("com.tdesktop.Telegram"), StyleContextID::personal);

    // An "app:" entry removes the member with all its identifiers. It is matched against the id of
    // the complete member, so com.tdesktop.Telegram stops resolving too, although the entry does
    // not mention it.
    contexts.configs[StyleContextID::personal].removed = {"app:ru.keepcoder.Telegram"};
    EXPECT_EQ(names(contexts.members(StyleContextID::personal)),
              (std::vector<std::string>{"Element", "WhatsApp", "Discord", "Signal"}));
    EXPECT_EQ(contexts.contextForBundleID("com.tdesktop.Telegram"), std::nullopt);
    EXPECT_EQ(contexts.contextForBundleID(std::nullopt), std::nullopt);
}

TEST(StyleContextsLookup, AddedAppsAreSearchedBeforeBuiltInMembers) {
    InMemoryPreferences preferences;
    // WhatsApp is already a built-in member of the personal context. Adding it to email creates a
    // conflict, which the user's own entry must win.
    storeJson(preferences, prefs::keys::styleContexts, R"({"version":1,"contexts":{
        "email":{"removed":[],"apps":[{"bundleID":"net.whatsapp.WhatsApp","appName":"WhatsApp"}],"sites":[]}}})");
    StyleContexts contexts = StyleContexts::load(preferences);
    EXPECT_EQ(contexts.contextForBundleID("net.whatsapp.WhatsApp"), StyleContextID::email);
    EXPECT_EQ(contexts.contextForBundleID("im.riot.Riot"), StyleContextID::personal);
    EXPECT_EQ(contexts.contextForBundleID("com.tinyspeck.slackmacgap"), StyleContextID::work);
    EXPECT_EQ(contexts.contextForBundleID("org.mozilla.thunderbird"), StyleContextID::email);
    // Identifiers match exactly.
    EXPECT_EQ(contexts.contextForBundleID("org.mozilla.Thunderbird"), std::nullopt);
}

TEST(StyleContextsLookup, SitesMatchTheirSubDomainsAndTheLongestOrUserAddedDomainWins) {
    StyleContexts contexts;
    EXPECT_EQ(contexts.contextForDomain("www.linkedin.com"), StyleContextID::work);
    EXPECT_EQ(contexts.contextForDomain("LinkedIn.com."), StyleContextID::work);
    EXPECT_EQ(contexts.contextForDomain("notlinkedin.com"), std::nullopt);
    EXPECT_EQ(contexts.contextForDomain("mail.google.com"), StyleContextID::email);
    // Matching does not work upwards: mail.google.com is a member, but its parent google.com is
    // not covered by it.
    EXPECT_EQ(contexts.contextForDomain("google.com"), std::nullopt);
    EXPECT_EQ(contexts.contextForDomain("https://mail.google.com"), std::nullopt);
    EXPECT_EQ(contexts.contextForDomain(std::nullopt), std::nullopt);

    // A longer domain wins over a shorter one that also matches.
    contexts.configs[StyleContextID::personal].sites = {"jobs.linkedin.com"};
    // Both linkedin.com, with 12 characters, and jobs.linkedin.com, with 17, match this host, and
    // the longer one decides. On the next line only the shorter one matches, so work is found
    // again.
    EXPECT_EQ(contexts.contextForDomain("eu.jobs.linkedin.com"), StyleContextID::personal);
    EXPECT_EQ(contexts.contextForDomain("www.linkedin.com"), StyleContextID::work);

    // The same site added by the user elsewhere wins over the built-in member (hand-edited data).
    StyleContexts edited;
    edited.configs[StyleContextID::personal].sites = {"mail.google.com"};
    EXPECT_EQ(edited.contextForDomain("mail.google.com"), StyleContextID::personal);
    // The same tie between a different pair of contexts: the domains are equally long, so being
    // added by the user is what decides.
    StyleContexts editedLater;
    editedLater.configs[StyleContextID::email].sites = {"linkedin.com"};
    EXPECT_EQ(editedLater.contextForDomain("linkedin.com"), StyleContextID::email);
}

TEST(StyleContextsLookup, ContextsSettingLevelIncludeOffAndOther) {
    StyleContexts contexts;
    // Levels are held as text and interpreted when read. "off" counts as a level that is set,
    // while "extreme" names no level, so email is left out. The result lists work before other
    // although other was assigned first.
    contexts.configs[StyleContextID::other].level = "off";
    contexts.configs[StyleContextID::work].level = "medium";
    contexts.configs[StyleContextID::email].level = "extreme";
    EXPECT_EQ(contexts.contextsSettingLevel(),
              (std::vector<std::pair<StyleContextID, CleanupLevel>>{{StyleContextID::work, CleanupLevel::medium},
                                                                    {StyleContextID::other, CleanupLevel::off}}));
}

// --- Resolution ----------------------------------------------------------------

constexpr std::string_view chrome = "com.google.Chrome";
// Neither a browser nor a member of a built-in context, so lookups with it ignore the host and end
// at the Other context.
constexpr std::string_view editor = "com.example.editor";

TEST(AppCleanupStylesResolution, BrowserOnAWorkSiteTakesWorksStyleAndLevel) {
    AppCleanupStyles styles;
    // The fallback differs from the expected style on purpose, which proves that casual comes from
    // the work context. A context has a default style but no default level, hence the nullopt that
    // follows.
    EXPECT_EQ(styles.style(chrome, "www.linkedin.com", formal), casual);
    EXPECT_EQ(styles.level(chrome, "www.linkedin.com"), std::nullopt);
    styles.contexts.configs[StyleContextID::work].level = "basic";
    EXPECT_EQ(styles.level(chrome, "www.linkedin.com"), CleanupLevel::basic);
}

TEST(AppCleanupStylesResolution, TheHostOfAnApplicationThatIsNoBrowserIsIgnored) {
    AppCleanupStyles styles;
    styles.contexts.configs[StyleContextID::work].level = "basic";
    styles.contexts.configs[StyleContextID::other].level = "medium";
    EXPECT_EQ(styles.style(editor, "www.linkedin.com", veryCasual), veryCasual);
    // Medium can only come from Other. Had the host been used, work's basic would be returned.
    EXPECT_EQ(styles.level(editor, "www.linkedin.com"), CleanupLevel::medium);
    EXPECT_EQ(styles.style(std::nullopt, "www.linkedin.com", veryCasual), veryCasual);
    // Other's layer carries a level but no style, which is why the style checks above end at the
    // caller's fallback.
    EXPECT_EQ(styles.layers(editor, "www.linkedin.com"),
              (std::vector<AppCleanupStyles::Layer>{{std::nullopt, CleanupLevel::medium}}));
}

TEST(AppCleanupStylesResolution, SiteContextComesBeforeTheBrowsersOwnContext) {
    AppCleanupStyles styles;
    // Puts the browser itself in the personal context, so one lookup now has both a site context
    // and an application context.
    styles.contexts.configs[StyleContextID::personal].apps = {{std::string(chrome), "Chrome"}};
    styles.contexts.configs[StyleContextID::personal].level = "light";
    EXPECT_EQ(styles.style(chrome, "mail.google.com", veryCasual), formal);
    // Style and level are resolved separately. Email supplies the style but has no level, so the
    // search goes on to personal and finds light.
    EXPECT_EQ(styles.level(chrome, "mail.google.com"), CleanupLevel::light);
    styles.contexts.configs[StyleContextID::email].level = "off";
    // Off is a real setting that ends the search. Treating it as missing would wrongly give light
    // again.
    EXPECT_EQ(styles.level(chrome, "mail.google.com"), CleanupLevel::off);
    styles.contexts.configs[StyleContextID::personal].level.reset();
    styles.contexts.configs[StyleContextID::email].level.reset();
    EXPECT_EQ(styles.level(chrome, "mail.google.com"), std::nullopt);
    // A site context never falls through to Other, even when the browser is in no context.
    AppCleanupStyles plain;
    plain.contexts.configs[StyleContextID::other].level = "medium";
    // The single layer is that of the email context. Without a level there, the result is nullopt
    // and not Other's medium.
    EXPECT_EQ(plain.layers(chrome, "mail.google.com").size(), 1u);
    EXPECT_EQ(plain.level(chrome, "mail.google.com"), std::nullopt);
}

TEST(AppCleanupStylesResolution, RulesComeFirstAndCombineWithContexts) {
    AppCleanupStyles styles;
    // The rule sets only a level, so the style still comes from the work context, where Slack is a
    // built-in member.
    styles.setApp("com.tinyspeck.slackmacgap", "Slack", std::nullopt, CleanupLevel::medium);
    EXPECT_EQ(styles.style("com.tinyspeck.slackmacgap", std::nullopt, formal), casual);
    EXPECT_EQ(styles.level("com.tinyspeck.slackmacgap", std::nullopt), CleanupLevel::medium);

    styles.setWebsite("docs.example.com", veryCasual, std::nullopt);
    styles.setApp(std::string(chrome), "Chrome", std::nullopt, CleanupLevel::basic);
    EXPECT_EQ(styles.style(chrome, "docs.example.com", formal), veryCasual);
    EXPECT_EQ(styles.level(chrome, "docs.example.com"), CleanupLevel::basic);
    // The order is the website rule, the application rule, then Other, whose layer is present
    // although nothing is configured for it. Each setting is taken from the first layer that has
    // it: the style from the first, the level from the second.
    EXPECT_EQ(styles.layers(chrome, "docs.example.com"),
              (std::vector<AppCleanupStyles::Layer>{
                  {veryCasual, std::nullopt}, {std::nullopt, CleanupLevel::basic}, {std::nullopt, std::nullopt}}));
}

TEST(AppCleanupStylesResolution, TheDeepestMatchingWebsiteRuleWins) {
    AppCleanupStyles styles;
    styles.setWebsite("example.com", formal, CleanupLevel::off);
    styles.setWebsite("docs.example.com", veryCasual, CleanupLevel::medium);
    EXPECT_EQ(styles.level("com.apple.Safari", "api.docs.example.com"), CleanupLevel::medium);
    EXPECT_EQ(styles.level("com.apple.Safari", "docs.example.com"), CleanupLevel::medium);
    EXPECT_EQ(styles.level("com.apple.Safari", "example.com"), CleanupLevel::off);
    EXPECT_EQ(styles.level("com.apple.Safari", "www.example.com"), CleanupLevel::off);
    EXPECT_EQ(styles.level("com.apple.Safari", "badexample.com"), std::nullopt);
    // The host is normalised before matching, so capitals and a trailing dot make no difference.
    EXPECT_EQ(styles.style("com.brave.Browser", "DOCS.example.com.", formal), veryCasual);
}

TEST(AppCleanupStylesResolution, NothingMatchingGivesTheFallbackAndOthersLevel) {
    AppCleanupStyles styles;
    // The caller supplies a fallback for the style but not for the level, so an unset level has to
    // be reported as nullopt.
    EXPECT_EQ(styles.style(editor, std::nullopt, veryCasual), veryCasual);
    EXPECT_EQ(styles.level(editor, std::nullopt), std::nullopt);
    styles.contexts.configs[StyleContextID::other].level = "basic";
    EXPECT_EQ(styles.level(editor, std::nullopt), CleanupLevel::basic);
    EXPECT_EQ(styles.level(std::nullopt, std::nullopt), CleanupLevel::basic);
}

TEST(AppCleanupStylesResolution, WebsiteLookupIsNeededUntilEverySiteIsGone) {
    AppCleanupStyles styles;
    EXPECT_TRUE(styles.needsWebsiteLookup());
    // Four built-in sites have to go before the lookup can be skipped. After these two assignments
    // outlook.live.com is still left, so the answer remains true.
    styles.contexts.configs[StyleContextID::work].removed = {"site:linkedin.com", "site:teams.microsoft.com"};
    styles.contexts.configs[StyleContextID::email].removed = {"site:mail.google.com"};
    EXPECT_TRUE(styles.needsWebsiteLookup());
    styles.contexts.configs[StyleContextID::email].removed.push_back("site:outlook.live.com");
    EXPECT_FALSE(styles.needsWebsiteLookup());
    styles.contexts.configs[StyleContextID::personal].sites = {"example.com"};
    EXPECT_TRUE(styles.needsWebsiteLookup());
    // Removes the only added site again, so that the website rule set next is the sole reason for
    // a lookup.
    styles.contexts.configs.erase(StyleContextID::personal);
    styles.setWebsite("example.org", formal, std::nullopt);
    EXPECT_TRUE(styles.needsWebsiteLookup());
}

}  // namespace
}  // namespace quillbox
