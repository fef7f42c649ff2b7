#pragma once

// What the Style page shows, as plain values read from the settings model:
// the tab bar, a context's tab (its tone cards, its members card or the
// "Counts as other" card, the cleanup-here box and the hint), the members
// card's rows with their pop-ups and icons, the "Your own rules" card, and
// the cleanup tab's level cards, overview rows and footer. Each screen is
// rebuilt from the model at every drawing; the functions beside them
// dispatch what a control does to the model's operations. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Dictation/CleanerState.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "QuillboxApp/StylePages/StyleRows.hpp"
#include "QuillboxApp/StylePages/StyleSamples.hpp"

namespace quillbox {

class CleanupModelManaging;
class SettingsModel;

// --- Tabs --------------------------------------------------------------------

// A context's tab, or the cleanup tab (no context).
struct StyleTab {
    std::optional<StyleContextID> context;

    static StyleTab of(StyleContextID id) { return {id}; }
    static StyleTab cleanup() { return {std::nullopt}; }
    bool isCleanup() const { return !context; }

    // The four contexts in order; the cleanup tab is not among them.
    static std::vector<StyleTab> allCases();
    // "Personal messages", "Work messages", "Email", "Other", "Cleanup".
    std::string title() const;
    // "style-tab-" and the context's raw name, or "style-tab-cleanup".
    std::string identifier() const;

    bool operator==(const StyleTab&) const = default;
};

namespace StyleTabBar {
// The buttons of the bar: the four contexts, then the cleanup tab at the end.
std::vector<StyleTab> buttons();
// Left (-1) or Right (+1) from `selection`: the neighbour in allCases(), held
// at either end; none (the press is not handled) on the cleanup tab.
std::optional<StyleTab> step(const StyleTab& selection, int delta);
}  // namespace StyleTabBar

// --- Pop-ups -----------------------------------------------------------------

template <class V>
struct StyleChoice {
    std::string label;
    V value;
    bool operator==(const StyleChoice&) const = default;
};

template <class V>
struct StylePopupModel {
    std::string title;
    std::string identifier;
    std::vector<StyleChoice<V>> choices;
    V current;
    bool operator==(const StylePopupModel&) const = default;
};

using LevelPopup = StylePopupModel<std::optional<CleanupLevel>>;
using TonePopup = StylePopupModel<std::string>;

// --- A context's tab ------------------------------------------------------------

struct StyleToneCardModel {
    StylePreset preset = StylePreset::formal;
    std::string title;
    std::string description;
    std::string identifier;
    bool selected = false;
    std::vector<RenderedSample> rendered;

    // The title and " tone".
    std::string accessibilityLabel() const { return title + " tone"; }
    // The samples' plain texts, one a line.
    std::string accessibilityValue() const { return sampleText(rendered); }
    bool operator==(const StyleToneCardModel&) const = default;
};

struct StyleContextScreen {
    StyleContextID context = StyleContextID::personal;
    std::string toneEyebrow;
    std::vector<StyleToneCardModel> toneCards;
    // Other with a tone that is no preset.
    std::optional<std::string> customToneNote;
    // Other: the "Counts as other" card in place of a members card, the help
    // column not moved down, the own rules card at the end, and the error
    // row above it while an error is set.
    bool isOther = false;
    // How far the help column is moved down: 22, or 0 on Other.
    int helpDrop = 22;
    std::string cleanupHelp;
    LevelPopup cleanupHere;
    std::string hint;

    static StyleContextScreen of(const SettingsModel& model, StyleContextID context);
    bool operator==(const StyleContextScreen&) const = default;
};

// --- The members card ------------------------------------------------------------

// What starts a member row: a globe, an application's icon or a monogram.
struct StyleMemberIconModel {
    enum class Kind { globe, appIcon, monogram };
    Kind kind = Kind::monogram;
    // The identifier whose icon is shown (appIcon).
    std::string bundleID;
    // The first character of the name in capitals, and the name's colour as
    // 0xRRGGBB, none for the tertiary text colour (monogram; also the
    // fallback of an application whose icon cannot be found).
    std::string letter;
    std::optional<std::uint32_t> colour;

    // A site: the globe; an added app with keys: its icon when one is
    // found; any other app (built-in ones never look one up): the monogram.
    static StyleMemberIconModel of(const StyleMember& member);
    bool operator==(const StyleMemberIconModel&) const = default;
};

// The colour of a name in the monogram table.
std::optional<std::uint32_t> monogramColour(const std::string& name);

struct StyleMemberRowModel {
    StyleRows::Row row;
    // The member's first key, or its name without keys.
    std::string key;
    std::string name;
    StyleMemberIconModel icon;
    // "ADDED BY YOU" or "BUILT IN".
    std::string badge;
    TonePopup tone;
    LevelPopup cleanup;
    // "Remove <name> from <context>".
    std::string removeLabel;
    // False while the model holds an error.
    bool enabled = true;
    bool operator==(const StyleMemberRowModel&) const = default;
};

struct StyleMembersScreen {
    StyleContextID context = StyleContextID::personal;
    std::string eyebrow;
    std::vector<StyleMemberRowModel> rows;
    std::string addMenuLabel;
    std::string addMenuAccessibilityLabel;
    bool addMenuEnabled = true;
    std::optional<std::string> error;

    static StyleMembersScreen of(const SettingsModel& model, StyleContextID context,
                                 const StyleRows::IsInstalled& isInstalled);
    bool operator==(const StyleMembersScreen&) const = default;
};

// The add-website form's state.
struct StyleWebsiteForm {
    bool addingSite = false;
    std::string domain;

    // "Add" is enabled: the domain is not blank after trimming.
    bool canAdd() const;
    bool operator==(const StyleWebsiteForm&) const = default;
};

namespace StyleMembers {
void chooseTone(SettingsModel& model, const StyleMemberRowModel& row, const std::string& value);
void chooseLevel(SettingsModel& model, const StyleMemberRowModel& row, std::optional<CleanupLevel> level);
void remove(SettingsModel& model, StyleContextID context, const StyleMemberRowModel& row);
// Adds the domain as typed; the form closes and empties when no error
// followed, else it stays open with its text.
void submit(SettingsModel& model, StyleContextID context, StyleWebsiteForm& form);
}  // namespace StyleMembers

// --- Your own rules ----------------------------------------------------------------

struct StyleOwnRuleRowModel {
    StyleRows::OwnRule rule;
    std::string key;
    std::string title;
    // The bundle identifier of an app; none for a website.
    std::optional<std::string> detail;
    TonePopup tone;
    LevelPopup cleanup;
    std::string removeLabel;
    bool enabled = true;
    bool operator==(const StyleOwnRuleRowModel&) const = default;
};

struct StyleOwnRulesScreen {
    std::string eyebrow;
    std::vector<StyleOwnRuleRowModel> rows;
    std::string footnote;

    // None when there are no own rules: nothing of the card shows.
    static std::optional<StyleOwnRulesScreen> of(const SettingsModel& model);
    bool operator==(const StyleOwnRulesScreen&) const = default;
};

namespace StyleOwnRules {
void chooseTone(SettingsModel& model, const StyleOwnRuleRowModel& row, const std::string& value);
void chooseLevel(SettingsModel& model, const StyleOwnRuleRowModel& row, std::optional<CleanupLevel> level);
void remove(SettingsModel& model, const StyleOwnRuleRowModel& row);
}  // namespace StyleOwnRules

// --- The cleanup tab ----------------------------------------------------------------

struct StyleLevelCardModel {
    CleanupLevel level = CleanupLevel::off;
    std::string title;
    std::string description;
    std::string example;
    std::string identifier;
    bool selected = false;
    // The status line: a caption, an optional link, the ready dot.
    enum class Link { none, cancel, download };
    std::string caption;
    Link link = Link::none;
    bool readyDot = false;
    // False for a level whose model cannot run on this system.
    bool available = true;

    // The title and " cleanup".
    std::string accessibilityLabel() const { return title + " cleanup"; }
    bool operator==(const StyleLevelCardModel&) const = default;
};

struct StyleOverviewRow {
    std::string title;
    std::optional<std::string> detail;
    // A context row: its level in capitals and "Change on its tab".
    std::optional<StyleContextID> context;
    std::string levelCaps;
    // The followers row: "k OF 4 FOLLOW".
    std::string followCaption;
    bool operator==(const StyleOverviewRow&) const = default;
};

struct StyleCleanupScreen {
    std::vector<StyleLevelCardModel> cards;
    std::vector<StyleOverviewRow> overview;
    // The fixed footer and the model sentence.
    std::string footer;

    // `cleaner` may be none; `basic` is the Basic example.
    static StyleCleanupScreen of(const SettingsModel& model, const CleanupModelManaging* cleaner,
                                 const std::string& basic);
    bool operator==(const StyleCleanupScreen&) const = default;
};

namespace StyleCleanup {
// The whole-number part of fraction x 100.
int percent(double fraction);
// " <name> is downloading: 42%." and the others; empty without a manager.
std::string modelSentence(const CleanupModelManaging* cleaner);
// Saves the stored settings with the level replaced, publishes them when
// they differ, and always calls the model's cleanup callback.
void chooseLevel(SettingsModel& model, CleanupLevel level);
// Asks `confirm` with the model's name and size; downloads only on yes.
void download(CleanupModelManaging& cleaner, const std::function<bool(const std::string&, long long)>& confirm);
}  // namespace StyleCleanup

}  // namespace quillbox
