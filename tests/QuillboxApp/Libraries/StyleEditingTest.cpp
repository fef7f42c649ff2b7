/*
 * Checks how cleanup styles are edited, stored as two JSON documents in the preferences, and read
 * back. AppCleanupStyles holds the app and website rules together with a StyleContexts, whose
 * configs keep only what differs from the built-in defaults; saving writes both, and
 * DictationStyles reads them for dictation. That reader has a memory: the last good rules survive
 * a broken document, so the order of its reads matters in the tests. The editing tests work on the
 * objects in memory and look at the exact stored entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

const StyleOptions formalStyle{Capitalisation::sentence, EndingPunctuation::keep};
const StyleOptions veryCasualStyle{Capitalisation::lowercase, EndingPunctuation::dropFinalFullStop};

// Two identifiers of one built-in app. The tests rely on it being a Personal member by default,
// and on the first identifier being the one that stands for the whole app in an "app:" entry.
constexpr std::string_view telegramFirst = "ru.keepcoder.Telegram";
constexpr std::string_view telegramSecond = "com.tdesktop.Telegram";

// An absent key gives nullopt, which the tests need to tell apart from a document that is stored
// but has no rules.
std::optional<std::string> stored(const Preferences& preferences, std::string_view key) {
    if (std::optional<PreferenceData> data = preferences.data(key)) return data->bytes;
    return std::nullopt;
}

// Returns a copy, which keeps its old keys when the contexts are edited afterwards. A test that
// goes on editing has to fetch the member again.
StyleMember member(const StyleContexts& contexts, StyleContextID id, std::string_view name) {
    std::vector<StyleMember> members = contexts.members(id);
    auto found = std::find_if(members.begin(), members.end(), [&](const StyleMember& m) { return m.name == name; });
    // Throwing ends the test with the name that was sought, instead of dereferencing end().
    if (found == members.end()) throw std::runtime_error("no member " + std::string(name));
    return *found;
}

// --- Saving ------------------------------------------------------------------

TEST(AppCleanupStylesSave, WritesCompactVersionOneDocumentsThatReadBackEqual) {
    AppCleanupStyles styles;
    styles.setApp("com.example.notes", "Notes", veryCasualStyle, CleanupLevel::medium);
    styles.setApp("com.example.zed", "Zed", std::nullopt, CleanupLevel::off);
    // The capitals are there on purpose: the domain is stored in lower case, as
    // "docs.example.com".
    styles.setWebsite("Docs.Example.com", formalStyle, std::nullopt);
    styles.contexts.setTone(StylePreset::formal, StyleContextID::work);
    styles.contexts.addApp("com.example.chat", "Chat", StyleContextID::personal);
    InMemoryPreferences preferences;
    styles.save(preferences);

    // The text is compared byte for byte, so member order and the lack of spaces are part of the
    // format. A style or level that is not set is left out rather than written as null: the Zed
    // entry has only its cleanup level.
    EXPECT_EQ(stored(preferences, prefs::keys::cleanupAppStyles),
              R"({"version":1,"entries":[)"
              R"({"bundleID":"com.example.notes","appName":"Notes","capitalisation":"lowercase","endingPunctuation":"dropFinalFullStop","cleanupLevel":"medium"},)"
              R"({"bundleID":"com.example.zed","appName":"Zed","cleanupLevel":"off"}],)"
              R"("websites":[{"domain":"docs.example.com","capitalisation":"sentence","endingPunctuation":"keep"}]})");
    // Personal comes before Work although Work was edited first, so the order of edits does not
    // show in the document. The three lists are written even when empty, because a reading without
    // them is refused as missing a required member.
    EXPECT_EQ(stored(preferences, prefs::keys::styleContexts),
              R"({"version":1,"contexts":{"personal":{"removed":[],"apps":[{"bundleID":"com.example.chat","appName":"Chat"}],"sites":[]},)"
              R"("work":{"tone":"formal","removed":[],"apps":[],"sites":[]}}})");
    EXPECT_EQ(AppCleanupStyles::load(preferences), styles);

    // Without rules the document is still written; at the defaults the contexts go.
    AppCleanupStyles none;
    none.save(preferences);
    // The two documents differ here: an empty set of rules is stored as empty lists, while
    // contexts at their defaults leave no key behind.
    EXPECT_EQ(stored(preferences, prefs::keys::cleanupAppStyles), R"({"version":1,"entries":[],"websites":[]})");
    EXPECT_EQ(stored(preferences, prefs::keys::styleContexts), std::nullopt);
    EXPECT_EQ(AppCleanupStyles::load(preferences), none);
}

TEST(AppCleanupStylesSave, WebsiteRulesAreLookedUpForEditingByExactDomain) {
    AppCleanupStyles styles;
    styles.setWebsite("docs.example.com", formalStyle, std::nullopt);
    styles.setWebsite("example.com", std::nullopt, CleanupLevel::basic);
    struct Case {
        std::string text;
        std::optional<std::string> domain;
    };
    // The looked-up text is trimmed, put in lower case and freed of its final dot before it is
    // compared. A subdomain does not fall back to its parent's rule, and a full URL is not cut
    // down to its host, so the last two cases find nothing.
    const Case cases[] = {
        {" Docs.Example.COM. ", "docs.example.com"},
        {"example.com", "example.com"},
        {"www.docs.example.com", std::nullopt},
        {"https://example.com", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<WebsiteCleanupStyle> rule = AppCleanupStyles::websiteRule(c.text, styles.websites);
        EXPECT_EQ(rule ? std::optional(rule->domain) : std::nullopt, c.domain) << c.text;
    }
}

// The warning lines of the dictation's reading.
std::vector<std::string> styleWarnings(const LogCapture& logs) {
    std::vector<std::string> lines;
    for (const LogLine& line : logs.lines()) {
        // Other categories and other levels are passed over, so the counts below concern the
        // cleanup warnings alone.
        if (line.category == "cleanup" && line.level == spdlog::level::warn) lines.push_back(line.message);
    }
    return lines;
}

TEST(DictationStyles, ABrokenDocumentKeepsTheLastGoodRulesAndIsToldOncePerValue) {
    InMemoryPreferences preferences;
    AppCleanupStyles good;
    // Both documents need content of their own. Contexts at the defaults would store nothing, and
    // keeping the last good ones could not be told from falling back to the defaults.
    good.setApp("com.tinyspeck.slackmacgap", "Slack", std::nullopt, CleanupLevel::off);
    good.contexts.setLevel(CleanupLevel::medium, StyleContextID::email);
    good.save(preferences);

    DictationStyles reader;
    LogCapture logs;
    // This first good reading gives the reader something to keep; without it the broken documents
    // below would have nothing to fall back on.
    EXPECT_EQ(reader.current(preferences), good);
    EXPECT_TRUE(styleWarnings(logs).empty());

    struct Case {
        const char* what;
        std::string_view key;
        std::string broken;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"app styles of another version", prefs::keys::cleanupAppStyles, R"({"version":7,"entries":[]})",
         "its version is not 1"},
        {"app styles naming one application twice", prefs::keys::cleanupAppStyles,
         R"({"version":1,"entries":[{"bundleID":"a.b","appName":"A","cleanupLevel":"off"},)"
         R"({"bundleID":"a.b","appName":"B","cleanupLevel":"basic"}]})",
         "two entries name the same application"},
        {"app styles that are not JSON", prefs::keys::cleanupAppStyles, "{", "it is not the JSON of an object"},
        {"contexts without their lists", prefs::keys::styleContexts, R"({"version":1,"contexts":{"work":{}}})",
         "a required member is missing"},
        {"contexts of another version", prefs::keys::styleContexts, R"({"version":2,"contexts":{}})",
         "its version is not 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left "[]" under its key, so both documents are made good again and read
        // once before the log is cleared. Warnings from then on belong to this case alone.
        good.save(preferences);
        EXPECT_EQ(reader.current(preferences), good);
        logs.clear();
        preferences.set(c.key, PreferenceData{c.broken});
        // Three readings of the same broken value must leave a single warning, since dictation
        // reads the styles again and again.
        for (int read = 0; read < 3; ++read) EXPECT_EQ(reader.current(preferences), good);
        // The warning names the document in words as well as by its key, and the words follow from
        // the key.
        const std::string what = c.key == prefs::keys::cleanupAppStyles ? "app styles" : "style contexts";
        EXPECT_EQ(styleWarnings(logs),
                  std::vector<std::string>{what + " (\"" + std::string(c.key) +
                                           "\" in the preferences) cannot be used, keeping the last good ones: " +
                                           c.reason});
        // Nothing is written back.
        EXPECT_EQ(stored(preferences, c.key), c.broken);
        // Another broken value is told again.
        preferences.set(c.key, PreferenceData{"[]"});
        EXPECT_EQ(reader.current(preferences), good);
        // The log is not cleared in between, so the two are one warning for the case's broken
        // value and one for "[]".
        EXPECT_EQ(styleWarnings(logs).size(), 2u);
    }
}

TEST(DictationStyles, BeforeAnyGoodReadingABrokenDocumentGivesNoRules) {
    InMemoryPreferences preferences;
    // Only the app styles are broken. The contexts saved next to them are good and must still be
    // used, so one bad document does not take the other with it.
    preferences.set(prefs::keys::cleanupAppStyles, PreferenceData{"{\"version\":7}"});
    StyleContexts contexts;
    contexts.setLevel(CleanupLevel::medium, StyleContextID::work);
    contexts.save(preferences);
    DictationStyles reader;
    AppCleanupStyles styles = reader.current(preferences);
    EXPECT_TRUE(styles.entries.empty());
    EXPECT_EQ(styles.contexts, contexts);
    // There is no rule for this app, so its level comes from the context it belongs to by default,
    // Work, which was set to medium above.
    EXPECT_EQ(styles.level("com.tinyspeck.slackmacgap", std::nullopt), CleanupLevel::medium);
}

// --- Editing contexts ----------------------------------------------------------

TEST(StyleContextsEdit, TonesAndLevelsStoreOnlyWhatDiffersFromTheDefaults) {
    // Tone and level are expected as the text kept in the config, and nullopt means nothing is
    // stored. When both are nullopt, the context must have no entry at all.
    struct Case {
        std::string name;
        std::function<void(StyleContexts&)> edit;
        StyleContextID id;
        std::optional<std::string> tone;
        std::optional<std::string> level;
    };
    const Case cases[] = {
        {"casual is Work's default", [](StyleContexts& c) { c.setTone(StylePreset::casual, StyleContextID::work); },
         StyleContextID::work, std::nullopt, std::nullopt},
        {"formal for Work", [](StyleContexts& c) { c.setTone(StylePreset::formal, StyleContextID::work); },
         StyleContextID::work, "formal", std::nullopt},
        {"formal is Email's default", [](StyleContexts& c) { c.setTone(StylePreset::formal, StyleContextID::email); },
         StyleContextID::email, std::nullopt, std::nullopt},
        {"Other takes no tone", [](StyleContexts& c) { c.setTone(StylePreset::veryCasual, StyleContextID::other); },
         StyleContextID::other, std::nullopt, std::nullopt},
        {"Other takes a level", [](StyleContexts& c) { c.setLevel(CleanupLevel::basic, StyleContextID::other); },
         StyleContextID::other, std::nullopt, "basic"},
        {"clearing the tone keeps the level",
         [](StyleContexts& c) {
             // Clearing the tone may not drop the whole entry, because the level in it is still
             // set.
             c.setTone(StylePreset::veryCasual, StyleContextID::personal);
             c.setLevel(CleanupLevel::off, StyleContextID::personal);
             c.setTone(std::nullopt, StyleContextID::personal);
         },
         StyleContextID::personal, std::nullopt, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleContexts contexts;
        c.edit(contexts);
        bool expectEntry = c.tone || c.level;
        // Stops the test on a mismatch, since at() below would throw for a missing entry.
        ASSERT_EQ(contexts.configs.contains(c.id), expectEntry);
        if (expectEntry) {
            EXPECT_EQ(contexts.configs.at(c.id).tone, c.tone);
            EXPECT_EQ(contexts.configs.at(c.id).level, c.level);
        }
    }
}

TEST(StyleContextsEdit, SavingBackAtTheDefaultsRemovesTheStoredValue) {
    InMemoryPreferences preferences;
    StyleContexts contexts;
    contexts.setLevel(CleanupLevel::light, StyleContextID::email);
    contexts.save(preferences);
    ASSERT_TRUE(stored(preferences, prefs::keys::styleContexts));
    // The edit is made on contexts read back from the store, so a level that came from a document
    // can be cleared like one set in memory.
    contexts = StyleContexts::load(preferences);
    contexts.setLevel(std::nullopt, StyleContextID::email);
    // With its only setting gone, the Email entry is removed rather than kept empty; that is what
    // lets the save below delete the key.
    EXPECT_TRUE(contexts.configs.empty());
    contexts.save(preferences);
    EXPECT_EQ(stored(preferences, prefs::keys::styleContexts), std::nullopt);

    // A context under an unknown name is not written back.
    preferences.set(prefs::keys::styleContexts,
                    PreferenceData{R"({"version":1,"contexts":{"weekend":{"tone":"formal","removed":[],"apps":[],"sites":[]},)"
                                   R"("work":{"level":"off","removed":[],"apps":[],"sites":[]}}})"});
    // Loading skips the unknown name without refusing the document, so "work" survives, and the
    // save then writes just what was loaded.
    StyleContexts::load(preferences).save(preferences);
    EXPECT_EQ(stored(preferences, prefs::keys::styleContexts),
              R"({"version":1,"contexts":{"work":{"level":"off","removed":[],"apps":[],"sites":[]}}})");
}

TEST(StyleContextsEdit, TakingOutTheIdentifiersOfATwoIdentifierApp) {
    StyleContexts contexts;
    StyleMember telegram = member(contexts, StyleContextID::personal, "Telegram");
    // Taking out one of two identifiers leaves the app a member with the other, so the entry is a
    // "key:" one for that identifier only.
    contexts.removeMember(telegram, {std::string(telegramFirst)}, StyleContextID::personal);
    EXPECT_EQ(contexts.configs.at(StyleContextID::personal).removed,
              std::vector<std::string>{"key:ru.keepcoder.Telegram"});
    telegram = member(contexts, StyleContextID::personal, "Telegram");
    EXPECT_EQ(telegram.keys, std::vector<std::string>{std::string(telegramSecond)});

    // This takes out the last identifier left. The single "key:" entry is replaced by one "app:"
    // entry for the whole app, named after its first identifier although the second was removed
    // just now.
    contexts.removeMember(telegram, telegram.keys, StyleContextID::personal);
    EXPECT_EQ(contexts.configs.at(StyleContextID::personal).removed,
              std::vector<std::string>{"app:ru.keepcoder.Telegram"});
    EXPECT_EQ(contexts.contextForBundleID(telegramSecond), std::nullopt);

    // A built-in member that matches nothing in the context's table changes nothing.
    StyleContexts before = contexts;
    // The Slack member comes from Work's table in a fresh StyleContexts but is taken out of
    // Personal, where it matches nothing.
    contexts.removeMember(member(StyleContexts{}, StyleContextID::work, "Slack"), {"com.tinyspeck.slackmacgap"},
                          StyleContextID::personal);
    EXPECT_EQ(contexts, before);
}

TEST(StyleContextsEdit, AddingMovesAMemberRatherThanCopyingIt) {
    StyleContexts contexts;
    // Only the first identifier is added to Work, but the whole built-in app leaves Personal. The
    // second identifier therefore belongs to no context afterwards.
    contexts.addApp(telegramFirst, "Telegram", StyleContextID::work);
    EXPECT_EQ(contexts.configs.at(StyleContextID::personal).removed,
              std::vector<std::string>{"app:ru.keepcoder.Telegram"});
    EXPECT_EQ(contexts.configs.at(StyleContextID::work).apps,
              (std::vector<StyleContextConfig::AddedApp>{{std::string(telegramFirst), "Telegram"}}));
    EXPECT_EQ(contexts.contextForBundleID(telegramFirst), StyleContextID::work);
    EXPECT_EQ(contexts.contextForBundleID(telegramSecond), std::nullopt);

    // Adding the app to its default context undoes the move: the removal in Personal and the added
    // app in Work both go, no entry is left, and the second identifier is found again.
    contexts.addApp(telegramFirst, "Telegram", StyleContextID::personal);
    EXPECT_TRUE(contexts.configs.empty());
    EXPECT_EQ(contexts.contextForBundleID(telegramSecond), StyleContextID::personal);

    // Sites move the same way; adding one again moves it to the end.
    EXPECT_TRUE(contexts.addSite("LinkedIn.com", StyleContextID::email));
    EXPECT_EQ(contexts.configs.at(StyleContextID::work).removed, std::vector<std::string>{"site:linkedin.com"});
    EXPECT_TRUE(contexts.addSite("a.example.com", StyleContextID::email));
    EXPECT_TRUE(contexts.addSite("linkedin.com.", StyleContextID::email));
    // The second adding of linkedin.com puts it behind a.example.com and leaves no duplicate.
    EXPECT_EQ(contexts.configs.at(StyleContextID::email).sites,
              (std::vector<std::string>{"a.example.com", "linkedin.com"}));
    // A site also covers its subdomains, here "www", unlike the exact lookup of website rules for
    // editing.
    EXPECT_EQ(contexts.contextForDomain("www.linkedin.com"), StyleContextID::email);
    // Back in its default context, the site needs neither the removal in Work nor the entry in
    // Email. The other Email site is not touched.
    EXPECT_TRUE(contexts.addSite("linkedin.com", StyleContextID::work));
    EXPECT_EQ(contexts.configs.count(StyleContextID::work), 0u);
    EXPECT_EQ(contexts.configs.at(StyleContextID::email).sites, std::vector<std::string>{"a.example.com"});

    // Other takes no members. addSite reports the refusal with false, as it does for text that is
    // no domain, while addApp returns nothing, so only the comparison shows that it did nothing.
    StyleContexts before = contexts;
    EXPECT_FALSE(contexts.addSite("example.com", StyleContextID::other));
    EXPECT_FALSE(contexts.addSite("not a domain", StyleContextID::work));
    contexts.addApp("com.example.x", "X", StyleContextID::other);
    EXPECT_EQ(contexts, before);

    // Taking out an added member drops it.
    contexts.removeMember(member(contexts, StyleContextID::email, "a.example.com"), {"a.example.com"},
                          StyleContextID::email);
    // An added member has no built-in entry to hide, so no removal is recorded and the empty Email
    // config disappears.
    EXPECT_TRUE(contexts.configs.empty());
}

TEST(AppCleanupStylesLevels, HasLevelsAboveOffLooksAtRulesAndEveryContext) {
    struct Case {
        std::string name;
        std::function<void(AppCleanupStyles&)> edit;
        bool expected;
    };
    // A level counts only when it is set and above Off: Off itself and a rule with just a style
    // give false. Contexts, Other among them, and website rules can each turn the answer to true
    // alone.
    const Case cases[] = {
        {"nothing set", [](AppCleanupStyles&) {}, false},
        {"a context at Off",
         [](AppCleanupStyles& s) { s.contexts.setLevel(CleanupLevel::off, StyleContextID::work); }, false},
        {"a context at Basic",
         [](AppCleanupStyles& s) { s.contexts.setLevel(CleanupLevel::basic, StyleContextID::email); }, true},
        {"Other at Basic",
         [](AppCleanupStyles& s) { s.contexts.setLevel(CleanupLevel::basic, StyleContextID::other); }, true},
        {"an app rule at Off", [](AppCleanupStyles& s) { s.setApp("com.example.a", "A", std::nullopt, CleanupLevel::off); },
         false},
        {"an app rule with a style only", [](AppCleanupStyles& s) { s.setApp("com.example.a", "A", formalStyle, std::nullopt); },
         false},
        {"a website rule at Light",
         [](AppCleanupStyles& s) { s.setWebsite("example.com", std::nullopt, CleanupLevel::light); }, true},
    };
    for (const Case& c : cases) {
        AppCleanupStyles styles;
        c.edit(styles);
        EXPECT_EQ(styles.hasLevelsAboveOff(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillbox
