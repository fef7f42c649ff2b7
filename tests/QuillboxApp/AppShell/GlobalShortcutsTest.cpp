// The global shortcuts over hot keys pressed by hand: the handler's life and
// presses that find no action.

#include <gtest/gtest.h>

#include <memory>

#include "Platform/GlobalHotKeys/Fake/FakeGlobalHotKeys.hpp"
#include "QuillboxApp/AppShell/GlobalShortcuts.hpp"

namespace quillbox {
namespace {

TEST(GlobalShortcutsHandler, UnregisteringNothingKeepsNoHandlerAndStalePressesRunNothing) {
    auto hotKeys = std::make_shared<FakeGlobalHotKeys>();
    int pasted = 0;
    {
        GlobalShortcuts shortcuts(hotKeys);
        shortcuts.unregisterAll();
        EXPECT_FALSE(shortcuts.hasHandler());
        EXPECT_FALSE(hotKeys->hasHandler());

        ASSERT_TRUE(shortcuts.registerShortcut(GlobalShortcuts::keyCodeV, GlobalShortcuts::controlCommand,
                                               [&] { ++pasted; }));
        const std::uint32_t super = HotKeyModifiers::control | HotKeyModifiers::super;
        EXPECT_TRUE(hotKeys->press('v', super));
        EXPECT_EQ(pasted, 1);
        // A press of an id that has no action (one let go meanwhile) is taken
        // without effect.
        hotKeys->pressID(7);
        EXPECT_EQ(pasted, 1);
    }
    // The shortcuts are gone: a late press reaches nothing.
    EXPECT_FALSE(hotKeys->hasHandler());
    hotKeys->pressID(1);
    EXPECT_EQ(pasted, 1);
}

TEST(GlobalShortcutsHandler, RecorderCodesAndMasksBecomeSymbolsAndModifiers) {
    EXPECT_EQ(GlobalShortcuts::keySymbolOf(9), 'v');
    EXPECT_EQ(GlobalShortcuts::keySymbolOf(8), 'c');
    EXPECT_EQ(GlobalShortcuts::keySymbolOf(29), '0');
    EXPECT_EQ(GlobalShortcuts::keySymbolOf(50), '`');
    EXPECT_EQ(GlobalShortcuts::keySymbolOf(36), std::nullopt);
    EXPECT_EQ(GlobalShortcuts::keySymbolOf(51), std::nullopt);
    EXPECT_EQ(GlobalShortcuts::hotKeyModifiersOf(0x1100), HotKeyModifiers::control | HotKeyModifiers::super);
    EXPECT_EQ(GlobalShortcuts::hotKeyModifiersOf(0x0A00), HotKeyModifiers::shift | HotKeyModifiers::alt);
}

}  // namespace
}  // namespace quillbox
