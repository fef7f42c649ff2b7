#include "Support/Preferences/Preferences.hpp"

#include "Support/Preferences/PreferenceDomain.hpp"

namespace quillbox {

PreferencesObservation::PreferencesObservation(std::shared_ptr<detail::PreferenceObserver> observer,
                                               std::weak_ptr<detail::PreferenceObservers> observers)
    : observer_(std::move(observer)), observers_(std::move(observers)) {}

PreferencesObservation::~PreferencesObservation() { cancel(); }

PreferencesObservation::PreferencesObservation(PreferencesObservation&& other) noexcept
    : observer_(std::move(other.observer_)), observers_(std::move(other.observers_)) {}

PreferencesObservation& PreferencesObservation::operator=(PreferencesObservation&& other) noexcept {
    if (this != &other) {
        cancel();
        observer_ = std::move(other.observer_);
        observers_ = std::move(other.observers_);
    }
    return *this;
}

void PreferencesObservation::cancel() {
    if (!observer_) return;
    auto observer = std::move(observer_);
    observer->cancel();
    if (auto observers = observers_.lock()) observers->removeObserver(observer.get());
    observers_.reset();
}

PreferencesObservation Preferences::observe(std::string key, KeyChangeHandler handler, Executor& executor) {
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

template <class T>
std::optional<T> typed(const Preferences& preferences, std::string_view key) {
    auto value = preferences.object(key);
    if (!value) return std::nullopt;
    if (auto typedValue = value->get<T>()) return *typedValue;
    return std::nullopt;
}

}  // namespace

std::optional<bool> Preferences::storedBool(std::string_view key) const { return typed<bool>(*this, key); }

std::optional<std::int64_t> Preferences::integer(std::string_view key) const {
    return typed<std::int64_t>(*this, key);
}

std::optional<double> Preferences::real(std::string_view key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto number = value->get<double>()) return *number;
    if (auto number = value->get<std::int64_t>()) return static_cast<double>(*number);
    return std::nullopt;
}

std::optional<std::string> Preferences::string(std::string_view key) const {
    return typed<std::string>(*this, key);
}

std::optional<PreferenceData> Preferences::data(std::string_view key) const {
    return typed<PreferenceData>(*this, key);
}

std::optional<PreferenceArray> Preferences::array(std::string_view key) const {
    return typed<PreferenceArray>(*this, key);
}

std::optional<PreferenceDictionary> Preferences::dictionary(std::string_view key) const {
    return typed<PreferenceDictionary>(*this, key);
}

void validateSuiteName(std::string_view name) {
    auto isAlphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    bool valid = !name.empty() && name.size() <= 200 && isAlphanumeric(name.front());
    for (char c : name)
        if (!isAlphanumeric(c) && c != '.' && c != '_' && c != '-') valid = false;
    if (!valid) throw PreferencesError("not a preferences suite name: \"" + std::string(name) + "\"");
}

}  // namespace quillbox
