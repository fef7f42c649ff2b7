// The keyboards an X server lists: Xvfb's own keyboard, neither built in nor
// with an Fn key, and not the virtual keyboard that synthetic events come
// from; without a server the list is empty.

#include <gtest/gtest.h>

#include <vector>

#include "Platform/KeyMapping/X11KeyboardList.hpp"
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

TEST(X11KeyboardListDesktop, ListsTheServersKeyboardsWithoutTheVirtualOne) {
    test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << "Xvfb is not installed";
    X11KeyboardList list(xvfb.name());
    EXPECT_EQ(list.keyboards(), (std::vector<AttachedKeyboard>{{"Xvfb keyboard", false}}));
    X11KeyboardList nowhere(":987");
    EXPECT_TRUE(nowhere.keyboards().empty());
}

}  // namespace
}  // namespace quillbox
