// The dictation key's check over a stand-in for /sys/class/input: a keyboard
// that lists F13, one that does not, none at all, and capability files that
// are not what the kernel writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/KeyMapping/Linux/SysfsInputDeviceKeys.hpp"
#include "support/HostileFiles.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using Presence = InputDeviceKeys::Presence;
constexpr int keyF13 = 183;

// Bitmaps as the kernel writes them: a keyboard of keys 1 to 88, the same
// with F13, a mouse's buttons, a power button.
const std::string plainKeyboard = "1ffffff fffffffffffffffe\n";
const std::string keyboardWithF13 = "80000000000000 1ffffff fffffffffffffffe\n";
const std::string mouse = "70000 0 0 0 0\n";
const std::string powerButton = "10000000000000 0\n";

class SysfsInputDeviceKeysTest : public ::testing::Test {
protected:
    // An entry of the listing whose device lists `keys`.
    std::filesystem::path addDevice(const std::string& entry, const std::string& keys) {
        const auto folder = root() / entry / "device" / "capabilities";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "key") << keys;
        return folder / "key";
    }
    std::filesystem::path root() const { return temp.path() / "input"; }

    test::TempDir temp;
};

TEST_F(SysfsInputDeviceKeysTest, AKeyboardWithF13OneWithoutAndNone) {
    SysfsInputDeviceKeys keys(root());
    const auto missingListing = keys.find(keyF13);
    EXPECT_EQ(missingListing.presence, Presence::unknown);
    EXPECT_NE(missingListing.reason.find("no input device listing at " + root().string()), std::string::npos)
        << missingListing.reason;

    std::filesystem::create_directories(root() / "input0");  // a container: entries without devices
    EXPECT_EQ(keys.find(keyF13).presence, Presence::unknown);
    EXPECT_NE(keys.find(keyF13).reason.find("lists its keys"), std::string::npos);

    addDevice("event0", plainKeyboard);
    addDevice("event1", mouse);
    addDevice("event2", powerButton);
    EXPECT_EQ(keys.find(keyF13), (InputDeviceKeys::Finding{Presence::missing, {}}));
    EXPECT_EQ(keys.find(116).presence, Presence::present) << "the power button's key";

    addDevice("event3", keyboardWithF13);
    EXPECT_EQ(keys.find(keyF13), (InputDeviceKeys::Finding{Presence::present, {}}));
}

TEST_F(SysfsInputDeviceKeysTest, TheBitmapsTextIsReadAsTheKernelWritesIt) {
    struct Case {
        std::string text;
        int code;
        std::optional<bool> lists;
    };
    const std::vector<Case> cases = {
        {keyboardWithF13, keyF13, true},
        {plainKeyboard, keyF13, false},
        {plainKeyboard, 1, true},
        {plainKeyboard, 0, false},
        {plainKeyboard, 88, true},
        {plainKeyboard, 89, false},
        {"0\n", keyF13, false},
        {"80000000000000 1ffffff fffffffffffffffe", keyF13, true},  // no newline
        {"80000000000000 1FFFFFF FFFFFFFFFFFFFFFE\n", 64, true},
        {"", keyF13, std::nullopt},
        {"\n", keyF13, std::nullopt},
        {"1ffffff  fffffffffffffffe\n", 1, std::nullopt},   // two spaces
        {" 1ffffff\n", 1, std::nullopt},
        {"1ffffff\n\n", 1, std::nullopt},
        {"0x1f\n", 1, std::nullopt},
        {"ffffffffffffffff0 0\n", 1, std::nullopt},          // a word longer than a long
        {"{\"keys\": [183]}\n", keyF13, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" code " + std::to_string(c.code));
        EXPECT_EQ(SysfsInputDeviceKeys::listsKey(c.text, c.code), c.lists);
    }
}

TEST_F(SysfsInputDeviceKeysTest, AFileThatIsNoBitmapIsPassedOverPromptly) {
    for (const test::HostileFile& hostile : test::hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        std::filesystem::remove_all(root());
        const auto file = addDevice("event0", "");
        if (!test::makeHostile(hostile.kind, file, 4096, "", "")) continue;
        SysfsInputDeviceKeys keys(root());
        test::expectPromptReturn(file, [&] { EXPECT_EQ(keys.find(keyF13).presence, Presence::unknown); });
        addDevice("event1", plainKeyboard);
        test::expectPromptReturn(file, [&] { EXPECT_EQ(keys.find(keyF13).presence, Presence::missing); });
    }
}

}  // namespace
}  // namespace quillbox
