/*
 * Turns a JSON file of trigger and expansion pairs into a checked list and writes edits back to
 * it. Reading decodes the bytes, drops phrases with refused characters, then validates the rest,
 * so one bad character costs one phrase while any other fault fails the whole list. Edits reread
 * the file, change the list in memory, write it, and only then replace the remembered good list.
 * That list is what a dictation falls back to when the file cannot be used. The mutex guards it
 * across rereading and writing.
 */
#include "QuillboxApp/Libraries/FilePhrases.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SavedTextRules.hpp"

namespace quillbox {

namespace {

constexpr std::string_view tooLargeMessage = "The phrase library is larger than 1 MB.";
constexpr std::string_view unreadableMessage = "The phrase library could not be read. Fix phrases.json and reload it.";

// The file decoded as a list of phrases, or none when it is not a JSON array
// of objects each with a string "trigger" and a string "expansion".
std::optional<std::vector<Snippet>> decodeSnippets(std::string_view bytes) {
    Json document;
    try {
        document = parseJson(bytes, maxUserJsonDepth);
    } catch (const JsonError&) {
        return std::nullopt;
    }
    if (!document.is_array()) return std::nullopt;
    std::vector<Snippet> snippets;
    snippets.reserve(document.size());
    for (const Json& element : document) {
        if (!element.is_object()) return std::nullopt;
        auto trigger = element.find("trigger");
        auto expansion = element.find("expansion");
        // The end test must come first, because the iterator may not be dereferenced when the
        // member is absent.
        if (trigger == element.end() || !trigger->is_string()) return std::nullopt;
        if (expansion == element.end() || !expansion->is_string()) return std::nullopt;
        // Both texts are composed to NFC, so the exact comparisons in save() and delete_() run
        // against composed text from the file.
        snippets.emplace_back(text::nfc(trigger->get<std::string>()), text::nfc(expansion->get<std::string>()));
    }
    return snippets;
}

// The first refused character of a phrase and the part that holds it.
struct RefusedCharacter {
    char32_t character;
    // Points at a string literal, so it stays valid after the phrase is gone.
    std::string_view part;
};
std::optional<RefusedCharacter> refusedInPhrase(const Snippet& phrase) {
    if (auto found = savedText::firstRefused(phrase.trigger, savedText::Allowance::plainText)) {
        return RefusedCharacter{*found, "the phrase to say"};
    }
    if (auto found = savedText::firstRefused(phrase.expansion, savedText::Allowance::lineFeedAndTab)) {
        return RefusedCharacter{*found, "the text to insert"};
    }
    return std::nullopt;
}

// What tells one state of the file from another: its modification time and
// size, empty when it cannot be read.
std::string phrasesFileStamp(const std::filesystem::path& path) {
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) != 0) return {};
    // Compared only for equality, so the nanoseconds need no padding: 42 bytes modified at second
    // 1700000000 plus 5 ns give "1700000000.5/42".
    return std::to_string(attributes.st_mtim.tv_sec) + "." + std::to_string(attributes.st_mtim.tv_nsec) + "/" +
           std::to_string(attributes.st_size);
}

std::shared_ptr<spdlog::logger> phrasesLog() { return Log::category("libraries"); }

}  // namespace

FilePhrases::Failure::Failure(Kind kind, const std::string& description) : QuillboxError(description), kind_(kind) {}

FilePhrases::Failure FilePhrases::Failure::invalid(std::string message) { return Failure(Kind::invalid, message); }

FilePhrases::Failure FilePhrases::Failure::changed() {
    return Failure(Kind::changed,
                   "This phrase changed outside the editor. Reload the library before saving or deleting it.");
}

FilePhrases::FilePhrases(std::filesystem::path url) : url_(std::move(url)) {}

// Takes no lock itself: reload(), currentSnippets(), save() and delete_() call it while holding
// the non-recursive mutex, so locking here would deadlock them.
std::vector<Snippet> FilePhrases::load() const {
    std::string bytes;
    try {
        bytes = readUserFile(url_, maxFileBytes);
    } catch (const UserFileError& error) {
        switch (error.rule()) {
        case UserFileError::Rule::missing:
            // No file counts as an empty library, which lets save() add the first phrase.
            return {};
        case UserFileError::Rule::tooLarge:
            throw Failure::invalid(std::string(tooLargeMessage));
        case UserFileError::Rule::notRegular:
            // A folder, a FIFO or a device in the file's place.
            throw Failure::invalid(std::string(unreadableMessage));
        case UserFileError::Rule::unreadable:
            throw;
        }
    }
    std::optional<std::vector<Snippet>> decoded = decodeSnippets(bytes);
    if (!decoded) throw Failure::invalid(std::string(unreadableMessage));
    // Must run before validate(), which throws on a refused character and would reject the whole
    // list for one phrase.
    std::size_t skipped = std::erase_if(*decoded, [](const Snippet& phrase) { return refusedInPhrase(phrase); });
    if (skipped == 0) {
        // Once a reading skips nothing, the memory is cleared, so the same bad content coming back
        // later is reported again.
        warnings_.forget("skipped");
    } else if (warnings_.first("skipped", bytes)) {
        phrasesLog()->warn("{}: skipped {} phrase(s) holding control or text direction characters", url_.string(),
                             skipped);
    }
    return validate(*decoded);
}

std::vector<Snippet> FilePhrases::reload() {
    std::lock_guard lock(mutex_);
    // Loaded into a local first, so a throw leaves the last good list as it was.
    std::vector<Snippet> snippets = load();
    lastGood_ = snippets;
    return snippets;
}

std::vector<Snippet> FilePhrases::currentSnippets() {
    std::lock_guard lock(mutex_);
    try {
        lastGood_ = load();
        warnings_.forget("broken");
    } catch (const std::exception& error) {
        // A broken or unreadable file keeps the last good list.
        if (warnings_.first("broken", phrasesFileStamp(url_) + " " + error.what())) {
            phrasesLog()->warn("{} cannot be used, keeping the last good phrases: {}", url_.string(), error.what());
        }
    }
    return lastGood_;
}

void FilePhrases::save(const Snippet& phrase, const std::optional<Snippet>& replacing) {
    std::lock_guard lock(mutex_);
    // Starts from the file rather than the last good list, so that phrases added by hand since
    // then are kept.
    std::vector<Snippet> phrases = load();
    // Checked alone first, so a fault in the new phrase is reported before a missing `replacing`.
    // validate() returns one phrase for each given or throws, so front() is valid.
    Snippet checked = validate({phrase}).front();
    if (replacing) {
        auto found = std::find(phrases.begin(), phrases.end(), *replacing);
        if (found == phrases.end()) throw Failure::changed();
        *found = std::move(checked);
    } else {
        phrases.push_back(std::move(checked));
    }
    // The second pass finds a trigger shared with another phrase. The replaced phrase is already
    // overwritten, so keeping its trigger is no collision.
    std::vector<Snippet> validated = validate(phrases);
    writeSnippets(validated);
    lastGood_ = std::move(validated);
}

void FilePhrases::delete_(const Snippet& phrase) {
    std::lock_guard lock(mutex_);
    std::vector<Snippet> phrases = load();
    auto found = std::find(phrases.begin(), phrases.end(), phrase);
    if (found == phrases.end()) throw Failure::changed();
    // Removing a phrase from a validated list cannot create a duplicate, so no second validation
    // is needed.
    phrases.erase(found);
    writeSnippets(phrases);
    lastGood_ = std::move(phrases);
}

void FilePhrases::writeSnippets(const std::vector<Snippet>& phrases) const {
    Json list = Json::array();
    for (const Snippet& phrase : phrases) {
        Json object = Json::object();
        object["expansion"] = phrase.expansion;
        object["trigger"] = phrase.trigger;
        list.push_back(std::move(object));
    }
    std::string bytes;
    try {
        bytes = dumpJson(list, JsonStyle::pretty) + "\n";
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
    // Measured on the final text, since phrases that each pass can exceed the limit together: 70
    // expansions of 16,000 ASCII characters take over 1,120,000 bytes. load() has the same limit
    // and would refuse such a file.
    if (bytes.size() > maxFileBytes) throw Failure::invalid(std::string(tooLargeMessage));
    writeFileAtomically(url_, bytes);
}

std::vector<Snippet> FilePhrases::validate(const std::vector<Snippet>& phrases) {
    std::unordered_set<std::string> keys;
    std::vector<Snippet> checked;
    checked.reserve(phrases.size());
    for (const Snippet& phrase : phrases) {
        std::string trigger = PhraseKey::collapsed(phrase.trigger);
        if (trigger.empty()) throw Failure::invalid("Enter a phrase to say.");
        // Trimming serves only this test; the expansion is kept with its surrounding white space.
        if (text::trimWhiteSpace(phrase.expansion).empty()) throw Failure::invalid("Enter the text to insert.");
        if (std::optional<RefusedCharacter> refused = refusedInPhrase(phrase)) {
            throw Failure::invalid("Remove " + savedText::describeRefused(refused->character) + " from " +
                                   std::string(refused->part) + ".");
        }
        // Counts the collapsed trigger, so repeated spaces don't use up the limit; 128 characters
        // pass and 129 fail.
        if (text::characterCount(trigger) > maxTriggerCharacters) {
            throw Failure::invalid("Keep the spoken phrase under 129 characters.");
        }
        if (text::characterCount(phrase.expansion) > maxExpansionCharacters) {
            throw Failure::invalid("Keep the replacement under 16,001 characters.");
        }
        // Duplicates are judged by the normalized key, while the list keeps the collapsed trigger.
        if (!keys.insert(PhraseKey::normalized(trigger)).second) {
            throw Failure::invalid("A phrase with this trigger already exists.");
        }
        checked.emplace_back(std::move(trigger), phrase.expansion);
    }
    return checked;
}

}  // namespace quillbox
