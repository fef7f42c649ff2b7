#pragma once

// The phrases in `phrases.json`: spoken triggers and the text each one
// inserts. The file is a JSON array of objects with a string "trigger" and a
// string "expansion" (other members are ignored), at most 1 MiB; it may be
// edited by hand while the application runs.
//
// Every request reads and validates the whole file. The last list that read
// well is kept, so that a broken hand edit never takes the phrases away from
// a dictation (currentSnippets()); one warning line names the file and what
// is wrong, once for each broken state of the file. A phrase holding a
// control or text direction character (an expansion may hold line feeds and
// tabs; SavedTextRules.hpp) is left out at load, with one warning line
// naming the file.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/Error.hpp"
#include "Support/Log/WarnOnce.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"

namespace quillbox {

class FilePhrases {
public:
    // The library's failures; what() is the text shown to the user.
    class Failure : public QuillboxError {
    public:
        enum class Kind { invalid, changed };

        // The message itself.
        static Failure invalid(std::string message);
        // "This phrase changed outside the editor. Reload the library before saving or deleting it."
        static Failure changed();

        Kind kind() const { return kind_; }
        bool operator==(const Failure& other) const {
            return kind_ == other.kind_ && std::string_view(what()) == other.what();
        }

    private:
        Failure(Kind kind, const std::string& description);

        Kind kind_;
    };

    static constexpr std::size_t maxFileBytes = 1'048'576;
    static constexpr std::size_t maxTriggerCharacters = 128;
    static constexpr std::size_t maxExpansionCharacters = 16'000;

    // Nothing is read here.
    explicit FilePhrases(std::filesystem::path url);
    FilePhrases(const FilePhrases&) = delete;
    FilePhrases& operator=(const FilePhrases&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // Reads and validates the file, triggers collapsed, in file order; empty
    // when the file is missing. Leaves the last good list alone. Throws
    // Failure::invalid ("The phrase library is larger than 1 MB.", "The phrase
    // library could not be read. Fix phrases.json and reload it." also for a
    // folder, FIFO or device in the file's place and for JSON nested deeper
    // than 64 levels, or the message of the first phrase that fails
    // validate()); a file that cannot be opened or read throws UserFileError.
    // Phrases holding a refused character are left out first.
    std::vector<Snippet> load() const;
    // load() under the lock; on success the list becomes the last good one.
    // Errors are passed on and the last good list stays.
    std::vector<Snippet> reload();
    // The same as reload(), under the name the editors use.
    std::vector<Snippet> entries() { return reload(); }
    // reload(), or the last good list when that fails (empty before the first
    // good read). Never fails; any thread.
    std::vector<Snippet> currentSnippets();

    // Checks each phrase in order (one key set shared by the whole list) and
    // returns them with collapsed triggers and expansions as given. The
    // first failure throws Failure::invalid with its message: "Enter a phrase
    // to say.", "Enter the text to insert.", "Remove the control character
    // U+001B from the phrase to say." (or "... from the text to insert.",
    // "the text direction control U+202E"), "Keep the spoken phrase under 129
    // characters.", "Keep the replacement under 16,001 characters." or "A
    // phrase with this trigger already exists.".
    static std::vector<Snippet> validate(const std::vector<Snippet>& phrases);

    // Saves one phrase, appended at the end or in the place of the phrase
    // exactly equal to `replacing`, and makes the written list the last good
    // one. Throws what load() and validate() throw (a trigger that collides
    // with another phrase's included), Failure::changed when `replacing` is
    // no longer in the file, and the failures of writing; nothing is written
    // or changed then.
    void save(const Snippet& phrase, const std::optional<Snippet>& replacing);
    // Deletes the phrase exactly equal to the given one. Throws as save();
    // Failure::changed when it is no longer in the file. (`delete` is a C++
    // keyword.)
    void delete_(const Snippet& phrase);

private:
    // Writes the list pretty-printed with sorted keys and a final newline,
    // atomically. Throws Failure::invalid "The phrase library is larger than
    // 1 MB." for a text past the limit (nothing written), JsonError for text
    // that is not UTF-8, std::filesystem::filesystem_error when writing fails.
    void writeSnippets(const std::vector<Snippet>& phrases) const;

    std::filesystem::path url_;
    std::mutex mutex_;
    std::vector<Snippet> lastGood_;
    mutable WarnOnce warnings_;
};

}  // namespace quillbox
