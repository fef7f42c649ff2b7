#pragma once

// Watches the field a dictation was pasted into and turns the user's edits
// of it into spelling offers. After a paste it reads the field back every
// half second for at most 30 seconds; each time the field was quiet for 2
// seconds (no change of its text, no user input) it runs the correction
// learner over the pasted and the current text and shows at most one offer
// card: to forget a learned spelling the user changed back, else to remember
// a new spelling. The answer changes the saved spellings, the ledger and the
// history's correction table.
//
// Confined to the main thread; the poll loop and the record tasks run on the
// main queue and hold the watcher weakly. Only the learner runs elsewhere,
// on the analysis executor, over copied values.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "QuillboxCore/Learning/CorrectionLearner.hpp"
#include "QuillboxCore/Learning/CorrectionLedger.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/Correction/CorrectionPorts.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Pill/PillState.hpp"

namespace quillbox {

class CorrectionWatcher final : public CorrectionObserving, public std::enable_shared_from_this<CorrectionWatcher> {
public:
    struct Ports {
        std::shared_ptr<CorrectionFieldReading> reader;
        std::shared_ptr<CorrectionDictionary> dictionary;
        std::shared_ptr<CorrectionLedger> ledger;
        std::shared_ptr<CorrectionStoring> store;  // none without a history
        std::shared_ptr<CorrectionCards> cards;
        std::shared_ptr<const DictationClock> clock;
        // The user-input marker: changes whenever the user clicks or types;
        // none (or a function answering none) when input is not tracked.
        std::function<std::optional<std::int64_t>()> input;
        std::function<bool()> isEnabled;
        // Whether an offer may be shown now.
        std::function<bool()> canOffer;
        // Where the learner runs; the shared pool when none is given.
        Executor* analysisExecutor = nullptr;
    };

    static std::shared_ptr<CorrectionWatcher> make(Ports ports);
    ~CorrectionWatcher() override;

    void watch(std::string pasted, std::string dictationID, std::optional<FocusSnapshot> focus) override;
    void stop(const std::string& reason) override;
    void stop(const std::string& dictationID, const std::string& reason) override;

    // A paste is being watched now.
    bool isWatching() const { return watch_.has_value(); }

    // Carries out an accepted offer card; false when nothing was changed.
    bool accept(const DeliveryCard& card);
    // How the open offer card ended.
    void resolveOffer(OfferResolution resolution);

    // The "learnFromCorrections" setting: its value when it is a truth
    // value, true otherwise.
    static bool isLearningEnabled(const std::optional<bool>& setting) { return setting.value_or(true); }

    // Every trace line, as it is logged.
    std::function<void(const std::string&)> onTrace;
    // A short message for the pill.
    std::function<void(PillMessage)> onNotice;

    static constexpr double pollInterval = 0.5;
    static constexpr double quietTime = 2.0;
    static constexpr double timeLimit = 30.0;
    static constexpr int maxFailures = 3;
    static constexpr double offerCountdown = 8.0;

    struct Offer {
        CorrectionKind kind = CorrectionKind::remember;
        SpellingPair pair;
        std::string dictationID;

        bool operator==(const Offer&) const = default;
        std::string key() const { return CorrectionLedger::pairKey(kind, pair.heard, pair.corrected); }
        DeliveryCard card() const;
    };

private:
    explicit CorrectionWatcher(Ports ports);

    struct Watch {
        std::uint64_t id = 0;
        std::string dictationID;
        std::string pasted;
        std::int32_t pid = 0;
        std::shared_ptr<const FocusedElement> element;
        std::uint64_t startedAt = 0;  // uptime in nanoseconds, as all times here
        std::optional<std::string> lastValue;
        std::uint64_t changedAt = 0;
        std::optional<std::int64_t> lastInput;
        std::uint64_t inputAt = 0;
        std::optional<std::string> evaluatedValue;
        bool evaluating = false;
        int failures = 0;
        int polls = 0;
        std::set<std::string> offered;
        std::optional<Offer> pending;
    };
    // The history row of a shown offer, and the answer waiting for it.
    struct Record {
        bool done = false;
        std::optional<std::int64_t> rowID;
        std::optional<std::optional<bool>> outcome;
    };
    struct ActiveOffer {
        Offer offer;
        std::shared_ptr<Record> record;
    };

    // Static: the loop may first run after the watcher is gone, so it holds
    // the clock itself and reaches the watcher only through `weak`.
    static Task<void> pollLoop(std::weak_ptr<CorrectionWatcher> weak, std::shared_ptr<const DictationClock> clock,
                               std::uint64_t watchID);
    void poll();
    void evaluate(const std::string& text);
    void finish(const CorrectionAnalysis& analysis, std::uint64_t watchID);
    void showPending();
    void writeOutcome(const std::shared_ptr<Record>& record);
    void trace(const std::string& line);
    std::optional<std::int64_t> currentInput() const { return ports_.input ? ports_.input() : std::nullopt; }
    bool enabled() const { return !ports_.isEnabled || ports_.isEnabled(); }

    Ports ports_;
    std::optional<Watch> watch_;
    std::optional<ActiveOffer> active_;
    TaskHandle loop_;
    std::uint64_t nextID_ = 0;
};

}  // namespace quillbox
