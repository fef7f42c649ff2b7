#pragma once

// The model behind the saved-phrases page: the list last read from the
// phrase library, one draft (the form of the add/edit sheet) and the message
// of the last failure. It writes only through the library's own save and
// delete, which read the file again first and refuse a phrase that changed
// outside the editor; a draft with unsaved changes is never replaced (a
// reload, opening another phrase and starting a new one are ignored then).
//
// Main thread only; every operation runs to its end at once (the library
// caps its file at 1 MB). Fields notify their observers only when they
// change. Texts are kept in NFC: the views write the form through
// setTrigger() and setExpansion().

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

class PhraseEditor {
public:
    // Reads the library once (reload()). The library must outlive the editor.
    explicit PhraseEditor(FilePhrases& store);
    PhraseEditor(const PhraseEditor&) = delete;
    PhraseEditor& operator=(const PhraseEditor&) = delete;

    FilePhrases& store() const { return store_; }

    Observable<std::vector<Snippet>> items;           // the phrases as last read, in file order
    Observable<std::optional<Snippet>> original;      // the saved phrase the form edits; none for a new one
    Observable<std::string> trigger;                  // the form's trigger field
    Observable<std::string> expansion;                // the form's expansion field
    Observable<std::optional<std::string>> error;     // the last failed reload, save or delete
    Observable<bool> loadFailed{false};               // the last reload failed

    // The typed text in NFC; typing never clears `error`.
    void setTrigger(std::string_view text);
    void setExpansion(std::string_view text);

    // A field differs from `original` (from the empty text without one),
    // under canonical equivalence; nothing is trimmed.
    bool hasUnsavedChanges() const;
    // The library read, the draft changed, a trigger that is not blank and an
    // expansion that is not blank.
    bool canSave() const;

    // Reads the library again unless the draft has unsaved changes; the
    // edited phrase is found again by its trigger's key (gone: an empty new
    // draft). A failure sets `error` and `loadFailed` and keeps the rest.
    void reload();
    // Opens a phrase of `items` in the form; ignored with unsaved changes.
    void edit(const Snippet& phrase);
    // Empties the form for a new phrase; ignored with unsaved changes.
    void startNew();
    // Saves the draft, its trigger collapsed to single spaces (case kept) and
    // its expansion as typed, then reloads. A failure keeps the draft.
    void save();
    // Deletes the phrase being edited (no unsaved changes, library read),
    // then reloads. A failure keeps everything.
    void delete_();
    // Puts the saved phrase's texts back into the form and clears `error`.
    void discardDraft();

private:
    void fill(const std::optional<Snippet>& phrase);

    FilePhrases& store_;
};

}  // namespace quillbox
