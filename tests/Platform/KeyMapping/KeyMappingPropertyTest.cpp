/*
 * Exercises a key mapping kept as JSON in a file, using a fresh temporary folder for each test.
 * Values go in through set() and come back through copy(), which tells an absent file from a
 * stored empty list. Process-wide overrides steer the file's location and make writes fail, so the
 * fixture resets them after each test.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"
#include "QuillboxCore/Support/Files/Files.hpp"
#include "QuillboxCore/Support/Paths/Paths.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

namespace {

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

class KeyMappingPropertyTest : public ::testing::Test {
protected:
    void TearDown() override {
        // These settings are static and outlive the test's property; left set, they would leak
        // into later tests in the same process.
        KeyMappingProperty::setRefusesWrites(false);
        KeyMappingProperty::setFileOverride(std::nullopt);
        Paths::clearOverrides();
    }
    test::TempDir dir;
};

}  // namespace

TEST_F(KeyMappingPropertyTest, AbsentFileIsUnsetAndAnEmptyListIsSet) {
    KeyMappingProperty property(dir / "mapping.json");
    EXPECT_EQ(property.copy(), std::nullopt);

    ASSERT_TRUE(property.set(Json::array()));
    ASSERT_TRUE(property.copy().has_value());
    EXPECT_EQ(*property.copy(), Json::array());

    // The source usage, 0xFF00000003, needs more than 32 bits, so a narrowing round trip would
    // fail the comparison.
    Json value = Json::parse(R"([{"HIDKeyboardModifierMappingSrc": 1095216660483, "Other": -2}, {"a": 1}])");
    ASSERT_TRUE(property.set(value));
    EXPECT_EQ(property.copy(), value);
}

TEST_F(KeyMappingPropertyTest, DefaultFileIsInTheRuntimeFolderAndPrivate) {
    Paths::setOverride(Paths::Base::runtime, dir.path());
    KeyMappingProperty property;
    EXPECT_EQ(property.file(), dir / "quillbox" / "key-mapping.json");

    ASSERT_TRUE(property.set(Json::array()));
    EXPECT_EQ(modeOf(dir / "quillbox"), 0700u);
    EXPECT_EQ(modeOf(dir / "quillbox" / "key-mapping.json"), 0600u);

    // The override takes effect on an already constructed property, and copy() follows it to a
    // file not yet written, hence unset.
    KeyMappingProperty::setFileOverride(dir / "elsewhere.json");
    EXPECT_EQ(property.file(), dir / "elsewhere.json");
    EXPECT_EQ(property.copy(), std::nullopt);
}

TEST_F(KeyMappingPropertyTest, RefusedWriteLeavesTheValue) {
    KeyMappingProperty property(dir / "mapping.json");
    ASSERT_TRUE(property.set(Json::array({1})));
    KeyMappingProperty::setRefusesWrites(true);
    EXPECT_FALSE(property.set(Json::array({2})));
    EXPECT_EQ(property.copy(), Json::array({1}));
}

TEST_F(KeyMappingPropertyTest, WriteThatCannotBeDoneReportsFalse) {
    writeFileAtomically(dir / "file", "x");
    KeyMappingProperty property(dir / "file" / "mapping.json");  // parent is not a folder
    EXPECT_FALSE(property.set(Json::array()));
}

TEST_F(KeyMappingPropertyTest, FileThatIsNotJsonThrows) {
    // Truncated JSON must throw, not pass for an unset mapping.
    writeFileAtomically(dir / "mapping.json", "[{\"a\": ");
    KeyMappingProperty property(dir / "mapping.json");
    EXPECT_THROW(property.copy(), JsonError);
}
