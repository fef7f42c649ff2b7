/*
 * Keeps decline counts, last-shown times and learned spellings in memory and mirrors them to one
 * JSON file. Construction loads the state through readLedger and decode; each mutating call
 * changes file_ first and then calls save, which encodes the whole state again. Lookups depend on
 * pairKey and lowerKey folding case and Unicode form the same way on every path. A file that
 * decode rejects is logged and replaced by an empty state in memory, and a failed write is logged
 * without undoing the change.
 */
#include "QuillboxCore/Learning/CorrectionLedger.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "Support/Json/SortedJson.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Text.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// Far above any real ledger (one small entry per offer and learned spelling).
constexpr std::size_t maxLedgerBytes = 8 * 1024 * 1024;

std::shared_ptr<spdlog::logger> logger() { return Log::category("corrections"); }

// Derives from QuillboxError so that readLedger's one catch treats a wrong shape like any other
// QuillboxError raised while decoding.
class LedgerFormatError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// NFC runs last, so an accented letter gives the same key whether it arrived as one code point or
// as a letter plus a combining mark.
std::string lowerKey(const std::string& text) { return text::nfc(text::lowercased(text)); }

// The type test is passed as a pointer to a Json predicate, which lets one helper check every
// member. The result refers into the object, so the object must outlive it.
const Json& member(const Json& object, const char* key, bool (Json::*isType)() const, const char* type) {
    const auto found = object.find(key);
    if (found == object.end()) throw LedgerFormatError(std::string("no \"") + key + "\" member");
    if (!((*found).*isType)()) throw LedgerFormatError(std::string("\"") + key + "\" is not " + type);
    return *found;
}

}  // namespace

CorrectionLedger::File CorrectionLedger::decode(const std::string& bytes) {
    const Json root = parseJson(bytes, maxUserJsonDepth);
    if (!root.is_object()) throw LedgerFormatError("the file is not a JSON object");
    CorrectionLedger::File file;
    for (const auto& [key, value] : member(root, "pairs", &Json::is_object, "an object").items()) {
        if (!value.is_object()) throw LedgerFormatError("a pair is not an object");
        const Json& declines = member(value, "declines", &Json::is_number_integer, "an integer");
        const Json& lastOffered = member(value, "lastOffered", &Json::is_number, "a number");
        // Converting a larger unsigned value to int64 would give a negative count, which mayOffer
        // would take for fewer than maxDeclines.
        if (declines.is_number_unsigned() && declines.get<std::uint64_t>() > INT64_MAX)
            throw LedgerFormatError("\"declines\" is too large");
        // Normalising the key again makes it match what pairKey builds. If two keys in the file
        // become equal this way, the one read later replaces the earlier.
        file.pairs[text::nfc(key)] = {declines.get<std::int64_t>(), requireFinite(lastOffered.get<double>(), "\"lastOffered\"")};
    }
    for (const Json& entry : member(root, "learned", &Json::is_array, "an array")) {
        if (!entry.is_object()) throw LedgerFormatError("a learned entry is not an object");
        file.learned.emplace_back(text::nfc(member(entry, "heard", &Json::is_string, "a string").get<std::string>()),
                                  text::nfc(member(entry, "written", &Json::is_string, "a string").get<std::string>()),
                                  member(entry, "starred", &Json::is_boolean, "a boolean").get<bool>());
    }
    return file;
}

namespace {

std::optional<CorrectionLedger::File> readLedger(const fs::path& url) {
    std::string bytes;
    try {
        bytes = readUserFile(url, maxLedgerBytes);
    } catch (const UserFileError& error) {
        // Missing or unreadable: nothing to keep aside. Too large: broken.
        if (error.rule() != UserFileError::Rule::tooLarge) return std::nullopt;
        // This text is not valid JSON, so parsing it fails and an oversized file takes the same
        // path as a malformed one.
        bytes = "(too large)";
    }
    try {
        return CorrectionLedger::decode(bytes);
    } catch (const QuillboxError& error) {
        // The next save writes to this same path, so the move is what keeps the old bytes. If it
        // fails, both reasons are logged and the ledger still starts empty.
        try {
            const fs::path aside = moveAsideAsCorrupt(url);
            logger()->error("ledger {} cannot be read ({}); moved it aside to {}", url.string(), error.what(), aside.string());
        } catch (const std::exception& moveError) {
            logger()->error("ledger {} cannot be read ({}) nor moved aside ({})", url.string(), error.what(), moveError.what());
        }
    }
    return std::nullopt;
}

// Folds both sides, so entries that differ from the phrase only in case go as well.
void removeLearned(std::vector<DictionaryRule>& learned, const std::string& heard) {
    const std::string key = lowerKey(heard);
    std::erase_if(learned, [&](const DictionaryRule& entry) { return lowerKey(entry.heard) == key; });
}

}  // namespace

CorrectionLedger::CorrectionLedger(fs::path url, WallClock now) : url_(std::move(url)), now_(std::move(now)) {
    if (std::optional<File> read = readLedger(url_)) file_ = std::move(*read);
}

std::string CorrectionLedger::pairKey(CorrectionKind kind, const std::string& heard, const std::string& corrected) {
    return std::string(rawValue(kind)) + "|" + lowerKey(heard) + "|" + lowerKey(corrected);
}

bool CorrectionLedger::mayOffer(CorrectionKind kind, const std::string& heard, const std::string& corrected) const {
    const auto found = file_.pairs.find(pairKey(kind, heard, corrected));
    if (found == file_.pairs.end()) return true;
    if (found->second.declines >= maxDeclines) return false;
    const double now = secondsSince1970(now_());
    const double since = now - found->second.lastOffered;
    // With lastOffered at 1000, a call at 4599 gives 3599 and is refused, while one at 4600 is
    // allowed. A clock set back gives a negative difference, which also refuses.
    return !std::isnan(since) && since >= offerInterval;
}

void CorrectionLedger::noteOffered(CorrectionKind kind, const std::string& heard, const std::string& corrected) {
    const double now = secondsSince1970(now_());
    // The subscript creates a missing entry with zero declines and leaves the count of an existing
    // one alone.
    file_.pairs[pairKey(kind, heard, corrected)].lastOffered = now;
    save();
}

void CorrectionLedger::noteDeclined(CorrectionKind kind, const std::string& heard, const std::string& corrected) {
    // An offer never noted as shown gets an entry with lastOffered 0, so only its decline count
    // can hold it back in practice.
    ++file_.pairs[pairKey(kind, heard, corrected)].declines;
    save();
}

// Dropping the pair clears its declines and last-shown time. Removing the old entry before
// appending leaves one entry per heard phrase and keeps the list oldest first.
void CorrectionLedger::remember(const std::string& heard, const std::string& written) {
    file_.pairs.erase(pairKey(CorrectionKind::remember, heard, written));
    removeLearned(file_.learned, heard);
    file_.learned.emplace_back(heard, written, false);
    save();
}

// Pair states stay as they are; only the learned list changes.
void CorrectionLedger::forget(const std::string& heard) {
    removeLearned(file_.learned, heard);
    save();
}

// Filters a copy and leaves file_ untouched, so an entry whose rule was deleted shows up again
// once that rule returns.
std::vector<DictionaryRule> CorrectionLedger::learnedRules(const std::vector<DictionaryRule>& rules) const {
    std::vector<DictionaryRule> kept;
    for (const DictionaryRule& entry : file_.learned) {
        const std::string heard = lowerKey(entry.heard);
        const bool present = std::any_of(rules.begin(), rules.end(), [&](const DictionaryRule& rule) {
            return lowerKey(rule.heard) == heard && text::canonicallyEquivalent(rule.written, entry.written);
        });
        if (present) kept.push_back(entry);
    }
    return kept;
}

// Starting from an explicit object and array makes an empty ledger come out as {} and [], which
// decode insists on.
std::string CorrectionLedger::encode(const File& file) {
    Json pairs = Json::object();
    for (const auto& [key, state] : file.pairs) pairs[key] = {{"declines", state.declines}, {"lastOffered", state.lastOffered}};
    Json learned = Json::array();
    for (const DictionaryRule& entry : file.learned)
        learned.push_back({{"heard", entry.heard}, {"starred", entry.starred}, {"written", entry.written}});
    return sortedPrettyJson(Json{{"learned", learned}, {"pairs", pairs}});
}

// A failed write leaves the change in file_, and the next successful save includes it because the
// full state is written each time.
void CorrectionLedger::save() const {
    try {
        writeFileAtomically(url_, encode(file_));
    } catch (const std::exception& error) {
        logger()->error("ledger not saved: {}", error.what());
    }
}

}  // namespace quillbox
