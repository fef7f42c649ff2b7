// The delivery side as the application builds it: a card's Copy writes to the
// card clipboard, not to the one the inserter pastes through, and that same
// clipboard is what the quit hands to the clipboard manager.

#include <gtest/gtest.h>

#include "AppShellFakes.hpp"
#include "QuillboxApp/AppShell/DeliveryStack.hpp"

namespace quillbox {
namespace {

TEST(DeliveryStack, ACardsCopyGoesToTheCardClipboardThatIsHandedOverAtQuit) {
    ManualScheduler scheduler;
    test::AppShellFakes fakes{MainQueue::shared(), scheduler};
    fakes.screens.list = {FakeScreens::display(0, 1440, 900, 40)};
    FakePasteboard& insertion = fakes.pasteboard;
    FakePasteboard& cardPasteboard = *fakes.cardPasteboard;
    DeliveryStack stack({fakes.desktop, *fakes.defaults, scheduler, MainQueue::shared(), [] { return LevelReading(-120); }});

    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", "the words", std::nullopt,
                            {CardAction::copy}, std::nullopt};
    stack.presenter->show(card, {});
    stack.presenter->handle(CardAction::copy);
    EXPECT_EQ(cardPasteboard.readFromElsewhere(), "the words");
    EXPECT_TRUE(insertion.contents().items.empty());

    ASSERT_TRUE(stack.clipboard);
    EXPECT_TRUE(stack.clipboard->handOver());
    EXPECT_EQ(cardPasteboard.handOvers(), 1);
    EXPECT_EQ(insertion.handOvers(), 0);
}

}  // namespace
}  // namespace quillbox
