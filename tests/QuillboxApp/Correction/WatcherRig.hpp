/*
 * Gives the watcher tests full control over time and input. A paste sets the fake field and starts
 * a watch, each poll step advances the clock, and the watcher's traces, cards and notices collect
 * in plain vectors for comparison. The callbacks read the rig's members at each call, so a test
 * can change a flag between two polls. Analysis runs on the manual main queue, which keeps its
 * results in step with the clock.
 */
#pragma once

// The correction watcher over fake field, cards and store ports, a real
// saved-spelling file and a real ledger in a temporary folder, and an uptime
// clock that the test moves in poll steps.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuillboxApp/Correction/CorrectionAdapters.hpp"
#include "QuillboxApp/Correction/CorrectionWatcher.hpp"
#include "QuillboxApp/Dictation/SteppedClock.hpp"
#include "Support/Async/Executor.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {

inline std::shared_ptr<const FocusedElement> element(const std::string& path) {
    // The bus name is the same each time, so two elements differ only by path, as "/field" and
    // "/other" do.
    return std::make_shared<const FocusedElement>(nullptr, AccessibleElement::object(":1.7", path));
}

class FakeField final : public CorrectionFieldReading {
public:
    std::int32_t pid = 4242;
    std::shared_ptr<const FocusedElement> field = element("/field");
    std::optional<std::int32_t> focusedPID = 4242;
    // Starts as the same element as the field above, which must therefore be declared first. Tests
    // move the focus by changing this one only.
    std::shared_ptr<const FocusedElement> focused = field;
    bool secure = false;
    bool secureInput = false;
    bool running = true;
    // Empty until a paste, which reads like a field without a readable value.
    std::optional<std::string> text;
    int failingReads = 0;  // the next reads that fail

    FocusedElementRead focusedField() override { return {focusedPID, focused, secure}; }
    std::optional<std::string> value(const FocusedElement&) override {
        // Counts down by itself, so a test sets the number of failures once and later reads
        // succeed again.
        if (failingReads > 0) {
            --failingReads;
            return std::nullopt;
        }
        return text;
    }
    // False for any process but the field's own, so asking about the wrong one shows up as an app
    // that quit.
    bool isRunning(std::int32_t asked) override { return running && asked == pid; }
    bool isSecureInputEnabled() override { return secureInput; }
};

class FakeCards final : public CorrectionCards {
public:
    bool idle = true;
    std::vector<DeliveryCard> shown;

    bool isIdle() const override { return idle; }
    void show(DeliveryCard card) override { shown.push_back(std::move(card)); }
};

// Writes "offer <kind> <heard>><corrected>" and "outcome <row> <answer>".
class FakeStore final : public CorrectionStoring {
public:
    std::vector<std::string> writes;

    Task<std::optional<std::int64_t>> recordOffer(std::string dictationID, CorrectionKind kind, std::string heard,
                                                  std::string corrected) override {
        writes.push_back("offer " + dictationID + " " + std::string(rawValue(kind)) + " " + heard + ">" + corrected);
        // The row number is the number of lines written so far, outcomes included. The first offer
        // gets 1; an offer after one outcome would get 3.
        co_return static_cast<std::int64_t>(writes.size());
    }
    Task<void> recordOutcome(std::int64_t rowID, std::optional<bool> accepted) override {
        writes.push_back("outcome " + std::to_string(rowID) + " " +
                         (accepted ? (*accepted ? "true" : "false") : "none"));
        co_return;
    }
};

struct WatcherRig {
    // Declared first and so destroyed last, after the dictionary and ledger whose files lie in it.
    TempDir dir;
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    std::shared_ptr<FakeField> field = std::make_shared<FakeField>();
    std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
    std::shared_ptr<CorrectionStoring> store = std::make_shared<FakeStore>();
    std::shared_ptr<FileVocabulary> vocabulary = std::make_shared<FileVocabulary>(dir.path() / "dictionary.json");
    std::shared_ptr<CorrectionLedger> ledger = std::make_shared<CorrectionLedger>(dir.path() / "corrections.json");
    std::optional<std::int64_t> input = 0;
    bool enabled = true;
    bool canOffer = true;
    // "<uptime seconds> <line>" of every trace.
    std::vector<std::string> traces;
    std::vector<PillMessage> notices;
    std::shared_ptr<CorrectionWatcher> watcher;

    WatcherRig() { build(); }
    ~WatcherRig() {
        // Goes first, while the members that its callbacks use are still alive.
        watcher.reset();
        // A poll loop still sleeping finds its watcher gone and ends.
        clock->settle();
        // The manual queue is shared by the whole test process, so work left in it would run in
        // the middle of a later test.
        MainQueue::manual().drain();
    }

    void build() {
        // The watcher takes these ports as they are now. Replacing one later, such as the store,
        // needs another build. The callbacks hold the rig's address, so a rig must not be copied
        // or moved.
        watcher = CorrectionWatcher::make({
            .reader = field,
            .dictionary = std::make_shared<VocabularyCorrectionDictionary>(vocabulary),
            .ledger = ledger,
            .store = store,
            .cards = cards,
            .clock = clock,
            .input = [this] { return input; },
            .isEnabled = [this] { return enabled; },
            .canOffer = [this] { return canOffer; },
            .analysisExecutor = &MainQueue::manual(),
        });
        watcher->onTrace = [this](const std::string& line) { traces.push_back(stamp() + line); };
        watcher->onNotice = [this](PillMessage message) { notices.push_back(std::move(message)); };
    }
    // Valid only while the store is the fake one. A rig that puts in another store must not call
    // this.
    FakeStore& fakeStore() { return static_cast<FakeStore&>(*store); }

    std::string stamp() const {
        // The clock counts nanoseconds. 1.5 s becomes "1.500000" and then "1.5"; 30 s becomes
        // "30.000000", then "30." and at last "30". The point keeps the zero of 30 from being cut
        // off.
        std::string text = std::to_string(static_cast<double>(clock->now()) / 1e9);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text + " ";
    }
    FocusSnapshot focus() const {
        FocusSnapshot snapshot;
        snapshot.pid = field->pid;
        // Takes the pasted field, not the focused one, so the snapshot stays right after a test
        // has moved the focus.
        snapshot.element = field->field;
        return snapshot;
    }
    // Pastes `pasted` into the field and starts watching it.
    void paste(const std::string& pasted, const std::string& id = "D1") {
        // The text has to be there before the watch starts, because starting reads it at once and
        // gives up if that fails.
        field->text = pasted;
        watcher->watch(pasted, id, focus());
    }
    // Moves the clock on by that many poll steps.
    void polls(int count) {
        // Goes one interval at a time, so that each trace is stamped with the time of its own poll
        // and not with the end of the whole stretch.
        for (int i = 0; i < count; ++i) clock->advance(CorrectionWatcher::pollInterval);
    }
};

}  // namespace quillbox::test
