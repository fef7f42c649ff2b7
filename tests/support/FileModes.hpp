#pragma once

// The permission bits of files and folders, and the umask a test runs
// under: for tests of what we keep private to the user.

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace quillbox::test {

// The permission bits (07777) of what is at the path, the link itself for a
// symbolic link; none when nothing is there.
inline std::optional<unsigned> modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mode & 07777;
}

// Sets the process's umask for the scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

}  // namespace quillbox::test
