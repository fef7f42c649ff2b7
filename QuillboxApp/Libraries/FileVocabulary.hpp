#pragma once

// The saved spellings in `dictionary.json`: a JSON array of objects with
// "heard", "written" and an optional "starred" (other keys are kept by every
// edit and never interpreted). The file may be edited by hand while the
// application runs.
//
// Dictation reads leniently through currentRules(): the file is read again
// only when its modification time or size changed, a missing file is an
// empty library and a broken file keeps the last good rules (status() then
// tells what is wrong, and one warning line names the file and the reason).
// Spellings holding a control or text direction character (SavedTextRules.hpp)
// are left out of the rules, with one warning line naming the file; editors
// still see them, so that they can be fixed or removed. Editors read strictly
// through loadEntries(), which refuses blank fields and repeated heard
// phrases; every change refuses such characters in what it writes.
//
// Every change replaces the whole file atomically after all its checks
// passed, then reads it back into the snapshot at once. add() and remove()
// serve correction learning; the operations from loadEntries() on serve the
// spelling editor and suggestions, and refuse to act on entries that are no
// longer in the file exactly as the caller saw them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Support/Error.hpp"
#include "Support/Json/Json.hpp"
#include "QuillboxApp/Libraries/SpellingCSV.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"

namespace quillbox {

class FileVocabulary final : public VocabularyProviding {
public:
    // What the last reading of the file gave.
    struct Status {
        struct Loaded {
            std::int64_t count = 0;  // the number of rules read
            bool operator==(const Loaded&) const = default;
        };
        struct Error {
            std::string detail;  // what is wrong with the file, for the user
            bool operator==(const Error&) const = default;
        };
        struct Missing {
            bool operator==(const Missing&) const = default;
        };

        std::variant<Loaded, Error, Missing> value = Missing{};

        static Status loaded(std::int64_t count) { return {Loaded{count}}; }
        static Status error(std::string detail) { return {Error{std::move(detail)}}; }
        static Status missing() { return {Missing{}}; }

        bool operator==(const Status&) const = default;
    };

    // The library's failures; what() is the text shown to the user.
    class WriteError : public QuillboxError {
    public:
        enum class Kind { malformed, failed, invalid, changed, staleUndo };

        // "The spelling library could not be read: " + detail + ". Fix dictionary.json and reload it."
        static WriteError malformed(std::string detail);
        // The message itself.
        static WriteError failed(std::string message);
        static WriteError invalid(std::string message);
        // "This spelling changed outside the editor. Reload the library before saving or deleting it."
        static WriteError changed();
        // "Your saved spellings changed, so this can't be undone."
        static WriteError staleUndo();

        Kind kind() const { return kind_; }
        // The detail of malformed, the message of failed and invalid; empty otherwise.
        const std::string& detail() const { return detail_; }

        bool operator==(const WriteError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

    private:
        WriteError(Kind kind, std::string detail, const std::string& description);

        Kind kind_;
        std::string detail_;
    };

    enum class SaveResult { added, updated, unchanged };

    // One entry taken out by removeEntries(), kept by the caller for undo.
    struct RemovedEntry {
        DictionaryRule rule;   // the entry as rule() reads it
        std::int64_t index;    // its position in the list before the removal
        std::string json;      // the whole entry, every key, as compact JSON with sorted keys
        std::optional<std::string> contentsAfter;  // the file's bytes right after the removal; none when missing

        bool operator==(const RemovedEntry&) const = default;
    };

    // The longest heard phrase (collapsed) and written form (trimmed), in
    // user-perceived characters.
    static constexpr std::size_t maxEntryCharacters = 128;

    // The largest file that is read; a spelling takes under a hundred bytes,
    // so real libraries stay far below. A bigger file, one that is not a
    // regular file (a folder, a FIFO, a device) or JSON nested deeper than
    // 64 levels is broken.
    static constexpr std::size_t maxFileBytes = 8 * 1024 * 1024;

    // Reads the file once.
    explicit FileVocabulary(std::filesystem::path url);
    FileVocabulary(const FileVocabulary&) = delete;
    FileVocabulary& operator=(const FileVocabulary&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // refresh(), then the rules last read successfully (file order, texts as
    // stored); none while the file is missing. Never fails; any thread. An
    // unchanged file hands out the same shared snapshot again.
    RulesSnapshot currentRules() const override;
    // The spelling library holds no phrases.
    std::vector<Snippet> currentSnippets() const override { return {}; }

    // Reads the file again when its modification time or size changed (or it
    // appeared or went away). Never fails; any thread.
    void refresh() const;
    // The state of the last reading; call refresh() first for a fresh answer.
    Status status() const;

    // The strictly read library, one rule per entry in file order; empty when
    // the file is missing. Throws WriteError: failed when the file cannot be
    // read, malformed when it is not valid JSON, not a list of {heard,
    // written} entries, has a blank heard or written field or repeats a heard
    // phrase (compared as PhraseKey::normalized).
    std::vector<DictionaryRule> loadEntries() const;

    // The file read as raw entries, each an object with a string "heard" and
    // a string "written"; `bytes` none reads the file. Throws WriteError
    // failed (unreadable) or malformed ("not valid JSON", "expected a list of
    // {heard, written} entries").
    std::vector<Json> readRawEntries(const std::optional<std::string>& bytes) const;
    // readRawEntries(), then the checks of loadEntries(); no bytes gives an
    // empty list.
    std::vector<Json> validatedRawEntries(const std::optional<std::string>& bytes) const;
    // A raw entry as a rule: "heard" and "written" when they are strings (else
    // empty), "starred" when it is a Boolean (else false); texts in NFC.
    static DictionaryRule rule(const Json& entry);

    // --- Changes for correction learning and the menu ---------------------

    // Creates the file from the template (two spellings, "quill box" →
    // "Quillbox" and "hush well" → "Hushwell") when nothing is at the path,
    // then refresh(); returns the path for the caller to open. The file
    // system's errors (std::filesystem::filesystem_error) are passed on.
    std::filesystem::path ensureFile() const;
    // Adds a spelling, or changes the written form of the first one whose
    // heard phrase is the same after lower-casing (its other keys and its
    // heard phrase stay). Texts are stored as given. A new spelling goes into
    // the user's own text before the last "]", keeping the file's layout; a
    // changed one rewrites the file canonically; an unchanged one writes
    // nothing. Throws WriteError: invalid "Enter both the heard phrase and the
    // spelling to use." for a blank text, invalid refusedMessage() for a text
    // holding a control or text direction character, failed or malformed as
    // readRawEntries(), failed for a write that fails.
    SaveResult add(std::string_view heard, std::string_view written) const;
    // Removes every spelling whose heard phrase is the same after
    // lower-casing and rewrites the file canonically; false (nothing written)
    // when none matched or the file is missing. Throws as add().
    bool remove(std::string_view heard) const;

    // --- Changes for the spelling editor and suggestions --------------------
    // Each reads the file strictly first (loadEntries()) and writes the
    // canonical layout. Heard phrases compare as PhraseKey::normalized.

    // The first problem of one heard/written pair, or none: "Enter the word
    // or phrase Quillbox gets wrong.", "Enter the spelling to use.",
    // refusedMessage() for a control or text direction character (see
    // SavedTextRules.hpp), "Keep each phrase and spelling under 129
    // characters.".
    static std::optional<std::string> validateEntry(std::string_view heard, std::string_view written);
    // "Remove the control character U+001B from the phrase or spelling.", or
    // "the text direction control U+202E" in its place.
    static std::string refusedMessage(char32_t character);
    // Saves one spelling (heard collapsed, written trimmed) as a new entry at
    // the end, or in place of the entry exactly equal to `replacing` (its
    // other keys stay). Throws invalid (validateEntry()'s message, or "A
    // spelling for this heard phrase already exists."), changed when
    // `replacing` is no longer in the file, and the failures of reading and
    // writing.
    void addEntry(const DictionaryRule& entry, const std::optional<DictionaryRule>& replacing) const;
    // Replaces the entries exactly equal to `oldRules` by `newRules`: a new
    // rule with the heard phrase of an old one takes that entry's place, the
    // other old entries go and the other new rules are appended. Throws
    // invalid (validateEntry()'s message, "Each heard phrase can only be
    // listed once.", "A spelling for “<heard>” already exists."), changed.
    void updateEntry(const std::vector<DictionaryRule>& oldRules, const std::vector<DictionaryRule>& newRules) const;
    // Removes the entries exactly equal to the rules; the records, by
    // ascending index, undo it. Throws changed when one is not in the file.
    std::vector<RemovedEntry> removeEntries(const std::vector<DictionaryRule>& rules) const;
    // Puts removed entries back at their old places, while the file is still
    // exactly as the removal left it (else staleUndo). Throws invalid "A
    // spelling for this heard phrase already exists.", failed "The removed
    // spelling could not be read back.". An empty list does nothing.
    void restoreRemoved(const std::vector<RemovedEntry>& removed) const;
    // Classifies the rows of a CSV file against the library. CSV problems go
    // into the preview; throws only when the library cannot be read.
    SpellingImportPreview importPreview(std::string_view csv) const;
    // Appends the preview's rules to add. Throws invalid "Fix the CSV errors
    // before importing." when it cannot be applied, changed when the file's
    // bytes are no longer those of the preview.
    void applyImport(const SpellingImportPreview& preview) const;

    // --- The file format ---------------------------------------------------

    // The canonical text: "[]\n" when empty; else "[\n", the entry lines
    // joined by ",\n", "\n]\n".
    static std::string serialize(const std::vector<Json>& entries);
    // Two spaces and the entry text of a raw entry, its strings as stored.
    static std::string entryLine(const Json& entry);
    // "{ " + "heard", "written", "starred", then the other members of `extra`
    // in ascending key order, joined by ", " + " }". A member that cannot be
    // written as JSON is left out.
    static std::string entryText(std::string_view heard, std::string_view written, bool starred, const Json& extra);
    // A JSON string literal; "/" and non-ASCII characters as they are.
    static std::string jsonString(std::string_view text);
    // The file text with the entry text inserted before its last "]", the
    // rest of the text unchanged.
    static std::string insertEntryText(std::string_view entryText, std::string_view fileText);
    // Replaces the file atomically with the text and reads it back into the
    // snapshot. Throws WriteError failed; the old file and the snapshot then
    // stay as they were.
    void writeText(std::string_view text) const;

private:
    struct Stamp {
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Snapshot {
        RulesSnapshot rules;
        Status status = Status::missing();
        std::optional<Stamp> stamp;
    };

    std::optional<Stamp> readStamp() const;
    // The file's bytes, none when it is missing; throws WriteError failed.
    std::optional<std::string> readBytes() const;
    // readBytes(), then validatedRawEntries().
    std::vector<Json> readStrictly() const;
    // Under mutex_.
    void reloadIfChanged(const std::optional<Stamp>& stamp) const;

    std::filesystem::path url_;
    mutable std::mutex mutex_;
    mutable Snapshot snapshot_;
};

}  // namespace quillbox
