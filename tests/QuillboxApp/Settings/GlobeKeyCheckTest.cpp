// The Globe-key check: the setting's values, which keyboards have the key,
// and the conflict with its words. On Linux the setting reads 0.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/KeyMapping/Fake/FakeKeyboardList.hpp"
#include "QuillboxApp/Settings/GlobeKeyCheck.hpp"

namespace quillbox {
namespace {

using Action = GlobeKeyCheck::Action;

// Checks the two halves of the result apart, then joined: a usage type maps to an action, a
// keyboard list maps to presence, and a conflict needs both.
TEST(GlobeKeyCheckTable, UsageTypesKeyboardsAndConflicts) {
    EXPECT_EQ(GlobeKeyCheck::actionForUsageType(0), Action::doNothing);
    EXPECT_EQ(GlobeKeyCheck::actionForUsageType(1), Action::changeInputSource);
    EXPECT_EQ(GlobeKeyCheck::actionForUsageType(2), Action::showEmoji);
    EXPECT_EQ(GlobeKeyCheck::actionForUsageType(3), Action::startDictation);
    // No value, -1 and 7 give showEmoji, the same as 2, so a missing or unknown setting counts as
    // an action and not as doNothing.
    for (const std::optional<int> odd : {std::optional<int>{}, std::optional<int>{-1}, std::optional<int>{7}})
        EXPECT_EQ(GlobeKeyCheck::actionForUsageType(odd), Action::showEmoji);

    struct Case {
        const char* name;
        std::vector<AttachedKeyboard> keyboards;
        bool present;
    };
    // The name match is case-sensitive: "apple lowercase" doesn't count. The flag beside the name
    // is enough by itself, as the "AT Translated Set 2 keyboard" row shows.
    const Case cases[] = {
        {"none", {}, false},
        {"an Apple keyboard", {{"Apple Inc. Apple Internal Keyboard / Trackpad", false}}, true},
        {"a Magic Keyboard", {{"Magic Keyboard with Numeric Keypad", false}}, true},
        {"a built-in one of any name", {{"AT Translated Set 2 keyboard", true}}, true},
        {"another keyboard only", {{"Logitech USB Keyboard", false}, {"apple lowercase", false}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeyboardList list;
        list.attached = c.keyboards;
        EXPECT_EQ(GlobeKeyCheck::detectFnKeyboard(list), c.present);
        // Even in the rows where the key is present, current() gives doNothing here, so no
        // conflict and no menu text can follow.
        const GlobeKeyCheck check = GlobeKeyCheck::current(list);
        EXPECT_EQ(check.action, Action::doNothing) << "Linux gives the key no function";
        EXPECT_FALSE(check.hasConflict());
        EXPECT_EQ(check.menuText(), std::nullopt);
    }

    // Nothing here says which action F13 has, only that it has one.
    for (const Action action : {Action::showEmoji, Action::changeInputSource, Action::startDictation})
        EXPECT_EQ((GlobeKeyCheck{action, true}).menuText(), "F13 also runs a desktop action");
    // Same action, opposite presence: without the key, startDictation is no conflict and
    // menuText() is nullopt, not an empty string.
    EXPECT_TRUE((GlobeKeyCheck{Action::startDictation, true}).hasConflict());
    EXPECT_EQ((GlobeKeyCheck{Action::startDictation, false}).menuText(), std::nullopt);
    EXPECT_FALSE((GlobeKeyCheck{Action::startDictation, false}).hasConflict());
}

TEST(GlobeKeyCheckTable, AnEarlierPresenceIsUsedWithoutListingAgain) {
    FakeKeyboardList list;
    list.attached = {{"Apple Keyboard", false}};
    EXPECT_TRUE(GlobeKeyCheck::current(list).fnKeyPresent);
    // This overload is handed the presence and not the list, so the count below stays at the one
    // listing made by the call above.
    EXPECT_EQ(GlobeKeyCheck::current(true), (GlobeKeyCheck{Action::doNothing, true}));
    EXPECT_EQ(list.listings, 1);
}

}  // namespace
}  // namespace quillbox
