/*
 * Keeps one draft next to the saved phrase it came from and works out on demand whether the two
 * differ, so there is no separate dirty flag to maintain. fill() sets the saved phrase and both
 * texts together, which leaves the draft clean. save() and delete_() end in reload(), which
 * returns at once on a changed draft, so both call fill() first.
 */
#include "QuillboxApp/Editors/PhraseEditor.hpp"

#include "QuillboxApp/Editors/EditorFailures.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

PhraseEditor::PhraseEditor(FilePhrases& store) : store_(store) { reload(); }

void PhraseEditor::setTrigger(std::string_view text) { trigger.set(text::nfc(text)); }

void PhraseEditor::setExpansion(std::string_view text) { expansion.set(text::nfc(text)); }

bool PhraseEditor::hasUnsavedChanges() const {
    const std::optional<Snippet> saved = original.get();
    const std::string savedTrigger = saved ? saved->trigger : std::string();
    const std::string savedExpansion = saved ? saved->expansion : std::string();
    return !text::canonicallyEquivalent(trigger.get(), savedTrigger) ||
           !text::canonicallyEquivalent(expansion.get(), savedExpansion);
}

bool PhraseEditor::canSave() const {
    return !loadFailed.get() && hasUnsavedChanges() && !PhraseKey::normalized(trigger.get()).empty() &&
           !text::trimWhiteSpace(expansion.get()).empty();
}

void PhraseEditor::fill(const std::optional<Snippet>& phrase) {
    original.set(phrase);
    trigger.set(phrase ? phrase->trigger : std::string());
    expansion.set(phrase ? phrase->expansion : std::string());
}

void PhraseEditor::reload() {
    if (hasUnsavedChanges()) return;
    const auto read = EditorFailures::readLibrary([this] { return store_.entries(); }, error, loadFailed);
    if (!read) return;
    items.set(*read);
    const std::optional<Snippet> edited = original.get();
    if (!edited) return;
    // The lookup goes by the normalized trigger alone, so a phrase whose expansion changed in the
    // library is still found and its new text fills the form.
    const std::string key = PhraseKey::normalized(edited->trigger);
    for (const Snippet& phrase : *read) {
        if (PhraseKey::normalized(phrase.trigger) == key) {
            fill(phrase);
            return;
        }
    }
    fill(std::nullopt);
}

void PhraseEditor::edit(const Snippet& phrase) {
    if (hasUnsavedChanges()) return;
    fill(phrase);
    error.set(std::nullopt);
}

void PhraseEditor::startNew() {
    if (hasUnsavedChanges()) return;
    fill(std::nullopt);
    error.set(std::nullopt);
}

void PhraseEditor::save() {
    if (!canSave()) return;
    // A trigger typed as "my   email" is stored as "my email"; the expansion keeps its spaces and
    // line breaks.
    const Snippet phrase(text::collapsedWhiteSpace(trigger.get()), expansion.get());
    if (!EditorFailures::succeeded([&] { store_.save(phrase, original.get()); }, error)) return;
    // The form takes the collapsed trigger before the reload; with the typed one it could still
    // differ from `original`, and reload() would return without reading.
    fill(phrase);
    reload();
}

void PhraseEditor::delete_() {
    const std::optional<Snippet> edited = original.get();
    if (hasUnsavedChanges() || loadFailed.get() || !edited) return;
    if (!EditorFailures::succeeded([&] { store_.delete_(*edited); }, error)) return;
    // Emptied before the reload, so a failed read cannot leave the deleted phrase in the form.
    fill(std::nullopt);
    reload();
}

void PhraseEditor::discardDraft() {
    const std::optional<Snippet> saved = original.get();
    trigger.set(saved ? saved->trigger : std::string());
    expansion.set(saved ? saved->expansion : std::string());
    error.set(std::nullopt);
}

}  // namespace quillbox
