/*
 * Keeps a JSON list of heard and written spellings usable from two sides. Dictation takes a cached
 * snapshot: each request compares the file's stamp with the stored one and decodes the file again
 * only on a difference, with the mutex guarding that snapshot. Editing operations read the file's
 * bytes afresh, change the parsed entries as raw JSON so that unknown members survive, and write
 * only after their checks have passed. writeText() then clears the stamp and reloads, so the
 * snapshot follows each such write. Failures of the cached path end up in the status, those of the
 * edits are thrown as WriteError.
 */
#include "QuillboxApp/Libraries/FileVocabulary.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/Utf8.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SavedTextRules.hpp"

namespace quillbox {

namespace {

constexpr std::string_view listDetail = "expected a list of {heard, written} entries";
constexpr std::string_view notJsonDetail = "not valid JSON";
// Shown through the status alone: the strict path parses the same bytes in readRawEntries() first
// and fails there with notJsonDetail, before decodeEntries() can run.
constexpr std::string_view corruptedDetail = "The given data was not valid JSON.";
constexpr std::string_view blankDetail = "a spelling has a blank heard or written field";
constexpr std::string_view repeatedDetail = "more than one spelling has the same heard phrase";
constexpr std::string_view takenMessage = "A spelling for this heard phrase already exists.";
constexpr std::string_view unreadableUndoMessage = "The removed spelling could not be read back.";

// The members entryText() writes itself. A key written there but absent here would also count as
// an unknown member and appear twice in the entry.
constexpr std::array<std::string_view, 3> knownKeys = {"heard", "written", "starred"};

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

// Failures come as UserFileError, whose rule() lets callers tell a missing file, which counts as
// an empty library, from one that cannot be read.
std::string readLibraryFile(const std::filesystem::path& url) {
    return readUserFile(url, FileVocabulary::maxFileBytes);
}

// The key under which the editors compare heard phrases.
std::string heardKey(const Json& entry) { return PhraseKey::normalized(FileVocabulary::rule(entry).heard); }

// The comparison of correction learning: plain lower-casing, no folding of
// white space.
std::string learningKey(std::string_view heard) { return text::lowercased(text::nfc(heard)); }

// The string as stored, without the NFC step of rule(), so that rewriting the file does not alter
// the texts of entries nobody edited. A member that is absent or not a string gives an empty text.
std::string rawString(const Json& entry, std::string_view key) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

// Stores the texts exactly as given; callers that want them collapsed and trimmed pass them
// through cleaned() first.
Json newEntry(std::string_view heard, std::string_view written, bool starred) {
    Json entry = Json::object();
    entry["heard"] = std::string(heard);
    entry["written"] = std::string(written);
    entry["starred"] = starred;
    return entry;
}

// Overwrites the three known members in place, so that the other members of the entry stay with it
// through an edit.
void setSpelling(Json& entry, const DictionaryRule& spelling) {
    entry["heard"] = spelling.heard;
    entry["written"] = spelling.written;
    entry["starred"] = spelling.starred;
}

// The heard phrase collapsed and the written form trimmed, as the editors store them.
DictionaryRule cleaned(const DictionaryRule& spelling) {
    return DictionaryRule(PhraseKey::collapsed(spelling.heard), std::string(text::trimWhiteSpace(spelling.written)),
                          spelling.starred);
}

// The index of the first entry that reads as exactly this rule.
std::optional<std::size_t> findExact(const std::vector<Json>& entries, const DictionaryRule& spelling) {
    // Entries are compared as rule() reads them, not by their stored bytes. One without "starred"
    // therefore matches a rule whose starred is false, and a decomposed accent matches its
    // composed form.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (FileVocabulary::rule(entries[index]) == spelling) return index;
    }
    return std::nullopt;
}

// For each rule in order, the index of the first entry that reads as exactly
// it; throws WriteError changed when one is no longer in the file.
std::vector<std::size_t> findAllExact(const std::vector<Json>& entries, const std::vector<DictionaryRule>& rules) {
    // The result runs parallel to the rules: indices[i] belongs to rules[i]. A rule given twice
    // yields the same index twice, so callers put the indices into a set before erasing by them.
    std::vector<std::size_t> indices;
    for (const DictionaryRule& spelling : rules) {
        std::optional<std::size_t> index = findExact(entries, spelling);
        if (!index) throw FileVocabulary::WriteError::changed();
        indices.push_back(*index);
    }
    return indices;
}

// An entry as compact JSON with its keys in ascending order. Values nested
// inside keep the order of the file, so that the entry written back by an
// undo has the bytes it had.
std::string sortedJson(const Json& entry) {
    // The map holds pointers into the entry and supplies the ascending order; the values are
    // copied only when they go into the new object.
    std::map<std::string, const Json*> members;
    for (const auto& [key, value] : entry.items()) members[key] = &value;
    Json sorted = Json::object();
    for (const auto& [key, value] : members) sorted[key] = *value;
    return dumpJson(sorted);
}

// The typed reading of one element: a string "heard" and a string "written"
// (checked in that order), and "starred" a Boolean when present and not null.
DictionaryRule decodeEntry(const Json& element) {
    if (!element.is_object()) throw DecodeFailure{std::string(listDetail)};
    auto text = [&](std::string_view key) {
        auto found = element.find(key);
        // Names the absent key, as in: missing "written". This wording reaches the status only,
        // since the strict path has already refused such an element in readRawEntries().
        if (found == element.end()) throw DecodeFailure{"missing \"" + std::string(key) + "\""};
        if (!found->is_string()) throw DecodeFailure{std::string(listDetail)};
        return text::nfc(found->get<std::string>());
    };
    std::string heard = text("heard");
    std::string written = text("written");
    bool starred = false;
    // An explicit null counts as absent and reads as false. Another value that is not a Boolean,
    // such as the string "yes", fails the entry and with it the whole list.
    if (auto found = element.find("starred"); found != element.end() && !found->is_null()) {
        if (!found->is_boolean()) throw DecodeFailure{std::string(listDetail)};
        starred = found->get<bool>();
    }
    return DictionaryRule(std::move(heard), std::move(written), starred);
}

// The bytes decoded as a list of spellings, in file order, texts as stored.
std::vector<DictionaryRule> decodeEntries(std::string_view bytes) {
    // One bad element throws and gives up the whole list, so a caller gets either every rule of
    // the file or none.
    Json document = parsed(bytes, corruptedDetail);
    if (!document.is_array()) throw DecodeFailure{std::string(listDetail)};
    std::vector<DictionaryRule> rules;
    rules.reserve(document.size());
    for (const Json& element : document) rules.push_back(decodeEntry(element));
    return rules;
}

// The first refused character of a spelling, heard phrase first.
std::optional<char32_t> refusedCharacter(std::string_view heard, std::string_view written) {
    if (auto found = savedText::firstRefused(heard, savedText::Allowance::plainText)) return found;
    return savedText::firstRefused(written, savedText::Allowance::plainText);
}

// The rules without those holding a character that dictation must never
// paste; how many were left out.
std::size_t dropRefused(std::vector<DictionaryRule>& rules) {
    // erase_if() keeps the order of the remaining rules and returns how many it took out, which
    // becomes the count in the log line.
    return std::erase_if(rules, [](const DictionaryRule& spelling) {
        return refusedCharacter(spelling.heard, spelling.written).has_value();
    });
}

std::shared_ptr<spdlog::logger> spellingsLog() { return Log::category("libraries"); }

}  // namespace

// The description goes to the base class as the text for the user, while the bare detail is kept
// apart for detail() and for comparing two errors.
FileVocabulary::WriteError::WriteError(Kind kind, std::string detail, const std::string& description)
    : QuillboxError(description), kind_(kind), detail_(std::move(detail)) {}

FileVocabulary::WriteError FileVocabulary::WriteError::malformed(std::string detail) {
    // Built before the detail is moved into the error; after the move the string could no longer
    // be read.
    std::string description =
        "The spelling library could not be read: " + detail + ". Fix dictionary.json and reload it.";
    return WriteError(Kind::malformed, std::move(detail), description);
}

FileVocabulary::WriteError FileVocabulary::WriteError::failed(std::string message) {
    // A separate copy is needed because the message is moved within the same call, and the order
    // in which arguments are evaluated is not fixed.
    std::string description = message;
    return WriteError(Kind::failed, std::move(message), description);
}

FileVocabulary::WriteError FileVocabulary::WriteError::invalid(std::string message) {
    std::string description = message;
    return WriteError(Kind::invalid, std::move(message), description);
}

FileVocabulary::WriteError FileVocabulary::WriteError::changed() {
    // The detail stays empty, so two errors of this kind compare equal whatever led to them.
    return WriteError(Kind::changed, {},
                      "This spelling changed outside the editor. Reload the library before saving or deleting it.");
}

FileVocabulary::WriteError FileVocabulary::WriteError::staleUndo() {
    return WriteError(Kind::staleUndo, {}, "Your saved spellings changed, so this can't be undone.");
}

// The first refresh() makes status() meaningful at once. A missing file leaves the snapshot in its
// initial state, with no rules and status Missing.
FileVocabulary::FileVocabulary(std::filesystem::path url) : url_(std::move(url)) { refresh(); }

RulesSnapshot FileVocabulary::currentRules() const {
    // refresh() takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so
    // it has to return before the lock below. If another thread refreshes in between, its newer
    // rules are handed out.
    refresh();
    std::lock_guard lock(mutex_);
    return snapshot_.rules;
}

void FileVocabulary::refresh() const {
    // The stamp is taken before the bytes are read. If the file changes in between, the older
    // stamp is stored with the newer content, and the next refresh() sees a difference and reads
    // again. The other order could pair a new stamp with old content and hide the change.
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
    if (::stat(url_.c_str(), &attributes) != 0) {
        // Only a file that is not there is missing; one that cannot be
        // examined (a symlink loop, a folder that cannot be searched) is read,
        // so that its status and the log say why it cannot be used.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        // The negated errno stands in the size field, where a regular file has no negative value,
        // so this stamp cannot equal that of a readable file. An errno of 13 gives size -13: the
        // same failure repeated leaves the stamp unchanged and is not logged again, while a
        // different one causes a new attempt.
        return Stamp{0, 0, -static_cast<std::int64_t>(errno)};
    }
    // Nanoseconds and size are both compared, so that a second save within the same second is
    // still noticed.
    return Stamp{static_cast<std::int64_t>(attributes.st_mtim.tv_sec),
                 static_cast<std::int64_t>(attributes.st_mtim.tv_nsec), static_cast<std::int64_t>(attributes.st_size)};
}

void FileVocabulary::reloadIfChanged(const std::optional<Stamp>& stamp) const {
    // The caller holds mutex_. Both sides can be none while the status is not Missing, for example
    // when writeText() cleared the stamp and the file was deleted before it was examined again.
    if (stamp == snapshot_.stamp) {
        // An unchanged file; with no file at all, only a status left over
        // from an earlier reading needs setting right.
        if (stamp || std::holds_alternative<Status::Missing>(snapshot_.status.value)) return;
    }
    // Stored before the reading is tried, so that a broken file is remembered too. Set only on
    // success, it would make each call from dictation read and log the same broken file again.
    snapshot_.stamp = stamp;
    if (!stamp) {
        // A missing file empties the rules, unlike a broken one, whose failure below leaves the
        // previous rules in use.
        snapshot_.rules = RulesSnapshot{};
        snapshot_.status = Status::missing();
        return;
    }
    // Read once per change of the file, so each line below is said once per change.
    try {
        // Everything that can fail on bad content happens on local values; the snapshot's rules
        // are replaced only once decoding and filtering are done.
        std::string bytes = readLibraryFile(url_);
        std::vector<DictionaryRule> rules = decodeEntries(bytes);
        if (std::size_t skipped = dropRefused(rules)) {
            spellingsLog()->warn("{}: skipped {} spelling(s) holding control or text direction characters",
                                 url_.string(), skipped);
        }
        // Counted after the filter and before the rules are moved away: a file of five entries,
        // one of them refused, is reported as loaded with four.
        snapshot_.status = Status::loaded(static_cast<std::int64_t>(rules.size()));
        snapshot_.rules = RulesSnapshot(std::move(rules));
    } catch (const DecodeFailure& failure) {
        // Only the status changes here. snapshot_.rules still holds the last good reading, which
        // dictation goes on using.
        snapshot_.status = Status::error(failure.detail);
    } catch (const UserFileError& error) {
        snapshot_.status = Status::error(error.what());
    }
    // Both failure branches meet here, so a failed reading gives one warning whichever kind it
    // was. After a successful one the status holds Loaded and nothing is logged.
    if (const auto* error = std::get_if<Status::Error>(&snapshot_.status.value)) {
        spellingsLog()->warn("{} cannot be used, keeping the last good spellings: {}", url_.string(), error->detail);
    }
}

std::vector<Json> FileVocabulary::readRawEntries(const std::optional<std::string>& bytes) const {
    std::string contents;
    if (bytes) {
        // Callers pass the bytes they have already read, so that the checks, the edit and any
        // later comparison concern one state of the file.
        contents = *bytes;
    } else {
        try {
            contents = readLibraryFile(url_);
        } catch (const UserFileError& error) {
            // A missing file fails here like an unreadable one. Callers for whom it means an empty
            // library use readBytes() first, which gives none for it.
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
        // contains() has to come before operator[], which on a non-const object inserts a null
        // member for a key that is not there.
        bool spelling = element.is_object() && element.contains("heard") && element["heard"].is_string() &&
                        element.contains("written") && element["written"].is_string();
        // A single element of the wrong shape refuses the whole list. Skipping it would lose it
        // from the file, as a rewrite contains only the entries returned here.
        if (!spelling) throw WriteError::malformed(std::string(listDetail));
        entries.push_back(std::move(element));
    }
    return entries;
}

std::vector<Json> FileVocabulary::validatedRawEntries(const std::optional<std::string>& bytes) const {
    if (!bytes) return {};
    std::vector<Json> entries = readRawEntries(bytes);
    try {
        // The list, its objects and their two strings are settled by now, so what this decoding
        // adds is the check that a "starred" is a Boolean or null. The rules themselves are not
        // needed.
        decodeEntries(*bytes);
    } catch (const DecodeFailure& failure) {
        throw WriteError::malformed(failure.detail);
    }
    std::unordered_set<std::string> keys;
    for (const Json& entry : entries) {
        DictionaryRule spelling = rule(entry);
        // The two checks share one key: an empty one means a blank heard phrase, and one already
        // in the set means a repeat. Editors rely on this uniqueness when they look up an entry by
        // its key.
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
        // A missing file leaves the bytes unset, from which validatedRawEntries() makes an empty
        // list; other failures are passed on.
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
    // Reads any value other than a Boolean as false instead of failing, so this also works on
    // entries from readRawEntries(), where "starred" has not been checked.
    if (auto found = entry.find("starred"); found != entry.end() && found->is_boolean()) starred = found->get<bool>();
    return DictionaryRule(text("heard"), text("written"), starred);
}

// --- Changes ---------------------------------------------------------------

std::optional<std::string> FileVocabulary::readBytes() const {
    try {
        return readLibraryFile(url_);
    } catch (const UserFileError& error) {
        if (error.rule() == UserFileError::Rule::missing) return std::nullopt;
        throw WriteError::failed(error.what());
    }
}

std::vector<Json> FileVocabulary::readStrictly() const { return validatedRawEntries(readBytes()); }

std::filesystem::path FileVocabulary::ensureFile() const {
    std::error_code missing;
    // symlink_status() looks at the link itself, so a link whose target is gone still counts as
    // present and is not replaced by the template.
    if (!std::filesystem::exists(std::filesystem::symlink_status(url_, missing))) {
        std::vector<Json> entries = {newEntry("quill box", "Quillbox", false), newEntry("hush well", "Hushwell", false)};
        // Written directly and not through writeText(), which would turn the file system's errors
        // into WriteError. The refresh() below then loads the new file.
        writeFileAtomically(url_, serialize(entries));
    }
    refresh();
    return url_;
}

FileVocabulary::SaveResult FileVocabulary::add(std::string_view heard, std::string_view written) const {
    // Both texts are checked before the file is touched, so input that cannot be stored fails the
    // same way whatever state the library is in.
    if (text::trimWhiteSpace(heard).empty() || text::trimWhiteSpace(written).empty()) {
        throw WriteError::invalid("Enter both the heard phrase and the spelling to use.");
    }
    if (std::optional<char32_t> refused = refusedCharacter(heard, written)) {
        throw WriteError::invalid(refusedMessage(*refused));
    }
    std::optional<std::string> bytes = readBytes();
    if (!bytes) {
        writeText(serialize({newEntry(heard, written, false)}));
        return SaveResult::added;
    }
    // Read without the strict checks, so a library that holds a blank field or a repeated heard
    // phrase can still take a learned correction.
    std::vector<Json> entries = readRawEntries(bytes);
    std::string key = learningKey(heard);
    for (Json& entry : entries) {
        // The first entry with the same key decides the outcome, because both branches below
        // return; later entries with that key stay as they are.
        if (learningKey(rawString(entry, "heard")) != key) continue;
        // Compared in NFC, so a written form that differs only in how its accents are composed
        // counts as unchanged and causes no write.
        if (text::nfc(rawString(entry, "written")) == text::nfc(written)) return SaveResult::unchanged;
        entry["written"] = std::string(written);
        writeText(serialize(entries));
        return SaveResult::updated;
    }
    // The empty object means there are no further members to append. The text is spliced into the
    // user's own file instead of going through serialize(), which would lay out every other entry
    // anew.
    std::string entry = entryText(heard, written, false, Json::object());
    writeText(insertEntryText(entry, text::repairUtf8(*bytes)));
    return SaveResult::added;
}

bool FileVocabulary::remove(std::string_view heard) const {
    std::optional<std::string> bytes = readBytes();
    if (!bytes) return false;
    std::vector<Json> entries = readRawEntries(bytes);
    std::string key = learningKey(heard);
    std::size_t before = entries.size();
    // Takes out all entries with the key, while add() changes just the first. Like add(), it
    // accepts a file that the strict checks would refuse.
    std::erase_if(entries, [&](const Json& entry) { return learningKey(rawString(entry, "heard")) == key; });
    // Returning here when nothing matched also keeps a hand-formatted file from being rewritten
    // for no change.
    if (entries.size() == before) return false;
    writeText(serialize(entries));
    return true;
}

std::string FileVocabulary::refusedMessage(char32_t character) {
    return "Remove " + savedText::describeRefused(character) + " from the phrase or spelling.";
}

std::optional<std::string> FileVocabulary::validateEntry(std::string_view heard, std::string_view written) {
    if (PhraseKey::normalized(heard).empty()) return std::string("Enter the word or phrase Quillbox gets wrong.");
    std::string_view trimmed = text::trimWhiteSpace(written);
    if (trimmed.empty()) return std::string("Enter the spelling to use.");
    if (std::optional<char32_t> refused = refusedCharacter(heard, written)) return refusedMessage(*refused);
    // Lengths are measured on the texts as cleaned() would store them, so surplus white space does
    // not count. The limit is inclusive: 128 characters pass and 129 are refused.
    if (text::characterCount(PhraseKey::collapsed(heard)) > maxEntryCharacters ||
        text::characterCount(trimmed) > maxEntryCharacters) {
        return std::string("Keep each phrase and spelling under 129 characters.");
    }
    return std::nullopt;
}

void FileVocabulary::addEntry(const DictionaryRule& entry, const std::optional<DictionaryRule>& replacing) const {
    // Cleaned before validation, so that the checks, the comparison with other entries and the
    // stored text all concern the same form.
    DictionaryRule spelling = cleaned(entry);
    if (std::optional<std::string> message = validateEntry(spelling.heard, spelling.written)) {
        throw WriteError::invalid(*message);
    }
    std::vector<Json> entries = readStrictly();
    std::optional<std::size_t> replaced;
    if (replacing) {
        replaced = findExact(entries, *replacing);
        if (!replaced) throw WriteError::changed();
    }
    std::string key = PhraseKey::normalized(spelling.heard);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // When nothing is replaced, the empty optional differs from each index and all entries are
        // compared. Otherwise the replaced entry is skipped, so that a spelling can be saved again
        // under its own heard phrase.
        if (index != replaced && heardKey(entries[index]) == key) {
            throw WriteError::invalid(std::string(takenMessage));
        }
    }
    if (replaced) {
        setSpelling(entries[*replaced], spelling);
    } else {
        entries.push_back(newEntry(spelling.heard, spelling.written, spelling.starred));
    }
    writeText(serialize(entries));
}

void FileVocabulary::updateEntry(const std::vector<DictionaryRule>& oldRules,
                                 const std::vector<DictionaryRule>& newRules) const {
    std::vector<DictionaryRule> replacements;
    for (const DictionaryRule& rule : newRules) replacements.push_back(cleaned(rule));
    for (const DictionaryRule& rule : replacements) {
        if (std::optional<std::string> message = validateEntry(rule.heard, rule.written)) {
            throw WriteError::invalid(*message);
        }
    }
    // Repeats among the new rules are found before the file is read; clashes with entries that
    // stay in the file are looked for further down.
    std::unordered_set<std::string> newKeys;
    for (const DictionaryRule& rule : replacements) {
        if (!newKeys.insert(PhraseKey::normalized(rule.heard)).second) {
            throw WriteError::invalid("Each heard phrase can only be listed once.");
        }
    }
    std::vector<Json> entries = readStrictly();
    // recorded[i] is the position of oldRules[i] in the entries. The lookup by old rule below
    // depends on this pairing, and the positions hold only until the first erase.
    std::vector<std::size_t> recorded = findAllExact(entries, oldRules);
    std::unordered_set<std::string> otherKeys;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // Keys of the entries that are not being replaced. A new rule may reuse the phrase of an
        // old rule, but not one of these.
        if (std::find(recorded.begin(), recorded.end(), index) == recorded.end()) otherKeys.insert(heardKey(entries[index]));
    }
    for (const DictionaryRule& rule : replacements) {
        if (otherKeys.contains(PhraseKey::normalized(rule.heard))) {
            throw WriteError::invalid("A spelling for “" + rule.heard + "” already exists.");
        }
    }
    // Example: with entries a, b, c, old rules a and c, and new rules c (respelled) and d,
    // recorded is 0 and 2. The new c is written into entry 2, d waits in appended, entry 0 is
    // erased as unused, and the file ends as b, c, d.
    std::set<std::size_t> used;
    std::vector<Json> appended;
    for (const DictionaryRule& rule : replacements) {
        std::string key = PhraseKey::normalized(rule.heard);
        auto old = std::find_if(oldRules.begin(), oldRules.end(),
                                [&](const DictionaryRule& former) { return PhraseKey::normalized(former.heard) == key; });
        if (old != oldRules.end()) {
            // Heard phrases are unique both among the new rules and in the strictly read file, so
            // no two new rules can land on the same entry.
            std::size_t index = recorded[static_cast<std::size_t>(old - oldRules.begin())];
            setSpelling(entries[index], rule);
            used.insert(index);
        } else {
            appended.push_back(newEntry(rule.heard, rule.written, rule.starred));
        }
    }
    std::set<std::size_t> edited(recorded.begin(), recorded.end());
    // Goes from the highest index down, because erasing an entry shifts only those after it. The
    // set has also merged repeated indices, which would otherwise erase a neighbour.
    for (auto index = edited.rbegin(); index != edited.rend(); ++index) {
        if (!used.contains(*index)) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    for (Json& entry : appended) entries.push_back(std::move(entry));
    writeText(serialize(entries));
}

std::vector<FileVocabulary::RemovedEntry> FileVocabulary::removeEntries(const std::vector<DictionaryRule>& rules) const {
    std::vector<Json> entries = readStrictly();
    std::vector<std::size_t> found = findAllExact(entries, rules);
    // The set sorts the indices and merges repeats, so each entry yields one record and the
    // records come in ascending order, whatever the order of the rules.
    std::set<std::size_t> indices(found.begin(), found.end());
    std::vector<RemovedEntry> removed;
    for (std::size_t index : indices) {
        std::string json;
        try {
            // All records are made before anything is erased. If one entry cannot be turned into
            // text, the call fails with the file untouched, and the indices still mean positions
            // in the original list.
            json = sortedJson(entries[index]);
        } catch (const std::exception& error) {
            throw WriteError::failed(error.what());
        }
        removed.push_back({rule(entries[index]), static_cast<std::int64_t>(index), std::move(json), std::nullopt});
    }
    for (auto index = indices.rbegin(); index != indices.rend(); ++index) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    writeText(serialize(entries));
    // Read back after the write and copied into every record, which is why restoreRemoved() needs
    // to look only at the first one.
    std::optional<std::string> after = readBytes();
    for (RemovedEntry& record : removed) record.contentsAfter = after;
    return removed;
}

void FileVocabulary::restoreRemoved(const std::vector<RemovedEntry>& removed) const {
    if (removed.empty()) return;
    if (const std::optional<std::string>& expected = removed.front().contentsAfter) {
        std::optional<std::string> bytes = readBytes();
        // The comparison is byte for byte, and a file that has since disappeared differs too.
        // Records without contentsAfter skip this test and rely on the checks below.
        if (bytes != expected) throw WriteError::staleUndo();
    }
    std::vector<Json> entries = readStrictly();
    std::unordered_set<std::string> keys;
    for (const Json& entry : entries) keys.insert(heardKey(entry));
    std::vector<std::pair<std::int64_t, Json>> restored;
    for (const RemovedEntry& record : removed) {
        Json object;
        try {
            object = parseJson(record.json, maxUserJsonDepth);
        } catch (const JsonError&) {
            throw WriteError::failed(std::string(unreadableUndoMessage));
        }
        if (!object.is_object()) throw WriteError::failed(std::string(unreadableUndoMessage));
        // The set starts with the keys in the file and grows with each record, so it catches a
        // phrase that was added again as well as two records with the same phrase.
        if (!keys.insert(heardKey(object)).second) throw WriteError::invalid(std::string(takenMessage));
        restored.emplace_back(record.index, std::move(object));
    }
    // Ascending order makes each old index valid again when its turn comes. Removing 1 and 3 from
    // a, b, c, d, e leaves a, c, e; inserting b at 1 and then d at 3 gives a, b, c, d, e. Starting
    // with d would put it behind e.
    std::stable_sort(restored.begin(), restored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, object] : restored) {
        // An index beyond the current end appends and a negative one goes to the front, so the
        // iterator below stays within the list.
        std::int64_t position = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(entries.size()));
        entries.insert(entries.begin() + position, std::move(object));
    }
    writeText(serialize(entries));
}

SpellingImportPreview FileVocabulary::importPreview(std::string_view csv) const {
    SpellingImportPreview preview;
    // Kept in the preview because the row statuses hold only for these bytes; applyImport()
    // compares them with the file before it writes.
    preview.originalContents = readBytes();
    std::vector<Json> entries = validatedRawEntries(preview.originalContents);
    std::vector<SpellingCSV::Record> records;
    try {
        records = SpellingCSV::parse(csv);
    } catch (const SpellingCSV::Invalid& error) {
        preview.problem = error.message();
        return preview;
    }
    std::vector<std::string> header;
    if (!records.empty()) {
        for (const std::string& field : records.front().fields) {
            // Column names match regardless of case and surrounding white space, so " Heard " is
            // accepted. A CSV without any record leaves the header empty and ends in the problem
            // message below.
            header.push_back(text::lowercased(text::trimWhiteSpace(field)));
        }
    }
    // With both columns at 0, the single name column supplies the heard and the written form
    // alike: a row "Hushwell" becomes heard "Hushwell", written "Hushwell".
    std::size_t heardColumn = 0;
    std::size_t writtenColumn = 0;
    if (header == std::vector<std::string>{"name"}) {
        // One column gives both forms.
    } else if (header == std::vector<std::string>{"heard", "written"}) {
        writtenColumn = 1;
    } else if (header == std::vector<std::string>{"written", "heard"}) {
        heardColumn = 1;
    } else {
        preview.problem = "Use a name column, or heard,written columns with a header row.";
        return preview;
    }
    std::unordered_map<std::string, std::string> saved;
    for (const Json& entry : entries) {
        DictionaryRule spelling = rule(entry);
        // rule() returns NFC texts, which is why the row's written form is also brought to NFC
        // before the two are compared.
        saved.emplace(PhraseKey::normalized(spelling.heard), spelling.written);
    }
    std::unordered_map<std::string, std::string> seen;
    using Status = SpellingImportPreview::Row::Status;
    // Starts at 1 because record 0 is the header.
    for (std::size_t index = 1; index < records.size(); ++index) {
        const SpellingCSV::Record& record = records[index];
        if (record.fields.size() != header.size()) {
            std::string first = record.fields.empty() ? std::string() : record.fields.front();
            std::string message = header.size() == 1 ? "Expected 1 column." : "Expected 2 columns.";
            // A row with the wrong number of fields is still listed, with its first field standing
            // in as the heard phrase, so that the preview can show which line is meant. It is not
            // entered in seen.
            preview.rows.push_back({record.line, DictionaryRule(std::move(first), "", false), Status::invalid(message)});
            continue;
        }
        DictionaryRule spelling(PhraseKey::collapsed(record.fields[heardColumn]),
                                std::string(text::trimWhiteSpace(record.fields[writtenColumn])), false);
        std::string key = PhraseKey::normalized(spelling.heard);
        std::string written = text::nfc(spelling.written);
        Status status = Status::add();
        // The order of the tests sets their precedence: the row's own faults, then the saved
        // library, then earlier rows. With nothing saved, "hush well,Hushwell" given twice is an
        // add and then a duplicate, while a following "hush well,Hush" conflicts.
        if (std::optional<std::string> message = validateEntry(spelling.heard, spelling.written)) {
            status = Status::invalid(*message);
        } else if (auto stored = saved.find(key); stored != saved.end()) {
            status = stored->second == written ? Status::existing()
                                               : Status::invalid("Conflicts with the saved spelling “" +
                                                                 stored->second + "”.");
        } else if (auto earlier = seen.find(key); earlier != seen.end()) {
            status = earlier->second == written ? Status::duplicate()
                                                : Status::invalid("Conflicts with another CSV row.");
        }
        // Rows marked invalid above are recorded too, and a later row replaces the value, so each
        // row is compared with the nearest earlier one that has the same key.
        seen[key] = written;
        preview.rows.push_back({record.line, std::move(spelling), std::move(status)});
    }
    if (preview.rows.empty()) preview.problem = "The CSV has no spellings to import.";
    return preview;
}

void FileVocabulary::applyImport(const SpellingImportPreview& preview) const {
    if (!preview.canApply()) throw WriteError::invalid("Fix the CSV errors before importing.");
    std::optional<std::string> bytes = readBytes();
    // Two absent files compare equal, so an import into a library that did not exist at preview
    // time goes through as long as it still does not.
    if (bytes != preview.originalContents) throw WriteError::changed();
    std::vector<Json> entries = validatedRawEntries(bytes);
    for (const DictionaryRule& spelling : preview.rulesToAdd()) {
        entries.push_back(newEntry(spelling.heard, spelling.written, false));
    }
    writeText(serialize(entries));
}

// --- The file format ---------------------------------------------------------

std::string FileVocabulary::serialize(const std::vector<Json>& entries) {
    // Handled apart because the general layout would leave an empty line between the brackets.
    if (entries.empty()) return "[]\n";
    std::string text = "[\n";
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index > 0) text += ",\n";
        text += entryLine(entries[index]);
    }
    text += "\n]\n";
    return text;
}

std::string FileVocabulary::entryLine(const Json& entry) {
    bool starred = false;
    // The canonical form spells out "starred" for each entry, so one that lacks it, or holds
    // something other than a Boolean there, is written with false.
    if (auto found = entry.find("starred"); found != entry.end() && found->is_boolean()) starred = found->get<bool>();
    // entryText() leaves out the three known keys of `extra`.
    return "  " + entryText(rawString(entry, "heard"), rawString(entry, "written"), starred, entry);
}

std::string FileVocabulary::entryText(std::string_view heard, std::string_view written, bool starred,
                                      const Json& extra) {
    std::string text = "{ \"heard\": " + jsonString(heard) + ", \"written\": " + jsonString(written) +
                       ", \"starred\": " + (starred ? "true" : "false");
    // Pointers into `extra`, sorted by key, so the same entry gives the same text whatever order
    // its members had in the file.
    std::map<std::string, const Json*> others;
    if (extra.is_object()) {
        for (const auto& [key, value] : extra.items()) {
            if (std::find(knownKeys.begin(), knownKeys.end(), key) == knownKeys.end()) others[key] = &value;
        }
    }
    for (const auto& [key, value] : others) {
        std::string member;
        try {
            member = dumpJson(*value);
        } catch (const JsonError&) {
            continue;  // a value JSON cannot hold (not finite) is left out
        }
        text += ", " + jsonString(key) + ": " + member;
    }
    text += " }";
    return text;
}

std::string FileVocabulary::jsonString(std::string_view text) {
    // No indentation, non-ASCII characters left unescaped, and invalid UTF-8 replaced by U+FFFD.
    // With the library's default handler, dump() would throw on such bytes.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string FileVocabulary::insertEntryText(std::string_view entryText, std::string_view fileText) {
    // add() has already parsed the text as an array, so the last "]" is the one that closes the
    // list, even if a spelling or a nested value contains brackets.
    std::size_t bracket = fileText.rfind(']');
    if (bracket == std::string_view::npos) bracket = fileText.size();
    std::string_view prefix = fileText.substr(0, bracket);
    std::string_view trimmed = text::trimWhiteSpace(prefix);
    // Cuts the white space before the bracket but keeps any at the start of the file. The pointer
    // arithmetic needs trimWhiteSpace() to return a view into its argument, not into a copy.
    prefix = trimmed.empty() ? std::string_view() : prefix.substr(0, trimmed.data() - prefix.data() + trimmed.size());
    std::string result(prefix);
    // After a lone "[" no comma may follow. "[]" becomes "[", a line break, the indented entry, a
    // line break and "]"; in a list with entries a comma goes directly behind the last one.
    result += prefix.ends_with('[') ? "\n  " : ",\n  ";
    result += entryText;
    result += '\n';
    result += fileText.substr(bracket);
    return result;
}

void FileVocabulary::writeText(std::string_view text) const {
    try {
        writeFileAtomically(url_, text);
    } catch (const std::system_error& error) {
        throw WriteError::failed(error.what());
    }
    {
        std::lock_guard lock(mutex_);
        // Forgetting the stamp forces a reading even if the new file has the same size and
        // modification time as the old one. Should another thread reload before the lock is taken
        // again, it reads the file as it is after this write, and the call below may find nothing
        // left to do.
        snapshot_.stamp.reset();
    }
    std::optional<Stamp> stamp = readStamp();
    std::lock_guard lock(mutex_);
    reloadIfChanged(stamp);
}

}  // namespace quillbox
