#pragma once

// The model behind the saved-spellings page: the library's spellings as last
// read, grouped into words (one written form with every heard form saved for
// it), one form (the word being edited or made, with its heard forms) and
// the CSV import with its preview. It writes only through the library's own
// operations, which read the file again first and refuse spellings that
// changed outside the editor; a draft with unsaved changes is never replaced
// (a reload, a delete, favouring and importing are ignored then).
//
// Main thread only; every operation runs to its end at once, the reads and
// atomic writes of `dictionary.json` and the read of a chosen CSV file
// included. Fields notify their observers only when they change, except
// `importPreview`, whose every assignment notifies.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

// One row of the page: a written form and the spellings saved for it.
struct SpellingWord {
    std::string written;                // also the row's identity
    std::vector<DictionaryRule> rules;  // the spellings with exactly this written form, in file order

    // Every rule starred (and at least one rule).
    bool isFavoured() const;
    std::vector<std::string> heardForms() const;
    // The first everyday-word warning of a rule, in rule order.
    std::optional<std::string> warning() const;
    // A rule that gets a warning has white space in its heard form.
    bool warningIsPhrase() const;

    bool operator==(const SpellingWord&) const = default;
};

class SpellingEditor {
public:
    // "The spelling library changed after this preview. Cancel and choose the CSV again."
    static const std::string staleImportMessage;

    // Reads the library once (reload()). The library must outlive the editor.
    explicit SpellingEditor(FileVocabulary& store);
    SpellingEditor(const SpellingEditor&) = delete;
    SpellingEditor& operator=(const SpellingEditor&) = delete;

    FileVocabulary& store() const { return store_; }

    Observable<std::vector<DictionaryRule>> items;     // every spelling as last read, in file order
    Observable<std::vector<DictionaryRule>> original;  // the edited word's spellings as read; empty for a new word
    Observable<bool> isEditing{false};                 // the word sheet is open
    Observable<std::vector<std::string>> heardForms;   // the form's heard forms, in order
    Observable<std::string> heardInput;                // the heard form being typed
    Observable<std::string> written;                   // the form's written form
    Observable<bool> starred{false};                   // the form's favoured flag
    Observable<std::optional<std::string>> error;      // the last failed reload, save, delete or favouring
    Observable<bool> loadFailed{false};
    Observable<std::string> importFileName;            // the chosen CSV's last path component
    Observable<std::optional<std::string>> importError;
    Observable<std::optional<std::string>> importMessage;  // the result of the last import
    Observable<bool> showingImport{false};              // the import sheet is open
    // Favouring a word works through the vocabulary boost; false where the
    // boost is not available: the word sheet's switch and the list's stars
    // are disabled and say why, and toggleFavourite() changes nothing.
    bool favouringAvailable = true;
    // Called after every change the editor made to the library.
    std::function<void()> onLibraryChanged = [] {};

    // The preview of the CSV being imported; every assignment notifies.
    std::optional<SpellingImportPreview> importPreview() const;
    void setImportPreview(std::optional<SpellingImportPreview> preview);

    // The typed texts in NFC; typing never clears `error`.
    void setHeardInput(std::string_view text);
    void setWritten(std::string_view text);

    // `items` grouped by exact written form, in the order of first occurrence.
    std::vector<SpellingWord> words() const;
    bool hasUnsavedChanges() const;
    // The heard forms a save would write.
    std::vector<std::string> pendingHeardForms() const;
    std::optional<std::string> validationMessage() const;
    std::optional<std::string> everydayWarning() const;
    bool canApplyImport() const;

    void reload();
    void fillForm(const std::vector<DictionaryRule>& rules, bool isEditing);
    void addHeard();
    void removeHeard(std::string_view heard);
    void save();
    void delete_();
    void toggleFavourite(const std::vector<DictionaryRule>& rules);
    // Reads a chosen CSV file (a regular file only, never more than the CSV
    // size limit and one byte) and previews it; a file that cannot be read
    // opens the import sheet with the reason.
    void openImport(const std::filesystem::path& from);
    void previewImport(std::string_view csv, std::string fileName);
    void clearImport();
    void applyImport();

    // Split at white space (line breaks included), empty pieces dropped,
    // joined with single spaces, case kept; none when nothing remains.
    static std::optional<std::string> cleaned(std::string_view text);

private:
    // reload(), then the library-changed callback.
    void changedLibrary();

    FileVocabulary& store_;
    ObservedValue importPreviewChanges_;
    std::optional<SpellingImportPreview> importPreview_;
};

}  // namespace quillbox
