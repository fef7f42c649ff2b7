#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "QuillboxCore/History/DictationRecovery.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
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
