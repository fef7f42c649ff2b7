/*
 * Checks how a paste borrows the clipboard and gives it back. paste() saves the user's items, puts
 * the text in their place and has the poster send the chord; the items return after a delay that
 * depends on whether, when and by whom the clipboard was read. The rig replaces clipboard, poster,
 * timers and main executor with fakes, so time passes only through advance(). Tests step to one
 * millisecond before a deadline, expect the text still there, then take the last millisecond. A
 * copy made by someone else during the paste ends the borrowing without a restore.
 */
#include <gtest/gtest.h>

#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "Support/Async/Executor.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// A chord that reaches "the target": it reads the clipboard when told to.
class ScriptedPoster final : public PasteEventPosting {
public:
    // The order here defines what the tests mean by early. A read made in beforeArm comes before
    // keysGoingOut() and so before the chord; one made in whileSending comes after it and answers
    // the chord. A refusal returns before keysGoingOut(), so the session isn't told that keys went
    // out, though the attempt is still recorded in chords.
    bool post(std::uint16_t key, std::optional<std::int32_t> pid,
              const std::function<void()>& keysGoingOut) override {
        chords.push_back({key, pid});
        if (beforeArm) beforeArm();
        if (!accepts) return false;
        if (keysGoingOut) keysGoingOut();
        if (whileSending) whileSending();
        return true;
    }
    std::vector<std::pair<std::uint16_t, std::optional<std::int32_t>>> chords;
    // Ignores the pid, so a test sets primary before it pastes.
    bool pastesPrimarySelection(std::optional<std::int32_t>) override { return primary; }
    bool accepts = true;
    bool primary = false;
    std::function<void()> beforeArm;
    std::function<void()> whileSending;  // before post() returns, the keys out
};

// Two items, one of them with two representations, so a restore that kept just the first text
// would be noticed. The explicit length 6 keeps the zero byte and the byte after it; without it
// the string would end after 4 bytes.
const PasteboardSnapshot userItems{{{{pasteboardPlainTextType, "user text"}, {"text/html", "<b>user</b>"}},
                                    {{"image/png", std::string("\x89PNG\0\x01", 6)}}}};

struct SessionRig {
    FakePasteboard pasteboard;
    ScriptedPoster poster;
    ManualScheduler scheduler;
    ManualExecutor main;
    // Declared last because it is built from the members above; it is also destroyed first, while
    // they still exist.
    std::shared_ptr<PasteboardSession> session =
        std::make_shared<PasteboardSession>(pasteboard, poster, scheduler, main);

    SessionRig() { pasteboard.copyFromElsewhere(userItems); }
    void advance(Clock::Duration by) {
        // Timers fire before the executor is drained, so work they queue on main runs within the
        // same step.
        scheduler.advance(by);
        main.drain();
    }
    // The target reads the text `by` after the chord.
    void targetReads(Clock::Duration after = 0ms) {
        // Delays add up: the time is counted from the current moment, not from the chord.
        advance(after);
        pasteboard.readFromElsewhere();
        main.drain();
    }
    bool restored() const { return pasteboard.contents() == userItems; }
};

TEST(PasteboardSession, RestoresTheUsersItems200msAfterTheLastRead) {
    SessionRig rig;
    ASSERT_TRUE(rig.session->paste("dictated", 55, 400));
    EXPECT_EQ(rig.poster.chords.size(), 1u);
    EXPECT_EQ(rig.pasteboard.contents().items.at(0).at(0).data, "dictated");
    EXPECT_EQ(rig.session->clipboardText(), "user text");  // the user's, while borrowed

    rig.targetReads(30ms);
    EXPECT_EQ(rig.session->receipts()->receiptMs(), 30);
    rig.targetReads(150ms);  // a second read postpones the restore
    // The second read came at 30 + 150 = 180 ms, which moves the restore from 230 ms to 380 ms.
    // This step ends at 379 ms.
    rig.advance(199ms);
    EXPECT_FALSE(rig.restored());
    rig.advance(1ms);
    EXPECT_TRUE(rig.restored());
    EXPECT_EQ(rig.session->restoredGeneration(), rig.session->generation());
    // The receipt keeps the time of the first read; the second one moved the restore but not this
    // figure.
    EXPECT_EQ(rig.session->receipts()->receiptMs(), 30);
    EXPECT_EQ(rig.session->clipboardText(), "user text");
}

// A chord that pastes the primary selection finds the text there too; the
// user's selection comes back with the clipboard, unless they selected
// something else meanwhile.
TEST(PasteboardSession, APasteFromThePrimarySelectionBorrowsItAndGivesItBack) {
    const PasteboardSnapshot selected{{{{pasteboardPlainTextType, "selected words"}}}};
    for (const bool reselected : {false, true}) {
        FakePasteboard primary;
        primary.copyFromElsewhere(selected);
        SessionRig rig;
        rig.poster.primary = true;
        // A second session, given the primary selection as well. It shares the rig's fakes, while
        // the rig's own session stays idle.
        auto session = std::make_shared<PasteboardSession>(rig.pasteboard, rig.poster, rig.scheduler, rig.main, &primary);
        ASSERT_TRUE(session->paste("dictated", 55, 400));
        EXPECT_EQ(primary.contents().items.at(0).at(0).data, "dictated");
        EXPECT_EQ(rig.pasteboard.contents().items.at(0).at(0).data, "dictated");
        EXPECT_EQ(primary.readFromElsewhere(), "dictated");  // the terminal reads the selection
        rig.main.drain();
        EXPECT_TRUE(session->receipts()->receiptMs());
        // The two clipboards are judged separately: a new selection is kept, yet the ordinary
        // clipboard still gets the user's items back.
        if (reselected) primary.copyFromElsewhere({{{{pasteboardPlainTextType, "newer"}}}});
        rig.advance(200ms);
        EXPECT_TRUE(rig.restored()) << reselected;
        EXPECT_EQ(primary.contents().items.at(0).at(0).data, reselected ? "newer" : "selected words");
    }

    // A selection that cannot be saved whole is not taken, and neither is the clipboard.
    FakePasteboard primary;
    primary.copyFromElsewhere(selected);
    // The save fails before anything is written or sent, so paste() throws with both clipboards
    // untouched and nothing borrowed.
    primary.refuseSnapshots("too large");
    SessionRig rig;
    rig.poster.primary = true;
    auto session = std::make_shared<PasteboardSession>(rig.pasteboard, rig.poster, rig.scheduler, rig.main, &primary);
    EXPECT_THROW(session->paste("dictated", 55, 400), PasteboardSaveError);
    EXPECT_TRUE(rig.poster.chords.empty());
    EXPECT_TRUE(rig.restored());
    EXPECT_EQ(primary.contents(), selected);
    EXPECT_FALSE(session->isBorrowed());
}

TEST(PasteboardSession, AnEarlyReadRestoresAfter250msAndNoReadAfter8s) {
    {
        LogCapture log;
        SessionRig rig;
        // No pid is given for this read, and it counts as early, unlike a read known to come from
        // another process.
        rig.poster.beforeArm = [&] { rig.pasteboard.readFromElsewhere(); };  // the target, at once
        ASSERT_TRUE(rig.session->paste("dictated", 55, 400));
        EXPECT_EQ(rig.session->receipts()->early(), 1);
        EXPECT_TRUE(log.contains("paste", "clipboard read before the paste chord; restoring on a fixed delay"));
        // After an early read the wait is a fixed 250 ms from the chord, not 200 ms from the read.
        rig.advance(249ms);
        EXPECT_FALSE(rig.restored());
        rig.advance(1ms);
        EXPECT_TRUE(rig.restored());
    }
    SessionRig rig;
    ASSERT_TRUE(rig.session->paste("dictated", 55, 400));
    // With no read at all the session gives up waiting at 8 s: 7999 ms is still too soon, one more
    // is enough.
    rig.advance(7999ms);
    EXPECT_FALSE(rig.restored());
    rig.advance(1ms);
    EXPECT_TRUE(rig.restored());
    EXPECT_FALSE(rig.session->receipts()->receiptMs());
}

// A target quick enough to read while the chord's keys are still going out
// (the poster not yet back) answers the chord: it is no early read.
TEST(PasteboardSession, AReadWhileTheChordGoesOutIsItsReceipt) {
    LogCapture log;
    SessionRig rig;
    // 400 is the pid the paste is sent to, so this read belongs to the target.
    rig.poster.whileSending = [&] { rig.pasteboard.readFromElsewhere(400); };
    ASSERT_TRUE(rig.session->paste("dictated", 55, 400));
    EXPECT_EQ(rig.session->receipts()->early(), 0);
    EXPECT_EQ(rig.session->receipts()->reads(), 1);
    EXPECT_FALSE(log.contains("paste", "clipboard read before the paste chord; restoring on a fixed delay"));
    // Runs what the read queued on main before time moves, so that afterRead is measured from the
    // read.
    rig.main.drain();
    rig.advance(PasteboardSession::afterRead - 1ms);
    EXPECT_FALSE(rig.restored());
    rig.advance(1ms);
    EXPECT_TRUE(rig.restored());
}

// Only the target's reads are receipts: a clipboard manager that reads every
// new text, before the chord or all along, neither gives the user's items
// back before the target has read nor holds them back after.
TEST(PasteboardSession, AnotherProgramsReadsAreNoReceipt) {
    constexpr std::int32_t target = 400, manager = 77;
    struct Case {
        const char* name;
        bool managerReadsFirst;  // before the chord
        bool managerKeepsReading;  // every 50 ms
        Clock::Duration targetReadsAfter;
    };
    // If the manager's reads counted, one every 50 ms would keep pushing the 200 ms restore back
    // and it would not come. With the target reading at 30 ms it must come at 230 ms, and with 400
    // ms at 600 ms.
    for (const Case& c : {Case{"a read before the chord", true, false, 400ms},
                          Case{"reads all along", false, true, 30ms}, Case{"both", true, true, 400ms}}) {
        SessionRig rig;
        if (c.managerReadsFirst) rig.poster.beforeArm = [&] { rig.pasteboard.readFromElsewhere(manager); };
        ASSERT_TRUE(rig.session->paste("dictated", 55, target)) << c.name;
        EXPECT_EQ(rig.session->receipts()->early(), 0) << c.name;
        std::optional<std::string> targetRead;
        // Goes on for a second past the target's read, so it also shows that the items stay
        // restored.
        for (Clock::Duration at = 0ms; at < c.targetReadsAfter + 1000ms; at += 10ms) {
            if (at == c.targetReadsAfter) targetRead = rig.pasteboard.readFromElsewhere(target);
            if (c.managerKeepsReading && at % 50ms == 0ms) rig.pasteboard.readFromElsewhere(manager);
            rig.main.drain();
            rig.advance(10ms);
            // The clock has already moved by this step, so the check is made for at + 10 ms rather
            // than at.
            const bool due = at + 10ms >= c.targetReadsAfter + PasteboardSession::afterRead;
            ASSERT_EQ(rig.restored(), due) << c.name << " at " << (at + 10ms) / 1ms << " ms";
        }
        EXPECT_EQ(targetRead, "dictated") << c.name;
        EXPECT_EQ(rig.session->receipts()->reads(), 1) << c.name;
        // The receipt carries the target's time, even when the manager read earlier.
        EXPECT_EQ(rig.session->receipts()->receiptMs(),
                  std::chrono::duration_cast<std::chrono::milliseconds>(c.targetReadsAfter).count())
            << c.name;
    }
}

TEST(PasteboardSession, AForeignCopyDuringThePasteIsKept) {
    LogCapture log;
    SessionRig rig;
    ASSERT_TRUE(rig.session->paste("dictated", 55, 400));
    const PasteboardSnapshot theirs{{{{pasteboardPlainTextType, "copied meanwhile"}}}};
    rig.pasteboard.copyFromElsewhere(theirs);
    // While the paste is pending this normally gives the saved user text; once someone else has
    // copied, the new text is the user's.
    EXPECT_EQ(rig.session->clipboardText(), "copied meanwhile");
    // The 8 s timer still fires, but it finds contents the session didn't write, leaves them and
    // ends the borrowing.
    rig.advance(8s);
    EXPECT_EQ(rig.pasteboard.contents(), theirs);
    EXPECT_TRUE(log.contains("paste", "clipboard changed during paste; not restoring"));
    EXPECT_FALSE(rig.session->isBorrowed());
}

TEST(PasteboardSession, ASecondPasteKeepsTheFirstSnapshotAndIgnoresOlderRestores) {
    SessionRig rig;
    ASSERT_TRUE(rig.session->paste("first", 55, 400));
    rig.advance(1s);
    // The clipboard holds "first" at this moment. Saving it again would later restore dictated
    // text in place of the user's items, so the first snapshot must be kept.
    ASSERT_TRUE(rig.session->paste("second", 55, 400));
    // Now at 1 + 7 = 8 s, when the first paste's timer is due. The second paste has its own
    // deadline at 1 + 8 = 9 s.
    rig.advance(7s);  // the first paste's 8 s pass: ignored
    EXPECT_EQ(rig.pasteboard.contents().items.at(0).at(0).data, "second");
    rig.advance(1s);
    EXPECT_TRUE(rig.restored());
}

TEST(PasteboardSession, PasteWritesMarkersAndAnUnpostedChordSchedulesNothing) {
    SessionRig rig;
    rig.poster.accepts = false;
    EXPECT_FALSE(rig.session->paste("dictated", 55, 400));
    // A refused chord leaves no timer behind, and the checks below find the dictated text still on
    // the clipboard.
    EXPECT_EQ(rig.scheduler.pendingTimers(), 0u);
    const auto item = rig.pasteboard.contents().items.at(0);
    std::vector<std::string> types;
    for (const auto& representation : item) types.push_back(representation.type);
    EXPECT_EQ(types, (std::vector<std::string>{pasteboardPlainTextType, "org.nspasteboard.TransientType",
                                               "org.nspasteboard.ConcealedType", "org.nspasteboard.AutoGeneratedType"}));
    EXPECT_EQ(item[1].data, "");

    // Unlike paste(), copy() borrows nothing: 10 s later, beyond the 8 s limit, the text is still
    // there.
    rig.session->copy("to stay");
    const auto copied = rig.pasteboard.contents().items.at(0);
    EXPECT_EQ(copied.size(), 3u);  // no transient marker
    EXPECT_EQ(copied[1].type, "org.nspasteboard.ConcealedType");
    EXPECT_EQ(rig.session->clipboardText(), "to stay");
    rig.advance(10s);
    EXPECT_EQ(rig.session->clipboardText(), "to stay");
}

TEST(PasteboardSession, ClipboardTextWhileBorrowedAnswersNoneWithoutAUserText) {
    struct Case {
        const char* name;
        PasteboardSnapshot before;
    };
    // Only the first item is considered: text in a second item, behind an image, isn't offered. In
    // these cases the answer is none rather than the dictated text that is on the clipboard.
    for (const Case& c : {Case{"an image first", {{{{"image/png", "png"}}, {{pasteboardPlainTextType, "later"}}}}},
                          Case{"bytes that are not UTF-8", {{{{pasteboardPlainTextType, "\xff\xfe"}}}}},
                          Case{"an empty clipboard", {}}}) {
        SessionRig rig;
        rig.pasteboard.copyFromElsewhere(c.before);
        ASSERT_TRUE(rig.session->paste("dictated", 55, 400));
        EXPECT_EQ(rig.session->clipboardText(), std::nullopt) << c.name;
        rig.advance(8s);
        EXPECT_EQ(rig.pasteboard.contents(), c.before) << c.name;  // an empty clipboard comes back empty
    }
}

TEST(PasteboardSession, AHeldRestoreWaitsForEndHoldAndFinishRestoresAtOnce) {
    SessionRig rig;
    rig.session->setHoldingRestore(true);
    ASSERT_TRUE(rig.session->paste("piece", 55, 400));
    rig.targetReads(10ms);
    // 9 s is longer than both the 200 ms after a read and the 8 s limit, so the hold overrides
    // either one.
    rig.advance(9s);
    EXPECT_FALSE(rig.restored());
    rig.session->endHold();
    // The 200 ms start afresh at endHold(), although the read was more than 9 s ago.
    rig.advance(199ms);
    EXPECT_FALSE(rig.restored());
    rig.advance(1ms);
    EXPECT_TRUE(rig.restored());

    SessionRig quitting;
    ASSERT_TRUE(quitting.session->paste("dictated", 55, 400));
    // Restores within the call: no time is advanced and main isn't drained before the check.
    quitting.session->finish();
    EXPECT_TRUE(quitting.restored());
    EXPECT_EQ(quitting.pasteboard.handOvers(), 1);
    quitting.targetReads();  // a read after finish changes nothing
    quitting.advance(9s);
    EXPECT_TRUE(quitting.restored());
}

TEST(PasteboardSession, ScheduledRestoresDoNothingOnceTheSessionIsGone) {
    SessionRig rig;
    ASSERT_TRUE(rig.session->paste("dictated", 55, 400));
    // main is deliberately not drained here, so whatever the read queued is still waiting when the
    // session goes.
    rig.pasteboard.readFromElsewhere();
    // Drops the test's only reference. Timers and queued work that run afterwards must cope with a
    // session that no longer exists, and the dictated text stays on the clipboard.
    rig.session.reset();
    rig.advance(9s);
    EXPECT_EQ(rig.pasteboard.contents().items.at(0).at(0).data, "dictated");
}

}  // namespace
}  // namespace quillbox
