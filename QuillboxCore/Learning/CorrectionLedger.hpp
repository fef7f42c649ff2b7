#pragma once

// The memory of spelling offers: how often each offer was declined and when
// it was last shown, and the spellings accepted into the dictionary through
// remember offers. Kept in corrections.json beside the history database;
// every change rewrites the whole file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QuillboxCore/History/HistoryRecords.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

namespace quillbox {

// Bound to the main thread; its file is read once, when it is made.
class CorrectionLedger {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    struct PairState {
        std::int64_t declines = 0;
        double lastOffered = 0;  // seconds since 1970 on the wall clock; 0 when never shown

        bool operator==(const PairState&) const = default;
    };

    struct File {
        std::map<std::string, PairState> pairs;  // by pair key
        std::vector<DictionaryRule> learned;     // oldest first
    };

    // An offer shown less than this long ago is not made again.
    static constexpr double offerInterval = 3600;
    // Declined this often, an offer is never made again.
    static constexpr std::int64_t maxDeclines = 3;

    // Reads the file at `url`. A missing or unreadable file gives an empty
    // ledger; one that cannot be decoded too, after it is moved aside as
    // "corrections.json.corrupt-<UTC time>" and logged.
    explicit CorrectionLedger(std::filesystem::path url, WallClock now = std::chrono::system_clock::now);

    // False once the offer was declined three times, and while it was shown
    // less than an hour ago.
    bool mayOffer(CorrectionKind kind, const std::string& heard, const std::string& corrected) const;
    void noteOffered(CorrectionKind kind, const std::string& heard, const std::string& corrected);
    void noteDeclined(CorrectionKind kind, const std::string& heard, const std::string& corrected);
    // An accepted remember offer added heard → written to the dictionary.
    void remember(const std::string& heard, const std::string& written);
    // An accepted forget offer removed the spelling of `heard`.
    void forget(const std::string& heard);
    // The learned spellings still in the dictionary's rules: same heard
    // phrase ignoring case, same written form with case.
    std::vector<DictionaryRule> learnedRules(const std::vector<DictionaryRule>& rules) const;

    // "remember|" or "forget|", the heard phrase lower-cased, "|", the
    // corrected phrase lower-cased (root locale, NFC; nothing escaped).
    static std::string pairKey(CorrectionKind kind, const std::string& heard, const std::string& corrected);

    const File& file() const { return file_; }
    const std::filesystem::path& url() const { return url_; }

    // The file's bytes for a ledger's contents, and the contents of a file's
    // bytes (throws QuillboxError naming what is wrong when they are not a
    // ledger file).
    static std::string encode(const File& file);
    static File decode(const std::string& bytes);

private:
    void save() const;

    std::filesystem::path url_;
    WallClock now_;
    File file_;
};

}  // namespace quillbox
