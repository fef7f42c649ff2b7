/*
 * Plays a model's life by script. Download, load and unload wait out their latency on the counting
 * scheduler, and the first two may then throw the scripted failure. The flags change only after
 * that, so a failed download or load leaves them as they were. Counters and flags are atomics; the
 * journal and the recorded contexts are guarded by mutexes and handed out as copies.
 */
#include "FakeSmartModel.hpp"

#include <thread>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"

namespace quillbox::test {

void ModelJournal::add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> ModelJournal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

FakeSmartModel::FakeSmartModel(std::string id, Scheduler& scheduler, Script script,
                               std::shared_ptr<ModelJournal> journal)
    : id_(std::move(id)),
      sleeps_(scheduler),
      script_(std::move(script)),
      journal_(std::move(journal)),
      downloaded_(script_.downloaded) {}

TimerHandle FakeSmartModel::CountingScheduler::schedule(Duration delay, Job job) {
    // The count falls when the scheduler lets go of the job: fired or
    // cancelled. A timer fired at once may fall before the count rises; the
    // count then passes through -1 and ends at 0 all the same.
    struct Held {
        // Shared with the scheduler object, so a job let go later still has a counter to lower.
        std::shared_ptr<std::atomic<int>> pending;
        ~Held() { --*pending; }
    };
    std::shared_ptr<Held> held(new Held{pending_});
    auto handle = inner_.schedule(delay, [held = std::move(held), job = std::move(job)] { job(); });
    ++*pending_;
    return handle;
}

std::vector<CleanupContext> FakeSmartModel::cleanContexts() const {
    std::lock_guard lock(mutex_);
    return cleanContexts_;
}

Task<PrepareTimings> FakeSmartModel::prepareMeasured() {
    co_await load();
    co_return PrepareTimings{};
}

Task<CleanupResult> FakeSmartModel::cleanMeasured(std::string text, CleanupContext context) {
    // The warm-up is recognized by this exact text. It is counted even when it fails, and it
    // returns before its context could be recorded.
    if (text == "warm up the cleanup model") {
        ++warmUps_;
        if (script_.warmUpFails) throw CleanerError::failed("warm-up failed");
        co_return CleanupResult(text, 0, 0);
    }
    {
        // The lock ends with this block, so a scripted answer may itself call cleanContexts()
        // without a deadlock.
        std::lock_guard lock(mutex_);
        cleanContexts_.push_back(context);
    }
    std::string answer = script_.answer ? script_.answer(text, context) : text;
    co_return CleanupResult(std::move(answer), 0, 0);
}

Task<> FakeSmartModel::download(Progress progress) {
    ++downloads_;
    // Reported from another thread, as a real download does.
    std::thread reporter([&] {
        for (double fraction : script_.progress) progress(fraction);
    });
    // The thread borrows this call's locals by reference, so it must end before the coroutine
    // suspends or finishes.
    reporter.join();
    if (script_.downloadLatency > Clock::Duration::zero()) co_await sleeps_.sleepFor(script_.downloadLatency);
    if (script_.downloadFailure) throw CleanerError::failed(*script_.downloadFailure);
    downloaded_ = true;
}

Task<> FakeSmartModel::load() {
    // Counted before the wait, so failed loads count too; "loaded" is journaled only on success.
    ++loads_;
    journal_->add("load " + id_);
    if (script_.loadLatency > Clock::Duration::zero()) co_await sleeps_.sleepFor(script_.loadLatency);
    if (script_.loadFailure) throw CleanerError::unavailable(*script_.loadFailure);
    loaded_ = true;
    journal_->add("loaded " + id_);
}

Task<> FakeSmartModel::unload() {
    if (script_.unloadLatency > Clock::Duration::zero()) co_await sleeps_.sleepFor(script_.unloadLatency);
    // Until the latency has passed the model still reports itself loaded and the unload is not
    // counted.
    ++unloads_;
    loaded_ = false;
    journal_->add("unload " + id_);
}

}  // namespace quillbox::test
