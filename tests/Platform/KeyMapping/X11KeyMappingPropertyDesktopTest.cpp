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

    // A property of a program whose own entry is Fn to F19, as the
    // application's and the guard's are.
    X11KeyMappingProperty property(std::optional<std::uint8_t> standIn = standInFn,
                                   std::optional<std::string> handedOver = std::nullopt) const {
        return X11KeyMappingProperty(
            {xvfb.name(), standIn, dir / "key-mapping.lock", X11KeyMappingRecord::Entry{fn, f19}, handedOver});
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
    ASSERT_TRUE(property().set(Json::array({entry(fn, f19)})));
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));

    auto later = property(std::nullopt);
    EXPECT_EQ(later.copy(), Json::array({entry(fn, f19)}));
    ASSERT_TRUE(later.set(Json::array()));
    EXPECT_EQ(xvfb.keySymbols(), before);
}

// What a program changed it keeps itself: a record rewritten by another
// client changes neither what it restores nor what it hands over.
TEST_F(X11KeyMappingPropertyTest, TheOwnCopyOutlivesARewrittenRecordAndIsHandedOver) {
    const std::pair<const char*, std::string> rewrites[] = {
        {"UTF8_STRING", "garbage"},
        {"UTF8_STRING", R"({"mapping": [], "fnStandIn": 191, "keys": []})"},
    };
    for (const auto& [type, text] : rewrites) {
        SCOPED_TRACE(text);
        auto mapping = property();
        ASSERT_TRUE(mapping.set(Json::array({entry(fn, f19)})));
        const auto handed = mapping.handOver();
        ASSERT_TRUE(handed);
        xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", type, text);

        // The guard, handed the copy, knows what the key gave before.
        auto guard = property(std::nullopt, handed);
        EXPECT_EQ(guard.copy(), Json::array({entry(fn, f19)}));
        EXPECT_EQ(mapping.copy(), Json::array({entry(fn, f19)}));
        ASSERT_TRUE(mapping.set(Json::array()));
        EXPECT_EQ(xvfb.keySymbols(), before);
        // Restored twice (the application at quit, then its guard): no change.
        ASSERT_TRUE(guard.set(Json::array()));
        EXPECT_EQ(xvfb.keySymbols(), before);
    }
    EXPECT_THROW(property(std::nullopt, std::string("{}")), X11KeyMappingRecord::Refused);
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

// A record that is not one of ours is said once and ignored: the remap goes
// over the server's current map, and a key the record claims is left alone.
TEST_F(X11KeyMappingPropertyTest, ARecordThisLayerDidNotWriteIsNotTrusted) {
    const std::string oursEntry = R"({"HIDKeyboardModifierMappingSrc": 1095216660483, "HIDKeyboardModifierMappingDst": 30064771182})";
    const std::pair<const char*, std::string> records[] = {
        {"STRING", R"({"mapping": [], "keys": []})"},
        {"UTF8_STRING", "[{\"a\": "},
        {"UTF8_STRING", R"([])"},
        {"UTF8_STRING", R"({"mapping": []})"},
        {"UTF8_STRING", R"({"mapping": [], "keys": [{"keyCode": 300, "gives": 1, "original": [0]}]})"},
        {"UTF8_STRING", R"({"mapping": [], "keys": [], "fnStandIn": -1})"},
        {"UTF8_STRING", std::string(70000, ' ') + R"({"mapping": [], "keys": []})"},
        // Another client's remap of CapsLock, and of the stand-in to "a".
        {"UTF8_STRING", R"({"mapping": [{"HIDKeyboardModifierMappingSrc": 30064771129, "HIDKeyboardModifierMappingDst": 30064771113}], "fnStandIn": 191, "keys": [{"keyCode": 66, "gives": 65307, "original": [65509]}]})"},
        {"UTF8_STRING", R"({"mapping": [)" + oursEntry + R"(], "fnStandIn": 191, "keys": [{"keyCode": 191, "gives": 65488, "original": [97]}], "x": 1})"},
    };
    for (const auto& [type, text] : records) {
        SCOPED_TRACE(text.substr(0, 80));
        xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", type, text);
        LogCapture log;
        auto mapping = property();
        EXPECT_EQ(mapping.copy(), std::nullopt);
        ASSERT_TRUE(mapping.set(Json::array({entry(fn, f19)})));
        EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
        EXPECT_EQ(xvfb.givenBy(xCapsLock), static_cast<KeySym>(XK_Caps_Lock));
        ASSERT_TRUE(mapping.set(Json::array()));
        EXPECT_EQ(xvfb.keySymbols(), before);
        std::size_t said = 0;
        for (const auto& line : log.lines())
            if (line.message.starts_with("key-mapping record on the X server ignored: ")) ++said;
        EXPECT_EQ(said, 1u);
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
