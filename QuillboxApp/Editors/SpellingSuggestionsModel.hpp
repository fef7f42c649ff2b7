#pragma once

// Proposed changes to the saved spellings, drawn from the recent takes of
// the history: names the recogniser keeps mishearing, casings, words it
// splits, and saved spellings that rewrite an everyday word. The model runs
// the spelling suggester over the newest takes on the pool, hides what the
// user dismissed (kept in dismissed-suggestions.json beside the library),
// and carries out the user's choice on the library with an undo offer that
// lasts eight seconds.
//
// Main thread only, except the computation, which runs on the pool over
// values captured for it, with a stop token; its result is applied on the
// main executor only while the reload's generation still matches. The undo
// offer's timer runs on the scheduler.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxCore/History/HistoryRecords.hpp"
#include "QuillboxCore/Learning/SpellingSuggester.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

class TranscriptStore;

// The suggestion ids the user dismissed, with the sighting count at the
// last dismissal.
struct DismissedSuggestions {
    std::int64_t version = 1;
    std::map<std::string, std::int64_t> counts;

    static constexpr std::int64_t largestCount = 1'000'000;

    // The file's content read strictly: an object with an integer "version"
    // of 1 and "counts", an object of integers (a number kept as a float is
    // no integer). Anything else gives empty counts; counts outside
    // 0…1,000,000 are dropped.
    static DismissedSuggestions decode(std::string_view bytes);
    // Compact JSON, "version" (1) before "counts".
    std::string encode() const;

    bool operator==(const DismissedSuggestions&) const = default;
};

class SpellingSuggestionsModel {
public:
    struct Undo {
        using Added = std::vector<DictionaryRule>;
        using Removed = std::vector<FileVocabulary::RemovedEntry>;
        std::string message;
        std::variant<Added, Removed> action;
        bool operator==(const Undo&) const = default;
    };

    struct Services {
        Executor& main;       // the main thread's queue
        Executor& pool;       // where the computation runs
        Scheduler& scheduler;  // the undo offer's timer
    };

    // The library writes the model makes; the library's own by default.
    struct LibraryWrites {
        std::function<void(const DictionaryRule&)> addEntry;
        std::function<std::vector<FileVocabulary::RemovedEntry>(const std::vector<DictionaryRule>&)> removeEntries;
        std::function<void(const std::vector<FileVocabulary::RemovedEntry>&)> restoreRemoved;
    };
    using Suggest = std::function<std::vector<SpellingSuggestion>(
        const std::vector<SuggestionTake>& takes, const std::vector<DictionaryRule>& rules, int limit,
        const std::function<bool(const std::string&)>& isKnownWord, std::stop_token stop)>;

    using FetchRecent = std::function<std::vector<DictationRecord>(TranscriptStore& store, std::int64_t limit)>;
    using KnownWord = std::function<bool(const std::string& word)>;

    static constexpr std::int64_t recentLimit = 1000;
    static constexpr int suggestionLimit = 20;
    static constexpr Clock::Duration undoLifetime = std::chrono::seconds(8);

    // Reads the dismissal file once; starts no work. `dismissedURL` defaults
    // to dismissed-suggestions.json in the library's folder.
    SpellingSuggestionsModel(FileVocabulary& vocabulary, std::shared_ptr<TranscriptStore> store,
                             std::optional<std::filesystem::path> dismissedURL, Services services);
    ~SpellingSuggestionsModel();
    SpellingSuggestionsModel(const SpellingSuggestionsModel&) = delete;
    SpellingSuggestionsModel& operator=(const SpellingSuggestionsModel&) = delete;

    // Another store (none counts as one of its own) refreshes while active;
    // the same store does nothing.
    void setStore(std::shared_ptr<TranscriptStore> store);
    const std::shared_ptr<TranscriptStore>& store() const { return store_; }
    const std::filesystem::path& dismissedURL() const { return dismissedURL_; }
    const DismissedSuggestions& dismissed() const { return dismissed_; }
    bool isActive() const { return active_; }

    // Run after every library change this model made.
    std::function<void()> onRulesChanged = [] {};
    // The source of recent takes; TranscriptStore::recentTakes by default.
    FetchRecent fetchRecent;
    // The everyday-word test handed to the suggester; safe on any thread.
    KnownWord isKnownWord = [](const std::string&) { return false; };
    // The suggester; SpellingSuggester::suggest with no corrections by default.
    Suggest suggest;
    LibraryWrites writes;

    Observable<std::vector<SpellingSuggestion>> suggestions;  // the computed ones without the hidden dismissals
    Observable<std::optional<Undo>> undo;
    Observable<std::optional<std::string>> error;

    // Confidence above 0.5, and the weaker guesses; both in order.
    std::vector<SpellingSuggestion> likely() const;
    std::vector<SpellingSuggestion> maybe() const;

    void activate();
    void deactivate();
    void refresh();
    // The library changed elsewhere: withdraws the undo offer, then refresh().
    void spellingsChanged();
    void accept(const SpellingSuggestion& suggestion);
    void removeHazards(const SpellingSuggestion& suggestion);
    void dismiss(const SpellingSuggestion& suggestion);
    void undoLastChange();

    // The sightings a suggestion dismissed at `count` needs to show again:
    // the larger of 2 × count and count + 1, each saturating.
    static std::int64_t threshold(std::int64_t count);
    // The records as takes for the suggester: secure ones, ones without a
    // raw or final text and ones whose final text is blank left out.
    static std::vector<SuggestionTake> takesOf(const std::vector<DictationRecord>& records);

private:
    struct Life {};

    void startReload();
    void reload();
    void applyDismissals();
    void finishChange(const SpellingSuggestion& handled, Undo offer);
    void offerUndo(Undo offer);
    void endUndo();
    void stopComputation();

    FileVocabulary& vocabulary_;
    std::shared_ptr<TranscriptStore> store_;
    std::filesystem::path dismissedURL_;
    Services services_;
    DismissedSuggestions dismissed_;
    std::vector<SpellingSuggestion> all_;
    bool active_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t reloadTicket_ = 0;  // a posted reload runs only while it is the latest
    std::optional<std::stop_source> computation_;
    std::optional<TimerHandle> undoTimer_;
    std::uint64_t undoTicket_ = 0;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
};

}  // namespace quillbox
