#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Preferences/Preferences.hpp"

// The parts shared by the stores: the observer registry and a locked domain of
// values that announces what each change really changed.

namespace quillbox::detail {

class PreferenceObserver {
public:
    PreferenceObserver(std::optional<std::string> key, Preferences::ChangesHandler handler, Executor& executor)
        : key_(std::move(key)), handler_(std::move(handler)), executor_(executor) {}

    bool wants(const std::string& key) const { return !key_ || *key_ == key; }
    // Queues the keys for the next delivery, posting one when none is queued.
    void enqueue(const std::vector<std::string>& keys, const std::shared_ptr<PreferenceObserver>& self);
    void cancel();

private:
    void deliver();

    const std::optional<std::string> key_;
    const Preferences::ChangesHandler handler_;
    Executor& executor_;

    std::mutex pendingMutex_;
    bool posted_ = false;
    std::set<std::string> pending_;

    // Held while the handler runs, so that cancel() waits for a running
    // handler; recursive so that the handler may cancel its own observation.
    std::recursive_mutex callMutex_;
    std::atomic<bool> cancelled_ = false;
};

class PreferenceObservers : public std::enable_shared_from_this<PreferenceObservers> {
public:
    PreferencesObservation add(std::optional<std::string> key, Preferences::ChangesHandler handler,
                               Executor& executor);
    void removeObserver(const PreferenceObserver* observer);
    // Announces changed keys to the observers that want them.
    void announce(const std::vector<std::string>& keys);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<PreferenceObserver>> observers_;
};

// The keys whose values differ between two dictionaries, sorted.
std::vector<std::string> changedKeys(const PreferenceDictionary& before, const PreferenceDictionary& after);

// A domain of values behind one lock. Subclasses persist the values.
class PreferenceDomain {
public:
    PreferenceDomain() = default;
    virtual ~PreferenceDomain() = default;
    PreferenceDomain(const PreferenceDomain&) = delete;
    PreferenceDomain& operator=(const PreferenceDomain&) = delete;

    std::optional<PreferenceValue> object(std::string_view key) const;
    void set(std::string_view key, PreferenceValue value);
    void remove(std::string_view key);
    void removeAll();
    PreferencesObservation addObserver(std::optional<std::string> key, Preferences::ChangesHandler handler,
                                       Executor& executor);

protected:
    // Called with mutex_ held after values_ changed; saves them.
    virtual void persistLocked() {}
    // Called with mutex_ held after removeAll() emptied values_.
    virtual void erasePersistedLocked() {}

    mutable std::mutex mutex_;
    PreferenceDictionary values_;
    const std::shared_ptr<PreferenceObservers> observers_ = std::make_shared<PreferenceObservers>();
};

// A Preferences over a shared domain; the stores differ only in their suites.
class DomainPreferences : public Preferences {
public:
    explicit DomainPreferences(std::shared_ptr<PreferenceDomain> domain) : domain_(std::move(domain)) {}

    std::optional<PreferenceValue> object(std::string_view key) const override { return domain_->object(key); }
    void set(std::string_view key, PreferenceValue value) override { domain_->set(key, std::move(value)); }
    void remove(std::string_view key) override { domain_->remove(key); }
    void removeAll() override { domain_->removeAll(); }

protected:
    PreferencesObservation addObserver(std::optional<std::string> key, ChangesHandler handler,
                                       Executor& executor) override {
        return domain_->addObserver(std::move(key), std::move(handler), executor);
    }

    std::shared_ptr<PreferenceDomain> domain_;
};

}  // namespace quillbox::detail
