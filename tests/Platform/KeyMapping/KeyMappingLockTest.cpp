#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"
#include "Platform/Processes/Process.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

namespace {

// Exit status of util-linux flock(1) trying the lock without waiting: 0 when
// it got the lock, 1 when another holder has it.
int tryLockFromAnotherProcess(const std::filesystem::path& lockFile) {
    ProcessRequest request;
    request.environment = currentEnvironment();
    auto flock = findExecutable("flock", request.environment);
    if (!flock) return -1;
    request.executable = *flock;
    request.arguments = {"--nonblock", "--conflict-exit-code", "1", lockFile.string(), "true"};
    request.timeout = std::chrono::seconds(30);
    return runProcess(request).exitCode.value_or(-1);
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
