#pragma once

// The Health page of the settings sheet, over HealthScreen: its sections of
// rows, each with the one button that repairs what it states, rebuilt when
// the health record, the settings model or the cleanup model's state
// changes. Error texts and model names are plain text. Main thread only.

#include <optional>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Settings/HealthPageModel.hpp"
#include "Support/Async/Observation.hpp"

class QVBoxLayout;

namespace quillbox {

class SettingsDiagnostics;
class SettingsModel;

class SettingsDiagnosticsView final : public QWidget {
public:
    // The state and the model must outlive the page.
    SettingsDiagnosticsView(SettingsDiagnostics& state, SettingsModel& model, SettingsActions actions,
                            QWidget* parent = nullptr);

    const HealthScreen& screen() const { return *shown_; }
    const std::vector<DesignSection*>& sections() const { return sections_; }
    // The page's button with this title, or nullptr.
    DesignButton* button(const QString& title) const;

    // The Set Up button's action: closes the sheet, then opens the setup.
    void startSetup();

private:
    void refresh();

    SettingsDiagnostics& state_;
    SettingsModel& model_;
    SettingsActions actions_;
    std::optional<HealthScreen> shown_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<DesignSection*> sections_;
    std::vector<DesignButton*> buttons_;
    TrackedRefresh tracking_;
    Observation cleanerChanges_;
};

}  // namespace quillbox
