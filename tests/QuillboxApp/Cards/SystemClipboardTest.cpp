/*
 * Drives SystemClipboard over a fake pasteboard and compares the whole snapshot after each write,
 * so an entry left over from older content, or a hint on text that is not secret, fails the test.
 */
#include <gtest/gtest.h>

#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/Cards/SystemClipboard.hpp"

namespace quillbox {
namespace {

TEST(SystemClipboard, ReplacesTheClipboardAndMarksSecrets) {
    auto pasteboard = std::make_shared<FakePasteboard>();
    pasteboard->copyFromElsewhere({{{{pasteboardPlainTextType, "older"}, {"text/html", "<b>older</b>"}}}});
    SystemClipboard clipboard(pasteboard);

    clipboard.write("the transcript", false);
    EXPECT_EQ(pasteboard->contents(),
              (PasteboardSnapshot{{{{pasteboardPlainTextType, "the transcript"}}}}));
    EXPECT_EQ(pasteboard->readFromElsewhere(), "the transcript");

    clipboard.write("hunter2", true);
    EXPECT_EQ(pasteboard->contents(),
              (PasteboardSnapshot{{{{pasteboardPlainTextType, "hunter2"}, {kPasswordManagerHintType, "secret"}}}}));

    EXPECT_TRUE(clipboard.handOver());
    pasteboard->setHandOverAccepted(false);
    EXPECT_FALSE(clipboard.handOver());
    // The refused hand-over is counted too: one accepted and one refused make 2.
    EXPECT_EQ(pasteboard->handOvers(), 2);
}

}  // namespace
}  // namespace quillbox
