/*
 * Hosts the two editors inside pages, or a notice where the editor's model is missing. Each
 * constructor decides once, from the model as it is then, and leaves the pointer of the part it
 * did not build null; a model that appears later shows only after the page is built again. The
 * editors work directly on the model's objects, which must outlive the page.
 */
#include "QuillboxApp/SettingsWindow/SettingsPageHosts.hpp"

#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Editors/PhraseEditorView.hpp"
#include "QuillboxApp/Editors/SpellingEditorView.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"

namespace quillbox {

namespace Texts = SettingsWindowTexts;

namespace {

DesignText* hostNotice(std::string_view text, QMargins insets) {
    DesignText::Style style{.font = DesignFont::sans(DesignFont::Weight::regular, 13),
                            .colour = DesignPaletteNames::secondary,
                            .wraps = true,
                            .insets = insets};
    return new DesignText(designString(text), style);
}

// Passing the host to the layout's constructor installs the layout on it, so the host owns the
// layout and whatever is added to it.
QVBoxLayout* fillingLayout(QWidget* host) { return bareLayout(new QVBoxLayout(host), 0); }

}  // namespace

SavedSpellingsPage::SavedSpellingsPage(SettingsModel& model, QWidget* parent) : QWidget(parent) {
    // The choice rests on which models exist. content.editor must imply that spellings() is set,
    // because the builder below dereferences it; the suggestions may be missing and are then
    // passed on as null.
    const SavedSpellingsContent content = savedSpellingsContent(model.spellings() != nullptr,
                                                                model.spellingSuggestions() != nullptr);
    const std::optional<QString> summary =
        content.summary ? std::optional<QString>(designString(*content.summary)) : std::nullopt;
    // The builder captures locals by reference and fills in editor_ or notice_, so it has to run
    // within the DesignPage constructor and must not be kept for later.
    page_ = new DesignPage(designString(Texts::spellingsTitle), summary, DesignBuilder{}, [&]() -> DesignViews {
        if (content.editor) {
            editor_ = new SpellingEditorView(*model.spellings(), model.spellingSuggestions().get(), false);
            return {editor_};
        }
        notice_ = new DesignSection(designString(Texts::spellingsEyebrow), std::nullopt, [] {
            return DesignViews{hostNotice(Texts::spellingsUnavailable, QMargins(14, 14, 14, 14))};
        });
        return {notice_};
    });
    fillingLayout(this)->addWidget(page_);
}

PhrasesPage::PhrasesPage(SettingsModel& model, const std::shared_ptr<CleanupModelManaging>& cleaner,
                         QWidget* parent)
    : QWidget(parent) {
    QVBoxLayout* layout = fillingLayout(this);
    if (!model.phrases()) {
        notice_ = hostNotice(Texts::phrasesUnavailable, {});
        layout->addWidget(notice_);
        // Leaves editor_ and transformModel_ null, so transformModel() holds nothing while the
        // notice shows.
        return;
    }
    // Made before the editor, which shares it; transformModel() then returns the same object that
    // the editor uses.
    transformModel_ = phraseTransformModel(cleaner);
    editor_ = new PhraseEditorView(*model.phrases(), transformModel_);
    layout->addWidget(editor_);
}

}  // namespace quillbox
