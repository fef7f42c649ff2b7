#include "QuillboxApp/Libraries/FileVocabulary.hpp"

#include <sys/stat.h>

#include <unordered_set>

#include "QuillboxCore/Support/Files/Files.hpp"
#include "QuillboxCore/Support/Text/Normalization.hpp"
#include "QuillboxCore/Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"

namespace quillbox {

namespace {

constexpr std::string_view listDetail = "expected a list of {heard, written} entries";
constexpr std::string_view notJsonDetail = "not valid JSON";
constexpr std::string_view corruptedDetail = "The given data was not valid JSON.";
constexpr std::string_view blankDetail = "a spelling has a blank heard or written field";
constexpr std::string_view repeatedDetail = "more than one spelling has the same heard phrase";

// Why the bytes do not decode as a list of spellings, in the words the
// status shows.
struct DecodeFailure {
    std::string detail;
};

// The bytes as JSON; text that is not JSON fails with `notJson`, JSON nested
// too deep with the parser's words.
Json parsed(std::string_view bytes, std::string_view notJson) {
    try {
        return parseJson(bytes, maxUserJsonDepth);
    } catch (const JsonDepthError& error) {
        throw DecodeFailure{error.what()};
    } catch (const JsonError&) {
        throw DecodeFailure{std::string(notJson)};
    }
}

std::string readLibraryFile(const std::filesystem::path& url) {
    return readUserFile(url, FileVocabulary::maxFileBytes);
}

// The typed reading of one element: a string "heard" and a string "written"
// (checked in that order), and "starred" a Boolean when present and not null.
DictionaryRule decodeEntry(const Json& element) {
    if (!element.is_object()) throw DecodeFailure{std::string(listDetail)};
    auto text = [&](std::string_view key) {
        auto found = element.find(key);
        if (found == element.end()) throw DecodeFailure{"missing \"" + std::string(key) + "\""};
        if (!found->is_string()) throw DecodeFailure{std::string(listDetail)};
        return text::nfc(found->get<std::string>());
    };
    std::string heard = text("heard");
    std::string written = text("written");
    bool starred = false;
    if (auto found = element.find("starred"); found != element.end() && !found->is_null()) {
        if (!found->is_boolean()) throw DecodeFailure{std::string(listDetail)};
        starred = found->get<bool>();
    }
    return DictionaryRule(std::move(heard), std::move(written), starred);
}

// The bytes decoded as a list of spellings, in file order, texts as stored.
std::vector<DictionaryRule> decodeEntries(std::string_view bytes) {
    Json document = parsed(bytes, corruptedDetail);
    if (!document.is_array()) throw DecodeFailure{std::string(listDetail)};
    std::vector<DictionaryRule> rules;
    rules.reserve(document.size());
    for (const Json& element : document) rules.push_back(decodeEntry(element));
    return rules;
}

}  // namespace

FileVocabulary::WriteError::WriteError(Kind kind, std::string detail, const std::string& description)
    : QuillboxError(description), kind_(kind), detail_(std::move(detail)) {}

FileVocabulary::WriteError FileVocabulary::WriteError::malformed(std::string detail) {
    std::string description =
        "The spelling library could not be read: " + detail + ". Fix dictionary.json and reload it.";
    return WriteError(Kind::malformed, std::move(detail), description);
}

FileVocabulary::WriteError FileVocabulary::WriteError::failed(std::string message) {
    std::string description = message;
    return WriteError(Kind::failed, std::move(message), description);
}

FileVocabulary::WriteError FileVocabulary::WriteError::invalid(std::string message) {
    std::string description = message;
    return WriteError(Kind::invalid, std::move(message), description);
}

FileVocabulary::WriteError FileVocabulary::WriteError::changed() {
    return WriteError(Kind::changed, {},
                      "This spelling changed outside the editor. Reload the library before saving or deleting it.");
}

FileVocabulary::WriteError FileVocabulary::WriteError::staleUndo() {
    return WriteError(Kind::staleUndo, {}, "Your saved spellings changed, so this can't be undone.");
}

FileVocabulary::FileVocabulary(std::filesystem::path url) : url_(std::move(url)) { refresh(); }

std::vector<DictionaryRule> FileVocabulary::currentRules() const {
    refresh();
    std::lock_guard lock(mutex_);
    return snapshot_.rules;
}

void FileVocabulary::refresh() const {
    std::optional<Stamp> stamp = readStamp();
    std::lock_guard lock(mutex_);
    reloadIfChanged(stamp);
}

FileVocabulary::Status FileVocabulary::status() const {
    std::lock_guard lock(mutex_);
    return snapshot_.status;
}

std::optional<FileVocabulary::Stamp> FileVocabulary::readStamp() const {
    struct stat attributes {};
    if (::stat(url_.c_str(), &attributes) != 0) return std::nullopt;
    return Stamp{static_cast<std::int64_t>(attributes.st_mtim.tv_sec),
                 static_cast<std::int64_t>(attributes.st_mtim.tv_nsec), static_cast<std::int64_t>(attributes.st_size)};
}

void FileVocabulary::reloadIfChanged(const std::optional<Stamp>& stamp) const {
    if (stamp == snapshot_.stamp) {
        // An unchanged file; with no file at all, only a status left over
        // from an earlier reading needs setting right.
        if (stamp || std::holds_alternative<Status::Missing>(snapshot_.status.value)) return;
    }
    snapshot_.stamp = stamp;
    if (!stamp) {
        snapshot_.rules.clear();
        snapshot_.status = Status::missing();
        return;
    }
    try {
        std::string bytes = readLibraryFile(url_);
        std::vector<DictionaryRule> rules = decodeEntries(bytes);
        snapshot_.status = Status::loaded(static_cast<std::int64_t>(rules.size()));
        snapshot_.rules = std::move(rules);
    } catch (const DecodeFailure& failure) {
        snapshot_.status = Status::error(failure.detail);
    } catch (const UserFileError& error) {
        snapshot_.status = Status::error(error.what());
    }
}

std::vector<Json> FileVocabulary::readRawEntries(const std::optional<std::string>& bytes) const {
    std::string contents;
    if (bytes) {
        contents = *bytes;
    } else {
        try {
            contents = readLibraryFile(url_);
        } catch (const UserFileError& error) {
            throw WriteError::failed(error.what());
        }
    }
    Json document;
    try {
        document = parsed(contents, notJsonDetail);
    } catch (const DecodeFailure& failure) {
        throw WriteError::malformed(failure.detail);
    }
    if (!document.is_array()) throw WriteError::malformed(std::string(listDetail));
    std::vector<Json> entries;
    entries.reserve(document.size());
    for (Json& element : document) {
        bool spelling = element.is_object() && element.contains("heard") && element["heard"].is_string() &&
                        element.contains("written") && element["written"].is_string();
        if (!spelling) throw WriteError::malformed(std::string(listDetail));
        entries.push_back(std::move(element));
    }
    return entries;
}

std::vector<Json> FileVocabulary::validatedRawEntries(const std::optional<std::string>& bytes) const {
    if (!bytes) return {};
    std::vector<Json> entries = readRawEntries(bytes);
    try {
        decodeEntries(*bytes);
    } catch (const DecodeFailure& failure) {
        throw WriteError::malformed(failure.detail);
    }
    std::unordered_set<std::string> keys;
    for (const Json& entry : entries) {
        DictionaryRule spelling = rule(entry);
        std::string key = PhraseKey::normalized(spelling.heard);
        if (key.empty() || text::trimWhiteSpace(spelling.written).empty()) {
            throw WriteError::malformed(std::string(blankDetail));
        }
        if (!keys.insert(std::move(key)).second) throw WriteError::malformed(std::string(repeatedDetail));
    }
    return entries;
}

std::vector<DictionaryRule> FileVocabulary::loadEntries() const {
    std::optional<std::string> bytes;
    try {
        bytes = readLibraryFile(url_);
    } catch (const UserFileError& error) {
        if (error.rule() != UserFileError::Rule::missing) throw WriteError::failed(error.what());
    }
    std::vector<DictionaryRule> rules;
    for (const Json& entry : validatedRawEntries(bytes)) rules.push_back(rule(entry));
    return rules;
}

DictionaryRule FileVocabulary::rule(const Json& entry) {
    auto text = [&](std::string_view key) -> std::string {
        auto found = entry.find(key);
        if (found == entry.end() || !found->is_string()) return {};
        return text::nfc(found->get<std::string>());
    };
    bool starred = false;
    if (auto found = entry.find("starred"); found != entry.end() && found->is_boolean()) starred = found->get<bool>();
    return DictionaryRule(text("heard"), text("written"), starred);
}

}  // namespace quillbox
