#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "QuillboxCore/History/DictationRecovery.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "support/TempDir.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace quillbox;

namespace {

// Starts the crash child, waits until it has written its row and its audio,
// and kills it with SIGKILL. Returns the child's wait status.
int runAndKillChild(const fs::path& support, const std::string& id, double startedAt) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::string program = QB_RECOVERY_CRASH_CHILD;
    std::string started = std::to_string(startedAt);
    std::string folder = support.string();
    std::string idCopy = id;
    char* arguments[] = {program.data(), folder.data(), idCopy.data(), started.data(), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::system_error(spawned, std::generic_category(), "posix_spawn");
    }
    std::string said;
    char buffer[64];
    for (;;) {
        ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        said.append(buffer, static_cast<std::size_t>(count));
        if (said.find('\n') != std::string::npos) break;
    }
    ::close(pipeFds[0]);
    EXPECT_EQ(said, "ready\n") << "the child failed before it was ready";
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

TEST(DictationRecoveryCrash, AKilledRecordingIsOfferedWithItsPartialAudioAtTheNextLaunch) {
    test::TempDir dir;
    const double startedAt = 1'750'000'000;
    const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

    int status = runAndKillChild(dir.path(), id, startedAt);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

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
