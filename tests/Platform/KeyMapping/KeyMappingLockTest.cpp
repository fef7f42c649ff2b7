#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"
#include "support/TempDir.hpp"

extern char** environ;

using namespace quillbox;

namespace {

// Exit status of util-linux flock(1) trying the lock without waiting: 0 when
// it got the lock, 1 when another holder has it.
int tryLockFromAnotherProcess(const std::filesystem::path& lockFile) {
    std::string path = lockFile.string();
    const char* arguments[] = {"flock", "--nonblock", "--conflict-exit-code", "1", path.c_str(), "true", nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "flock", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

}  // namespace

TEST(KeyMappingLock, ExcludesOtherProcessesUntilReleased) {
    test::TempDir dir;
    {
        KeyMappingLock lock = KeyMappingLock::acquire(dir / "quillbox" / "key-mapping.lock");
        EXPECT_TRUE(lock.holds());
        // The folder holds state of the user's session: private to the user.
        EXPECT_EQ(modeOf(dir / "quillbox"), 0700u);
        EXPECT_EQ(modeOf(dir / "quillbox" / "key-mapping.lock"), 0600u);
        EXPECT_EQ(tryLockFromAnotherProcess(dir / "quillbox" / "key-mapping.lock"), 1);

        KeyMappingLock moved = std::move(lock);
        EXPECT_FALSE(lock.holds());
        EXPECT_EQ(tryLockFromAnotherProcess(dir / "quillbox" / "key-mapping.lock"), 1);
    }
    EXPECT_EQ(tryLockFromAnotherProcess(dir / "quillbox" / "key-mapping.lock"), 0);
}
