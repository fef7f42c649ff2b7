#pragma once

// What the settings sheet shows, as plain values read from the settings
// model and the application's actions: its sidebar of sheet pages, the page
// in its body with its header, the General page's rows and the Mac page's
// sections; and the few things the sheet does: stepping through its pages
// with the arrow keys, closing, choosing the recording behaviour, and the
// update controls. The sheet writes the model only through its operations.
// Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/Settings/SettingsDestinations.hpp"

namespace quillbox {

class AppUpdating;
class SettingsModel;

// One row of the sheet's sidebar.
struct SheetNavEntry {
    SettingsModalPage page = SettingsModalPage::general;
    std::string title;
    std::string symbol;
    std::string identifier;
    bool selected = false;

    bool operator==(const SheetNavEntry&) const = default;
};

struct SheetScreen {
    // What the body holds: a page's own sections, or the HEALTH section
    // saying that diagnostics are unavailable.
    enum class Body { general, mac, health, healthUnavailable, advanced };

    std::vector<SheetNavEntry> nav;
    bool advancedOptions = false;
    SettingsModalPage page = SettingsModalPage::general;
    Body body = Body::general;
    std::string title;
    std::string summary;

    bool operator==(const SheetScreen&) const = default;

    static SheetScreen of(const SettingsModel& model, const SettingsActions& actions);
};

namespace SettingsSheet {
// "General", "Desktop" (the page stored as "mac"), "Health", "Advanced".
std::string title(SettingsModalPage page);
// "gearshape", "laptopcomputer", "heart.text.square", "slider.horizontal.3".
std::string_view symbol(SettingsModalPage page);
std::string_view summary(SettingsModalPage page);
// "settings-modal-" and the page's raw value.
std::string identifier(SettingsModalPage page);
// "QUILLBOX " and this build's version.
std::string versionLine();
// An arrow key on the sidebar, `delta` -1 for Up and +1 for Down: steps
// from the focused page (else the shown one) through the visible pages,
// held at both ends, and selects the page. Returns the new focus: the page
// reached while `focus` was set, none otherwise. The key always counts as
// handled.
std::optional<SettingsModalPage> step(SettingsModel& model, std::optional<SettingsModalPage> focus, int delta);
// The close button and Escape: clears settingsOpen (only when it is set).
void close(SettingsModel& model);
}  // namespace SettingsSheet

// --- General -------------------------------------------------------------------

struct DictationRowsScreen {
    // The shortcut's display name on the key cap.
    std::string shortcut;
    std::string shortcutDetail;
    // "hold" or "toggle": what the pop-up shows.
    std::string modeSelection;
    // The last refused change's text, shown in red under the row.
    std::optional<std::string> refusal;

    bool operator==(const DictationRowsScreen&) const = default;

    static DictationRowsScreen of(const SettingsModel& model);
};

namespace GeneralSections {
// The recording pop-up's choices in order: label and value.
struct ModeChoice {
    std::string_view label;
    std::string_view value;
};
std::vector<ModeChoice> recordingChoices();
// "hold" and "toggle" go to setRecordingMode(); any other value is ignored.
void chooseRecordingMode(SettingsModel& model, std::string_view value);
}  // namespace GeneralSections

// --- Mac -----------------------------------------------------------------------

struct LoginRowScreen {
    bool switchOn = false;
    std::string detail;
    // The approval is pending: the "Open Login Items…" button shows.
    bool opensLoginItems = false;

    bool operator==(const LoginRowScreen&) const = default;
};

struct UpdatesScreen {
    bool automaticChecks = false;
    // The switch and the button need the updater's driver.
    bool automaticChecksEnabled = false;
    std::string status;
    std::string buttonTitle;
    bool buttonEnabled = false;

    bool operator==(const UpdatesScreen&) const = default;
};

struct MacScreen {
    LoginRowScreen login;
    // Only with an updater that has a driver.
    std::optional<UpdatesScreen> updates;
    // With an updater without a driver: the one line that says where
    // updates come from, in place of the controls.
    std::optional<std::string> updatesNote;

    bool operator==(const MacScreen&) const = default;

    static MacScreen of(const SettingsModel& model, const SettingsActions& actions);
};

namespace MacPage {
// A flip of the login switch: the model decides from the system's status
// and re-reads it; the value asked for is not used.
void flipLogin(SettingsModel& model);
}  // namespace MacPage

}  // namespace quillbox
