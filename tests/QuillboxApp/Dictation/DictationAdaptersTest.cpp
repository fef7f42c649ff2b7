/*
 * Checks the thin layers between dictation and the system: a writer over the transcript store, the
 * archive port over an audio folder, and the clock. The writer tests run against a real database
 * in a temporary folder. They wait for each asynchronous write with blockingWait and then read the
 * row from the store itself, so the writer is not checked by its own answers. A take has to begin
 * before the other writes, which find its row by id. One test reads the database file alone to see
 * what has been written into it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "QuillboxApp/Dictation/SystemDictationClock.hpp"
#include "QuillboxApp/Dictation/TranscriptStoreWriter.hpp"
#include "support/DatabaseFileAlone.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Only the id varies between takes. Hold and fn are the starting mode and trigger, which differ
// from what recordLock sets later, so that change is visible.
DictationStart startOf(const std::string& id) {
    DictationTarget target;
    target.appName = "Notes";
    return DictationStart{.id = id,
                          .startedAt = instantFromSecondsSince1970(1'700'000'000),
                          .timeZone = TimeZone::utc(),
                          .mode = DictationMode::hold,
                          .trigger = DictationTrigger::fn,
                          .target = target,
                          .retryOf = std::nullopt,
                          .appVersion = "1.0",
                          .osVersion = "6.1.0"};
}

class WriterTest : public ::testing::Test {
protected:
    // Declaration order matters: the store needs the folder's path and the writer needs the store.
    // Destruction runs the other way, so the folder goes last.
    test::TempDir dir;
    std::shared_ptr<TranscriptStore> store = std::make_shared<TranscriptStore>(dir / "quillbox.sqlite");
    TranscriptStoreWriter writer{store};
};

TEST_F(WriterTest, ForwardsEveryWriteToTheStore) {
    const std::string id = "A1B2C3D4-0000-4000-8000-000000000001";
    EXPECT_EQ(blockingWait(writer.begin(startOf(id))), id);
    // Overwrites the mode and trigger given to begin; the row must end as hands_free and
    // double_tap rather than hold and fn.
    blockingWait(writer.recordLock(id, DictationMode::handsFree, DictationTrigger::doubleTap));
    CaptureRecord capture;
    capture.audioMs = 1500;
    capture.inputTransport = "usb";
    blockingWait(writer.recordCapture(id, capture));
    TranscriptionRecord transcription;
    transcription.transcription.text = "hello there";
    transcription.transcription.engineID = "fake";
    transcription.rawText = "hello there";
    transcription.asrDoneMs = 900;
    blockingWait(writer.recordTranscription(id, transcription));
    blockingWait(writer.appendEdits(id, {EditOp{.stage = "filler", .kind = EditOp::Kind::delete_,
                                                .fromText = "um", .toText = std::nullopt, .wordDelta = -1,
                                                .position = 0}}));
    InsertionRecord insertion;
    insertion.finalText = "Hello there.";
    insertion.method = "paste";
    blockingWait(writer.recordInsertion(id, insertion));
    // Comes after the insertion and adds what was learnt later: the outcome and the 120 ms receipt
    // time.
    blockingWait(writer.recordInsertVerdict(id, "confirmed", 120));

    auto row = store->dictation(id);
    ASSERT_TRUE(row);
    // No finish call was made; recording the insertion is what ends the take as inserted.
    EXPECT_EQ(row->status, DictationStatus::inserted);
    EXPECT_EQ(row->mode, "hands_free");
    EXPECT_EQ(row->trigger, "double_tap");
    EXPECT_EQ(row->audioMs, 1500);
    EXPECT_EQ(row->inputTransport, "usb");
    EXPECT_EQ(row->rawText, "hello there");
    EXPECT_EQ(row->asrDoneMs, 900);
    EXPECT_EQ(row->finalText, "Hello there.");
    EXPECT_EQ(row->insertOutcome, "confirmed");
    EXPECT_EQ(row->pasteReceiptMs, 120);
    EXPECT_EQ(store->editOps(id).size(), 1U);
}

TEST_F(WriterTest, CancelReopenAndFinishReachTheRow) {
    const std::string id = "A1B2C3D4-0000-4000-8000-000000000002";
    blockingWait(writer.begin(startOf(id)));
    blockingWait(writer.finish(id, DictationStatus::cancelled, std::nullopt));
    blockingWait(writer.reopen(id));
    // Reopening takes a cancelled row back to started, after which the take can be finished a
    // second time, now with an error message.
    EXPECT_EQ(store->dictation(id)->status, DictationStatus::started);
    blockingWait(writer.finish(id, DictationStatus::failed, std::string("interrupted")));
    auto row = store->dictation(id);
    EXPECT_EQ(row->status, DictationStatus::failed);
    EXPECT_EQ(row->errorMessage, "interrupted");
}

// A take is in the history's file itself from its start on, and again once
// finished, not only in its write-ahead log: a copy of that file alone holds
// it, as a crash whose log is then cut or lost leaves it.
TEST_F(WriterTest, TheWritesThatBeginAndEndATakeLeaveItInTheHistorysFileItself) {
    const std::string inserted = "A1B2C3D4-0000-4000-8000-000000000005";
    const std::string failed = "A1B2C3D4-0000-4000-8000-000000000006";
    // The checkpoint runs on the database's own thread.
    const auto inFile = [&](const std::string& sql) {
        store->pool().flushObservations();
        // Queries the database file by itself, so a row that sits just in the write-ahead log
        // would not be found.
        return test::queryFileAlone(store->pool().path(), sql);
    };
    const auto statusInFile = [&](const std::string& id) {
        return inFile("SELECT status FROM dictation WHERE id = '" + id + "'");
    };
    blockingWait(writer.begin(startOf(inserted)));
    EXPECT_EQ(statusInFile(inserted), "started") << "a take under way is in the file too";
    InsertionRecord insertion;
    insertion.finalText = "Hello there.";
    blockingWait(writer.recordInsertion(inserted, insertion));
    EXPECT_EQ(statusInFile(inserted), "inserted");
    blockingWait(writer.appendEdits(inserted, {EditOp{.stage = "filler", .kind = EditOp::Kind::delete_,
                                                      .fromText = "um", .toText = std::nullopt, .wordDelta = -1,
                                                      .position = 0}}));
    // This query and the one for insert_outcome have no WHERE clause. They give one clear answer
    // because a single take exists so far, so the failed take must begin after them.
    EXPECT_EQ(inFile("SELECT count(*) FROM edit_op"), "1");
    blockingWait(writer.recordInsertVerdict(inserted, "confirmed", 120));
    EXPECT_EQ(inFile("SELECT insert_outcome FROM dictation"), "confirmed");

    blockingWait(writer.begin(startOf(failed)));
    blockingWait(writer.finish(failed, DictationStatus::failed, std::string("interrupted")));
    // The second way to end a take, finish instead of an insertion, must reach the file as well.
    EXPECT_EQ(statusInFile(failed), "failed");
}

TEST_F(WriterTest, PassesTheStoresFailuresOnUnchanged) {
    const std::string id = "A1B2C3D4-0000-4000-8000-000000000003";
    try {
        blockingWait(writer.reopen(id));
        // Reached when nothing was thrown. FAIL also returns from the test, so the later steps
        // don't run on a false premise.
        FAIL() << "reopen of a missing row succeeded";
    } catch (const TranscriptStoreError& error) {
        EXPECT_EQ(error.kind(), TranscriptStoreError::Kind::unknownDictation);
        // The error names the missing row by its id, and its type survives the trip through the
        // awaited call.
        EXPECT_EQ(error.name(), id);
    }
    blockingWait(writer.begin(startOf(id)));
    try {
        // Transcribed is a stage on the way, not an end, so finish refuses it. The check after the
        // catch shows that the refused call left the row as it was.
        blockingWait(writer.finish(id, DictationStatus::transcribed, std::nullopt));
        FAIL() << "finish with an unfinished status succeeded";
    } catch (const TranscriptStoreError& error) {
        EXPECT_EQ(error.kind(), TranscriptStoreError::Kind::notTerminal);
    }
    EXPECT_EQ(store->dictation(id)->status, DictationStatus::started);
}

TEST(ArchivePortTest, ServesTheArchiveFolderAndFiles) {
    test::TempDir dir;
    auto archive = DictationArchiving::over(AudioArchive(dir.path()));
    EXPECT_EQ(archive->directory(), dir.path() / "audio");
    const std::string id = "A1B2C3D4-0000-4000-8000-000000000004";
    std::vector<float> samples(1600, 0.25F);
    // The partial file exists while a take is being recorded. Writing the whole take replaces it,
    // so it must be gone after write.
    archive->appendPartial(samples, id);
    EXPECT_TRUE(std::filesystem::exists(archive->partialURL(id)));
    auto entry = archive->write(samples, id);
    // Two bytes per sample plus a fixed 44: 3244 bytes for 1600 samples.
    EXPECT_EQ(entry.byteSize, 44 + 2 * 1600);
    EXPECT_FALSE(std::filesystem::exists(archive->partialURL(id)));
    EXPECT_EQ(AudioArchive::read(entry.url).size(), 1600U);
}

// Nanoseconds are ticks times the first timebase number divided by the second, rounded to the
// nearest whole. With {125, 3}, 24 ticks give 24 * 125 / 3 = 1000.
TEST(SystemDictationClockTest, ConvertsHostTicksByTheTimebase) {
    struct Case {
        std::uint64_t ticks;
        SystemDictationClock::Timebase timebase;
        std::uint64_t nanos;
    };
    const Case cases[] = {
        {123'456'789'012'345ULL, {1, 1}, 123'456'789'012'345ULL},  // raw ticks
        {24, {125, 3}, 1000},                                     // 24 MHz ticks
        {1, {2, 3}, 1},                                           // 0.666… rounds up
        {1, {1, 3}, 0},                                           // 0.333… rounds down
        {0, {125, 3}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemDictationClock::nanoseconds(c.ticks, c.timebase), c.nanos) << c.ticks;
    }
}

TEST(SystemDictationClockTest, ReadsTheMonotonicClockOfKeyEvents) {
    SystemDictationClock clock;
    timespec raw{};
    ::clock_gettime(CLOCK_MONOTONIC, &raw);
    // Read before the clock under test, so on the same monotonic source the reading cannot be
    // smaller. A clock counting from another start, or in another unit, would most likely miss one
    // of the two bounds.
    const std::uint64_t before = static_cast<std::uint64_t>(raw.tv_sec) * 1'000'000'000ULL + raw.tv_nsec;
    const std::uint64_t reading = clock.now();
    EXPECT_GE(reading, before);
    // The subtraction is unsigned: if the second reading were smaller than the first, the
    // difference would wrap to a huge number and fail this bound too.
    EXPECT_LE(clock.now() - reading, 60'000'000'000ULL);
}

}  // namespace
}  // namespace quillbox
