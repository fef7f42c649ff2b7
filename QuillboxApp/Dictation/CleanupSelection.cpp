/*
 * Shares two model hosts between the user's setting, prewarm holds and running requests by
 * counting demand. Holds and requests raise a count in one shared demand object, which each host
 * reads through its level source when it reconciles. A count therefore has to change before the
 * host is reconciled or released, and each raise needs one matching drop. Counts and holds have no
 * lock, so they rely on everything running on the main executor.
 */
#include "QuillboxApp/Dictation/CleanupSelection.hpp"

#include <exception>
#include <utility>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"

namespace quillbox {

namespace {
constexpr std::string_view prewarmReleased = "prewarm released";
}

// A request outweighs the setting: with the setting at medium and fastRequests at 1 this gives
// light, so the fast model is kept beside the thorough one. When the count returns to 0 it gives
// basic, and the next reconcile unloads the model.
CleanupLevel CleanupSelection::CleanupDemand::fastLevel() const {
    return fastRequests > 0 || level() == CleanupLevel::light ? CleanupLevel::light : CleanupLevel::basic;
}

CleanupLevel CleanupSelection::CleanupDemand::thoroughLevel() const {
    return thoroughRequests > 0 || level() == CleanupLevel::medium ? CleanupLevel::medium : CleanupLevel::basic;
}

// Every level other than light counts as thorough, so callers check needsModel first. Pass take()
// the same level later, or one count stays raised and the other drops below zero.
void CleanupSelection::CleanupDemand::add(CleanupLevel requested) {
    if (requested == CleanupLevel::light) {
        ++fastRequests;
    } else {
        ++thoroughRequests;
    }
}

void CleanupSelection::CleanupDemand::take(CleanupLevel requested) {
    if (requested == CleanupLevel::light) {
        --fastRequests;
    } else {
        --thoroughRequests;
    }
}

std::shared_ptr<CleanupSelection> CleanupSelection::make(std::shared_ptr<SmartModel> fast,
                                                         std::shared_ptr<SmartModel> thorough, LevelSource level,
                                                         SmartCleanup::Budget budget,
                                                         CleanerHost::Services services) {
    std::shared_ptr<CleanupSelection> selection(new CleanupSelection());
    selection->main_ = &services.main;
    // Must exist before the hosts are made, because both lambdas below copy this pointer. Sharing
    // one object lets a changed count reach the hosts without telling them.
    selection->demand_ = std::make_shared<CleanupDemand>(CleanupDemand{0, 0, std::move(level)});
    // The hosts' level sources keep the demand alive: a host may outlive the
    // selection while its last task ends.
    selection->fast_ = CleanerHost::make(
        std::move(fast), [demand = selection->demand_] { return demand->fastLevel(); }, budget, services);
    selection->thorough_ = CleanerHost::make(
        std::move(thorough), [demand = selection->demand_] { return demand->thoroughLevel(); }, budget, services);
    return selection;
}

CleanerHost& CleanupSelection::hostFor(CleanupLevel level) {
    return level == CleanupLevel::medium ? *thorough_ : *fast_;
}

// Chosen by the setting alone: a running request or hold for the other host does not change which
// host is active.
CleanerHost& CleanupSelection::active() const {
    return demand_->level() == CleanupLevel::medium ? *thorough_ : *fast_;
}

CleanerState CleanupSelection::state() const { return active().state(); }
CleanerState CleanupSelection::stateFor(CleanupLevel level) const {
    return (level == CleanupLevel::medium ? *thorough_ : *fast_).state();
}
std::string CleanupSelection::modelName() const { return active().modelName(); }
int CleanupSelection::downloadSizeMB() const { return active().downloadSizeMB(); }
CleanupModelManaging& CleanupSelection::activeHost() { return active(); }

void CleanupSelection::reconcile() {
    fast_->reconcile();
    thorough_->reconcile();
}

void CleanupSelection::download() { active().download(); }
void CleanupSelection::cancelDownload() { active().cancelDownload(); }

Observation CleanupSelection::observeState(Executor& executor, std::function<void(const CleanerState&)> onChange) {
    // Read at delivery: a change of either host may change what the selection shows.
    std::weak_ptr<CleanupSelection> weak = weak_from_this();
    // The state passed in belongs to just one host and is ignored. The weak pointer keeps an
    // observer from prolonging the selection's life; once that is gone, changes are dropped.
    auto forward = [weak, onChange = std::move(onChange)](const CleanerState&) {
        if (auto self = weak.lock()) onChange(self->state());
    };
    auto both = std::make_shared<std::pair<Observation, Observation>>(fast_->observeState(executor, forward),
                                                                      thorough_->observeState(executor, forward));
    return Observation([both] {
        both->first.cancel();
        both->second.cancel();
    });
}

// Call this after the hold has been taken off the demand, since the host's level still includes it
// before that. With the setting at light, dropping the last light hold leaves the level at light
// and the model stays. Unloading directly, not through reconcile(), puts the prewarm reason in the
// log.
void CleanupSelection::releaseHost(CleanupLevel level) {
    CleanerHost& host = hostFor(level);
    if (!needsModel(host.level())) host.unload(std::string(prewarmReleased));
}

void CleanupSelection::prewarm(CleanupLevel level, std::string key) {
    main_->post([self = shared_from_this(), level, key = std::move(key)] { self->applyPrewarm(level, key); });
}

// Moving a key from light to medium takes fastRequests from 1 to 0 and thoroughRequests from 0 to
// 1, reconciles the thorough host, then releases the fast one. Renewing a key at the same level
// drops and restores the count before any host looks at it, so the model is not unloaded in
// between.
void CleanupSelection::applyPrewarm(CleanupLevel level, const std::string& key) {
    std::optional<CleanupLevel> old;
    if (auto held = holds_.find(key); held != holds_.end()) {
        old = held->second;
        holds_.erase(held);
        demand_->take(*old);
    }
    if (needsModel(level)) {
        holds_.emplace(key, level);
        demand_->add(level);
        hostFor(level).reconcile();
        if (old && *old != level) releaseHost(*old);
        return;
    }
    if (old) releaseHost(*old);
    // The setting is read when this task runs, not when it is queued. Unlike reconcile(),
    // loadIfNeeded() leaves a failed host as it is.
    main_->post([self = shared_from_this()] {
        CleanerHost& host = self->active();
        if (needsModel(host.level())) host.loadIfNeeded();
    });
}

void CleanupSelection::releasePrewarm(std::string key) {
    main_->post([self = shared_from_this(), key = std::move(key)] { self->applyRelease(key); });
}

void CleanupSelection::applyRelease(const std::string& key) {
    auto held = holds_.find(key);
    // An unknown or already released key changes nothing, so a repeated release cannot lower the
    // count twice.
    if (held == holds_.end()) return;
    CleanupLevel level = held->second;
    holds_.erase(held);
    demand_->take(level);
    releaseHost(level);
}

Task<std::optional<ReadyCleanup>> CleanupSelection::cleanup(SmartCleanupRequest request, Clock::Duration within) {
    CleanupLevel level = request.level;
    if (!needsModel(level)) co_return std::nullopt;
    // Keeps the selection, and with it the host referenced below, alive across the awaits.
    std::shared_ptr<CleanupSelection> self = shared_from_this();
    CleanerHost& host = hostFor(level);
    // Counted before reconciling, so the host sees a level that needs the model even when the
    // setting is basic.
    demand_->add(level);
    host.reconcile();

    std::optional<ReadyCleanup> cleaned;
    std::exception_ptr failure;
    try {
        Task<std::optional<SmartCleanerInfo>> waiting = host.waitUntilReady(within);
        std::optional<SmartCleanerInfo> info = co_await std::move(waiting);
        if (info) {
            Task<SmartCleanupResult> running = host.smart().run(std::move(request));
            SmartCleanupResult result = co_await std::move(running);
            cleaned = ReadyCleanup{std::move(*info), std::move(result)};
        }
    } catch (...) {
        // Kept instead of rethrown here, so the count is dropped and the hosts reconciled on
        // failure as well as on success.
        failure = std::current_exception();
    }

    // The count is given back however the request ended.
    demand_->take(level);
    // With the setting at basic and one light request, the count is back at 0 here and the fast
    // model unloads, unless a hold or another request still counts for it.
    reconcile();
    if (failure) std::rethrow_exception(failure);
    co_return cleaned;
}

std::optional<std::string> CleanupSelection::unavailableReason() const {
    return thorough_->state().transformUnavailableMessage(thorough_->modelName());
}

Task<std::string> CleanupSelection::transform(TextTransform transform, std::string text) {
    // Refused before anything is counted, so this throw leaves no demand behind.
    if (auto reason = unavailableReason()) throw CleanerError::unavailable(*reason);
    std::shared_ptr<CleanupSelection> self = shared_from_this();
    ++demand_->thoroughRequests;
    thorough_->reconcile();

    std::optional<std::string> transformed;
    std::exception_ptr failure;
    try {
        Task<std::string> transforming = thorough_->transform(transform, std::move(text), transformWait);
        transformed = co_await std::move(transforming);
    } catch (...) {
        failure = std::current_exception();
    }

    --demand_->thoroughRequests;
    reconcile();
    if (failure) std::rethrow_exception(failure);
    // Always holds a value here: either the await assigned it or the failure was rethrown above.
    co_return std::move(*transformed);
}

}  // namespace quillbox
