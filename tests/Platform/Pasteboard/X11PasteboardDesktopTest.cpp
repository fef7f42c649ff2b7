// Our clipboard owner on a real X server (an Xvfb of the test's own), read
// and written by other X clients of that server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "support/ChildProcess.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/TestClipboardManager.hpp"
#include "support/Xvfb.hpp"

using namespace quillbox;

namespace {

using Clipboard = X11Pasteboard;

class X11PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    }
    std::unique_ptr<Clipboard> client() const {
        return std::make_unique<Clipboard>(Clipboard::Configuration{xvfb.name()});
    }
    // Waits until the count has moved past `from` (owner notices arrive asynchronously).
    static bool countMoves(Clipboard& clipboard, std::int64_t from) {
        for (int i = 0; i < 200; ++i) {
            if (clipboard.changeCount() > from) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The same for an owner in a process of its own, which takes the
    // clipboard only once it has read all it offers: waits while that
    // process runs (the bound only keeps a hung one from hanging the test).
    static bool countMovesOnceOwned(Clipboard& clipboard, std::int64_t from, pid_t owner) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (clipboard.changeCount() > from) return true;
            if (test::ChildProcess::hasEnded(owner)) return clipboard.changeCount() > from;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test::Xvfb xvfb;
};

std::optional<std::string> dataOf(const PasteboardSnapshot& snapshot, std::string_view type) {
    if (snapshot.items.empty()) return std::nullopt;
    for (const auto& representation : snapshot.items[0]) {
        if (representation.type == type) return representation.data;
    }
    return std::nullopt;
}

std::string bytes(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return data;
}

const PasteboardSnapshot threeTargets{{{{"UTF8_STRING", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                                        {"text/html", "<p>caf\xC3\xA9</p>"},
                                        {"image/png", bytes(300, 7)}}}};

TEST_F(X11PasteboardTest, ThreeTargetsOfAnotherClientAreRestoredByteForByte) {
    auto ours = client();
    auto user = client();
    user->restore(threeTargets);  // the user's application copies
    ASSERT_TRUE(countMoves(*ours, 0));

    const PasteboardSnapshot saved = ours->snapshot();
    for (const auto& representation : threeTargets.items[0])
        EXPECT_EQ(dataOf(saved, representation.type), representation.data) << representation.type;

    ours->writeString("dictated", {});
    EXPECT_EQ(user->readString(), "dictated");
    ours->restore(saved);
    user.reset();  // the user's application quits; our restored copy answers
    auto reader = client();
    const PasteboardSnapshot back = reader->snapshot();
    for (const auto& representation : threeTargets.items[0])
        EXPECT_EQ(dataOf(back, representation.type), representation.data) << representation.type;
}

TEST_F(X11PasteboardTest, AForeignReadOfTheTextIsAReceiptAndOurOwnIsNot) {
    auto ours = client();
    auto target = client();
    std::atomic<int> reads{0};
    ours->writePromised("hello there", {{"org.nspasteboard.ConcealedType", ""}, {"x-kde-passwordManagerHint", "secret"}},
                        [&] { ++reads; }, std::nullopt);
    const std::int64_t afterWrite = ours->changeCount();
    EXPECT_GE(afterWrite, 1);
    EXPECT_EQ(ours->readString(), "hello there");
    EXPECT_EQ(reads.load(), 0);

    EXPECT_EQ(target->readString(), "hello there");
    EXPECT_EQ(reads.load(), 1);
    const auto seen = target->snapshot();  // every target, the text ones among them
    EXPECT_GE(reads.load(), 2);
    EXPECT_EQ(dataOf(seen, "x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(dataOf(seen, "org.nspasteboard.ConcealedType"), "");
    EXPECT_EQ(ours->changeCount(), afterWrite);  // reads change no owner

    target->writeString("theirs", {});
    EXPECT_TRUE(countMoves(*ours, afterWrite));
    EXPECT_EQ(ours->readString(), "theirs");
}

// Offered to one process, the text is read by others too (a clipboard
// manager reads every new text): their reads are answered, not reported.
TEST_F(X11PasteboardTest, OnlyTheReadersProcessReportsItsReads) {
    const test::TempDir folder;
    auto anotherProgramReads = [&] {
        test::ChildProcess xclip({{"/bin/sh", "-c", "xclip -o -display \"$0\" -selection clipboard; echo", xvfb.name()},
                                  {},
                                  folder.path() / "xclip.log"});
        return xclip.readLine();
    };
    struct Case {
        const char* name;
        std::optional<std::int32_t> reader;
        int afterOurRead, afterTheirs;  // reads reported
    };
    for (const Case& c : {Case{"anyone", std::nullopt, 1, 2}, Case{"this process", ::getpid(), 1, 1},
                          Case{"another process", 1, 0, 0}}) {
        auto ours = client();
        auto sameProcess = client();
        std::atomic<int> reads{0};
        ours->writePromised("hello there", {}, [&] { ++reads; }, c.reader);
        EXPECT_EQ(sameProcess->readString(), "hello there") << c.name;
        EXPECT_EQ(reads.load(), c.afterOurRead) << c.name;
        EXPECT_EQ(anotherProgramReads(), "hello there") << c.name;
        EXPECT_EQ(reads.load(), c.afterTheirs) << c.name;
    }
}

TEST_F(X11PasteboardTest, LargeDataTravelsInPiecesBothWays) {
    auto ours = client();
    auto other = client();
    const std::string large = bytes(700 * 1024, 3);
    other->restore({{{{"application/octet-stream", large}, {"UTF8_STRING", std::string(300 * 1024, 'x')}}}});
    ASSERT_TRUE(countMoves(*ours, 0));
    const auto saved = ours->snapshot();
    EXPECT_EQ(dataOf(saved, "application/octet-stream"), large);
    EXPECT_EQ(dataOf(saved, "UTF8_STRING"), std::string(300 * 1024, 'x'));

    const std::string text(400 * 1024, 'y');
    ours->writeString(text, {});
    EXPECT_EQ(other->readString(), text);
}

// A clipboard that cannot be put back whole is not taken at all: keeping
// part of it would make the restore drop the rest.
TEST_F(X11PasteboardTest, AClipboardPastTheByteCapIsNotSavedInPart) {
    auto other = client();
    other->restore({{{{"UTF8_STRING", "small"}, {"application/octet-stream", bytes(2000, 1)}}}});
    // One target past the cap; every target together past it (the text is
    // offered under five names).
    for (std::size_t cap : {1000u, 2010u}) {
        Clipboard capped(Clipboard::Configuration{xvfb.name(), std::chrono::milliseconds(250), cap});
        EXPECT_THROW(capped.snapshot(), PasteboardSaveError) << cap;
        EXPECT_EQ(capped.readString(), "small") << cap;
    }
    Clipboard roomy(Clipboard::Configuration{xvfb.name(), std::chrono::milliseconds(250), 4096});
    EXPECT_EQ(dataOf(roomy.snapshot(), "application/octet-stream"), bytes(2000, 1));
}

TEST_F(X11PasteboardTest, AnotherProgramsClipboardOverSixtyFourMiBIsRefusedWhole) {
    const test::TempDir folder;
    const auto file = folder.path() / "large.bin";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block = bytes(1 << 20, 9);
        for (int i = 0; i < 65; ++i) out << block;
    }
    // Ours watches before the owner starts: an owner that was there before
    // we connected is no change of the count.
    auto ours = client();
    // A real owner of its own, answering in pieces as X clients do.
    test::ChildProcess owner({{"/usr/bin/xclip", "-quiet", "-display", xvfb.name(), "-selection", "clipboard", "-t",
                               "application/octet-stream", "-i", file.string()},
                              {},
                              folder.path() / "xclip.log"});
    ASSERT_TRUE(countMovesOnceOwned(*ours, 0, owner.pid())) << "xclip took the clipboard";
    try {
        ours->snapshot();
        ADD_FAILURE() << "saved in part";
    } catch (const PasteboardSaveError& error) {
        EXPECT_STREQ(error.what(), "the clipboard holds more than 64 MiB");
    }
    EXPECT_EQ(ours->changeCount(), 1) << "the owner is left alone";
}

TEST_F(X11PasteboardTest, TheClipboardOutlivesUsThroughTheClipboardManager) {
    {
        LogCapture log;
        auto ours = client();
        ours->restore(threeTargets);
        EXPECT_FALSE(ours->handOver());  // no manager yet
        EXPECT_TRUE(log.contains("paste", "no clipboard manager"));
    }
    test::TestClipboardManager manager(xvfb.name());
    ASSERT_TRUE(manager.running());
    {
        auto ours = client();
        ours->restore(threeTargets);
        EXPECT_TRUE(ours->handOver());
        EXPECT_EQ(manager.saves(), 1);
    }  // we quit
    auto reader = client();
    EXPECT_EQ(reader->readString(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(dataOf(reader->snapshot(), "image/png"), bytes(300, 7));
}

TEST_F(X11PasteboardTest, AnEmptySnapshotRestoresAnEmptyClipboard) {
    auto ours = client();
    auto other = client();
    EXPECT_EQ(ours->snapshot(), PasteboardSnapshot{});
    ours->writeString("dictated", {});
    ours->restore(PasteboardSnapshot{});
    EXPECT_EQ(other->readString(), std::nullopt);
    EXPECT_EQ(other->snapshot(), PasteboardSnapshot{});
}

TEST(X11Pasteboard, WithoutADisplayItSaysSo) {
    EXPECT_THROW(X11Pasteboard(X11Pasteboard::Configuration{":9999"}), PasteboardError);
}

}  // namespace
