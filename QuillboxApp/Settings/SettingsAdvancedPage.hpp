#pragma once

// The advanced sheet's content: RECOGNITION (its three switches, then the
// microphone priority rows), TONE DETAILS, DELIVERY, STORAGE and FILES &
// KEYS, drawn from AdvancedScreen. The sections are rebuilt when the
// screen's rows, details, footers or enabled states change; a switch
// follows its value through its binding. Main thread only.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Settings/AdvancedPageModel.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"

class QVBoxLayout;

namespace quillbox {

class SettingsModel;

class SettingsAdvancedPage final : public QWidget {
public:
    // The model (and the diagnostics the actions hold) must outlive the page.
    SettingsAdvancedPage(SettingsModel& model, SettingsActions actions, QWidget* parent = nullptr);

    // The sections in page order.
    const std::vector<DesignSection*>& sections() const { return sections_; }
    // The control with this object name (a switch or button), or nullptr.
    QWidget* control(const QString& identifier) const;
    // The switch row with this title, or nullptr.
    ModalToggleRow* toggleRow(const QString& title) const;

private:
    void refresh();
    void rebuild(const AdvancedScreen& screen);
    DesignSection* buildSection(const AdvancedSection& section, QWidget* trailing);

    SettingsModel& model_;
    SettingsActions actions_;
    // The screen last built, without the switches' values.
    std::optional<AdvancedScreen> built_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<DesignSection*> sections_;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
