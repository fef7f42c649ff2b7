/*
 * Moves the settings window between pages, the modal sheet and the transcribe window. navigate
 * dispatches on the destination; a page change goes through selectPage, which lets
 * confirmLeavingDraft veto it while pendingDraft finds unsaved edits. activatePage then reads
 * page_ to refresh what that page shows, so page_ has to be set first.
 */
#include <variant>

#include "QuillboxApp/Editors/PhraseEditor.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"

namespace quillbox {

std::optional<SettingsModel::DraftKind> SettingsModel::pendingDraft() const {
    const SettingsPage visible = page_.get();
    // Only the visible page's editor counts, and a null editor holds no draft.
    if (visible == SettingsPage::transforms && parts_.phrases && parts_.phrases->hasUnsavedChanges())
        return DraftKind::phrase;
    if (visible == SettingsPage::dictionary && parts_.spellings && parts_.spellings->hasUnsavedChanges())
        return DraftKind::spelling;
    return std::nullopt;
}

bool SettingsModel::confirmLeavingDraft(DraftExit exit) {
    const std::optional<DraftKind> draft = pendingDraft();
    if (!draft) return true;
    // An unset confirmDiscard counts as a refusal, so a draft is never dropped without an explicit
    // yes.
    if (!confirmDiscard || !confirmDiscard(exit, *draft)) return false;
    switch (*draft) {
        case DraftKind::phrase: parts_.phrases->discardDraft(); break;
        case DraftKind::spelling: {
            SpellingEditor& editor = *parts_.spellings;
            editor.fillForm(editor.original.get(), false);
            // A load failure outlives the discard, since resetting the form does not cure it.
            if (!editor.loadFailed.get()) editor.error.set(std::nullopt);
            break;
        }
    }
    return true;
}

bool SettingsModel::selectPage(SettingsPage next) {
    if (next == page_.get()) return true;
    if (!confirmLeavingDraft(DraftExit::leaving)) return false;
    page_.set(next);
    return true;
}

void SettingsModel::selectModalPage(SettingsModalPage next) {
    if (next == SettingsModalPage::advanced && !advancedOptions.get()) return;
    modalPage_.set(next);
}

void SettingsModel::openModal(SettingsModalPage next) {
    // Unlike selectModalPage, which ignores a locked advanced page, this falls back to general so
    // the sheet still opens on a page.
    if (next == SettingsModalPage::advanced && !advancedOptions.get()) next = SettingsModalPage::general;
    modalPage_.set(next);
    settingsOpen.set(true);
}

bool SettingsModel::navigate(const SettingsDestination& destination) {
    if (const auto* next = std::get_if<SettingsPage>(&destination.value)) {
        // On a refusal the sheet stays as it was; staying on the current page counts as success
        // and still closes it.
        if (!selectPage(*next)) return false;
        settingsOpen.set(false);
        return true;
    }
    if (const auto* sheet = std::get_if<SettingsModalPage>(&destination.value)) {
        openModal(*sheet);
        return true;
    }
    if (parts_.openTranscribeWindow) parts_.openTranscribeWindow();
    return true;
}

void SettingsModel::activatePage() {
    const SettingsPage visible = page_.get();
    if (visible == SettingsPage::dictionary) {
        if (parts_.spellings) parts_.spellings->reload();
        if (parts_.spellingSuggestions) parts_.spellingSuggestions->activate();
    } else if (parts_.spellingSuggestions) {
        // Suggestions run only while the dictionary page is visible.
        parts_.spellingSuggestions->deactivate();
    }
    if (visible == SettingsPage::transforms && parts_.phrases) parts_.phrases->reload();
}

}  // namespace quillbox
