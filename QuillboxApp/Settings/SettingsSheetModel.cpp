/*
 * Turns the settings model and the application's actions into plain screen values, and carries the
 * sheet's few commands back to the model. Each `of` function takes a snapshot: it reads the
 * current values, picks the matching texts and returns a struct that can be compared with an
 * earlier one. The sidebar and step() both take their pages from visiblePages() with the advanced
 * option, so the arrow keys move through the same list that is shown.
 */
#include "QuillboxApp/Settings/SettingsSheetModel.hpp"

#include <algorithm>

#include "QuillboxApp/Settings/AppUpdating.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"

namespace quillbox {

namespace SheetTexts = SettingsSheetTexts;

std::string SettingsSheet::title(SettingsModalPage page) { return SettingsModalPages::title(page); }

// The switch has no default, so compilers that check enum switches can point out a page without a
// case. A value outside the cases gives an empty view.
std::string_view SettingsSheet::symbol(SettingsModalPage page) {
    switch (page) {
        case SettingsModalPage::general: return "gearshape";
        case SettingsModalPage::mac: return "laptopcomputer";
        case SettingsModalPage::health: return "heart.text.square";
        case SettingsModalPage::advanced: return "slider.horizontal.3";
    }
    return {};
}

std::string_view SettingsSheet::summary(SettingsModalPage page) {
    switch (page) {
        case SettingsModalPage::general: return SheetTexts::generalSummary;
        case SettingsModalPage::mac: return SheetTexts::macSummary;
        case SettingsModalPage::health: return SheetTexts::healthSummary;
        case SettingsModalPage::advanced: return SheetTexts::advancedSummary;
    }
    return {};
}

std::string SettingsSheet::identifier(SettingsModalPage page) {
    return std::string(SheetTexts::pageIdentifierPrefix) + std::string(rawValue(page));
}

std::string SettingsSheet::versionLine() { return std::string(SheetTexts::versionPrefix) + AppInfo::version(); }

SheetScreen SheetScreen::of(const SettingsModel& model, const SettingsActions& actions) {
    SheetScreen screen;
    screen.advancedOptions = model.advancedOptions.get();
    // The page is taken as the model has it, even if the visible list lacks it; then no sidebar
    // entry is marked as selected.
    screen.page = model.modalPage().get();
    for (SettingsModalPage page : SettingsModalPages::visiblePages(screen.advancedOptions))
        screen.nav.push_back({page, SettingsSheet::title(page), std::string(SettingsSheet::symbol(page)),
                              SettingsSheet::identifier(page), page == screen.page});
    switch (screen.page) {
        case SettingsModalPage::general: screen.body = Body::general; break;
        case SettingsModalPage::mac: screen.body = Body::mac; break;
        case SettingsModalPage::health:
            // Whether the actions carry diagnostics decides the body alone; the title, summary and
            // sidebar entry stay those of the Health page.
            screen.body = actions.diagnostics ? Body::health : Body::healthUnavailable;
            break;
        case SettingsModalPage::advanced: screen.body = Body::advanced; break;
    }
    screen.title = SettingsSheet::title(screen.page);
    screen.summary = std::string(SettingsSheet::summary(screen.page));
    return screen;
}

std::optional<SettingsModalPage> SettingsSheet::step(SettingsModel& model, std::optional<SettingsModalPage> focus,
                                                     int delta) {
    const std::vector<SettingsModalPage> pages = SettingsModalPages::visiblePages(model.advancedOptions.get());
    const SettingsModalPage current = focus.value_or(model.modalPage().get());
    const auto found = std::find(pages.begin(), pages.end(), current);
    // A page that is not visible counts as the first one, so Down from it goes to the second page
    // and Up to the first.
    const long index = found == pages.end() ? 0 : found - pages.begin();
    const long last = static_cast<long>(pages.size()) - 1;
    // With four pages, Down on the last gives 3 + 1 = 4, held to 3. That page is then selected
    // again. The clamp needs at least one visible page, as `last` would otherwise be -1.
    const SettingsModalPage next = pages[static_cast<std::size_t>(std::clamp(index + delta, 0L, last))];
    model.selectModalPage(next);
    // Focus moves along only if the sidebar had it; without focus the page changes and focus stays
    // unset.
    if (focus) return next;
    return std::nullopt;
}

void SettingsSheet::close(SettingsModel& model) {
    if (model.settingsOpen.get()) model.settingsOpen.set(false);
}

// --- General -------------------------------------------------------------------

DictationRowsScreen DictationRowsScreen::of(const SettingsModel& model) {
    const bool toggle = model.recordingMode.get() == RecordingMode::toggle;
    // The values fill the struct by position, so their order must match the fields: shortcut,
    // detail, mode selection, refusal. Any mode other than toggle is shown as hold.
    return {model.shortcut.get(), std::string(toggle ? SheetTexts::shortcutToggleDetail : SheetTexts::shortcutHoldDetail),
            toggle ? "toggle" : "hold", model.recordingModeError.get()};
}

std::vector<GeneralSections::ModeChoice> GeneralSections::recordingChoices() {
    // The second strings are the values chooseRecordingMode() compares with, so a change to one
    // must be made in both places. The views point to literals and stay valid after the return.
    return {{SheetTexts::holdChoice, "hold"}, {SheetTexts::toggleChoice, "toggle"}};
}

void GeneralSections::chooseRecordingMode(SettingsModel& model, std::string_view value) {
    if (value == "hold") model.setRecordingMode(RecordingMode::hold);
    else if (value == "toggle") model.setRecordingMode(RecordingMode::toggle);
}

// --- Mac -----------------------------------------------------------------------

MacScreen MacScreen::of(const SettingsModel& model, const SettingsActions& actions) {
    MacScreen screen;
    const LoginState login = model.loginState.get();
    // A mixed state shows the switch as on, but with the waiting text and the button to the login
    // items. Off and the remaining states use the ordinary detail.
    screen.login.switchOn = login != LoginState::off;
    screen.login.opensLoginItems = login == LoginState::mixed;
    screen.login.detail = std::string(login == LoginState::mixed ? SheetTexts::loginWaiting : SheetTexts::loginDetail);
    const AppUpdating* updater = actions.updater.get();
    // Three outcomes: no updater leaves both fields empty, an updater without a driver sets only
    // the note, and one with a driver sets only the controls.
    if (updater && !updater->hasDriver()) screen.updatesNote = std::string(SheetTexts::updatesWithPackage);
    else if (updater) {
        UpdatesScreen updates;
        updates.automaticChecks = updater->automaticallyChecksForUpdates();
        updates.automaticChecksEnabled = updater->hasDriver();
        updates.status = updater->statusText();
        updates.buttonTitle = std::string(updater->hasUpdate() ? SheetTexts::reviewUpdate : SheetTexts::checkForUpdates);
        updates.buttonEnabled = updater->canCheckForUpdates();
        screen.updates = std::move(updates);
    }
    return screen;
}

void MacPage::flipLogin(SettingsModel& model) { model.toggleLoginItem(); }

}  // namespace quillbox
