/*
 * Builds the storage section and ties its two pop-ups to the settings model. Each pop-up gets a
 * pair of closures, one reading the current limit from audioRetention and one passing a pick to
 * the model's setter, so the section itself keeps no copy of a limit. Construction runs from the
 * inside out, since each widget is handed to the next: pop-ups, row, section, layout.
 */
#include "QuillboxApp/Settings/AudioRetentionSection.hpp"

#include <QVBoxLayout>

#include "QuillboxApp/Settings/AudioRetentionChoices.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsPageTexts.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"

namespace quillbox {

namespace Texts = SettingsPageTexts;

namespace {

template <class V>
std::vector<DesignChoice<V>> designChoices(const std::vector<AudioRetentionChoices::Choice<V>>& choices) {
    // Order and values carry over unchanged; only the label becomes a QString.
    std::vector<DesignChoice<V>> shown;
    for (const auto& choice : choices) shown.push_back({qtText(choice.label), choice.value});
    return shown;
}

}  // namespace

AudioRetentionSection::AudioRetentionSection(SettingsModel& model, QWidget* parent) : QWidget(parent) {
    // The closures hold the model by reference and may run long after this constructor, which is
    // why the model has to outlive the section.
    age_ = new DesignPopup<AudioRetentionAge>(
        qtText(Texts::agePopupTitle),
        {[&model] { return model.audioRetention.get().age; },
         [&model](const AudioRetentionAge& age) { model.setAudioRetentionAge(age); }},
        designChoices(AudioRetentionChoices::ages()));
    age_->setObjectName(qtText(Texts::ageIdentifier));
    size_ = new DesignPopup<AudioRetentionSize>(
        qtText(Texts::sizePopupTitle),
        {[&model] { return model.audioRetention.get().size; },
         [&model](const AudioRetentionSize& size) { model.setAudioRetentionSize(size); }},
        designChoices(AudioRetentionChoices::sizes()));
    size_->setObjectName(qtText(Texts::sizeIdentifier));
    auto* row = new DesignRow(qtText(Texts::keepAudioTitle), qtText(Texts::keepAudioDetail), builderOf({age_, size_}));
    section_ = new DesignSection(qtText(Texts::storageEyebrow), qtText(Texts::storageFooter), builderOf({row}), this);
    auto* stack = new QVBoxLayout(this);
    // Without this the layout would add the style's default margins around the section.
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(section_);
}

}  // namespace quillbox
