/*
 * Keeps the values behind one lock and turns each real change into a delivery on the observers'
 * executors. A write is checked first, then applied and persisted under the domain's lock, and
 * announced once that lock is released. The registry passes the keys to each observer, which
 * gathers the ones it wants until its posted task hands them to the handler.
 */
#include "Support/Preferences/PreferenceDomain.hpp"

#include <algorithm>
#include <cmath>

#include "Support/Text/Utf8.hpp"

namespace quillbox::detail {

namespace {

// Every store writes its values out as JSON, which holds neither infinities
// nor text that is not UTF-8; such a value is refused before anything changes.
void checkStorable(const PreferenceValue& value) {
    if (auto number = value.get<double>(); number && !std::isfinite(*number))
        throw PreferencesError("preferences cannot hold a number that is not finite");
    if (auto text = value.get<std::string>(); text && !text::isValidUtf8(*text))
        throw PreferencesError("preferences cannot hold text that is not UTF-8");
    // Nested values are checked to the bottom: an array holding a dictionary with one NaN in it is
    // refused whole.
    if (auto array = value.get<PreferenceArray>())
        for (const auto& element : *array) checkStorable(element);
    if (auto dictionary = value.get<PreferenceDictionary>()) {
        for (const auto& [key, element] : *dictionary) {
            if (!text::isValidUtf8(key)) throw PreferencesError("preferences cannot hold a key that is not UTF-8");
            checkStorable(element);
        }
    }
}

}  // namespace

void PreferenceObserver::enqueue(const std::vector<std::string>& keys,
                                 const std::shared_ptr<PreferenceObserver>& self) {
    if (cancelled_.load()) return;
    bool post = false;
    {
        std::lock_guard lock(pendingMutex_);
        for (const auto& key : keys)
            if (wants(key)) pending_.insert(key);
        // One task serves every key that arrives before it runs: "a", "b" and "a" again post once,
        // and the handler gets "a" and "b".
        if (!pending_.empty() && !posted_) {
            posted_ = true;
            post = true;
        }
    }
    // Posted after pendingMutex_ is released, because deliver() takes it too. The captured pointer
    // keeps the observer alive until the task has run, even if it leaves the registry.
    if (post) executor_.post([self] { self->deliver(); });
}

void PreferenceObserver::deliver() {
    std::vector<std::string> keys;
    {
        std::lock_guard lock(pendingMutex_);
        keys.assign(pending_.begin(), pending_.end());
        pending_.clear();
        // Cleared under the same lock that empties the set, so a key arriving from here on posts a
        // new task and is not stranded.
        posted_ = false;
    }
    std::lock_guard call(callMutex_);
    // Checked under callMutex_, which cancel() also holds to set the flag: once cancel() has
    // returned, no handler call begins.
    if (cancelled_.load() || keys.empty()) return;
    handler_(keys);
}

void PreferenceObserver::cancel() {
    std::lock_guard call(callMutex_);
    cancelled_.store(true);
}

PreferencesObservation PreferenceObservers::add(std::optional<std::string> key, Preferences::ChangesHandler handler,
                                                Executor& executor) {
    auto observer = std::make_shared<PreferenceObserver>(std::move(key), std::move(handler), executor);
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(observer);
    }
    return PreferencesObservation(observer, weak_from_this());
}

void PreferenceObservers::removeObserver(const PreferenceObserver* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [observer](const auto& entry) { return entry.get() == observer; });
}

void PreferenceObservers::announce(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::vector<std::shared_ptr<PreferenceObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy so that the registry's lock is not held while tasks are posted.
        observers = observers_;
    }
    for (const auto& observer : observers) observer->enqueue(keys, observer);
}

std::vector<std::string> changedKeys(const PreferenceDictionary& before, const PreferenceDictionary& after) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : before) {
        auto found = after.find(key);
        if (found == after.end() || !(found->second == value)) keys.push_back(key);
    }
    // Adds only keys that are new, so none is listed twice: from {a:1, b:2} to {b:3, c:4}, the
    // first loop finds a and b, this one c.
    for (const auto& [key, value] : after)
        if (!before.contains(key)) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<PreferenceValue> PreferenceDomain::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void PreferenceDomain::set(std::string_view key, PreferenceValue value) {
    if (!text::isValidUtf8(key)) throw PreferencesError("preferences cannot hold a key that is not UTF-8");
    checkStorable(value);
    {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        if (found != values_.end()) {
            // An equal value is neither saved nor announced, so setting it again does not retry a
            // save that failed.
            if (found->second == value) return;
            found->second = std::move(value);
        } else {
            values_.emplace(std::string(key), std::move(value));
        }
        persistLocked();
    }
    observers_->announce({std::string(key)});
}

void PreferenceDomain::remove(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        if (found == values_.end()) return;
        values_.erase(found);
        persistLocked();
    }
    observers_->announce({std::string(key)});
}

void PreferenceDomain::removeAll() {
    std::vector<std::string> removed;
    {
        std::lock_guard lock(mutex_);
        // The keys are gathered before the clear, which would leave nothing to announce.
        for (const auto& [key, value] : values_) removed.push_back(key);
        values_.clear();
        erasePersistedLocked();
    }
    observers_->announce(removed);
}

PreferencesObservation PreferenceDomain::addObserver(std::optional<std::string> key,
                                                     Preferences::ChangesHandler handler, Executor& executor) {
    return observers_->add(std::move(key), std::move(handler), executor);
}

}  // namespace quillbox::detail
