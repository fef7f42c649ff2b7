/*
 * Checks how HIDKeyMappingStore turns a property's JSON value into a KeyMapping and back, with a
 * FakeKeyMappingProperty as the backing. Tests seed a property through holding(), hand it to a
 * store and compare what read() returns or throws; the write test also looks at the property's
 * value itself. Not set, an empty list and a wrong shape are three separate outcomes: no value, an
 * empty mapping and an error.
 */
#include <gtest/gtest.h>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "Platform/KeyMapping/Fake/FakeKeyMappingProperty.hpp"

using namespace quillbox;

namespace {

std::shared_ptr<FakeKeyMappingProperty> holding(const char* value) {
    return std::make_shared<FakeKeyMappingProperty>(value ? std::optional<Json>(Json::parse(value)) : std::nullopt);
}

}  // namespace

TEST(HIDKeyMappingStore, ReadsTheShapesItUnderstands) {
    struct Case {
        const char* value;  // nullptr: not set
        std::optional<KeyMapping> expected;
    };
    // Booleans become 1 and 0, and fractions are cut toward zero, so -2.9 gives -2. 1e30 is past
    // the 64-bit range and stops at INT64_MAX, while the unsigned 18446744073709551615 keeps its
    // bits and reads as -1.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"[]", KeyMapping{}},
        {R"([{"a": 1, "b": -9223372036854775808}, {}])", KeyMapping{{{"a", 1}, {"b", INT64_MIN}}, {}}},
        {R"([{"t": true, "f": false}])", KeyMapping{{{"t", 1}, {"f", 0}}}},
        {R"([{"x": 2.9, "y": -2.9, "huge": 1e30}])", KeyMapping{{{"x", 2}, {"y", -2}, {"huge", INT64_MAX}}}},
        {R"([{"u": 18446744073709551615}])", KeyMapping{{{"u", -1}}}},
    };
    for (const auto& c : cases) {
        HIDKeyMappingStore store(holding(c.value));
        EXPECT_EQ(store.read(), c.expected) << (c.value ? c.value : "not set");
    }
}

TEST(HIDKeyMappingStore, OtherShapesThrowUnsupportedShape) {
    // One bad entry refuses the whole list: the fifth value starts with a good entry, yet read()
    // must throw instead of returning that part.
    const char* values[] = {
        "{}",
        "3",
        "[1]",
        "[[]]",
        R"([{"a": 1}, {"b": "1"}])",
        R"([{"a": null}])",
        R"([{"a": [1]}])",
    };
    auto expectUnsupported = [](HIDKeyMappingStore& store, const std::string& shown) {
        try {
            store.read();
            ADD_FAILURE() << shown << " was read";
        } catch (const KeyMappingError& error) {
            EXPECT_EQ(error, KeyMappingError(KeyMappingError::Code::unsupportedShape)) << shown;
            EXPECT_STREQ(error.what(), "unsupportedShape");
        }
    };
    for (const char* value : values) {
        HIDKeyMappingStore store(holding(value));
        expectUnsupported(store, value);
    }
    // A property whose kept value is not JSON at all.
    class Damaged final : public KeyMappingProperty {
        // The JsonError has to come out of read() as a KeyMappingError, the one type
        // expectUnsupported catches.
        std::optional<Json> copy() override { throw JsonError("damaged"); }
        bool set(const Json&) override { return false; }
        KeyMappingLock lock() override { return {}; }
    };
    HIDKeyMappingStore damaged(std::make_shared<Damaged>());
    expectUnsupported(damaged, "not JSON");
}

TEST(HIDKeyMappingStore, WriteRoundTripsAndKeepsOrder) {
    auto property = holding(nullptr);
    HIDKeyMappingStore store(property);
    // 1095216660483 needs more than 32 bits, so a narrowed value would fail the comparison.
    const KeyMapping mapping = {{{"z", 3}, {"a", -1}}, {{"HIDKeyboardModifierMappingSrc", 1095216660483}}};
    ASSERT_TRUE(store.write(mapping));
    EXPECT_EQ(store.read(), mapping);
    ASSERT_TRUE(store.write({}));
    EXPECT_EQ(store.read(), KeyMapping{});  // set to an empty list, not removed
    EXPECT_EQ(property->value, Json::array());

    // A refused write leaves the value as it was.
    property->refusesWrites = true;
    EXPECT_FALSE(store.write(mapping));
    EXPECT_EQ(store.read(), KeyMapping{});
}
