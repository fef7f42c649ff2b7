#pragma once

// The STORAGE section of the advanced sheet: the age and size limits of the
// finished audio, as two pop-ups over the settings model's audioRetention.
// Picking writes through the model's setters; the audio already on disk is
// pruned at the next start. Main thread only.

#include <QWidget>

#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxCore/History/AudioRetention.hpp"

namespace quillbox {

class SettingsModel;

class AudioRetentionSection final : public QWidget {
public:
    // The model must outlive the section.
    explicit AudioRetentionSection(SettingsModel& model, QWidget* parent = nullptr);

    DesignSection& section() const { return *section_; }
    DesignPopupButton& agePopup() const { return *age_; }
    DesignPopupButton& sizePopup() const { return *size_; }

private:
    DesignSection* section_;
    DesignPopupButton* age_;
    DesignPopupButton* size_;
};

}  // namespace quillbox
