/*
 * Builds what the Style page shows as plain values and passes the user's choices back to the
 * settings model. The `of` functions read the model's current styles, cleanup level and error and
 * turn them into cards, rows and pop-ups with finished texts. Rows carry the key, targets or rule
 * they were built from, and the choose and remove functions use these to pick the matching model
 * operation. A pop-up's first choice stands for having no setting of its own, so "no rule" travels
 * as an empty optional or a placeholder word in both directions. The cleanup tab also reads the
 * model manager's state, for the card captions and the footer sentence.
 */
#include "QuillboxApp/StylePages/StylePageModel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/StylePages/StylePageTexts.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

namespace Texts = StylePageTexts;

namespace {

// The texts are views, while the screen structs own their strings, so each text is copied here
// before it is stored or joined.
std::string str(std::string_view words) { return std::string(words); }

std::string levelTitle(CleanupLevel level) { return str(title(level)); }

// The first choice (no level) and one per level, the level choices labelled
// with `prefix` and the level's title.
std::vector<StyleChoice<std::optional<CleanupLevel>>> levelChoices(std::string first, std::string_view prefix) {
    // The empty optional as the first value lets a pop-up whose current level is unset match this
    // choice without a special case.
    std::vector<StyleChoice<std::optional<CleanupLevel>>> choices{{std::move(first), std::nullopt}};
    for (CleanupLevel level : allCases<CleanupLevel>()) choices.push_back({str(prefix) + levelTitle(level), level});
    return choices;
}

// The preset choices, labelled with their titles and valued by their stored names.
std::vector<StyleChoice<std::string>> presetChoices(std::string firstLabel, std::string firstValue) {
    // `firstValue` must be a word that is no preset's stored name, such as "same" or "default",
    // because chooseTone tells "no tone" from a preset by that word alone.
    std::vector<StyleChoice<std::string>> choices{{std::move(firstLabel), std::move(firstValue)}};
    for (StylePreset preset : allStylePresets) choices.push_back({str(title(preset)), str(rawValue(preset))});
    return choices;
}

// The pop-up value of a rule's tone: `none` without one, the preset's name,
// or "custom" for a tone that is no preset; "Custom" is offered only then.
TonePopup tonePopup(std::string title, std::vector<StyleChoice<std::string>> choices,
                    const std::optional<StyleOptions>& style, const std::string& none) {
    // `none` must equal the value of the first choice, so that a rule without a tone shows that
    // choice as the current one.
    TonePopup popup{std::move(title), str(Texts::memberToneIdentifier), std::move(choices), none};
    if (!style) return popup;
    if (const std::optional<StylePreset> preset = style->preset()) {
        popup.current = str(rawValue(*preset));
    } else {
        // The current value needs a matching entry in the list, so "custom" is appended in the
        // same branch that selects it. Rules with a preset tone or none keep the shorter list.
        popup.choices.push_back({str(Texts::custom), "custom"});
        popup.current = "custom";
    }
    return popup;
}

// The preset a tone value names; none for any other value.
std::optional<StylePreset> presetNamed(const std::string& value) { return fromRawValue<StylePreset>(value); }

// The fallback to the name also keeps front() from being called on an empty vector, which would be
// undefined. Later edits to websites and to own rules are addressed by this key.
std::string keyOf(const StyleMember& member) { return member.keys.empty() ? member.name : member.keys.front(); }

// The last preset breaks out to the return below the switch, so each path returns a value. With no
// default label, a compiler can warn when a new preset is left out here; until it gets a case, it
// would take the veryCasual text.
std::string_view toneDescription(StylePreset preset) {
    switch (preset) {
        case StylePreset::formal: return Texts::formalDescription;
        case StylePreset::casual: return Texts::casualDescription;
        case StylePreset::veryCasual: break;
    }
    return Texts::veryCasualDescription;
}

// A context added without a case here would read as "everything else", the text for `other`.
std::string_view toneEyebrow(StyleContextID context) {
    switch (context) {
        case StyleContextID::personal: return "Tone for personal messages";
        case StyleContextID::work: return "Tone for work messages";
        case StyleContextID::email: return "Tone for email";
        case StyleContextID::other: break;
    }
    return "Tone for everything else";
}

std::string_view cleanupHelp(StyleContextID context) {
    switch (context) {
        case StyleContextID::personal:
            return "Set on the Cleanup tab for everything. Change it here only if personal messages should differ.";
        case StyleContextID::work:
            return "Set on the Cleanup tab for everything. Change it here only if work messages should differ.";
        case StyleContextID::email:
            return "Set on the Cleanup tab for everything. Change it here only if email should differ.";
        case StyleContextID::other: break;
    }
    return "Set on the Cleanup tab for everything. Basic here keeps a model from rewriting a command in a terminal.";
}

// "a", "a and b", "a, b and c".
std::string joinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The conditional is evaluated before the +=. With three names, i = 1 adds ", " and i = 2,
        // the last, adds " and ", giving "a, b and c"; with two names i = 1 is already the last,
        // giving "a and b". An empty list gives an empty string.
        if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
        joined += names[i];
    }
    return joined;
}

}  // namespace

// --- Tabs --------------------------------------------------------------------

std::vector<StyleTab> StyleTab::allCases() {
    std::vector<StyleTab> tabs;
    // The `quillbox::` is needed because, inside this member, a plain allCases would find
    // StyleTab::allCases itself and not the enum's template.
    for (StyleContextID id : quillbox::allCases<StyleContextID>()) tabs.push_back(of(id));
    return tabs;
}

std::string StyleTab::title() const { return context ? str(contextName(*context)) : str(Texts::cleanupTabTitle); }

std::string StyleTab::identifier() const {
    return "style-tab-" + (context ? str(rawValue(*context)) : std::string("cleanup"));
}

std::vector<StyleTab> StyleTabBar::buttons() {
    // The cleanup tab is appended here and left out of allCases(), because step() walks that list
    // and must not reach it with the arrow keys.
    std::vector<StyleTab> tabs = StyleTab::allCases();
    tabs.push_back(StyleTab::cleanup());
    return tabs;
}

std::optional<StyleTab> StyleTabBar::step(const StyleTab& selection, int delta) {
    const std::vector<StyleTab> tabs = StyleTab::allCases();
    const auto at = std::find(tabs.begin(), tabs.end(), selection);
    // The cleanup tab has no context and so is not found in the list, which makes the key press
    // count as not handled.
    if (at == tabs.end()) return std::nullopt;
    // The sum is signed, so Left from index 0 gives -1 and is held at 0 where an unsigned index
    // would wrap around. Right from the last of four tabs gives 4 and is held at 3. At either end
    // the result is the selection itself, not none, so the press still counts as handled.
    const auto index = std::clamp<std::ptrdiff_t>(at - tabs.begin() + delta, 0,
                                                  static_cast<std::ptrdiff_t>(tabs.size()) - 1);
    return tabs[static_cast<std::size_t>(index)];
}

// --- A context's tab ------------------------------------------------------------

StyleContextScreen StyleContextScreen::of(const SettingsModel& model, StyleContextID context) {
    // The screen's members toneEyebrow and cleanupHelp hide the free functions of the same names
    // in this scope, which is why the calls below are written with `quillbox::`.
    StyleContextScreen screen;
    screen.context = context;
    screen.toneEyebrow = str(quillbox::toneEyebrow(context));
    const std::optional<StylePreset> tone = model.effectiveContextTone(context);
    for (StylePreset preset : allStylePresets) {
        // `tone == preset` compares an optional with a value, so without a tone no card is
        // selected; otherwise exactly the matching card is.
        screen.toneCards.push_back({preset, str(title(preset)), str(toneDescription(preset)),
                                    "style-tone-" + str(rawValue(preset)), tone == preset,
                                    renderedSamples(toneSamples(context), preset)});
    }
    screen.isOther = context == StyleContextID::other;
    // With no card selected on Other, this note tells the user why. On the other contexts a
    // missing preset leaves the note unset.
    if (screen.isOther && !tone) screen.customToneNote = str(Texts::customToneNote);
    screen.helpDrop = screen.isOther ? 0 : 22;
    screen.cleanupHelp = str(quillbox::cleanupHelp(context));
    // The first choice names the level set for everything, so the user sees what "same" means now.
    // The current value is the context's own level, and an empty one selects that first choice.
    screen.cleanupHere = {str(Texts::cleanupForPrefix) + str(rawValue(context)), str(Texts::cleanupHereIdentifier),
                          levelChoices(str(Texts::sameAsEverywhere) + levelTitle(model.cleanup.get().level), ""),
                          model.appStyles.get().contexts.level(context)};
    screen.hint = str(context == StyleContextID::email ? Texts::emailHint : Texts::listsHint);
    return screen;
}

// --- The members card ------------------------------------------------------------

std::optional<std::uint32_t> monogramColour(const std::string& name) {
    // The table is built on the first call and then kept. The lookup is exact and case-sensitive:
    // "Slack" gives 0x4A154B, "slack" gives none.
    static const std::map<std::string, std::uint32_t> table{
        {"Element", 0x0DBD8B}, {"WhatsApp", 0x25D366},        {"Telegram", 0x2AABEE},
        {"Discord", 0x5865F2},  {"Signal", 0x3A76F0},          {"Slack", 0x4A154B},
        {"Microsoft Teams", 0x5059C9}, {"Thunderbird", 0x1E6FD9}, {"Outlook", 0x0F6CBD}};
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// A site returns early with the globe and leaves the letter and colour empty. For an app the
// letter and colour are filled first and the kind is changed afterwards, so an app icon row still
// carries what the monogram fallback needs.
StyleMemberIconModel StyleMemberIconModel::of(const StyleMember& member) {
    StyleMemberIconModel icon;
    if (member.kind == StyleMember::Kind::site) {
        icon.kind = Kind::globe;
        return icon;
    }
    // The name is split by grapheme and not by byte, so a first character made of several bytes or
    // with a combining mark stays whole. An empty name has no first character and leaves the
    // letter empty.
    const text::GraphemeString characters(member.name);
    if (characters.size() > 0) icon.letter = text::uppercased(characters[0]);
    icon.colour = monogramColour(member.name);
    // The check for keys is also what makes front() below valid; an added app without keys stays a
    // monogram.
    if (!member.isBuiltIn && !member.keys.empty()) {
        icon.kind = Kind::appIcon;
        icon.bundleID = member.keys.front();
    }
    return icon;
}

// Takes one copy of the styles and one reading of the error, then builds the rows from them, so
// the rows, their labels and the enabled flags agree with each other.
StyleMembersScreen StyleMembersScreen::of(const SettingsModel& model, StyleContextID context,
                                          const StyleRows::IsInstalled& isInstalled) {
    StyleMembersScreen screen;
    screen.context = context;
    const std::string contextRaw = str(rawValue(context));
    screen.eyebrow = str(Texts::countsAsPrefix) + contextRaw;
    const AppCleanupStyles styles = model.appStyles.get();
    screen.error = model.appStylesError.get();
    // A held error disables the rows and the add menu together, while the rows are still built and
    // shown.
    const bool enabled = !screen.error;
    const std::optional<StylePreset> tone = model.effectiveContextTone(context);
    // This label is the same for each row, so it is built once before the loop. It reads as the
    // prefix, the context's raw name, " · " and the tone's title; when the context's tone is no
    // preset, nothing follows the dot.
    const std::string sameTone =
        str(Texts::sameAsPrefix) + contextRaw + " · " + (tone ? str(title(*tone)) : std::string());
    // The level that members inherit is the context's own one if set, else the level for
    // everything. A context without its own level therefore names the general level in its rows.
    const std::optional<CleanupLevel> ownLevel = styles.contexts.level(context);
    const std::string sameLevel = str(Texts::sameAsPrefix) + contextRaw + " · " +
                                  levelTitle(ownLevel.value_or(model.cleanup.get().level));
    // The row is taken by non-const reference so that it can be moved into the model at the end of
    // the body.
    for (StyleRows::Row& row : StyleRows::rows(context, styles.entries, styles.websites, styles.contexts, isInstalled)) {
        StyleMemberRowModel member;
        member.key = keyOf(row.member);
        member.name = row.member.name;
        member.icon = StyleMemberIconModel::of(row.member);
        // A built-in member counts as the user's own once a rule exists for it, so its badge
        // changes even though isBuiltIn stays true.
        member.badge = str(!row.member.isBuiltIn || row.ownRule ? Texts::addedByYou : Texts::builtIn);
        member.tone = tonePopup(str(Texts::toneForPrefix) + member.name, presetChoices(sameTone, "same"),
                                row.ruleStyle, "same");
        // `ruleLevel` is the rule's own level, not the inherited one; when it is empty, the first
        // choice with the inherited level in its label is current.
        member.cleanup = {str(Texts::cleanupForPrefix) + member.name, str(Texts::memberCleanupIdentifier),
                          levelChoices(sameLevel, ""), row.ruleLevel};
        member.removeLabel = "Remove " + member.name + " from " + contextRaw;
        member.enabled = enabled;
        // This must stay after the last read of `row`, as the member, style and level used above
        // are moved away here.
        member.row = std::move(row);
        screen.rows.push_back(std::move(member));
    }
    screen.addMenuLabel = str(Texts::addMember);
    screen.addMenuAccessibilityLabel = str(Texts::addMemberTo) + contextRaw;
    screen.addMenuEnabled = enabled;
    return screen;
}

// Looks for one character that is not blank, without making a trimmed copy. An empty or all-blank
// domain gives false; " a " gives true. It does not check that the text is a valid domain.
bool StyleWebsiteForm::canAdd() const {
    return std::any_of(domain.begin(), domain.end(),
                       [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f'; });
}

// "casual" goes to the model as that preset, while "same" names no preset and goes as none. A site
// is addressed by its key, an app by the row's targets, so the kind has to be checked before
// either call.
void StyleMembers::chooseTone(SettingsModel& model, const StyleMemberRowModel& row, const std::string& value) {
    const std::optional<StylePreset> preset = presetNamed(value);
    if (row.row.member.kind == StyleMember::Kind::site) model.setWebsiteStyle(row.key, preset);
    else model.setMemberStyle(row.row.targets, row.name, preset);
}

void StyleMembers::chooseLevel(SettingsModel& model, const StyleMemberRowModel& row,
                               std::optional<CleanupLevel> level) {
    if (row.row.member.kind == StyleMember::Kind::site) model.setWebsiteLevel(row.key, level);
    else model.setMemberLevel(row.row.targets, row.name, level);
}

// A row backed by the user's own rule loses that rule and the function returns; without the return
// the member would be removed from the context in the same press.
void StyleMembers::remove(SettingsModel& model, StyleContextID context, const StyleMemberRowModel& row) {
    const bool site = row.row.member.kind == StyleMember::Kind::site;
    if (row.row.ownRule) {
        if (site) model.removeWebsiteRule(row.key);
        else model.removeMemberRules(row.row.targets);
        return;
    }
    // The targets are passed for an app only; a site passes an empty optional in their place.
    model.removeMember(row.row.member, site ? std::nullopt : std::optional(row.row.targets), context);
}

void StyleMembers::submit(SettingsModel& model, StyleContextID context, StyleWebsiteForm& form) {
    model.addWebsite(context, form.domain);
    // The error is read after addWebsite, so it reflects the state that call left behind.
    // Returning here keeps the typed domain for the user to correct.
    if (model.appStylesError.get()) return;
    // Resets both fields: addingSite becomes false, which closes the form, and the domain becomes
    // empty.
    form = {};
}

// --- Your own rules ----------------------------------------------------------------

std::optional<StyleOwnRulesScreen> StyleOwnRulesScreen::of(const SettingsModel& model) {
    const AppCleanupStyles styles = model.appStyles.get();
    std::vector<StyleRows::OwnRule> rules = StyleRows::ownRules(styles.entries, styles.websites, styles.contexts);
    // An empty optional, not a screen with no rows, is what tells the caller to leave out the card
    // together with its eyebrow and footnote.
    if (rules.empty()) return std::nullopt;
    const bool enabled = !model.appStylesError.get();
    StyleOwnRulesScreen screen;
    screen.eyebrow = str(Texts::ownRulesEyebrow);
    screen.footnote = str(Texts::ownRulesFootnote);
    for (StyleRows::OwnRule& rule : rules) {
        StyleOwnRuleRowModel row;
        row.key = keyOf(rule.member);
        row.title = rule.member.name;
        // For an app without keys the key is its name, so the detail then repeats the title.
        if (rule.member.kind == StyleMember::Kind::app) row.detail = row.key;
        row.tone = tonePopup(str(Texts::toneForPrefix) + row.title,
                             presetChoices(str(Texts::useDefaultTone), "default"), rule.style, "default");
        // Unlike in the members card, the levels here get a prefix in their labels, and the first
        // choice names no inherited level, because the rule is not shown under a context.
        row.cleanup = {str(Texts::cleanupForPrefix) + row.title, str(Texts::memberCleanupIdentifier),
                       levelChoices(str(Texts::cleanupUseDefault), Texts::cleanupPrefix), rule.level};
        row.removeLabel = str(Texts::removeRuleFor) + row.title;
        row.enabled = enabled;
        // Moved last, since the member, style and level are still read from `rule` above.
        row.rule = std::move(rule);
        screen.rows.push_back(std::move(row));
    }
    return screen;
}

// An own rule is edited through its single key, unlike a member row, whose app calls use the row's
// list of targets. "default" names no preset and so is passed as none.
void StyleOwnRules::chooseTone(SettingsModel& model, const StyleOwnRuleRowModel& row, const std::string& value) {
    const std::optional<StylePreset> preset = presetNamed(value);
    if (row.rule.member.kind == StyleMember::Kind::site) model.setWebsiteStyle(row.key, preset);
    else model.setAppStyle(row.key, row.title, preset);
}

void StyleOwnRules::chooseLevel(SettingsModel& model, const StyleOwnRuleRowModel& row,
                                std::optional<CleanupLevel> level) {
    if (row.rule.member.kind == StyleMember::Kind::site) model.setWebsiteLevel(row.key, level);
    else model.setAppLevel(row.key, row.title, level);
}

void StyleOwnRules::remove(SettingsModel& model, const StyleOwnRuleRowModel& row) {
    if (row.rule.member.kind == StyleMember::Kind::site) model.removeWebsiteRule(row.key);
    else model.removeAppRule(row.key);
}

// --- The cleanup tab ----------------------------------------------------------------

int StyleCleanup::percent(double fraction) {
    // Clamping comes before the scaling, so a fraction outside the range still gives 0 to 100: 1.7
    // gives 100 and -0.2 gives 0. Rounding down keeps an unfinished download from showing 100:
    // 0.425 gives 42 and 0.999 gives 99.
    return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

// Each sentence starts with a space because it is appended straight to the fixed footer text.
// Without a manager the result is empty, so the footer ends without a trailing space.
std::string StyleCleanup::modelSentence(const CleanupModelManaging* cleaner) {
    if (!cleaner) return {};
    const std::string name = cleaner->modelName();
    // The state is read once, so the checks below test one and the same value.
    const CleanerState state = cleaner->state();
    if (const auto* downloading = state.get<CleanerState::Downloading>())
        return " " + name + " is downloading: " + std::to_string(percent(downloading->fraction)) + "%.";
    if (state.is<CleanerState::Ready>()) return " " + name + " is ready.";
    if (const auto* failed = state.get<CleanerState::Failed>()) return " " + name + ": " + failed->message;
    if (state.is<CleanerState::Absent>()) return " " + name + " is not downloaded.";
    if (state.is<CleanerState::Loading>()) return " " + name + " is loading.";
    if (state.is<CleanerState::Unavailable>()) return " " + unavailableSentence(name);
    // Reached by any state not tested above, so a new kind of state would be worded as downloaded
    // until it gets its own line.
    return " " + name + " is downloaded and loads when needed.";
}

namespace {

// The status line of the selected model card.
void modelStatus(StyleLevelCardModel& card, const CleanerState& state) {
    using Link = StyleLevelCardModel::Link;
    // The card arrives with no link and no ready dot, so each branch sets only what differs. The
    // percentage comes from the same function as the footer's, so the two round alike.
    if (const auto* downloading = state.get<CleanerState::Downloading>()) {
        card.caption = str(Texts::downloadingPrefix) + std::to_string(StyleCleanup::percent(downloading->fraction)) + "%";
        card.link = Link::cancel;
    } else if (state.is<CleanerState::Ready>()) {
        card.caption = str(Texts::ready);
        card.readyDot = true;
    } else if (state.is<CleanerState::Failed>()) {
        // The card shows the short caption and offers the download again; the failure's message
        // appears in the footer through modelSentence.
        card.caption = str(Texts::failed);
        card.link = Link::download;
    } else if (state.is<CleanerState::Absent>()) {
        card.caption = str(Texts::notDownloaded);
        card.link = Link::download;
    } else if (state.is<CleanerState::Loading>()) {
        card.caption = str(Texts::loading);
    } else if (state.is<CleanerState::Unavailable>()) {
        card.caption = str(unavailableBadge);
    } else {
        card.caption = str(Texts::unloaded);
    }
}

std::string levelDescription(CleanupLevel level) {
    switch (level) {
        case CleanupLevel::off: return str(Texts::offDescription);
        case CleanupLevel::basic: return str(Texts::basicDescription);
        case CleanupLevel::light: return str(Texts::lightDescription);
        case CleanupLevel::medium: break;
    }
    return str(Texts::mediumDescription);
}

}  // namespace

// Builds the cards first, then the overview rows in the order contexts with their own level, own
// rules, followers, and last the footer. `cleaner` is checked before each use, as it may be null.
StyleCleanupScreen StyleCleanupScreen::of(const SettingsModel& model, const CleanupModelManaging* cleaner,
                                          const std::string& basic) {
    StyleCleanupScreen screen;
    const CleanupLevel selected = model.cleanup.get().level;
    for (CleanupLevel level : allCases<CleanupLevel>()) {
        StyleLevelCardModel card;
        card.level = level;
        card.title = levelTitle(level);
        card.description = levelDescription(level);
        // The Basic example comes from the caller, while the other examples are fixed texts.
        card.example = level == CleanupLevel::off     ? str(rawExampleSentence)
                       : level == CleanupLevel::basic ? basic
                       : level == CleanupLevel::light ? str(Texts::lightExample)
                                                      : str(Texts::mediumExample);
        card.identifier = "style-level-" + str(rawValue(level));
        card.selected = level == selected;
        // The order of these tests matters. Levels that need no model are settled first, so the
        // manager is not asked about them. Unavailability is tested before the selection, so a
        // level that cannot run is marked even when it is not chosen. Of the rest, only the
        // selected card shows the live state, and only with a manager; the others get the neutral
        // caption.
        if (!needsModel(level)) card.caption = str(Texts::noModel);
        else if (cleaner && cleaner->stateFor(level).is<CleanerState::Unavailable>()) {
            card.caption = str(unavailableBadge);
            card.available = false;
        }
        else if (!card.selected || !cleaner) card.caption = str(Texts::localModelExample);
        else modelStatus(card, cleaner->state());
        screen.cards.push_back(std::move(card));
    }

    const AppCleanupStyles styles = model.appStyles.get();
    // Collects the contexts that set a level of their own, so that the followers can be worked out
    // below as the ones not in it.
    std::vector<StyleContextID> setting;
    for (const auto& [context, level] : styles.contexts.contextsSettingLevel()) {
        setting.push_back(context);
        StyleOverviewRow row;
        row.title = str(contextName(context));
        row.detail = context == StyleContextID::other
                         ? str(Texts::otherRowDetail)
                         : str(Texts::listedUnder) + str(contextName(context)) + ".";
        row.context = context;
        row.levelCaps = text::uppercased(levelTitle(level));
        screen.overview.push_back(std::move(row));
    }
    // A generic lambda, so the same count serves app entries and websites. A rule that sets a tone
    // but no level is not counted.
    const auto withLevel = [](const auto& rules) {
        return std::count_if(rules.begin(), rules.end(), [](const auto& rule) { return rule.level.has_value(); });
    };
    const auto own = withLevel(styles.entries) + withLevel(styles.websites);
    if (own >= 1) {
        // One rule gives "1 of your own app or website rule sets a cleanup level", two give "2 of
        // your own app or website rules set a cleanup level". The row has no context, as these
        // rules belong to no single tab.
        screen.overview.push_back({std::to_string(own) + " of your own app or website " +
                                       (own == 1 ? "rule sets" : "rules set") + " a cleanup level",
                                   str(Texts::ownRulesDetail), std::nullopt, {}, {}});
    }
    std::vector<std::string> followers;
    for (StyleContextID context : allCases<StyleContextID>()) {
        if (std::find(setting.begin(), setting.end(), context) == setting.end())
            followers.push_back(str(contextName(context)));
    }
    // This row is added even when nobody follows. If just Email sets its own level, the names of
    // the other three are joined with a comma and "and", and the caption reads "3 OF 4 FOLLOW".
    StyleOverviewRow follow;
    follow.title = followers.empty() ? str(Texts::everyContextSetsItsOwn)
                                     : joinedNames(followers) + " use " + levelTitle(selected) + ", the level above.";
    // The 4 is fixed text and must match the number of contexts, while the count before it is
    // computed.
    follow.followCaption = std::to_string(followers.size()) + " OF 4 FOLLOW";
    screen.overview.push_back(std::move(follow));

    // True only when both the light and the medium level are unavailable; one that can run is
    // enough for the normal footer. Without a manager it is false, and the footer is the fixed
    // text alone.
    const bool nothingRuns = cleaner && cleaner->stateFor(CleanupLevel::light).is<CleanerState::Unavailable>() &&
                             cleaner->stateFor(CleanupLevel::medium).is<CleanerState::Unavailable>();
    screen.footer = nothingRuns ? str(Texts::footerUnavailable) : str(Texts::footer) + StyleCleanup::modelSentence(cleaner);
    return screen;
}

void StyleCleanup::chooseLevel(SettingsModel& model, CleanupLevel level) { model.setCleanupLevel(level); }

void StyleCleanup::download(CleanupModelManaging& cleaner,
                            const std::function<bool(const std::string&, long long)>& confirm) {
    // The host is looked up once, so the name and size the user confirms belong to the same model
    // that is then downloaded.
    CleanupModelManaging& current = cleaner.activeHost();
    // An empty `confirm` means no download: the test stops the call, which would otherwise throw,
    // and nothing is fetched without a yes.
    if (confirm && confirm(current.modelName(), current.downloadSizeMB())) current.download();
}

}  // namespace quillbox
