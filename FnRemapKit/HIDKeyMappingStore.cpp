/*
 * Translates between the JSON value of the key-mapping property and KeyMapping lists. read()
 * accepts the value whole or throws, passing each number through integerValue(); write() builds
 * the same array-of-objects shape and hands it over in one call. Callers bracket such a sequence
 * with lockForUpdate(), which turns a failure to lock into a logged warning.
 */
#include <cmath>
#include <limits>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

// A number's signed 64-bit value as the platform reads one: Booleans are 0 and
// 1, fractions are cut off towards zero (saturating), and unsigned values
// beyond the signed range keep their bit pattern.
std::int64_t integerValue(const Json& value) {
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
        // For example, 18446744073709551615 becomes -1.
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        double number = std::trunc(value.get<double>());
        // As a double this constant rounds up to 9223372036854775808, one beyond the signed
        // maximum, so >= is needed: casting that value would be undefined.
        if (number >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (number <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    default:
        // Strings, nulls, arrays and objects end here, and the exception makes read() drop the
        // entries it had already built.
        throw KeyMappingError(KeyMappingError::Code::unsupportedShape);
    }
}

}  // namespace

HIDKeyMappingStore::HIDKeyMappingStore() : property_(std::make_shared<X11KeyMappingProperty>()) {}

std::optional<KeyMapping> HIDKeyMappingStore::read() {
    std::optional<Json> value;
    try {
        value = property_->copy();
    } catch (const JsonError&) {
        // Callers then have one error to handle for a value that cannot be understood. Other
        // exceptions from the property pass through unchanged.
        throw KeyMappingError(KeyMappingError::Code::unsupportedShape);
    }
    if (!value) return std::nullopt;
    if (!value->is_array()) throw KeyMappingError(KeyMappingError::Code::unsupportedShape);
    KeyMapping mapping;
    mapping.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_object()) throw KeyMappingError(KeyMappingError::Code::unsupportedShape);
        KeyMappingEntry entry;
        for (const auto& [key, number] : element.items()) entry[key] = integerValue(number);
        mapping.push_back(std::move(entry));
    }
    return mapping;
}

bool HIDKeyMappingStore::write(const KeyMapping& mapping) {
    Json list = Json::array();
    for (const auto& entry : mapping) {
        Json object = Json::object();
        for (const auto& [key, number] : entry) object[key] = number;
        list.push_back(std::move(object));
    }
    return property_->set(list);
}

KeyMappingLock HIDKeyMappingStore::lockForUpdate() {
    try {
        KeyMappingLock lock = property_->lock();
        // The busy lock is still returned, so the caller can ask for the reason and decide whether
        // to go on.
        if (!lock.busyReason().empty())
            Log::category("keymapping")->warn("key mapping not locked: {}", lock.busyReason());
        return lock;
    } catch (const std::exception& error) {
        Log::category("keymapping")->warn("key mapping not locked: {}", error.what());
        return {};
    }
}

}  // namespace quillbox
