#pragma once

// The saved spellings in `dictionary.json`: a JSON array of objects with
// "heard", "written" and an optional "starred" (other keys are kept by every
// edit and never interpreted). The file may be edited by hand while the
// application runs.
//
// Dictation reads leniently through currentRules(): the file is read again
// only when its modification time or size changed, a missing file is an
// empty library and a broken file keeps the last good rules (status() then
// tells what is wrong). Editors read strictly through loadEntries(), which
// refuses blank fields and repeated heard phrases.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuillboxCore/Support/Error.hpp"
#include "QuillboxCore/Support/Json/Json.hpp"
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
    // stored); none while the file is missing. Never fails; any thread.
    std::vector<DictionaryRule> currentRules() const override;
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

private:
    struct Stamp {
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Snapshot {
        std::vector<DictionaryRule> rules;
        Status status = Status::missing();
        std::optional<Stamp> stamp;
    };

    std::optional<Stamp> readStamp() const;
    // Under mutex_.
    void reloadIfChanged(const std::optional<Stamp>& stamp) const;

    std::filesystem::path url_;
    mutable std::mutex mutex_;
    mutable Snapshot snapshot_;
};

}  // namespace quillbox
