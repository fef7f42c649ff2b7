#pragma once

// The microphone rows of the settings sheet, over MicrophoneSettingsModel:
// the General sheet's "Microphone" row (the pop-up, "Refresh inputs", the
// status line and the red error note) and the advanced sheet's priority
// rows. Both rebuild from their plain screens (MicrophoneSectionModel) when
// the model's published values change, and do every change through the
// model. Device names and error texts are plain text. Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include <QMenu>
#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Settings/MicrophoneSectionModel.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"

class QVBoxLayout;

namespace quillbox {

class MicrophoneSettingsSection final : public QWidget {
public:
    // The model must outlive the section.
    explicit MicrophoneSettingsSection(MicrophoneSettingsModel& model, QWidget* parent = nullptr);

    const MicrophoneSectionScreen& screen() const { return *shown_; }
    DesignRow& row() const { return *row_; }
    DesignPopupButton& popup() const { return *popup_; }
    DesignButton& refreshButton() const { return *refresh_; }
    // The red note; nullptr without an error.
    ModalCardNote* errorNote() const { return error_; }

private:
    void refresh();

    MicrophoneSettingsModel& model_;
    std::optional<MicrophoneSectionScreen> shown_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    DesignRow* row_ = nullptr;
    DesignPopupButton* popup_ = nullptr;
    DesignButton* refresh_ = nullptr;
    ModalCardNote* error_ = nullptr;
    TrackedRefresh tracking_;
};

// The rows of one entry of the priority list.
struct MicrophonePriorityEntryViews {
    DesignRow* row = nullptr;
    DesignSymbolButton* up = nullptr;
    DesignSymbolButton* down = nullptr;
    DesignSymbolButton* remove = nullptr;
};

class MicrophonePriorityRows final : public QWidget {
public:
    // The model must outlive the rows.
    explicit MicrophonePriorityRows(MicrophoneSettingsModel& model, QWidget* parent = nullptr);

    const MicrophonePriorityScreen& screen() const { return *shown_; }
    // The "Use priority list" button; nullptr while the list shows.
    DesignButton* useListButton() const { return useList_; }
    const std::vector<MicrophonePriorityEntryViews>& entries() const { return entries_; }
    // The add button and the fallback switch; nullptr unless the list shows.
    DesignButton* addButton() const { return add_; }
    ModalToggleRow* fallbackRow() const { return fallback_; }
    const std::vector<ModalCardNote*>& notes() const { return notes_; }
    // The add menu as it opens now: one item per input not yet listed.
    std::unique_ptr<QMenu> buildAddMenu();

private:
    void refresh();
    void rebuild(const MicrophonePriorityScreen& screen);

    MicrophoneSettingsModel& model_;
    std::optional<MicrophonePriorityScreen> shown_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    DesignButton* useList_ = nullptr;
    std::vector<MicrophonePriorityEntryViews> entries_;
    DesignButton* add_ = nullptr;
    ModalToggleRow* fallback_ = nullptr;
    std::vector<ModalCardNote*> notes_;
    std::unique_ptr<QMenu> menu_;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
