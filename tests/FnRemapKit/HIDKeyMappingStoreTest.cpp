#include <gtest/gtest.h>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "QuillboxCore/Support/Files/Files.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

TEST(HIDKeyMappingStore, ReadsTheShapesItUnderstands) {
    struct Case {
        const char* file;  // nullptr: no file
        std::optional<KeyMapping> expected;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"[]", KeyMapping{}},
        {R"([{"a": 1, "b": -9223372036854775808}, {}])", KeyMapping{{{"a", 1}, {"b", INT64_MIN}}, {}}},
        {R"([{"t": true, "f": false}])", KeyMapping{{{"t", 1}, {"f", 0}}}},
        {R"([{"x": 2.9, "y": -2.9, "huge": 1e30}])", KeyMapping{{{"x", 2}, {"y", -2}, {"huge", INT64_MAX}}}},
        {R"([{"u": 18446744073709551615}])", KeyMapping{{{"u", -1}}}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.file) writeFileAtomically(dir / "m.json", c.file);
        HIDKeyMappingStore store(dir / "m.json");
        EXPECT_EQ(store.read(), c.expected) << (c.file ? c.file : "no file");
    }
}

TEST(HIDKeyMappingStore, OtherShapesThrowUnsupportedShape) {
    const char* files[] = {
        "{}",
        "3",
        "[1]",
        "[[]]",
        R"([{"a": 1}, {"b": "1"}])",
        R"([{"a": null}])",
        R"([{"a": [1]}])",
        "[{\"a\": ",  // not JSON at all
    };
    for (const char* file : files) {
        test::TempDir dir;
        writeFileAtomically(dir / "m.json", file);
        HIDKeyMappingStore store(dir / "m.json");
        try {
            store.read();
            ADD_FAILURE() << file << " was read";
        } catch (const KeyMappingError& error) {
            EXPECT_EQ(error, KeyMappingError(KeyMappingError::Code::unsupportedShape)) << file;
            EXPECT_STREQ(error.what(), "unsupportedShape");
        }
    }
}

TEST(HIDKeyMappingStore, WriteRoundTripsAndKeepsOrder) {
    test::TempDir dir;
    HIDKeyMappingStore store(dir / "m.json");
    const KeyMapping mapping = {{{"z", 3}, {"a", -1}}, {{"HIDKeyboardModifierMappingSrc", 1095216660483}}};
    ASSERT_TRUE(store.write(mapping));
    EXPECT_EQ(store.read(), mapping);
    ASSERT_TRUE(store.write({}));
    EXPECT_EQ(store.read(), KeyMapping{});  // set to an empty list, not removed
    EXPECT_EQ(readFile(dir / "m.json"), "[]\n");
}
