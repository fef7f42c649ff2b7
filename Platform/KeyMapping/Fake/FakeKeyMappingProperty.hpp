#pragma once

#include <optional>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"

namespace quillbox {

// A key-mapping property in memory, for tests: it keeps any JSON value and
// applies nothing.
class FakeKeyMappingProperty final : public KeyMappingProperty {
public:
    // What copy() returns; nullopt is a property that was never set.
    std::optional<Json> value;
    // While set, set() is refused (false) and changes nothing.
    bool refusesWrites = false;

    FakeKeyMappingProperty() = default;
    explicit FakeKeyMappingProperty(std::optional<Json> initial) : value(std::move(initial)) {}

    std::optional<Json> copy() override;
    bool set(const Json& newValue) override;
    // Holds nothing.
    KeyMappingLock lock() override;
};

}  // namespace quillbox
