#include "QuillboxApp/Libraries/FilePhrases.hpp"

#include <algorithm>
#include <unordered_set>

#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"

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
        if (trigger == element.end() || !trigger->is_string()) return std::nullopt;
        if (expansion == element.end() || !expansion->is_string()) return std::nullopt;
        snippets.emplace_back(text::nfc(trigger->get<std::string>()), text::nfc(expansion->get<std::string>()));
    }
    return snippets;
}

}  // namespace

FilePhrases::Failure::Failure(Kind kind, const std::string& description) : QuillboxError(description), kind_(kind) {}

FilePhrases::Failure FilePhrases::Failure::invalid(std::string message) { return Failure(Kind::invalid, message); }

FilePhrases::Failure FilePhrases::Failure::changed() {
    return Failure(Kind::changed,
                   "This phrase changed outside the editor. Reload the library before saving or deleting it.");
}

FilePhrases::FilePhrases(std::filesystem::path url) : url_(std::move(url)) {}

std::vector<Snippet> FilePhrases::load() const {
    std::string bytes;
    try {
        bytes = readUserFile(url_, maxFileBytes);
    } catch (const UserFileError& error) {
        switch (error.rule()) {
        case UserFileError::Rule::missing:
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
    return validate(*decoded);
}

std::vector<Snippet> FilePhrases::reload() {
    std::lock_guard lock(mutex_);
    std::vector<Snippet> snippets = load();
    lastGood_ = snippets;
    return snippets;
}

std::vector<Snippet> FilePhrases::currentSnippets() {
    std::lock_guard lock(mutex_);
    try {
        lastGood_ = load();
    } catch (const std::exception&) {
        // A broken or unreadable file keeps the last good list.
    }
    return lastGood_;
}

void FilePhrases::save(const Snippet& phrase, const std::optional<Snippet>& replacing) {
    std::lock_guard lock(mutex_);
    std::vector<Snippet> phrases = load();
    Snippet checked = validate({phrase}).front();
    if (replacing) {
        auto found = std::find(phrases.begin(), phrases.end(), *replacing);
        if (found == phrases.end()) throw Failure::changed();
        *found = std::move(checked);
    } else {
        phrases.push_back(std::move(checked));
    }
    std::vector<Snippet> validated = validate(phrases);
    writeSnippets(validated);
    lastGood_ = std::move(validated);
}

void FilePhrases::delete_(const Snippet& phrase) {
    std::lock_guard lock(mutex_);
    std::vector<Snippet> phrases = load();
    auto found = std::find(phrases.begin(), phrases.end(), phrase);
    if (found == phrases.end()) throw Failure::changed();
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
        if (text::trimWhiteSpace(phrase.expansion).empty()) throw Failure::invalid("Enter the text to insert.");
        if (text::characterCount(trigger) > maxTriggerCharacters) {
            throw Failure::invalid("Keep the spoken phrase under 129 characters.");
        }
        if (text::characterCount(phrase.expansion) > maxExpansionCharacters) {
            throw Failure::invalid("Keep the replacement under 16,001 characters.");
        }
        if (!keys.insert(PhraseKey::normalized(trigger)).second) {
            throw Failure::invalid("A phrase with this trigger already exists.");
        }
        checked.emplace_back(std::move(trigger), phrase.expansion);
    }
    return checked;
}

}  // namespace quillbox
