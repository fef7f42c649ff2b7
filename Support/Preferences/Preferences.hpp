#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Error.hpp"
#include "Support/Log/WarnOnce.hpp"
#include "Support/Preferences/PreferenceValue.hpp"

namespace quillbox {

// Raised for a suite name that cannot name a suite, and for a value no store
// can hold: a real number that is not finite, text or a key that is not UTF-8.
class PreferencesError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

namespace detail {
class PreferenceObserver;
class PreferenceObservers;
}  // namespace detail

// A registered change observer. Destroying the handle (or cancel()) stops
// delivery: once it returns, the handler is not running and never runs again
// (a handler may destroy its own observation).
class PreferencesObservation {
public:
    PreferencesObservation() = default;
    PreferencesObservation(std::shared_ptr<detail::PreferenceObserver> observer,
                           std::weak_ptr<detail::PreferenceObservers> observers);
    ~PreferencesObservation();
    PreferencesObservation(PreferencesObservation&& other) noexcept;
    PreferencesObservation& operator=(PreferencesObservation&& other) noexcept;
    PreferencesObservation(const PreferencesObservation&) = delete;
    PreferencesObservation& operator=(const PreferencesObservation&) = delete;

    void cancel();
    bool isActive() const { return observer_ != nullptr; }

private:
    std::shared_ptr<detail::PreferenceObserver> observer_;
    std::weak_ptr<detail::PreferenceObservers> observers_;
};

// The user's persistent settings: a domain of keys with property-list values.
// Any thread may read and write. No defaults are registered: a reader always
// supplies its own (see PreferenceKeys.hpp for the keys of the application).
//
// Changes are announced per key, only when a value really changes (a write of
// the value already stored is silent). Notifications are delivered later on
// the observer's executor, never inside the call that made the change, and are
// coalesced: several changes of a key before delivery give one notification.
// Changes made to the stored domain from outside the process are announced the
// same way. The executor must outlive the observation.
class Preferences {
public:
    using KeyChangeHandler = std::function<void(const std::string& key)>;
    // Receives the changed keys, sorted and without duplicates.
    using ChangesHandler = std::function<void(const std::vector<std::string>& keys)>;

    virtual ~Preferences() = default;

    // The stored value, or none when the key is absent.
    virtual std::optional<PreferenceValue> object(std::string_view key) const = 0;
    // Stores the value. Never fails for lack of storage (a store that cannot
    // save logs it and keeps the value); throws PreferencesError for a value
    // no store can hold (a number that is not finite, text that is not
    // UTF-8), storing nothing.
    virtual void set(std::string_view key, PreferenceValue value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Removes the whole domain with every value in it.
    virtual void removeAll() = 0;
    // A separate named domain of the same kind (a scratch suite), empty until
    // written. Opening the same name again reaches the same values. Throws
    // PreferencesError when the name cannot name a suite: it must start with a
    // letter or digit and hold only letters, digits, '.', '_' and '-'.
    virtual std::unique_ptr<Preferences> suite(std::string_view name) const = 0;
    // Where the values are kept, for log lines: the file of a store kept in
    // a file, "the preferences" otherwise.
    virtual std::string storeName() const { return "the preferences"; }

    // Observes one key.
    PreferencesObservation observe(std::string key, KeyChangeHandler handler,
                                   Executor& executor = MainQueue::shared());
    // Observes every key of the domain.
    PreferencesObservation observeAll(ChangesHandler handler, Executor& executor = MainQueue::shared());

    // Typed reads, the one way the application reads its settings: the value
    // when it has that type, else none. A value of another type counts as
    // unset (the reader's default applies) and is told in one warning line
    // naming the key, once for each value found so, not at every read.
    std::optional<bool> storedBool(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    // A real number; an integer is read as one too.
    std::optional<double> real(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<PreferenceData> data(std::string_view key) const;
    std::optional<PreferenceArray> array(std::string_view key) const;
    std::optional<PreferenceDictionary> dictionary(std::string_view key) const;
    // The warning of a value that cannot be used as `expected` ("an array of
    // text"), for readers that look inside a value of the right type: once
    // for each value, as the typed reads.
    void warnWrongType(std::string_view key, const PreferenceValue& value, std::string_view expected) const;

protected:
    // key none: every key.
    virtual PreferencesObservation addObserver(std::optional<std::string> key, ChangesHandler handler,
                                               Executor& executor) = 0;

private:
    template <class T>
    std::optional<T> typed(std::string_view key, std::string_view expected) const;

    std::shared_ptr<WarnOnce> wrongTypes_ = std::make_shared<WarnOnce>();
};

// Throws PreferencesError unless the name can name a suite (see suite()).
void validateSuiteName(std::string_view name);

}  // namespace quillbox
