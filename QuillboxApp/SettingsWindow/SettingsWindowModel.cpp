/*
 * Holds the settings window's decisions apart from its widgets: texts per page, which page models
 * run, which key closes the window, and where sidebar focus goes. Most functions are plain answers
 * computed from their arguments; the activity functions act on the home, statistics and suggestion
 * models, each of which may be absent. The sidebar navigation keeps the focused row and the
 * keyboard setting between calls, and changes page only through the model, which can refuse.
 */
#include "QuillboxApp/SettingsWindow/SettingsWindowModel.hpp"

#include <algorithm>

#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxApp/HomeLog/HomeLogModel.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"
#include "QuillboxApp/Stats/StatsModel.hpp"

namespace quillbox {

namespace Texts = SettingsWindowTexts;

SettingsPageHeader settingsPageHeader(SettingsPage page) {
    switch (page) {
        case SettingsPage::home: return {true, Texts::homeTitle, Texts::homeSummary, true};
        case SettingsPage::stats: return {true, Texts::statsTitle, Texts::statsSummary, false};
        case SettingsPage::dictionary: return {false, {}, {}, false};
        case SettingsPage::transforms: return {true, Texts::transformsTitle, Texts::transformsSummary, false};
        case SettingsPage::style: return {true, Texts::styleTitle, Texts::styleSummary, false};
        case SettingsPage::appearance: return {true, Texts::appearanceTitle, Texts::appearanceSummary, false};
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new page lacks a header.
    return {};
}

std::string sidebarRowIdentifier(SettingsPage page) {
    return std::string(Texts::pageRowIdentifierPrefix) + std::string(rawValue(page));
}

std::string sidebarVersionLabel(std::string_view version) {
    // The empty check must come first, as front() needs a character. "2.0" becomes "v2.0", while
    // "dev" stays as it is.
    if (!version.empty() && version.front() >= '0' && version.front() <= '9') return "v" + std::string(version);
    return std::string(version);
}

SavedSpellingsContent savedSpellingsContent(bool hasEditor, bool hasSuggestions) {
    if (hasEditor && hasSuggestions) return {true, Texts::spellingsSummary};
    return {false, std::nullopt};
}

std::shared_ptr<CleanupSelection> phraseTransformModel(const std::shared_ptr<CleanupModelManaging>& cleaner) {
    // Null when there is no cleaner or it is of another type; otherwise the result shares
    // ownership with it.
    return std::dynamic_pointer_cast<CleanupSelection>(cleaner);
}

void followStatsPage(StatsModel& stats, bool shown) {
    if (!shown) {
        stats.deactivate();
        return;
    }
    // Activation happens only on the change from inactive, so repeated calls for the same page
    // don't start it again. The flag is set before activate() runs, so that call already sees it.
    if (stats.isActive) return;
    stats.isActive = true;
    stats.activate();
}

void updateSettingsPageActivity(SettingsModel& model) {
    const SettingsPage page = model.page().get();
    if (const auto& home = model.home()) {
        if (page == SettingsPage::home) {
            home->activate();
            // Runs at every call, so the home page also asks for a reload each time the window is
            // activated.
            home->scheduleReload();
        } else {
            home->deactivate();
        }
    }
    if (const auto& stats = model.stats()) followStatsPage(*stats, page == SettingsPage::stats);
    model.activatePage();
}

void settingsWindowClosed(SettingsModel& model) {
    if (const auto& home = model.home()) home->deactivate();
    if (const auto& stats = model.stats()) stats->deactivate();
    if (const auto& suggestions = model.spellingSuggestions()) suggestions->deactivate();
}

bool closesSettingsWindow(const WindowKeyPress& press) {
    // Exactly Ctrl+W: another modifier, or Caps Lock being on, leaves the key to the focused
    // control.
    return press.key == U'w' && press.control && !press.shift && !press.alt && !press.super && !press.capsLock;
}

bool revealsFocusedControl(double leftEdgeInWindow, bool inScrollingView) {
    return inScrollingView && leftEdgeInWindow >= SettingsWindowLayout::sidebarWidth;
}

std::optional<std::size_t> sidebarRowToFocus(std::optional<std::size_t> focusedRow, SettingsPage page,
                                             std::size_t rowCount) {
    // Without a focused row the sidebar doesn't hold the focus, and it must not be taken from the
    // page. Only the presence of a focused row matters, not its index.
    if (!focusedRow) return std::nullopt;
    const auto position = static_cast<std::size_t>(
        std::find(allSettingsPages.begin(), allSettingsPages.end(), page) - allSettingsPages.begin());
    // Covers a page that isn't in the list, whose position is the list's length, and a sidebar
    // with fewer rows: position 2 needs at least 3 rows.
    if (position >= rowCount) return std::nullopt;
    return position;
}

bool SettingsSidebarNavigation::moveSelection(SettingsModel& model, int offset) {
    // Steps from the focused row when there is one, otherwise from the current page.
    const SettingsPage from = sidebarFocus.value_or(model.page().get());
    const SettingsPage target = SettingsPages::step(from, offset);
    // The focus follows only an accepted change; a refusal leaves it on the old row. The result is
    // true either way.
    if (model.selectPage(target) && sidebarFocus) sidebarFocus = target;
    return true;
}

bool SettingsSidebarNavigation::windowBecameKey(bool fullKeyboardAccessNow) {
    // Sampled on every activation, while the true result, which asks for the focus to be aligned,
    // comes only the first time.
    keyboardNavigation = fullKeyboardAccessNow;
    if (seededSidebarFocus) return false;
    seededSidebarFocus = true;
    return true;
}

void SettingsSidebarNavigation::pageActivity(SettingsModel& model, SettingsPage page) {
    if (const auto& stats = model.stats()) followStatsPage(*stats, page == SettingsPage::stats);
    model.activatePage();
}

}  // namespace quillbox
