/*
 * Keeps one draft of a word beside the saved rules it started from, and decides from their
 * difference which operations may run. Rules go from the store into `items`, are grouped by
 * words(), and enter the form through fillForm(); a save turns the form back into rules, writes
 * them and reads the library again. Since reload() does nothing while the draft differs from
 * `original`, the form has to be settled before the library is read again. An import runs beside
 * this, from the file's bytes to a preview to the store, and is held back by the same draft check.
 */
#include "QuillboxApp/Editors/SpellingEditor.hpp"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "QuillboxApp/Editors/EditorFailures.hpp"
#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {
namespace {

std::vector<std::string> heardOf(const std::vector<DictionaryRule>& rules) {
    std::vector<std::string> heard;
    heard.reserve(rules.size());
    for (const DictionaryRule& rule : rules) heard.push_back(rule.heard);
    return heard;
}

bool hasWhiteSpace(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(text, offset);
        if (text::isWhiteSpace(decoded.scalar)) return true;
        offset += decoded.length;
    }
    return false;
}

// `key` must already be normalized, since only the forms are normalized here.
bool hasKey(const std::vector<std::string>& forms, const std::string& key) {
    for (const std::string& form : forms) {
        if (PhraseKey::normalized(form) == key) return true;
    }
    return false;
}

}  // namespace

bool SpellingWord::isFavoured() const {
    // Without this test an empty word would pass the loop and count as favoured.
    if (rules.empty()) return false;
    for (const DictionaryRule& rule : rules) {
        if (!rule.starred) return false;
    }
    return true;
}

std::vector<std::string> SpellingWord::heardForms() const { return heardOf(rules); }

std::optional<std::string> SpellingWord::warning() const {
    for (const DictionaryRule& rule : rules) {
        if (auto text = OrdinaryWords::warning(rule.heard, rule.written)) return text;
    }
    return std::nullopt;
}

bool SpellingWord::warningIsPhrase() const {
    for (const DictionaryRule& rule : rules) {
        // Both conditions must hold for the same rule: a harmless phrase beside a single word that
        // warns does not make the warning one about a phrase.
        if (hasWhiteSpace(rule.heard) && OrdinaryWords::warning(rule.heard, rule.written)) return true;
    }
    return false;
}

const std::string SpellingEditor::staleImportMessage =
    "The spelling library changed after this preview. Cancel and choose the CSV again.";

// The form starts empty and equal to the empty `original`, so this first reload is not held back
// as a draft.
SpellingEditor::SpellingEditor(FileVocabulary& store) : store_(store) { reload(); }

std::optional<SpellingImportPreview> SpellingEditor::importPreview() const {
    // The preview is a plain member, so its reads and changes are reported by hand through
    // `importPreviewChanges_`; a read that skipped this would leave observers unaware of later
    // previews.
    importPreviewChanges_.noteRead();
    return importPreview_;
}

void SpellingEditor::setImportPreview(std::optional<SpellingImportPreview> preview) {
    importPreview_ = std::move(preview);
    importPreviewChanges_.noteChange();
}

void SpellingEditor::setHeardInput(std::string_view text) { heardInput.set(text::nfc(text)); }

void SpellingEditor::setWritten(std::string_view text) { written.set(text::nfc(text)); }

std::optional<std::string> SpellingEditor::cleaned(std::string_view text) {
    std::string collapsed = text::collapsedWhiteSpace(text);
    if (collapsed.empty()) return std::nullopt;
    return collapsed;
}

std::vector<SpellingWord> SpellingEditor::words() const {
    const std::vector<DictionaryRule> rules = items.get();
    std::vector<SpellingWord> grouped;
    // The keys are views into `rules`, the local copy that stays unchanged until the return. Views
    // into `grouped` would not do, as its strings can move when the vector grows.
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(rules.size());
    for (const DictionaryRule& rule : rules) {
        // The position is stored only for a new written form. For the written forms A, B, A the
        // positions are 0, 1 and again 0, so the third rule joins the first word.
        const auto [found, inserted] = index.try_emplace(rule.written, grouped.size());
        if (inserted) grouped.push_back({rule.written, {}});
        grouped[found->second].rules.push_back(rule);
    }
    return grouped;
}

// Compares the form with `original` field by field, using the first saved rule for the written
// form and the star. Heard forms are compared by position, so a changed order counts as a change,
// and so does any text still in the heard field, even a lone space.
bool SpellingEditor::hasUnsavedChanges() const {
    const std::vector<DictionaryRule> saved = original.get();
    const std::string savedWritten = saved.empty() ? std::string() : saved.front().written;
    const bool savedStarred = !saved.empty() && saved.front().starred;
    if (!text::canonicallyEquivalent(written.get(), savedWritten)) return true;
    if (starred.get() != savedStarred) return true;
    if (!heardInput.get().empty()) return true;
    const std::vector<std::string> forms = heardForms.get();
    if (forms.size() != saved.size()) return true;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (!text::canonicallyEquivalent(forms[i], saved[i].heard)) return true;
    }
    return false;
}

// Text still in the heard field is included without pressing add, unless its key is already
// listed. With no heard form at all the written form stands in: "Quillbox" alone is saved as heard
// "Quillbox", written "Quillbox".
std::vector<std::string> SpellingEditor::pendingHeardForms() const {
    std::vector<std::string> pending = heardForms.get();
    if (auto typed = cleaned(heardInput.get()); typed && !hasKey(pending, PhraseKey::normalized(*typed)))
        pending.push_back(*typed);
    if (pending.empty()) {
        if (auto form = cleaned(written.get())) pending.push_back(*form);
    }
    return pending;
}

std::optional<std::string> SpellingEditor::validationMessage() const {
    // An untouched form gives no message, even an empty one, so no message here does not mean
    // there is something to save; save() checks that separately.
    if (!hasUnsavedChanges()) return std::nullopt;
    // The form as a save writes it: trimmed at both ends.
    const std::string form(text::trimWhiteSpace(written.get()));
    if (!cleaned(form)) return std::string("Enter the spelling to use.");
    for (const std::string& heard : pendingHeardForms()) {
        if (auto message = FileVocabulary::validateEntry(heard, form)) return message;
    }
    return std::nullopt;
}

std::optional<std::string> SpellingEditor::everydayWarning() const {
    const std::string form = written.get();
    for (const std::string& heard : pendingHeardForms()) {
        if (auto warning = OrdinaryWords::warning(heard, form)) return warning;
    }
    return std::nullopt;
}

bool SpellingEditor::canApplyImport() const {
    // A draft blocks the import because the reload that follows it would be skipped, leaving
    // `items` out of date.
    if (hasUnsavedChanges() || loadFailed.get() || importError.get()) return false;
    const std::optional<SpellingImportPreview> preview = importPreview();
    return preview && preview->canApply();
}

void SpellingEditor::reload() {
    if (hasUnsavedChanges()) return;
    const auto loaded = EditorFailures::readLibrary([this] { return store_.loadEntries(); }, error, loadFailed);
    // When nothing was loaded, `items` and the form stay as they were.
    if (!loaded) return;
    const std::vector<DictionaryRule>& read = *loaded;
    items.set(read);
    const std::vector<DictionaryRule> edited = original.get();
    // With no saved word in the form there is nothing to find again, so the form and its sheet
    // stay as they are.
    if (edited.empty()) return;
    std::vector<std::string> keys;
    // The edited word is looked up by its normalized heard forms, so it is still found when its
    // written form was changed in the file. The first matching rule in file order decides, and the
    // form then takes every rule with that rule's written form.
    for (const DictionaryRule& rule : edited) keys.push_back(PhraseKey::normalized(rule.heard));
    for (const DictionaryRule& rule : read) {
        const std::string key = PhraseKey::normalized(rule.heard);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
        std::vector<DictionaryRule> word;
        for (const DictionaryRule& each : read) {
            if (each.written == rule.written) word.push_back(each);
        }
        fillForm(word, isEditing.get());
        return;
    }
    // None of the edited heard forms is left in the library, so the form is emptied and editing
    // ends.
    fillForm({}, false);
}

// Sets the baseline and the fields from the same rules, so hasUnsavedChanges() is false
// afterwards. The first rule supplies the written form and the star for the whole word.
void SpellingEditor::fillForm(const std::vector<DictionaryRule>& rules, bool editing) {
    original.set(rules);
    isEditing.set(editing);
    heardForms.set(heardOf(rules));
    heardInput.set(std::string());
    written.set(rules.empty() ? std::string() : rules.front().written);
    starred.set(!rules.empty() && rules.front().starred);
}

void SpellingEditor::addHeard() {
    if (auto typed = cleaned(heardInput.get())) {
        std::vector<std::string> forms = heardForms.get();
        if (!hasKey(forms, PhraseKey::normalized(*typed))) {
            forms.push_back(*typed);
            heardForms.set(std::move(forms));
        }
    }
    // The field is cleared for a duplicate too; otherwise its text would go on counting as an
    // unsaved change.
    heardInput.set(std::string());
}

void SpellingEditor::removeHeard(std::string_view heard) {
    std::vector<std::string> forms = heardForms.get();
    std::erase_if(forms, [&](const std::string& form) { return form == heard; });
    heardForms.set(std::move(forms));
}

void SpellingEditor::changedLibrary() {
    reload();
    if (onLibraryChanged) onLibraryChanged();
}

void SpellingEditor::save() {
    if (loadFailed.get() || !hasUnsavedChanges() || validationMessage()) return;
    const std::string form(text::trimWhiteSpace(written.get()));
    std::vector<DictionaryRule> spellings;
    // Every heard form gets the form's one star flag, so saving a word with mixed stars makes them
    // equal.
    for (const std::string& heard : pendingHeardForms()) spellings.emplace_back(heard, form, starred.get());
    // On failure the draft stays in the form, ready for another try.
    if (!EditorFailures::succeeded([&] { store_.updateEntry(original.get(), spellings); }, error)) return;
    // The saved spellings must become the baseline before changedLibrary(), because reload()
    // returns at once while the form still differs from `original`.
    fillForm(spellings, false);
    changedLibrary();
}

void SpellingEditor::delete_() {
    const std::vector<DictionaryRule> edited = original.get();
    if (hasUnsavedChanges() || loadFailed.get() || edited.empty()) return;
    if (!EditorFailures::succeeded([&] { store_.removeEntries(edited); }, error)) return;
    fillForm({}, false);
    changedLibrary();
}

void SpellingEditor::toggleFavourite(const std::vector<DictionaryRule>& rules) {
    if (!favouringAvailable || hasUnsavedChanges() || loadFailed.get()) return;
    // Stars are removed only when all rules have one. A word with one starred and one unstarred
    // rule becomes fully starred, and the next toggle clears both.
    bool allStarred = true;
    for (const DictionaryRule& rule : rules) allStarred = allStarred && rule.starred;
    std::vector<DictionaryRule> flagged = rules;
    for (DictionaryRule& rule : flagged) rule.starred = !allStarred;
    if (!EditorFailures::succeeded([&] { store_.updateEntry(rules, flagged); }, error)) return;
    error.set(std::nullopt);
    changedLibrary();
}

void SpellingEditor::openImport(const std::filesystem::path& from) {
    if (hasUnsavedChanges() || loadFailed.get()) return;
    std::string bytes;
    try {
        bytes = SpellingCSV::readFile(from);
    } catch (const std::exception& failure) {
        // clearImport() also resets the file name, the error and the open flag, so it has to run
        // before they are set for the failed read.
        clearImport();
        importMessage.set(std::nullopt);
        importFileName.set(from.filename().string());
        importError.set(std::string(failure.what()));
        showingImport.set(true);
        return;
    }
    previewImport(bytes, from.filename().string());
}

void SpellingEditor::previewImport(std::string_view csv, std::string fileName) {
    if (hasUnsavedChanges() || loadFailed.get()) return;
    clearImport();
    importMessage.set(std::nullopt);
    importFileName.set(std::move(fileName));
    // The sheet is opened before the CSV is examined, so a failure reported in `importError` has a
    // place to show.
    showingImport.set(true);
    EditorFailures::succeeded([&] { setImportPreview(store_.importPreview(csv)); }, importError);
}

void SpellingEditor::clearImport() {
    showingImport.set(false);
    setImportPreview(std::nullopt);
    importError.set(std::nullopt);
    importFileName.set(std::string());
}

void SpellingEditor::applyImport() {
    if (!canApplyImport()) return;
    // A local copy, because clearImport() drops the stored preview before the message below is
    // built.
    const SpellingImportPreview preview = *importPreview();
    try {
        store_.applyImport(preview);
    } catch (const FileVocabulary::WriteError& failure) {
        importError.set(failure.kind() == FileVocabulary::WriteError::Kind::changed ? staleImportMessage
                                                                                  : std::string(failure.what()));
        return;
    } catch (const std::exception& failure) {
        importError.set(std::string(failure.what()));
        return;
    }
    const std::size_t added = preview.rulesToAdd().size();
    clearImport();
    changedLibrary();
    // Set last, after the sheet is closed and the library read again. One added rule gives
    // "Imported 1 spelling.", two give "Imported 2 spellings.".
    importMessage.set("Imported " + std::to_string(added) + " spelling" + (added == 1 ? "" : "s") + ".");
}

}  // namespace quillbox
