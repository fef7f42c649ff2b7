/*
 * Builds the home list by joining two sources on their id: stored dictation records and recordings
 * that can be recovered. Rows come from the store's observation or from a reload, and either way
 * apply() publishes them at once with the recordings already known; refreshSavedRecordings() then
 * fetches the recordings anew and merges again. State changes belong on the main executor, and
 * only the store read moves to the other one. Work in flight holds the model weakly and checks a
 * stop token and a generation counter before it writes, so late results are dropped.
 */
#include "QuillboxApp/HomeLog/HomeLogModel.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "QuillboxApp/HomeLog/HomeLogTexts.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

Task<std::vector<RecoverableDictation>> noRecordings() { co_return std::vector<RecoverableDictation>{}; }

// Newest first; equal start times by id, so a reload that reads the same
// takes lists them in the same order.
void sortNewestFirst(std::vector<HomeTake>& takes) {
    std::sort(takes.begin(), takes.end(), [](const HomeTake& a, const HomeTake& b) {
        return a.startedAt != b.startedAt ? a.startedAt > b.startedAt : a.id < b.id;
    });
}

}  // namespace

std::shared_ptr<HomeLogModel> HomeLogModel::create(std::shared_ptr<PasteboardAccess> pasteboard, Scheduler& scheduler,
                                                   Executor& main, Executor& reads) {
    std::shared_ptr<HomeLogModel> model(new HomeLogModel(scheduler, main, reads));
    // These defaults let the model work with no recordings until its owner assigns real sources.
    model->saved = [] { return noRecordings(); };
    model->canRecover = [] { return true; };
    model->completedAudio = [](std::vector<DictationRecord>) { return noRecordings(); };
    model->recoverTake = [](const RecoverableDictation&) {};
    model->copyText = [pasteboard = std::move(pasteboard)](const std::string& text) {
        if (!pasteboard) {
            appLog()->error("home copy failed: no clipboard");
            return;
        }
        try {
            pasteboard->writeString(text, dictatedTextMarkers(false));
        } catch (const PasteboardError& failure) {
            appLog()->error("home copy failed: {}", failure.what());
        }
    };
    model->fetchRecent = [](TranscriptStore& store, std::int64_t limit) { return store.recentTakes(limit); };
    // Called here and not in the constructor, because weak_from_this() is empty until a shared_ptr
    // owns the model.
    model->trackRecoverAvailability();
    return model;
}

// This can run while tasks are still suspended, since they keep no strong reference across a wait.
HomeLogModel::~HomeLogModel() {
    if (observation_) observation_->cancel();
    if (savedTask_) savedTask_->requestStop();
    if (reloadTask_) reloadTask_->requestStop();
}

// While inactive the store is only kept, and activate() begins observing it. A null store ends the
// observation but leaves the published list as it is; the next reload reports the store as
// unavailable.
void HomeLogModel::setStore(std::shared_ptr<TranscriptStore> store) {
    const bool changed = store != store_;
    store_ = std::move(store);
    if (changed && isActive_) startObservation();
}

void HomeLogModel::activate() {
    if (isActive_) return;
    isActive_ = true;
    startObservation();
}

void HomeLogModel::scheduleReload() {
    if (!isActive_) return;
    // The replaced reload may already be reading; it sees the stop request after its wait and
    // discards its rows.
    if (reloadTask_) reloadTask_->requestStop();
    reloadTask_ = spawn(main_, reload(weak_from_this()));
}

void HomeLogModel::startObservation() {
    if (observation_) observation_->cancel();
    observation_.reset();
    if (!store_) return;
    // The model owns the observation, so a strong reference in its callback could keep both alive.
    auto weak = weak_from_this();
    observation_ = store_->observeRecentTakes(
        takeLimit,
        [](std::exception_ptr failure) {
            appLog()->error("home log observation failed: {}", errorDescription(failure));
        },
        [weak](std::vector<DictationRecord> rows) {
            if (auto self = weak.lock()) self->onObservedRows(std::move(rows));
        },
        main_);
}

// Stopping a task is only a request, so both counters move as well: savedGeneration_ invalidates
// recording refreshes and lifecycleGeneration_ invalidates reloads, even if activate() follows at
// once. The published list stays in place for the next activation.
void HomeLogModel::deactivate() {
    if (!isActive_) return;
    isActive_ = false;
    if (observation_) observation_->cancel();
    observation_.reset();
    if (savedTask_) savedTask_->requestStop();
    savedTask_.reset();
    ++savedGeneration_;
    if (reloadTask_) reloadTask_->requestStop();
    reloadTask_.reset();
    ++lifecycleGeneration_;
}

// Evaluates canRecover() under tracking and runs itself again when something it read changes. Each
// run raises the generation, so a callback from a replaced tracking does nothing and the trackings
// do not multiply.
void HomeLogModel::trackRecoverAvailability() {
    const std::int64_t generation = ++trackingGeneration_;
    bool enabled = false;
    auto weak = weak_from_this();
    recoverTracking_ = withObservationTracking(
        [&] { enabled = canRecover(); },
        [weak, generation] {
            auto self = weak.lock();
            if (self && self->trackingGeneration_ == generation) self->trackRecoverAvailability();
        },
        main_);
    recoverEnabled.set(enabled);
}

void HomeLogModel::copy(const HomeTake& take) {
    if (!take.text) return;
    copyText(*take.text);
    lastCopiedID.set(take.id);
    // Resetting the timer cannot recall a callback already posted to the main executor. If take A
    // is copied with ticket 1 and B with ticket 2, A's late callback finds 2 and leaves B's mark
    // alone.
    const std::uint64_t ticket = ++copiedTicket_;
    copiedTimer_.reset();
    copiedTimer_ = scheduler_.schedule(copiedLifetime, [weak = weak_from_this(), main = &main_, ticket] {
        main->post([weak, ticket] {
            const auto self = weak.lock();
            if (!self || self->copiedTicket_ != ticket) return;
            self->copiedTimer_.reset();
            self->lastCopiedID.set(std::nullopt);
        });
    });
}

void HomeLogModel::recover(const HomeTake& take) {
    // Asks canRecover() again, because the published recoverEnabled may lag behind it.
    if (take.recoverable && canRecover()) recoverTake(*take.recoverable);
}

std::vector<HomeTake> HomeLogModel::textTakesOf(const std::vector<DictationRecord>& rows) {
    std::vector<HomeTake> takes;
    for (const auto& row : rows) {
        // A missing flag counts as not secure. Trimming below only decides whether the row is
        // blank; the take keeps its text untrimmed.
        if (row.isSecure.value_or(false)) continue;
        if (text::trimWhiteSpace(row.finalText.value_or("")).empty()) continue;
        takes.push_back(HomeTake{row.id, instantFromSecondsSince1970(row.startedAt), row.finalText, row.appName, std::nullopt});
    }
    sortNewestFirst(takes);
    return takes;
}

// Text takes A and B with recordings B and C give three takes: A with text only, B with both, C
// with its recording only. The map points into the recordings vector, which must stay unchanged
// during the call.
std::vector<HomeTake> HomeLogModel::merge(const std::vector<HomeTake>& textTakes,
                                          const std::vector<RecoverableDictation>& recordings) {
    std::unordered_map<std::string, const RecoverableDictation*> byID;
    byID.reserve(recordings.size());
    for (const auto& recording : recordings) byID.emplace(recording.id, &recording);  // the first one wins

    std::vector<HomeTake> merged;
    merged.reserve(textTakes.size() + recordings.size());
    for (const auto& take : textTakes) {
        HomeTake joined = take;
        joined.recoverable.reset();
        if (auto found = byID.find(take.id); found != byID.end()) {
            joined.recoverable = *found->second;
            byID.erase(found);
        }
        merged.push_back(std::move(joined));
    }
    // Recordings joined above have left the map, so this adds the rest. Of two recordings with the
    // same id the first is added and erased, and the second then finds nothing.
    for (const auto& recording : recordings) {
        auto found = byID.find(recording.id);
        if (found == byID.end() || found->second != &recording) continue;
        merged.push_back(HomeTake{recording.id, recording.startedAt, std::nullopt, std::nullopt, recording});
        byID.erase(found);
    }
    sortNewestFirst(merged);
    // Cut after sorting, so the oldest takes fall off whichever source they came from.
    if (merged.size() > static_cast<std::size_t>(takeLimit)) merged.resize(static_cast<std::size_t>(takeLimit));
    return merged;
}

void HomeLogModel::apply(std::vector<DictationRecord> rows, std::optional<std::string> errorText) {
    records_ = std::move(rows);
    textTakes_ = textTakesOf(records_);
    error.set(std::move(errorText));
    mergeNow();
    trackRecoverAvailability();
}

// The recordings are kept, so takes that can be recovered still show beside the error.
void HomeLogModel::loadFailed(std::string errorText) {
    records_.clear();
    textTakes_.clear();
    error.set(std::move(errorText));
    mergeNow();
    trackRecoverAvailability();
}

void HomeLogModel::mergeNow() { takes.set(merge(textTakes_, recordings_)); }

void HomeLogModel::onObservedRows(std::vector<DictationRecord> rows) {
    // Published before the refresh starts, so new text does not wait for the recordings.
    apply(std::move(rows), std::nullopt);
    if (savedTask_) savedTask_->requestStop();
    savedTask_ = spawn(main_, refreshSavedRecordings(weak_from_this()));
}

Task<void> HomeLogModel::reload(std::weak_ptr<HomeLogModel> weak) {
    std::int64_t generation = 0;
    {
        // The strong reference ends with this block, so the load does not keep the model alive.
        auto self = weak.lock();
        if (!self) co_return;
        generation = self->lifecycleGeneration_;
    }
    co_await loadRecentTakes(weak);
    const std::stop_token token = co_await currentStopToken();
    {
        // loadRecentTakes() returns nothing that tells a dropped load from a finished one, so the
        // same check is made again before the refresh.
        auto self = weak.lock();
        if (!self || token.stop_requested() || self->lifecycleGeneration_ != generation) co_return;
    }
    co_await refreshSavedRecordings(weak);
}

Task<void> HomeLogModel::loadRecentTakes(std::weak_ptr<HomeLogModel> weak) {
    std::int64_t generation = 0;
    std::shared_ptr<TranscriptStore> store;
    FetchRecent fetch;
    Executor* main = nullptr;
    Executor* reads = nullptr;
    {
        auto self = weak.lock();
        if (!self) co_return;
        if (!self->store_) {
            self->loadFailed(std::string(HomeLogTexts::unavailable));
            co_return;
        }
        // Everything the read needs is copied while on the main executor, as the model may be gone
        // during the read. The executors are held by plain pointer and must outlive it.
        generation = self->lifecycleGeneration_;
        store = self->store_;
        fetch = self->fetchRecent;
        main = &self->main_;
        reads = &self->reads_;
    }

    co_await resumeOn(*reads);
    std::vector<DictationRecord> rows;
    std::exception_ptr failure;
    try {
        rows = fetch(*store, takeLimit);
    } catch (...) {
        // Carried over as a value, because a coroutine cannot await inside a catch block and the
        // failure has to be handled on the main executor.
        failure = std::current_exception();
    }
    // Dropped before the switch, so if this is the last reference the store is destroyed on the
    // reading executor.
    store.reset();
    co_await resumeOn(*main);

    const std::stop_token token = co_await currentStopToken();
    auto self = weak.lock();
    if (!self || token.stop_requested() || self->lifecycleGeneration_ != generation) co_return;
    if (failure) {
        self->loadFailed(errorDescription(failure));
    } else {
        self->apply(std::move(rows), std::nullopt);
    }
}

Task<void> HomeLogModel::refreshSavedRecordings(std::weak_ptr<HomeLogModel> weak) {
    std::int64_t generation = 0;
    std::vector<DictationRecord> records;
    SavedRecordings saved;
    CompletedAudio completed;
    {
        auto self = weak.lock();
        if (!self) co_return;
        // Each refresh takes a new number, so of several overlapping ones only the latest started
        // may store its result.
        generation = ++self->savedGeneration_;
        records = self->records_;
        saved = self->saved;
        completed = self->completedAudio;
    }

    std::vector<RecoverableDictation> savedList;
    std::optional<std::string> savedFailure;
    try {
        savedList = co_await saved();
    } catch (const CancellationError&) {
        // Cancellation ends the task without an error line; other failures are logged and leave
        // the earlier recordings in the list.
        throw;
    } catch (...) {
        savedFailure = errorDescription(std::current_exception());
    }
    if (savedFailure) {
        appLog()->error("home saved recordings unavailable: {}", *savedFailure);
        co_return;
    }
    std::vector<RecoverableDictation> completedList = co_await completed(std::move(records));

    const std::stop_token token = co_await currentStopToken();
    auto self = weak.lock();
    if (!self || token.stop_requested() || self->savedGeneration_ != generation) co_return;
    // Saved recordings come first, and merge() keeps the first of an id, so they win over
    // completed audio for the same take.
    savedList.insert(savedList.end(), completedList.begin(), completedList.end());
    self->recordings_ = std::move(savedList);
    self->mergeNow();
    self->trackRecoverAvailability();
}

}  // namespace quillbox
