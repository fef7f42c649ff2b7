#pragma once

// The General and Mac pages' rows of the settings sheet, over the plain
// screens of SettingsSheetModel: DictationRows (the shortcut, the recording
// behaviour with its refusal note, the microphone section),
// WhileRecordingRows (recording sounds, live preview, quieting other audio)
// and MacSections (STARTUP, and UPDATES with an updater). Each control reads
// one property and writes through one operation; the rows rebuild when
// their screen changes and the switches follow their bindings. Main thread
// only.

#include <optional>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"
#include "QuillboxApp/Settings/SettingsSheetModel.hpp"

class QVBoxLayout;

namespace quillbox {

class MicrophoneSettingsSection;
class SettingsModel;

class DictationRows final : public QWidget {
public:
    // The model must outlive the rows.
    DictationRows(SettingsModel& model, SettingsActions actions, QWidget* parent = nullptr);

    DesignRow& shortcutRow() const { return *shortcutRow_; }
    DesignKbd& keyCap() const { return *keyCap_; }
    DesignButton& changeButton() const { return *change_; }
    DesignPopupButton& modePopup() const { return *popup_; }
    // The red note; nullptr while no change was refused.
    ModalCardNote* refusalNote() const { return refusal_; }
    // nullptr without a microphone model.
    MicrophoneSettingsSection* microphone() const { return microphone_; }

private:
    void refresh();

    SettingsModel& model_;
    SettingsActions actions_;
    std::optional<DictationRowsScreen> shown_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    DesignRow* shortcutRow_ = nullptr;
    DesignKbd* keyCap_ = nullptr;
    DesignButton* change_ = nullptr;
    DesignPopupButton* popup_ = nullptr;
    ModalCardNote* refusal_ = nullptr;
    MicrophoneSettingsSection* microphone_ = nullptr;
    TrackedRefresh tracking_;
};

class WhileRecordingRows final : public QWidget {
public:
    explicit WhileRecordingRows(SettingsModel& model, QWidget* parent = nullptr);

    // Sounds, live preview, quiet other audio.
    const std::vector<ModalToggleRow*>& rows() const { return rows_; }

private:
    std::vector<ModalToggleRow*> rows_;
};

class MacSections final : public QWidget {
public:
    MacSections(SettingsModel& model, SettingsActions actions, QWidget* parent = nullptr);

    // STARTUP, then UPDATES when the actions hold an updater: its controls
    // with the updater's driver, else one row that says where updates come
    // from (updatesRow()).
    const std::vector<DesignSection*>& sections() const { return sections_; }
    DesignRow& loginRow() const { return *loginRow_; }
    DesignSwitch& loginSwitch() const { return *loginSwitch_; }
    // nullptr unless the approval is pending.
    DesignButton* openLoginItems() const { return openLoginItems_; }
    // nullptr without an updater.
    DesignSwitch* automaticChecks() const { return automaticChecks_; }
    DesignRow* updatesRow() const { return updatesRow_; }
    DesignButton* checkButton() const { return checkButton_; }

private:
    void refresh();

    SettingsModel& model_;
    SettingsActions actions_;
    std::optional<MacScreen> shown_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<DesignSection*> sections_;
    DesignRow* loginRow_ = nullptr;
    DesignSwitch* loginSwitch_ = nullptr;
    DesignButton* openLoginItems_ = nullptr;
    DesignSwitch* automaticChecks_ = nullptr;
    DesignRow* updatesRow_ = nullptr;
    DesignButton* checkButton_ = nullptr;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
