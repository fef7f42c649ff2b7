// Where the Style page shows each app and website: member rows (split where
// an app's identifiers differ), own-rule rows that join a context by tone,
// and "Your own rules".

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/StylePages/StyleRows.hpp"

namespace quillbox {
namespace {

const StyleOptions rowsCasual = options(StylePreset::casual);
const StyleOptions rowsFormal = options(StylePreset::formal);
const StyleOptions rowsVeryCasual = options(StylePreset::veryCasual);
// This pair is none of the presets, so rowsStyleName() calls it "custom" and no context's tone can
// match it.
const StyleOptions rowsCustom{Capitalisation::lowercase, EndingPunctuation::keep};

// Keeps three cases apart: "-" for a rule without a style, the preset's stored name, and "custom"
// for options that no preset has.
std::string rowsStyleName(const std::optional<StyleOptions>& style) {
    if (!style) return "-";
    const auto preset = style->preset();
    return preset ? std::string(rawValue(*preset)) : "custom";
}

// One row as "id [targets] own style level".
std::string rowsSummary(const StyleRows::Row& row) {
    // A non-member's casual rule with level Basic reads "app:org.example.Notes [org.example.Notes]
    // own casual basic". A website has no targets, so its brackets stay empty, and a missing level
    // is written as "-".
    std::string text = row.id() + " [";
    for (std::size_t i = 0; i < row.targets.size(); ++i) text += (i ? "," : "") + row.targets[i];
    text += "]";
    if (row.ownRule) text += " own";
    text += " " + rowsStyleName(row.ruleStyle) + " " + (row.ruleLevel ? std::string(rawValue(*row.ruleLevel)) : "-");
    return text;
}

StyleContexts rowsContextsWith(StyleContextID id, StyleContextConfig config) {
    // Only the given context gets an entry in `configs`; the others have none and so count as
    // unconfigured.
    StyleContexts contexts;
    contexts.configs[id] = std::move(config);
    return contexts;
}

// One line of the table: stored rules, context settings and installed identifiers go in, and the
// expected rows of one tab come out together with the expected own rules.
struct RowsCase {
    std::string name;
    std::vector<AppCleanupStyle> entries;
    std::vector<WebsiteCleanupStyle> websites;
    StyleContexts contexts;
    // Identifiers not listed here count as not installed. This decides whether a member with two
    // identifiers gets one row or two.
    std::set<std::string> installed;
    StyleContextID context;
    // The rows of the member with this name; without one, the own-rule rows.
    std::string member;
    // In the form rowsSummary() writes, and in the order of the page, since whole lists are
    // compared.
    std::vector<std::string> rows;
    // Identifiers only. The list does not depend on `context`, as ownRules() is not told which tab
    // is shown.
    std::vector<std::string> ownRules;
};

// A rule for a non-member joins the context whose tone it has: casual goes to Personal, formal to
// Email. A very casual rule stays an own rule until some context is set to that tone. Custom
// styles, rules with only a level and empty rules never join. A website below a member's domain
// goes to that member's context first, so jobs.linkedin.com lands in Work although Personal is
// casual too.
TEST(StyleRows, RowsAndOwnRulesOverStoredValues) {
    // Telegram is one member with two identifiers, and its rows are keyed by the first. With only
    // the second installed there is one row that targets it, under the plain key. With both
    // installed each has a row, and the key gains "#" and the identifier. With neither installed
    // the first row targets both, and the second identifier gets a further row only when its rule
    // differs.
    const std::string tg1 = "ru.keepcoder.Telegram", tg2 = "com.tdesktop.Telegram";
    // Personal's built-in members: Element, WhatsApp, Telegram, Discord, Signal; Work's: Slack,
    // Microsoft Teams, linkedin.com, teams.microsoft.com; Email's: Thunderbird, Outlook, two sites.
    const std::vector<RowsCase> cases{
        {"the Other tab has no rows", {{"org.example.Notes", "Notes", rowsCasual, std::nullopt}},
         {{"example.com", rowsCustom, std::nullopt}}, {}, {}, StyleContextID::other, "", {},
         {"site:example.com"}},
        {"a casual rule of a non-member joins Personal",
         {{"org.example.Notes", "Notes", rowsCasual, CleanupLevel::basic}}, {}, {}, {}, StyleContextID::personal, "",
         {"app:org.example.Notes [org.example.Notes] own casual basic"}, {}},
        {"... and not Work", {{"org.example.Notes", "Notes", rowsCasual, std::nullopt}}, {}, {}, {},
         StyleContextID::work, "", {}, {}},
        {"a formal rule joins Email", {{"org.example.Notes", "Notes", rowsFormal, std::nullopt}}, {}, {}, {},
         StyleContextID::email, "", {"app:org.example.Notes [org.example.Notes] own formal -"}, {}},
        {"a very casual rule is an own rule", {{"org.example.Notes", "Notes", rowsVeryCasual, std::nullopt}}, {}, {},
         {}, StyleContextID::personal, "", {}, {"app:org.example.Notes"}},
        {"... until a context is very casual", {{"org.example.Notes", "Notes", rowsVeryCasual, std::nullopt}}, {},
         rowsContextsWith(StyleContextID::work, {"veryCasual", std::nullopt, {}, {}, {}}), {}, StyleContextID::work, "",
         {"app:org.example.Notes [org.example.Notes] own veryCasual -"}, {}},
        {"custom, level-only and empty rules stay own rules",
         {{"org.example.A", "A", rowsCustom, std::nullopt},
          {"org.example.B", "B", std::nullopt, CleanupLevel::medium},
          {"org.example.C", "C", std::nullopt, std::nullopt}},
         {{"example.com", std::nullopt, CleanupLevel::off}}, {}, {}, StyleContextID::personal, "", {},
         {"app:org.example.A", "app:org.example.B", "app:org.example.C", "site:example.com"}},
        {"a subdomain of a Work site joins Work before Personal", {},
         {{"jobs.linkedin.com", rowsCasual, std::nullopt}}, {}, {}, StyleContextID::work, "",
         {"site:jobs.linkedin.com [] own casual -"}, {}},
        {"... and not Personal", {}, {{"jobs.linkedin.com", rowsCasual, std::nullopt}}, {}, {},
         StyleContextID::personal, "", {}, {}},
        {"a member's exact site shows its rule in its member row", {},
         {{"linkedin.com", rowsFormal, CleanupLevel::light}}, {}, {}, StyleContextID::work, "linkedin.com",
         {"site:linkedin.com [] formal light"}, {}},
        {"of two identifiers only the second installed: one unsplit row", {}, {}, {}, {tg2},
         StyleContextID::personal, "Telegram", {"app:ru.keepcoder.Telegram [com.tdesktop.Telegram] - -"}, {}},
        {"two installed identifiers: one row each", {}, {}, {}, {tg1, tg2}, StyleContextID::personal, "Telegram",
         {"app:ru.keepcoder.Telegram#ru.keepcoder.Telegram [ru.keepcoder.Telegram] - -",
          "app:ru.keepcoder.Telegram#com.tdesktop.Telegram [com.tdesktop.Telegram] - -"}, {}},
        {"none installed, equal rules: one row for both",
         {{tg1, "Telegram", rowsFormal, std::nullopt}, {tg2, "Telegram", rowsFormal, std::nullopt}}, {}, {}, {},
         StyleContextID::personal, "Telegram",
         {"app:ru.keepcoder.Telegram#ru.keepcoder.Telegram [ru.keepcoder.Telegram,com.tdesktop.Telegram] formal -"},
         {}},
        {"none installed, a differing second rule: a row of its own",
         {{tg1, "Telegram", rowsFormal, std::nullopt}, {tg2, "Telegram", rowsFormal, CleanupLevel::basic}}, {}, {}, {},
         StyleContextID::personal, "Telegram",
         {"app:ru.keepcoder.Telegram#ru.keepcoder.Telegram [ru.keepcoder.Telegram,com.tdesktop.Telegram] formal -",
          "app:ru.keepcoder.Telegram#com.tdesktop.Telegram [com.tdesktop.Telegram] formal basic"},
         {}},
        {"a member's rule shows only in its member row",
         {{"com.tinyspeck.slackmacgap", "Slack", rowsCasual, std::nullopt}}, {}, {}, {}, StyleContextID::work, "Slack",
         {"app:com.tinyspeck.slackmacgap [com.tinyspeck.slackmacgap] casual -"},
         {}},
        {"... not as an own-rule row of Personal",
         {{"com.tinyspeck.slackmacgap", "Slack", rowsCasual, std::nullopt}}, {}, {}, {}, StyleContextID::personal, "", {}, {}},
        {"an added app is a member, its rule with it",
         {{"org.example.Notes", "Notes", rowsVeryCasual, std::nullopt}}, {},
         rowsContextsWith(StyleContextID::email, {std::nullopt, std::nullopt, {}, {{"org.example.Notes", "Notes"}}, {}}), {},
         StyleContextID::email, "Notes", {"app:org.example.Notes [org.example.Notes] veryCasual -"}, {}},
    };
    for (const RowsCase& c : cases) {
        // Names the case in a failure message, as all cases share the same two checks.
        SCOPED_TRACE(c.name);
        // Stands in for the lookup of installed apps; it refers to the current case and is used
        // only during the rows() call below.
        const auto isInstalled = [&](const std::string& id) { return c.installed.contains(id); };
        const std::vector<StyleRows::Row> rows =
            StyleRows::rows(c.context, c.entries, c.websites, c.contexts, isInstalled);
        std::vector<std::string> got;
        for (const StyleRows::Row& row : rows) {
            // Without a member name only own-rule rows are compared, so a case need not list the
            // built-in members that fill the tab. With a name, only that member's rows count,
            // whether one or several.
            if (c.member.empty() ? row.ownRule : row.member.name == c.member) got.push_back(rowsSummary(row));
        }
        EXPECT_EQ(got, c.rows);
        std::vector<std::string> own;
        // Checked in every case, so a rule that has joined a context is also shown to be gone from
        // this list, and one that has not is shown to remain.
        for (const StyleRows::OwnRule& rule : StyleRows::ownRules(c.entries, c.websites, c.contexts)) {
            own.push_back(rule.id());
        }
        EXPECT_EQ(own, c.ownRules);
    }
}

// Compares whole values, where the table above looks only at a summary. It covers the member that
// a row makes up for its rule, with its kind, name and identifiers.
TEST(StyleRows, OwnRuleRowsCarryTheRuleAndAnOwnMember) {
    const std::vector<AppCleanupStyle> entries{{"org.example.Notes", "Notes", rowsFormal, CleanupLevel::medium}};
    const std::vector<WebsiteCleanupStyle> websites{{"docs.example.com", rowsCustom, CleanupLevel::basic}};
    // Thunderbird and the other Email members come along in this list. No installed check is
    // passed, as the rule under test has a single identifier.
    const auto rows = StyleRows::rows(StyleContextID::email, entries, websites, {}, nullptr);
    // Guards back() below, which needs at least one row.
    ASSERT_FALSE(rows.empty());
    // The own-rule row comes after the built-in members, so it is the last one.
    EXPECT_EQ(rows.back(), (StyleRows::Row{{StyleMember::Kind::app, "Notes", {"org.example.Notes"}, false}, true,
                                           rowsFormal, CleanupLevel::medium, {"org.example.Notes"}, std::nullopt}));
    // The formal app rule has joined Email and is missing here. The custom website rule matches no
    // context, so it stays, with a member made from its domain.
    EXPECT_EQ(StyleRows::ownRules(entries, websites, {}),
              (std::vector<StyleRows::OwnRule>{
                  {{StyleMember::Kind::site, "docs.example.com", {"docs.example.com"}, false}, rowsCustom,
                   CleanupLevel::basic}}));
}

}  // namespace
}  // namespace quillbox
