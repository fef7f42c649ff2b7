// The delivery side as the application builds it: a card's Copy writes to the
// card clipboard, not to the one the inserter pastes through, and that same
// clipboard is what the quit hands to the clipboard manager.

#include <gtest/gtest.h>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/KeyboardEvents/Fake/FakeKeyboardEvents.hpp"
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

TEST(DeliveryStack, ACardsCopyGoesToTheCardClipboardThatIsHandedOverAtQuit) {
    FakeWorkspace workspace;
    FakeKeyboardEvents keyboard;
    FakePasteboard insertion;
    auto cardPasteboard = std::make_shared<FakePasteboard>();
    FakeScreens screens;
    screens.list = {FakeScreens::display(0, 1440, 900, 40)};
    FakeAppearance appearance;
    DesktopServices desktop{.workspace = workspace,
                            .accessibility = std::make_shared<FakeAccessibility>(),
                            .keyboard = keyboard,
                            .pasteboard = insertion,
                            .cardPasteboard = cardPasteboard,
                            .screens = screens,
                            .windowing = nullptr,
                            .appearance = appearance,
                            .keyMapping = nullptr};
    InMemoryPreferences defaults;
    ManualScheduler scheduler;
    DeliveryStack stack({desktop, defaults, scheduler, MainQueue::shared(), [] { return LevelReading(-120); }});

    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words", std::nullopt,
                            {CardAction::copy}, std::nullopt};
    stack.presenter->show(card, {});
    stack.presenter->handle(CardAction::copy);
    EXPECT_EQ(cardPasteboard->readFromElsewhere(), "the words");
    EXPECT_TRUE(insertion.contents().items.empty());

    ASSERT_TRUE(stack.clipboard);
    EXPECT_TRUE(stack.clipboard->handOver());
    EXPECT_EQ(cardPasteboard->handOvers(), 1);
    EXPECT_EQ(insertion.handOvers(), 0);
}

}  // namespace
}  // namespace quillbox
