// The key-mapping property on a real X server (an Xvfb of the test's own),
// read back as another client of that server sees the keyboard.

#include <gtest/gtest.h>

#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Log/Log.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/Xvfb.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

using namespace quillbox;

namespace {

constexpr std::uint8_t standInFn = 191;  // F13 stands in for Fn
constexpr int xCapsLock = 66;
constexpr std::int64_t fn = 0xFF00000003, f19 = 0x70000006E, f18 = 0x70000006D, capsLock = 0x700000039,
                       escape = 0x700000029, volumeUp = 0xC000000E9;

Json entry(std::int64_t src, std::int64_t dst) {
    return {{"HIDKeyboardModifierMappingDst", dst}, {"HIDKeyboardModifierMappingSrc", src}};
}

class X11KeyMappingPropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        before = xvfb.keySymbols();
        ASSERT_NE(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
    }

    X11KeyMappingProperty property(std::optional<std::uint8_t> standIn = standInFn) const {
        return X11KeyMappingProperty({xvfb.name(), standIn, dir / "key-mapping.lock"});
    }

    test::Xvfb xvfb;
    test::TempDir dir;
    std::vector<KeySym> before;
};

}  // namespace

TEST_F(X11KeyMappingPropertyTest, RemapIsSeenByAnotherClientAndAnEmptyListPutsBackTheWholeMap) {
    auto mapping = property();
    EXPECT_EQ(mapping.copy(), std::nullopt);

    const Json value = Json::array({entry(capsLock, escape), entry(fn, f19)});
    ASSERT_TRUE(mapping.set(value));
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
    EXPECT_EQ(xvfb.givenBy(xCapsLock), static_cast<KeySym>(XK_Escape));
    EXPECT_EQ(mapping.copy(), value);

    ASSERT_TRUE(mapping.set(Json::array()));
    EXPECT_EQ(xvfb.keySymbols(), before);
    EXPECT_EQ(mapping.copy(), Json::array());  // still set
}

// The guard tool is such a program: it knows no stand-in of its own.
TEST_F(X11KeyMappingPropertyTest, ALaterProgramFindsTheStandInAndWhatTheKeysGaveOnTheServer) {
    ASSERT_TRUE(property().set(Json::array({entry(fn, f18), entry(fn, f19)})));
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));  // a later entry for the same key wins

    auto later = property(std::nullopt);
    EXPECT_EQ(later.copy(), Json::array({entry(fn, f18), entry(fn, f19)}));
    ASSERT_TRUE(later.set(Json::array({entry(fn, f18)})));
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F18));
    ASSERT_TRUE(later.set(Json::array()));
    EXPECT_EQ(xvfb.keySymbols(), before);
}

TEST_F(X11KeyMappingPropertyTest, AValueThatCannotBeAppliedIsRefusedWholeAndChangesNothing) {
    struct Case {
        const char* name;
        Json value;
        std::optional<std::uint8_t> standIn;
        const char* reason;
    };
    const Case cases[] = {
        {"not a list", Json::object(), standInFn, "the mapping is not a list of entries"},
        {"no destination", Json::array({{{"HIDKeyboardModifierMappingSrc", capsLock}}}), standInFn,
         "an entry lacks an integer source or destination usage"},
        {"usage as text", Json::array({{{"HIDKeyboardModifierMappingSrc", "57"}, {"HIDKeyboardModifierMappingDst", f19}}}),
         standInFn, "an entry lacks an integer source or destination usage"},
        {"source without a key", Json::array({entry(capsLock, escape), entry(volumeUp, f19)}), standInFn,
         "usage 0xc000000e9 is not a key of the X keyboard"},
        {"destination without a symbol", Json::array({entry(capsLock, fn)}), standInFn,
         "usage 0xff00000003 gives no X key symbol"},
        {"Fn without a stand-in", Json::array({entry(fn, f19)}), std::nullopt,
         "no key stands in for Fn (usage 0xff00000003)"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(property(c.standIn).set(c.value)) << c.name;
        EXPECT_TRUE(log.contains("keymapping", std::string("key mapping not applied: ") + c.reason)) << c.name;
        EXPECT_EQ(xvfb.keySymbols(), before) << c.name;
        EXPECT_EQ(property().copy(), std::nullopt) << c.name;
    }
}

TEST_F(X11KeyMappingPropertyTest, ARecordThisLayerDidNotWriteIsNotTrusted) {
    const std::pair<const char*, std::string> records[] = {
        {"STRING", R"({"mapping": [], "keys": []})"},
        {"UTF8_STRING", "[{\"a\": "},
        {"UTF8_STRING", R"([])"},
        {"UTF8_STRING", R"({"mapping": []})"},
        {"UTF8_STRING", R"({"mapping": [], "keys": [{"keyCode": 300, "gives": 1, "original": [0]}]})"},
        {"UTF8_STRING", R"({"mapping": [], "keys": [{"keyCode": 191, "gives": 1, "original": []}]})"},
        {"UTF8_STRING", R"({"mapping": [], "keys": [], "fnStandIn": -1})"},
        {"UTF8_STRING", std::string(70000, ' ') + R"({"mapping": [], "keys": []})"},
    };
    for (const auto& [type, text] : records) {
        xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", type, text);
        EXPECT_THROW(property().copy(), JsonError) << text.substr(0, 80);
        EXPECT_FALSE(property().set(Json::array())) << text.substr(0, 80);
        EXPECT_EQ(xvfb.keySymbols(), before);
    }
}

TEST_F(X11KeyMappingPropertyTest, AKeySomethingElseChangedIsLeftAsItWasLeft) {
    ASSERT_TRUE(property().set(Json::array({entry(fn, f19)})));
    xvfb.changeKey(standInFn, XK_a);  // a new layout, say
    ASSERT_TRUE(property().set(Json::array()));
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_a));

    // Changed under a remap that stays, the key gives back what it was changed to.
    ASSERT_TRUE(property().set(Json::array({entry(fn, f19)})));
    xvfb.changeKey(standInFn, XF86XK_Tools);
    ASSERT_TRUE(property().set(Json::array({entry(fn, f19)})));
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
    ASSERT_TRUE(property().set(Json::array()));
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XF86XK_Tools));
}
