#pragma once

// What the settings window decides, as plain C++ over the settings model:
// its sizes, the page headers, the sidebar's texts, which page models are
// awake for the visible page, the close shortcut, the backward walk of the
// focus chain, when a focused control is scrolled into view, the sidebar's
// arrow keys and how the keyboard focus follows the page.
//
// Main thread only, like the settings model.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/Settings/SettingsDestinations.hpp"

namespace quillbox {

class CleanupModelManaging;
class CleanupSelection;
class SettingsModel;
class StatsModel;

namespace SettingsWindowLayout {
inline constexpr int width = 900;
inline constexpr int height = 620;
inline constexpr int minimumWidth = 860;
inline constexpr int minimumHeight = 600;
// The sidebar's width, also the boundary between the sidebar and the page
// area for the focus handling.
inline constexpr int sidebarWidth = 212;
// What a control scrolled into view keeps above and below it.
inline constexpr int revealMargin = 12;
inline constexpr int rowHeight = 34;
inline constexpr int brandSize = 36;
// The brand picture is redrawn at this side, its corners rounded by this
// fraction of it.
inline constexpr int brandCanvas = 256;
inline constexpr double brandCornerFraction = 0.225;
}  // namespace SettingsWindowLayout

// The header the page area shows above a page.
struct SettingsPageHeader {
    // False: the page draws its own header (the Dictionary page).
    bool scaffold = true;
    std::string_view title;
    std::string_view summary;
    // The "Transcribe a file…" button beside the title (Home only).
    bool transcribeButton = false;

    bool operator==(const SettingsPageHeader&) const = default;
};
SettingsPageHeader settingsPageHeader(SettingsPage page);

// "settings-page-" and the page's raw value.
std::string sidebarRowIdentifier(SettingsPage page);
// The version with "v" in front when it starts with a digit ("v1.4.2"),
// otherwise as it is ("dev").
std::string sidebarVersionLabel(std::string_view version);

// What the saved-spellings page shows: the editor only with both the editor
// and its suggestions, and then the summary too.
struct SavedSpellingsContent {
    bool editor = false;
    std::optional<std::string_view> summary;

    bool operator==(const SavedSpellingsContent&) const = default;
};
SavedSpellingsContent savedSpellingsContent(bool hasEditor, bool hasSuggestions);

// The phrase editor's transform model: the cleaner when it is the
// application's cleanup selection, none for any other kind or none.
std::shared_ptr<CleanupSelection> phraseTransformModel(const std::shared_ptr<CleanupModelManaging>& cleaner);

// The statistics model wakes while its page shows: an inactive model is
// marked active and activated, an active one is left alone; any other page
// puts it to sleep.
void followStatsPage(StatsModel& stats, bool shown);

// Wakes the models of the visible page and puts the others to sleep: the
// home log (activated and reloaded on Home, whether it was active or not),
// the statistics, then the editors through the settings model.
void updateSettingsPageActivity(SettingsModel& model);
// After the window closed: the home log, the statistics and the spelling
// suggestions sleep; the editors keep their state.
void settingsWindowClosed(SettingsModel& model);

// One key press as the window sees it before its controls do.
struct WindowKeyPress {
    // The key's character without modifiers, lower case; 0 for keys without one.
    char32_t key = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    bool capsLock = false;
};
// Ctrl+W with no other modifier and Caps Lock off closes the window.
bool closesSettingsWindow(const WindowKeyPress& press);

// The entry `step` places from `view` in the focus loop (-1 before it, +1
// after it), wrapping round at either end; none when the view is not in
// the loop.
template <class View>
std::optional<View> keyViewBeside(const std::vector<View>& loop, const View& view, int step) {
    const auto count = static_cast<std::ptrdiff_t>(loop.size());
    for (std::ptrdiff_t i = 0; i < count; ++i)
        if (loop[static_cast<std::size_t>(i)] == view)
            return loop[static_cast<std::size_t>(((i + step) % count + count) % count)];
    return std::nullopt;
}

// The entry before `view` in the focus loop, the last one before the first;
// none when the view is not in the loop.
template <class View>
std::optional<View> keyViewBefore(const std::vector<View>& loop, const View& view) {
    return keyViewBeside(loop, view, -1);
}

// A control the keyboard moved the focus to is scrolled into view when it
// lies in a scrolling view of the page area (not in the sidebar).
bool revealsFocusedControl(double leftEdgeInWindow, bool inScrollingView);

// Which sidebar row gets the focus when the page changes: the page's row,
// and only while a row has the focus (its index among the rows); none when
// the focus is elsewhere or there are not enough rows.
std::optional<std::size_t> sidebarRowToFocus(std::optional<std::size_t> focusedRow, SettingsPage page,
                                             std::size_t rowCount);

// The sidebar's navigation state, which lives as long as the view: the
// keyboard-navigation setting as sampled when a window last became active,
// which row has the keyboard focus, and whether the one-time alignment of
// that focus with the page was scheduled.
class SettingsSidebarNavigation {
public:
    std::optional<bool> keyboardNavigation;
    std::optional<SettingsPage> sidebarFocus;
    bool seededSidebarFocus = false;

    // The list as a whole takes the focus (for the arrow keys) while the
    // rows themselves cannot: keyboard navigation is off.
    bool listFocusable(bool fullKeyboardAccessNow) const { return !keyboardNavigation.value_or(fullKeyboardAccessNow); }

    // Up (-1) or Down (+1): one page along from the focused row's page (or
    // the current one), held at the ends, through the settings model's
    // draft question; an agreed move carries the row focus along. The key
    // is always handled: true.
    bool moveSelection(SettingsModel& model, int offset);

    // After the page changed to `page`: the statistics follow it, the
    // settings model wakes the page, and the focus follows to the page's
    // row when `focusRow` moved it (or a row had it already).
    template <class FocusRow>
    void pageChanged(SettingsModel& model, SettingsPage page, FocusRow&& focusRow) {
        pageActivity(model, page);
        const bool moved = focusRow(page);
        if (!moved && !sidebarFocus) return;
        sidebarFocus = page;
    }

    // A window became active: the setting is sampled; true the first time
    // only, when the caller is to align the row focus on the next turn
    // (alignFocus()).
    bool windowBecameKey(bool fullKeyboardAccessNow);
    void alignFocus(SettingsPage current) {
        if (sidebarFocus) sidebarFocus = current;
    }

private:
    static void pageActivity(SettingsModel& model, SettingsPage page);
};

}  // namespace quillbox
