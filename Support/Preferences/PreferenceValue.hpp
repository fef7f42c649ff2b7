#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillbox {

// A data value: raw bytes (JSON documents are kept as data values).
struct PreferenceData {
    std::string bytes;

    bool operator==(const PreferenceData&) const = default;
};

// One stored preference: a boolean, an integer, a real number, a string, a
// data value, an array or a dictionary of further values, like a property list.
// Integers and real numbers are different types: 1 and 1.0 are not equal.
class PreferenceValue {
public:
    using Array = std::vector<PreferenceValue>;
    using Dictionary = std::map<std::string, PreferenceValue, std::less<>>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, PreferenceData, Array, Dictionary>;

    PreferenceValue(bool value) : storage_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    PreferenceValue(T value) : storage_(toInteger(value)) {}
    PreferenceValue(double value) : storage_(value) {}
    PreferenceValue(const char* value) : storage_(std::string(value)) {}
    PreferenceValue(std::string value) : storage_(std::move(value)) {}
    PreferenceValue(std::string_view value) : storage_(std::string(value)) {}
    PreferenceValue(PreferenceData value) : storage_(std::move(value)) {}
    PreferenceValue(Array value) : storage_(std::move(value)) {}
    PreferenceValue(Dictionary value) : storage_(std::move(value)) {}

    // The value when it has type T (one of the Storage alternatives), else null.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }
    const Storage& storage() const { return storage_; }

    friend bool operator==(const PreferenceValue& a, const PreferenceValue& b);

private:
    template <std::integral T>
    static std::int64_t toInteger(T value) {
        if (!std::in_range<std::int64_t>(value)) throw std::out_of_range("preference integer out of range");
        return static_cast<std::int64_t>(value);
    }

    Storage storage_;
};

using PreferenceArray = PreferenceValue::Array;
using PreferenceDictionary = PreferenceValue::Dictionary;

}  // namespace quillbox
