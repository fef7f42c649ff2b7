/*
 * The test's value is a plain member: what set() stores is what the next copy() returns, and
 * locking is empty.
 */
#include "Platform/KeyMapping/Fake/FakeKeyMappingProperty.hpp"

namespace quillbox {

std::optional<Json> FakeKeyMappingProperty::copy() { return value; }

bool FakeKeyMappingProperty::set(const Json& newValue) {
    if (refusesWrites) return false;
    value = newValue;
    return true;
}

KeyMappingLock FakeKeyMappingProperty::lock() { return {}; }

}  // namespace quillbox
