// The Style page's models: the tab bar's keys, a context tab's tone cards,
// texts and cleanup-here choices, the members card's rows and what their
// controls do, and the own rules card, over an in-memory store.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/StylePages/StylePageModel.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {
namespace {

// Checks the Style page's screens as values, without showing a widget. The rig fills an in-memory
// store and makes a settings model over it, and each screen's static of function turns that model
// into cards, rows and popups with their texts. Actions go the other way: StyleMembers and
// StyleOwnRules take a row from a screen and change the rules and contexts in the model. A screen
// is a snapshot, so tests build a new one after an action before they look at the result.
struct StylePageRig {
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::unique_ptr<SettingsModel> model;

    SettingsModel& make() {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        model = std::make_unique<SettingsModel>(std::move(parts));
        return *model;
    }
    // Saves first, so that the new model starts from these styles. Like the other make, it
    // replaces any earlier model, and references to that one end here.
    SettingsModel& make(const AppCleanupStyles& styles) {
        styles.save(*defaults);
        return make();
    }
};

// Takes any popup whose choices have a label, because tone popups carry strings as values and
// cleanup popups carry optional levels.
std::vector<std::string> pageLabels(const auto& popup) {
    std::vector<std::string> labels;
    for (const auto& choice : popup.choices) labels.push_back(choice.label);
    return labels;
}

std::vector<bool> selectedTones(const StyleContextScreen& screen) {
    std::vector<bool> selected;
    for (const StyleToneCardModel& card : screen.toneCards) selected.push_back(card.selected);
    return selected;
}

// The name must match exactly, case included. The result points into the screen, so a row taken
// from a temporary screen lasts only to the end of that statement; tests that keep one copy it.
// The throw doubles as the proof that a removed row is gone.
const StyleMemberRowModel& memberRow(const StyleMembersScreen& screen, const std::string& name) {
    for (const StyleMemberRowModel& row : screen.rows)
        if (row.name == name) return row;
    throw std::out_of_range(name);
}

// The screen wants a yes-or-no callback on a string. It answers no each time here, and the
// expected rows, such as Slack drawn as a monogram, are those for that answer.
StyleMembersScreen membersOf(const SettingsModel& model, StyleContextID context) {
    return StyleMembersScreen::of(model, context, [](const std::string&) { return false; });
}

// --- Tabs --------------------------------------------------------------------

TEST(StyleTabs, ArrowKeysStepAmongTheContextsAndHoldAtTheEnds) {
    // There are four contexts and four steps, so the last step runs against the end: Work
    // messages, Email, Other, then Other again. Stepping holds there instead of wrapping round to
    // Personal, and does the same in the other direction.
    StyleTab tab = StyleTab::of(StyleContextID::personal);
    std::vector<std::string> titles;
    for (int i = 0; i < 4; ++i) {
        const std::optional<StyleTab> next = StyleTabBar::step(tab, +1);
        ASSERT_TRUE(next);
        tab = *next;
        titles.push_back(tab.title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Work messages", "Email", "Other", "Other"}));
    EXPECT_EQ(StyleTabBar::step(StyleTab::of(StyleContextID::personal), -1), StyleTab::of(StyleContextID::personal));
    EXPECT_EQ(StyleTabBar::step(StyleTab::cleanup(), +1), std::nullopt) << "ignored on the cleanup tab";
    EXPECT_EQ(StyleTabBar::step(StyleTab::cleanup(), -1), std::nullopt);

    std::vector<std::string> identifiers;
    for (const StyleTab& button : StyleTabBar::buttons()) identifiers.push_back(button.identifier());
    EXPECT_EQ(identifiers, (std::vector<std::string>{"style-tab-personal", "style-tab-work", "style-tab-email",
                                                     "style-tab-other", "style-tab-cleanup"}));
    // Counts the contexts only. The cleanup tab is the fifth button but not one of these cases,
    // which fits the arrow keys being ignored on it.
    EXPECT_EQ(StyleTab::allCases().size(), 4u);
    EXPECT_EQ(StyleTab::cleanup().title(), "Cleanup");
}

// --- A context's tab ------------------------------------------------------------

TEST(StyleContextTab, OtherShowsTheCustomToneUntilAPresetIsChosen) {
    StylePageRig rig;
    // Other takes its tone from the global capitalisation and punctuation keys. Lowercase with
    // keep matches none of the three presets, so no card is selected and the note about a custom
    // tone appears.
    rig.defaults->set(prefs::keys::cleanupCapitalisation, std::string("lowercase"));
    rig.defaults->set(prefs::keys::cleanupEndingPunctuation, std::string("keep"));
    SettingsModel& model = rig.make();
    StyleContextScreen other = StyleContextScreen::of(model, StyleContextID::other);
    EXPECT_EQ(selectedTones(other), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(other.customToneNote, "A custom tone is active. Choose a preset to replace it.");
    EXPECT_TRUE(other.isOther);
    EXPECT_EQ(other.helpDrop, 0);

    // Choosing a tone for Other writes the global cleanup style, as the last check shows. The
    // first card is the formal preset, which replaces both custom values and removes the note.
    model.setContextTone(StyleContextID::other, other.toneCards[0].preset);
    other = StyleContextScreen::of(model, StyleContextID::other);
    EXPECT_EQ(selectedTones(other), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(other.customToneNote, std::nullopt);
    EXPECT_EQ(model.cleanup.get().style, StyleOptions::formal());
}

TEST(StyleContextTab, StoredTonesSelectTheirCardAnUnknownOneTheDefault) {
    StylePageRig rig;
    AppCleanupStyles styles;
    // A tone that names no preset selects the context's own default, and the defaults differ:
    // Personal falls back to casual, the second card, and Email to formal, the first. Work holds a
    // known name, which selects the third card.
    styles.contexts.configs[StyleContextID::personal].tone = "loud";
    styles.contexts.configs[StyleContextID::work].tone = "veryCasual";
    styles.contexts.configs[StyleContextID::email].tone = "shouting";
    SettingsModel& model = rig.make(styles);
    EXPECT_EQ(selectedTones(StyleContextScreen::of(model, StyleContextID::personal)),
              (std::vector<bool>{false, true, false}));
    EXPECT_EQ(selectedTones(StyleContextScreen::of(model, StyleContextID::work)),
              (std::vector<bool>{false, false, true}));
    EXPECT_EQ(selectedTones(StyleContextScreen::of(model, StyleContextID::email)),
              (std::vector<bool>{true, false, false}));
}

TEST(StyleContextTab, TextsOfEachContext) {
    StylePageRig rig;
    SettingsModel& model = rig.make();
    const std::string lists =
        "Anything not listed under Personal, Work or Email counts as Other. A website wins over the browser it's in.";
    // The samples field is the number of rendered pieces expected on the first tone card: 4 for
    // Email, 1 for the other contexts. Email also has a hint of its own, where the rest share one
    // text.
    struct Case {
        StyleContextID context;
        std::string eyebrow, hint, popupTitle;
        std::size_t samples;
    };
    for (const Case& c : std::vector<Case>{
             {StyleContextID::personal, "Tone for personal messages", lists, "Cleanup for personal", 1},
             {StyleContextID::work, "Tone for work messages", lists, "Cleanup for work", 1},
             {StyleContextID::email, "Tone for email",
              "Say \"new paragraph\" to break lines. That's a spoken command, so it works at every tone.",
              "Cleanup for email", 4},
             {StyleContextID::other, "Tone for everything else", lists, "Cleanup for other", 1}}) {
        const StyleContextScreen screen = StyleContextScreen::of(model, c.context);
        SCOPED_TRACE(c.eyebrow);
        EXPECT_EQ(screen.toneEyebrow, c.eyebrow);
        EXPECT_EQ(screen.hint, c.hint);
        EXPECT_EQ(screen.cleanupHere.title, c.popupTitle);
        EXPECT_EQ(screen.cleanupHere.identifier, "style-cleanup-here");
        // An assertion and not an expectation, because the next lines index into the cards.
        ASSERT_EQ(screen.toneCards.size(), 3u);
        EXPECT_EQ(screen.toneCards[2].identifier, "style-tone-veryCasual");
        EXPECT_EQ(screen.toneCards[1].accessibilityLabel(), "Casual tone");
        EXPECT_EQ(screen.toneCards[0].rendered.size(), c.samples);
        EXPECT_EQ(screen.helpDrop, c.context == StyleContextID::other ? 0 : 22);
    }
}

TEST(StyleContextTab, CleanupHereNamesTheGlobalLevelAndShowsTheOwnOne) {
    StylePageRig rig;
    // The stored word is medium, but the popup calls it Thorough; the first choice must name the
    // global level in the page's words.
    prefs::setCleanupLevel(*rig.defaults, "medium");
    AppCleanupStyles styles;
    styles.contexts.setLevel(CleanupLevel::off, StyleContextID::work);
    // A stored string that names no level must look the same as no level at all, so the popup
    // stands on its first choice.
    styles.contexts.configs[StyleContextID::email].level = "loud";
    SettingsModel& model = rig.make(styles);
    const StyleContextScreen personal = StyleContextScreen::of(model, StyleContextID::personal);
    EXPECT_EQ(pageLabels(personal.cleanupHere), (std::vector<std::string>{"Same as everywhere · Thorough", "Off",
                                                                         "Basic", "Fast", "Thorough"}));
    EXPECT_EQ(personal.cleanupHere.current, std::nullopt);
    EXPECT_EQ(StyleContextScreen::of(model, StyleContextID::work).cleanupHere.current, CleanupLevel::off);
    EXPECT_EQ(StyleContextScreen::of(model, StyleContextID::email).cleanupHere.current, std::nullopt)
        << "a string that names no level";

    // The first choice is the one that follows the global level, so index 3 is Fast, whose value
    // is CleanupLevel::light.
    model.setContextLevel(StyleContextID::personal, personal.cleanupHere.choices[3].value);
    EXPECT_EQ(StyleContextScreen::of(model, StyleContextID::personal).cleanupHere.current, CleanupLevel::light);
}

// --- The members card ------------------------------------------------------------

TEST(StyleMembersCard, FirstChoicesNameTheContextsToneAndLevel) {
    StylePageRig rig;
    AppCleanupStyles styles;
    // Only Email gets a level of its own. The first cleanup choice of its members therefore says
    // Thorough, while Personal's members name Basic, which comes from the global level.
    styles.contexts.setLevel(CleanupLevel::medium, StyleContextID::email);
    SettingsModel& model = rig.make(styles);
    const StyleMembersScreen work = membersOf(model, StyleContextID::work);
    const StyleMemberRowModel& slack = memberRow(work, "Slack");
    EXPECT_EQ(pageLabels(slack.tone), (std::vector<std::string>{"Same as work · Casual", "Formal", "Casual",
                                                                "Very casual"}));
    // The choice that follows the context has the value same, whatever tone its label names.
    EXPECT_EQ(slack.tone.current, "same");
    EXPECT_EQ(pageLabels(membersOf(model, StyleContextID::personal).rows.front().cleanup).front(),
              "Same as personal · Basic");
    const StyleMembersScreen email = membersOf(model, StyleContextID::email);
    EXPECT_EQ(email.rows.front().tone.choices.front().label, "Same as email · Formal");
    EXPECT_EQ(email.rows.front().cleanup.choices.front().label, "Same as email · Thorough");
    EXPECT_EQ(work.eyebrow, "Counts as work");
    EXPECT_EQ(work.addMenuAccessibilityLabel, "Add an app or website to work");
    EXPECT_EQ(slack.removeLabel, "Remove Slack from work");
    EXPECT_EQ(slack.tone.title, "Tone for Slack");
    EXPECT_EQ(slack.cleanup.identifier, "style-member-cleanup");
}

TEST(StyleMembersCard, CustomIsOfferedOnlyForAToneThatIsNoPreset) {
    StylePageRig rig;
    AppCleanupStyles styles;
    // Lowercase with keep is no preset, so Slack's popup gains a Custom choice at its end to have
    // something to stand on. Teams has a preset tone and needs none.
    styles.entries = {{"com.tinyspeck.slackmacgap", "Slack", StyleOptions{Capitalisation::lowercase,
                                                                          EndingPunctuation::keep},
                       std::nullopt},
                      {"com.microsoft.teams2", "Microsoft Teams", options(StylePreset::veryCasual), CleanupLevel::off}};
    SettingsModel& model = rig.make(styles);
    const StyleMembersScreen work = membersOf(model, StyleContextID::work);
    const StyleMemberRowModel& slack = memberRow(work, "Slack");
    EXPECT_EQ(slack.tone.current, "custom");
    EXPECT_EQ(pageLabels(slack.tone).back(), "Custom");
    const StyleMemberRowModel& teams = memberRow(work, "Microsoft Teams");
    EXPECT_EQ(teams.tone.current, "veryCasual");
    // Four choices are the one that follows the context and the three presets, so Custom isn't
    // among them.
    EXPECT_EQ(teams.tone.choices.size(), 4u);
    EXPECT_EQ(teams.cleanup.current, CleanupLevel::off);
}

TEST(StyleMembersCard, BadgesAndIcons) {
    StylePageRig rig;
    AppCleanupStyles styles;
    // The name starts with a small letter on purpose: the icon's letter is expected as a capital
    // N. The site below is added with a capital and listed in lower case.
    styles.contexts.addApp("org.example.Notes", "notes", StyleContextID::work);
    styles.contexts.addApp("org.example.Mail", "Thunderbird", StyleContextID::work);
    styles.contexts.addSite("Example.com", StyleContextID::work);
    styles.entries = {{"org.example.Draw", "Draw", options(StylePreset::casual), std::nullopt}};
    SettingsModel& model = rig.make(styles);
    const StyleMembersScreen work = membersOf(model, StyleContextID::work);
    using Kind = StyleMemberIconModel::Kind;
    struct Case {
        std::string name, badge;
        Kind kind;
        std::string letter;
        std::optional<std::uint32_t> colour;
    };
    // Websites show a globe without a letter, built in or not. An app added by the user gets the
    // appIcon kind with its letter as well, and a colour only in Thunderbird's case. The built-in
    // Slack is a monogram with its own colour.
    for (const Case& c : std::vector<Case>{{"Slack", "BUILT IN", Kind::monogram, "S", 0x4A154B},
                                           {"linkedin.com", "BUILT IN", Kind::globe, "", std::nullopt},
                                           {"notes", "ADDED BY YOU", Kind::appIcon, "N", std::nullopt},
                                           {"Thunderbird", "ADDED BY YOU", Kind::appIcon, "T", 0x1E6FD9},
                                           {"example.com", "ADDED BY YOU", Kind::globe, "", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const StyleMemberRowModel& row = memberRow(work, c.name);
        EXPECT_EQ(row.badge, c.badge);
        EXPECT_EQ(row.icon.kind, c.kind);
        EXPECT_EQ(row.icon.letter, c.letter);
        EXPECT_EQ(row.icon.colour, c.colour);
    }
    EXPECT_EQ(memberRow(work, "notes").icon.bundleID, "org.example.Notes");
    // The casual rule of a non-member joins Personal as an own-rule row.
    const StyleMemberRowModel draw = memberRow(membersOf(model, StyleContextID::personal), "Draw");
    EXPECT_TRUE(draw.row.ownRule);
    EXPECT_EQ(draw.badge, "ADDED BY YOU");
}

TEST(StyleMembersCard, ControlsCallTheirSetters) {
    StylePageRig rig;
    AppCleanupStyles styles;
    styles.contexts.addSite("example.com", StyleContextID::work);
    styles.entries = {{"org.example.Draw", "Draw", options(StylePreset::casual), std::nullopt}};
    SettingsModel& model = rig.make(styles);
    // Builds the screen anew for each use. Every action below changes the model, and a row from an
    // older screen would still show the state before it.
    const auto work = [&] { return membersOf(model, StyleContextID::work); };

    // An app member: its targets get the rule.
    StyleMembers::chooseTone(model, memberRow(work(), "Slack"), "formal");
    // The level joins the rule that the tone choice has just made: a single entry at the back then
    // holds both, with the identifier of the built-in Slack.
    StyleMembers::chooseLevel(model, memberRow(work(), "Slack"), CleanupLevel::basic);
    EXPECT_EQ(model.appStyles.get().entries.back(),
              (AppCleanupStyle{"com.tinyspeck.slackmacgap", "Slack", options(StylePreset::formal), CleanupLevel::basic}));
    EXPECT_EQ(memberRow(work(), "Slack").tone.current, "formal");
    // Clears the tone without dropping the rule. The other entry, Draw, has a style, so an empty
    // style at the back can only belong to Slack's rule.
    StyleMembers::chooseTone(model, memberRow(work(), "Slack"), "same");
    EXPECT_EQ(model.appStyles.get().entries.back().style, std::nullopt);

    // A site member: the website rule, and removing it drops the rule too.
    StyleMembers::chooseLevel(model, memberRow(work(), "example.com"), CleanupLevel::off);
    EXPECT_EQ(AppCleanupStyles::websiteRule("example.com", model.appStyles.get().websites)->level, CleanupLevel::off);
    StyleMembers::remove(model, StyleContextID::work, memberRow(work(), "example.com"));
    EXPECT_TRUE(model.appStyles.get().websites.empty());
    EXPECT_THROW(memberRow(work(), "example.com"), std::out_of_range);

    // A built-in member is remembered as removed, with its rule.
    StyleMembers::remove(model, StyleContextID::work, memberRow(work(), "Slack"));
    EXPECT_THROW(memberRow(work(), "Slack"), std::out_of_range);
    EXPECT_FALSE(model.appStyles.get().contexts.configs.at(StyleContextID::work).removed.empty());

    // An own-rule row: only the rule goes, the members stay.
    const auto personalBefore = model.appStyles.get().contexts.members(StyleContextID::personal);
    StyleMembers::remove(model, StyleContextID::personal,
                         memberRow(membersOf(model, StyleContextID::personal), "Draw"));
    EXPECT_TRUE(std::none_of(model.appStyles.get().entries.begin(), model.appStyles.get().entries.end(),
                             [](const AppCleanupStyle& rule) { return rule.bundleID == "org.example.Draw"; }));
    EXPECT_EQ(model.appStyles.get().contexts.members(StyleContextID::personal), personalBefore);
    EXPECT_EQ(model.appStylesError.get(), std::nullopt);
}

TEST(StyleMembersCard, AnEmptyDomainKeepsTheFormOpenAndLocksTheRows) {
    StylePageRig rig;
    SettingsModel& model = rig.make();
    StyleWebsiteForm form{true, ""};
    EXPECT_FALSE(form.canAdd());
    // Only blank text keeps the button off. The single letter below passes although it is no full
    // domain: canAdd looks for something to submit, and judging the domain is left to submit.
    EXPECT_FALSE((StyleWebsiteForm{true, "  \t "}.canAdd()));
    EXPECT_TRUE((StyleWebsiteForm{true, " a "}.canAdd()));

    // Submitted although canAdd says no, to reach the refusal in the model. The form stays open,
    // and the message goes to the model's error, from which the screen takes its own.
    StyleMembers::submit(model, StyleContextID::email, form);
    EXPECT_TRUE(form.addingSite);
    EXPECT_EQ(model.appStylesError.get(),
              "Enter a domain such as example.com, without a scheme, path or wildcard.");
    StyleMembersScreen email = membersOf(model, StyleContextID::email);
    EXPECT_EQ(email.error, model.appStylesError.get());
    // The error locks the whole card, the add menu as well as each row, until a submission
    // succeeds.
    EXPECT_FALSE(email.addMenuEnabled);
    EXPECT_TRUE(std::none_of(email.rows.begin(), email.rows.end(), [](const auto& row) { return row.enabled; }));

    // The domain is tidied before it is stored: the spaces round it and the final dot go, and
    // capitals become small letters, which leaves docs.example.org.
    form.domain = " Docs.Example.ORG. ";
    StyleMembers::submit(model, StyleContextID::email, form);
    // Submit changes the caller's form. After success it equals a new one, and the error is
    // cleared too, which unlocks the card.
    EXPECT_EQ(form, StyleWebsiteForm{}) << "closed and emptied";
    email = membersOf(model, StyleContextID::email);
    EXPECT_EQ(email.error, std::nullopt);
    EXPECT_TRUE(email.addMenuEnabled);
    EXPECT_EQ(memberRow(email, "docs.example.org").badge, "ADDED BY YOU");
}

// --- Your own rules ----------------------------------------------------------------

TEST(StyleOwnRulesCard, AbsentWithoutRulesAndShowsEachRulesControls) {
    StylePageRig rig;
    // Without rules there is no card at all, as opposed to a card with no rows.
    EXPECT_EQ(StyleOwnRulesScreen::of(rig.make()), std::nullopt);

    AppCleanupStyles styles;
    // These rules stay on this card because no context takes them in: one has a level but no tone,
    // one a tone that is no preset, and the website is very casual. A casual app rule would be
    // listed under Personal instead. Apps come before websites in the rows.
    styles.entries = {{"org.example.Draw", "Draw", std::nullopt, CleanupLevel::medium},
                      {"org.example.Write", "Write", StyleOptions{Capitalisation::lowercase, EndingPunctuation::keep},
                       std::nullopt}};
    styles.websites = {{"example.com", options(StylePreset::veryCasual), std::nullopt}};
    const std::optional<StyleOwnRulesScreen> card = StyleOwnRulesScreen::of(rig.make(styles));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->eyebrow, "Your own rules");
    ASSERT_EQ(card->rows.size(), 3u);
    const StyleOwnRuleRowModel& draw = card->rows[0];
    EXPECT_EQ(draw.title, "Draw");
    EXPECT_EQ(draw.detail, "org.example.Draw");
    // This card belongs to no context, so the neutral choice has the value default here, where a
    // member's popup says same.
    EXPECT_EQ(draw.tone.current, "default");
    EXPECT_EQ(pageLabels(draw.tone), (std::vector<std::string>{"Use default tone", "Formal", "Casual", "Very casual"}));
    EXPECT_EQ(draw.cleanup.current, CleanupLevel::medium);
    EXPECT_EQ(pageLabels(draw.cleanup), (std::vector<std::string>{"Cleanup: use default", "Cleanup: Off",
                                                                  "Cleanup: Basic", "Cleanup: Fast",
                                                                  "Cleanup: Thorough"}));
    EXPECT_EQ(draw.removeLabel, "Remove rule for Draw");
    EXPECT_EQ(card->rows[1].tone.current, "custom");
    EXPECT_EQ(pageLabels(card->rows[1].tone).back(), "Custom");
    const StyleOwnRuleRowModel& site = card->rows[2];
    EXPECT_EQ(site.title, "example.com");
    // A website's title is already its domain, so there is no second line; an app shows its
    // identifier there.
    EXPECT_EQ(site.detail, std::nullopt);
    EXPECT_EQ(site.cleanup.current, std::nullopt);
    EXPECT_EQ(site.tone.current, "veryCasual");
}

TEST(StyleOwnRulesCard, AFormalChoiceMovesTheRuleToEmail) {
    StylePageRig rig;
    AppCleanupStyles styles;
    styles.entries = {{"org.example.Draw", "Draw", std::nullopt, CleanupLevel::basic}};
    styles.websites = {{"example.com", std::nullopt, CleanupLevel::off}};
    SettingsModel& model = rig.make(styles);
    // Formal is Email's default tone, so a rule with it is listed among Email's members and leaves
    // this card. Draw had no tone before, which is why it started out here.
    StyleOwnRules::chooseTone(model, StyleOwnRulesScreen::of(model)->rows[0], "formal");
    const std::optional<StyleOwnRulesScreen> card = StyleOwnRulesScreen::of(model);
    ASSERT_TRUE(card);
    // Two rules have become one row, so the website has moved up from index 1 to index 0.
    ASSERT_EQ(card->rows.size(), 1u);
    EXPECT_EQ(card->rows[0].title, "example.com");
    const StyleMemberRowModel draw = memberRow(membersOf(model, StyleContextID::email), "Draw");
    EXPECT_TRUE(draw.row.ownRule);
    EXPECT_EQ(draw.cleanup.current, CleanupLevel::basic) << "the level stays";

    StyleOwnRules::chooseLevel(model, card->rows[0], CleanupLevel::medium);
    EXPECT_EQ(model.appStyles.get().websites[0].level, CleanupLevel::medium);
    // Built anew, so the row removed is the one that now shows the level just chosen. It was the
    // last rule here, and the card goes with it.
    StyleOwnRules::remove(model, StyleOwnRulesScreen::of(model)->rows[0]);
    EXPECT_EQ(StyleOwnRulesScreen::of(model), std::nullopt);
}

TEST(StyleOwnRulesCard, AnErrorDisablesEveryRow) {
    StylePageRig rig;
    AppCleanupStyles styles;
    styles.entries = {{"org.example.Draw", "Draw", std::nullopt, CleanupLevel::basic}};
    SettingsModel& model = rig.make(styles);
    // Written after the model was made, so the model still holds the good rules while the store
    // holds text that can't be parsed.
    rig.defaults->set(prefs::keys::cleanupAppStyles, PreferenceData{"{"});
    // The change fails on the stored text and sets the model's error instead of taking effect.
    StyleOwnRules::chooseLevel(model, StyleOwnRulesScreen::of(model)->rows[0], CleanupLevel::off);
    ASSERT_TRUE(model.appStylesError.get());
    const std::optional<StyleOwnRulesScreen> card = StyleOwnRulesScreen::of(model);
    ASSERT_TRUE(card) << "the rules last read stay shown";
    EXPECT_FALSE(card->rows[0].enabled);
    // Still Basic: the refused level Off must not show up as if it had been saved.
    EXPECT_EQ(card->rows[0].cleanup.current, CleanupLevel::basic);
}

}  // namespace
}  // namespace quillbox
