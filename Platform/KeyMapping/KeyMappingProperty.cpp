/*
 * Keeps the property's value as pretty-printed JSON in one file, at the object's own path or at a
 * default that can be overridden for the whole process. Reading and writing take no lock
 * themselves, so a caller that reads, changes and writes back holds lock() around all of it. A
 * failed write is logged and answered with false, while a failed read or lock throws.
 */
#include "Platform/KeyMapping/KeyMappingProperty.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "QuillboxCore/Support/Files/Files.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxCore/Support/Paths/Paths.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

std::mutex overrideMutex;
std::optional<fs::path> fileOverride;

bool refusalFromEnvironment() {
    const char* value = std::getenv("QUILLBOX_KEY_MAPPING_REFUSE_WRITES");
    // Just the exact text "1" refuses writes; unset, empty or "true" does not.
    return value && std::strcmp(value, "1") == 0;
}

std::atomic<bool>& refusal() {
    // The environment is read once, at the first use; after that setRefusesWrites() decides.
    static std::atomic<bool> refuses{refusalFromEnvironment()};
    return refuses;
}

[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The folder holds state of the user's session only: private to the user.
void ensureFolder(const fs::path& folder) {
    if (folder.empty() || fs::exists(folder)) return;
    fs::create_directories(folder.parent_path());
    // Just this last folder gets mode 0700. EEXIST is accepted because another process may make
    // the folder between the check above and this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("create folder", folder);
}

}  // namespace

KeyMappingLock::~KeyMappingLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

KeyMappingLock& KeyMappingLock::operator=(KeyMappingLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released before the other's is taken over.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        // Without this both objects would close the same descriptor.
        other.fd_ = -1;
    }
    return *this;
}

fs::path KeyMappingProperty::defaultFile() {
    {
        std::lock_guard lock(overrideMutex);
        // Copied while the mutex is held, as setFileOverride() may replace it from another thread.
        if (fileOverride) return *fileOverride;
    }
    return Paths::application(Paths::Base::runtime) / "key-mapping.json";
}

void KeyMappingProperty::setFileOverride(std::optional<fs::path> file) {
    std::lock_guard lock(overrideMutex);
    fileOverride = std::move(file);
}

void KeyMappingProperty::setRefusesWrites(bool refuses) { refusal() = refuses; }

bool KeyMappingProperty::refusesWrites() { return refusal(); }

fs::path KeyMappingProperty::file() const { return file_ ? *file_ : defaultFile(); }

std::optional<Json> KeyMappingProperty::copy() const {
    fs::path path = file();
    std::string contents;
    try {
        contents = readFile(path);
    } catch (const fs::filesystem_error& error) {
        // A missing file means never set; any other read error reaches the caller.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
    return parseJson(contents);
}

bool KeyMappingProperty::set(const Json& value) const {
    if (refusesWrites()) return false;
    fs::path path = file();
    try {
        ensureFolder(path.parent_path());
        writeFileAtomically(path, dumpJson(value, JsonStyle::pretty) + "\n", 0600);
        return true;
    } catch (const std::exception& error) {
        Log::category("keymapping")->warn("key mapping not written to {}: {}", path.string(), error.what());
        return false;
    }
}

KeyMappingLock KeyMappingProperty::lock() const {
    fs::path path = file();
    // The lock has a file of its own, so replacing the value's file does not disturb it.
    path += ".lock";
    ensureFolder(path.parent_path());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fail("open lock file", path);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first, since close() may change errno.
        int error = errno;
        ::close(fd);
        fail("lock", path, error);
    }
    return KeyMappingLock(fd);
}

}  // namespace quillbox
