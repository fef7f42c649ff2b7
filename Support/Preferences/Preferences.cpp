/*
 * Builds typed reads and change observation on two operations that a concrete store supplies,
 * object() and addObserver(). A typed read fetches the raw value and unwraps it. A mismatch goes
 * to warnWrongType(), which writes the value out as a string and lets the shared WarnOnce decide
 * whether to log. Observation handles own their observer but hold the registry weakly, so a handle
 * may outlive the store's list of observers. Suite names are checked here by a free function that
 * stores can share.
 */
#include "Support/Preferences/Preferences.hpp"

#include <type_traits>
#include <variant>

#include "Support/Log/Log.hpp"
#include "Support/Preferences/PreferenceDomain.hpp"

namespace quillbox {

PreferencesObservation::PreferencesObservation(std::shared_ptr<detail::PreferenceObserver> observer,
                                               std::weak_ptr<detail::PreferenceObservers> observers)
    : observer_(std::move(observer)), observers_(std::move(observers)) {}

PreferencesObservation::~PreferencesObservation() { cancel(); }

// The moved-from handle is left with a null observer, so its destructor's cancel() returns at once
// and delivery goes on under the new handle.
PreferencesObservation::PreferencesObservation(PreferencesObservation&& other) noexcept
    : observer_(std::move(other.observer_)), observers_(std::move(other.observers_)) {}

PreferencesObservation& PreferencesObservation::operator=(PreferencesObservation&& other) noexcept {
    if (this != &other) {
        // The observer held until now must be stopped before it is overwritten, or it would stay
        // registered with no handle left to cancel it.
        cancel();
        observer_ = std::move(other.observer_);
        observers_ = std::move(other.observers_);
    }
    return *this;
}

void PreferencesObservation::cancel() {
    if (!observer_) return;
    // Emptying the member first makes a nested or repeated cancel() a no-op, for instance when a
    // handler destroys its own observation. The local pointer keeps the observer alive until it
    // has been removed from the registry by address.
    auto observer = std::move(observer_);
    observer->cancel();
    if (auto observers = observers_.lock()) observers->removeObserver(observer.get());
    observers_.reset();
}

PreferencesObservation Preferences::observe(std::string key, KeyChangeHandler handler, Executor& executor) {
    // The store delivers lists of keys, so the single-key handler is wrapped in a loop over the
    // list.
    return addObserver(
        key,
        [handler = std::move(handler)](const std::vector<std::string>& keys) {
            for (const auto& key : keys) handler(key);
        },
        executor);
}

PreferencesObservation Preferences::observeAll(ChangesHandler handler, Executor& executor) {
    return addObserver(std::nullopt, std::move(handler), executor);
}

namespace {

// The type of a value in the words of a log line.
std::string_view typeName(const PreferenceValue& value) {
    // Looked up by the variant's index, so the entries must keep the order of the alternatives in
    // PreferenceValue. A new alternative needs its name at the same position.
    constexpr std::string_view names[] = {"a Boolean", "an integer", "a real number", "text",
                                          "data",      "an array",   "a dictionary"};
    return names[value.storage().index()];
}

// A value written out whole, so that each stored value is told apart.
void fingerprint(const PreferenceValue& value, std::string& out) {
    // The leading index keeps types apart: true gives "0:1" and the integer 1 gives "1:1".
    out += std::to_string(value.storage().index());
    out += ':';
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                out += std::to_string(held);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The length in front marks where the text ends, so text holding ':' or ']' cannot
                // be taken for structure. "ab" gives "3:2:ab".
                out += std::to_string(held.size()) + ':' + held;
            } else if constexpr (std::is_same_v<T, PreferenceData>) {
                out += std::to_string(held.bytes.size()) + ':' + held.bytes;
            } else if constexpr (std::is_same_v<T, PreferenceArray>) {
                out += '[';
                for (const PreferenceValue& element : held) fingerprint(element, out);
                out += ']';
            } else {
                out += '{';
                for (const auto& [name, element] : held) {
                    out += std::to_string(name.size()) + ':' + name;
                    fingerprint(element, out);
                }
                out += '}';
            }
        },
        value.storage());
}

}  // namespace

void Preferences::warnWrongType(std::string_view key, const PreferenceValue& value, std::string_view expected) const {
    std::string state;
    fingerprint(value, state);
    if (!wrongTypes_->first(key, state)) return;
    Log::category("preferences")
        ->warn("preference \"{}\" holds {} where {} is expected: it counts as unset and the default applies", key,
               typeName(value), expected);
}

template <class T>
std::optional<T> Preferences::typed(std::string_view key, std::string_view expected) const {
    // An absent key returns none without a warning; a value of another type returns none with one.
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto typedValue = value->get<T>()) return *typedValue;
    warnWrongType(key, *value, expected);
    return std::nullopt;
}

std::optional<bool> Preferences::storedBool(std::string_view key) const { return typed<bool>(key, "a Boolean"); }

std::optional<std::int64_t> Preferences::integer(std::string_view key) const {
    return typed<std::int64_t>(key, "an integer");
}

std::optional<double> Preferences::real(std::string_view key) const {
    // Written out instead of using typed(), because a stored integer is accepted too: 2 reads as
    // 2.0. Integers beyond 2^53 in magnitude may be rounded.
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto number = value->get<double>()) return *number;
    if (auto number = value->get<std::int64_t>()) return static_cast<double>(*number);
    warnWrongType(key, *value, "a number");
    return std::nullopt;
}

std::optional<std::string> Preferences::string(std::string_view key) const {
    return typed<std::string>(key, "text");
}

std::optional<PreferenceData> Preferences::data(std::string_view key) const {
    return typed<PreferenceData>(key, "data");
}

std::optional<PreferenceArray> Preferences::array(std::string_view key) const {
    return typed<PreferenceArray>(key, "an array");
}

std::optional<PreferenceDictionary> Preferences::dictionary(std::string_view key) const {
    return typed<PreferenceDictionary>(key, "a dictionary");
}

void validateSuiteName(std::string_view name) {
    auto isAlphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // The emptiness test comes first because front() on an empty view is undefined. "a.b-1"
    // passes, while ".hidden" fails on its first character.
    bool valid = !name.empty() && name.size() <= 200 && isAlphanumeric(name.front());
    for (char c : name)
        if (!isAlphanumeric(c) && c != '.' && c != '_' && c != '-') valid = false;
    if (!valid) throw PreferencesError("not a preferences suite name: \"" + std::string(name) + "\"");
}

}  // namespace quillbox
