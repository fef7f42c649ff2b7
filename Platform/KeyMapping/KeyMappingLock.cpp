#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The folder holds state of the user's session only: private to the user.
void ensureFolder(const fs::path& folder) {
    if (folder.empty() || fs::exists(folder)) return;
    fs::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("create folder", folder);
}

}  // namespace

KeyMappingLock::~KeyMappingLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

KeyMappingLock& KeyMappingLock::operator=(KeyMappingLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

KeyMappingLock KeyMappingLock::acquire(const fs::path& file) {
    ensureFolder(file.parent_path());
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fail("open lock file", file);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        fail("lock", file, error);
    }
    return KeyMappingLock(fd);
}

}  // namespace quillbox
