#include <signal.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveTestSupport.hpp"
#include "QuillboxCore/History/DictationRecovery.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Database/WriteAheadLogCheck.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;

namespace {

// Starts the crash child, waits until it has written its row and its audio,
// and kills it with SIGKILL. Says how the child ended.
std::optional<ProcessExit> runAndKillChild(const fs::path& support, const std::string& id, double startedAt) {
    test::ChildProcess child({{QB_RECOVERY_CRASH_CHILD, support.string(), id, std::to_string(startedAt)}, {}, {}});
    EXPECT_EQ(child.readLine(), "ready") << "the child failed before it was ready";
    child.signal(SIGKILL);
    return child.wait();
}

}  // namespace

TEST(DictationRecoveryCrash, AKilledRecordingIsOfferedWithItsPartialAudioAtTheNextLaunch) {
    test::TempDir dir;
    const double startedAt = 1'750'000'000;
    const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

    auto ended = runAndKillChild(dir.path(), id, startedAt);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->terminatingSignal, SIGKILL);

    // The next launch: open the history again and scan.
    TranscriptStore store(dir / "quillbox.sqlite");
    AudioArchive archive(dir.path());
    ASSERT_EQ(store.dictation(id)->status, DictationStatus::started);
    Instant launchedAt = instantFromSecondsSince1970(startedAt + 120);
    RecoveryScan result = DictationRecovery::scan(store, archive, launchedAt, launchedAt, DictationRecovery::window);

    ASSERT_TRUE(result.newest);
    EXPECT_EQ(*result.newest, (RecoverableDictation{id, instantFromSecondsSince1970(startedAt), archive.partialURL(id),
                                                    2.0, true, false}));
    EXPECT_EQ(result.olderCount, 0);
    EXPECT_EQ(result.lostCount, 0);
    auto row = store.dictation(id);
    EXPECT_EQ(row->status, DictationStatus::failed);
    EXPECT_EQ(row->errorMessage, DictationRecovery::interruptedMessage);

    // The audio of both flushes reads back, in order.
    std::vector<float> samples = AudioArchive::read(result.newest->audioURL);
    ASSERT_EQ(samples.size(), 32000u);
    for (std::size_t i : {std::size_t{0}, std::size_t{150}, std::size_t{16000}, std::size_t{31999}}) {
        int flush = static_cast<int>(i / 16000);
        float written = static_cast<float>((i % 16000 + 7 * flush) % 200) / 100.0f - 1.0f;
        EXPECT_EQ(samples[i], static_cast<float>(AudioArchive::storedSample(written)) / 32767.0f) << i;
    }
}

// A take killed while its row lived only in the write-ahead log, whose log is
// then cut or removed: its row is gone, but its audio is found with no row
// naming it, given a row again and offered, and the scan says the history
// lost it.
TEST(DictationRecoveryCrash, ATakeWhoseRowTheCutLogLostIsOfferedByItsAudio) {
    enum class Cut { removed, headerOnly, lastFrame, midFrame };
    const std::vector<std::pair<const char*, Cut>> cuts = {
        {"log and index removed", Cut::removed},
        {"log cut to its header", Cut::headerOnly},
        {"log cut at a frame boundary", Cut::lastFrame},
        {"log cut in a frame", Cut::midFrame},
    };
    for (const auto& [name, cut] : cuts) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const double startedAt = 1'750'000'000;
        const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
        ASSERT_TRUE(runAndKillChild(dir.path(), id, startedAt));

        const fs::path log = dir / "quillbox.sqlite-wal";
        // Frames are a 24-byte header and a page (the log's header gives its
        // size) after the log's 32-byte header; the take's row is in the
        // newest commit, whose last frame is its commit frame.
        const WriteAheadLogCheck::Log frames = WriteAheadLogCheck::Log::read(log);
        ASSERT_EQ(frames.state, WriteAheadLogCheck::Log::State::valid);
        ASSERT_FALSE(frames.commitFrames.empty());
        std::ifstream header(log, std::ios::binary);
        unsigned char bytes[12] = {};
        header.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        const std::uintmax_t frame = 24 + ((std::uintmax_t{bytes[8]} << 24) | (std::uintmax_t{bytes[9]} << 16) |
                                          (std::uintmax_t{bytes[10]} << 8) | bytes[11]);
        const std::uintmax_t beforeCommit = 32 + (frames.commitFrames.back() - 1) * frame;
        switch (cut) {
            case Cut::removed:
                fs::remove(log);
                fs::remove(dir / "quillbox.sqlite-shm");
                break;
            case Cut::headerOnly: fs::resize_file(log, 32); break;
            case Cut::lastFrame: fs::resize_file(log, beforeCommit); break;
            case Cut::midFrame: fs::resize_file(log, beforeCommit + frame / 2); break;
        }

        AudioArchive archive(dir.path());
        // Its last flush, five minutes into the take.
        const Instant written = instantFromSecondsSince1970(startedAt + 300);
        test::setModified(archive.partialURL(id), written);
        TranscriptStore store(dir / "quillbox.sqlite");
        ASSERT_FALSE(store.dictation(id)) << "the row lived in the log alone";
        const Instant launchedAt = written + std::chrono::seconds(120);
        RecoveryScan result = DictationRecovery::scan(store, archive, launchedAt, launchedAt, DictationRecovery::window);

        ASSERT_TRUE(result.newest);
        EXPECT_EQ(result.newest->id, id);
        EXPECT_EQ(result.newest->audioURL, archive.partialURL(id));
        EXPECT_EQ(result.newest->seconds, 2.0);
        EXPECT_TRUE(result.newest->isPartial);
        EXPECT_EQ(result.restoredCount, 1);
        const auto row = store.dictation(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, DictationStatus::failed);
        EXPECT_EQ(row->errorMessage, DictationRecovery::interruptedMessage);
        EXPECT_EQ(row->audioPath, "audio/" + id + ".partial.wav");
        EXPECT_EQ(row->startedAt, startedAt + 298) << "its last change less its 2 s of audio";

        // Found once: the next launch offers it as the unanswered offer it is.
        const Instant next = launchedAt + std::chrono::seconds(60);
        const RecoveryScan again = DictationRecovery::scan(store, archive, next, next, DictationRecovery::window);
        EXPECT_EQ(again.newest, result.newest);
        EXPECT_EQ(again.restoredCount, 0);
    }
}
