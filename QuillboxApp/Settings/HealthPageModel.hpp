#pragma once

// What the Health page shows, as plain values read from the health record,
// the settings model and the application's actions: up to six sections of
// rows and notes, each row stating one condition and offering the one
// control that repairs it; and what each of its buttons does. The page
// holds no state and reports only what others found. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/GlobeKeyCheck.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"

namespace quillbox {

class CleanupModelManaging;
class SettingsModel;

// What a button of the page does.
enum class HealthControl {
    none,
    setUp,
    retrySpeech,
    cancelDownload,
    download,
    microphoneSettings,
    accessibilitySettings,
    changeShortcut,
    keyboardSettings,
    editDictionary,
    editPhrasesFile,
    refresh,
};

// A row, or a note line between rows (then only `note` is set).
struct HealthItem {
    std::string title;
    std::optional<std::string> detail;
    HealthControl control = HealthControl::none;
    std::string buttonTitle;
    // The button's accessibility identifier; empty when it has none.
    std::string identifier;
    std::optional<std::string> note;

    bool operator==(const HealthItem&) const = default;
};

struct HealthSection {
    std::string eyebrow;
    std::vector<HealthItem> items;

    bool operator==(const HealthSection&) const = default;
};

struct HealthScreen {
    std::vector<HealthSection> sections;

    bool operator==(const HealthScreen&) const = default;

    static HealthScreen of(const SettingsDiagnostics& state, const SettingsModel& model,
                           const SettingsActions& actions);
};

namespace HealthPage {
// The cleanup model's status sentence for the manager's state, with the
// Basic sentence appended while `level` needs a model that is not ready; a
// level that needs no model, where no model can run, names none.
std::string cleanerStatus(const CleanupModelManaging& cleaner, CleanupLevel level);
// "F13 also runs a desktop action" for every action; empty for none.
std::string_view globeMenuText(GlobeKeyCheck::Action action);
// Closes the sheet, then opens the setup.
void startSetup(SettingsModel& model, const SettingsActions& actions);
// A button of the page pressed. A download asks the actions' confirmation
// first, about the model of the current level.
void press(HealthControl control, SettingsModel& model, const SettingsActions& actions);
}  // namespace HealthPage

}  // namespace quillbox
