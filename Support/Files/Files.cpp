/*
 * Reads, writes, locks and narrows files on Linux system calls, keeping what it makes private to
 * one user. Failed calls mostly surface as filesystem_error through fail(), while readUserFile
 * reports its refusals as UserFileError. FileLock and AppendHandle get their descriptors from the
 * private open functions and own them alone, with -1 for none. Both atomic writers share one path
 * whose order matters: temporary file, fsync, rename, then fsync of the folder. Where a name could
 * come to mean another file between check and use, the opened descriptor is checked.
 */
#include "Support/Files/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// The default argument reads errno at the call, so fail() has to follow the failed call directly.
// Where a close or unlink comes in between, callers save errno first and pass it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered; the view shrinks by what was taken and the loop
        // offers the rest. A signal that interrupts the call before any byte is written just means
        // another try.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Shared by writeFileAtomicallyInPieces, which builds names with it, and atomicWriteTarget, which
// recognises them. A changed marker would leave older leftovers unrecognised.
constexpr std::string_view temporaryMarker = ".tmp-";

// "1 MiB", "64 KiB" or "300 bytes": a cap as a user reads it.
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kib = 1024;
    constexpr std::size_t mib = kib * kib;
    // Only exact multiples get the larger unit, so nothing is rounded: 1048576 is "1 MiB", but
    // 1536 stays "1536 bytes".
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Meant for modes already known not to be a regular file; one would come out as "not a file".
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

// The text is the path with `why` straight after it, so each `why` begins with its own space. An
// error of 0 leaves the code empty, as for a file of the wrong kind or size.
[[noreturn]] void refuse(UserFileError::Rule rule, const fs::path& path, const std::string& why, int error = 0) {
    std::error_code code = error != 0 ? std::error_code(error, std::generic_category()) : std::error_code();
    throw UserFileError(rule, path, path.string() + why, code);
}

// Closes the descriptor however the read ends.
struct ClosingDescriptor {
    int fd;
    ~ClosingDescriptor() { ::close(fd); }
};

std::string randomSuffix() {
    // One generator per thread, so no lock is needed. The suffix must stay plain decimal digits,
    // as atomicWriteTarget accepts nothing else.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator());
}

// narrowToOwner() goes no deeper than this below its folder.
constexpr int deepestNarrowedLevel = 32;
// How many of the changed paths NarrowedModes keeps.
constexpr std::size_t narrowedPathsKept = 3;

// Drops the group's and the others' bits from the opened entry when the user
// owns it; answers whether it changed.
bool narrowDescriptor(int fd) {
    struct stat info {};
    // 0755 & 077 is 055, so such a folder becomes 0700, and a 0644 file becomes 0600. An entry
    // with none of these bits is left alone.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return false;
    // The mask also drops the set-id and sticky bits of an entry that is changed. A failed change
    // counts as no change.
    return ::fchmod(fd, info.st_mode & 0700) == 0;
}

void noteNarrowed(NarrowedModes& result, const fs::path& path, bool folder) {
    // The counts go on after the list of paths is full.
    ++(folder ? result.folders : result.files);
    if (result.firstPaths.size() < narrowedPathsKept) result.firstPaths.push_back(path);
}

// Narrows the opened folder and what is below it; closes the descriptor.
void narrowFolder(int fd, const fs::path& path, int level, NarrowedModes& result) {
    // A folder of another user is not changed, but is still gone through, since entries in it may
    // be the user's own.
    if (narrowDescriptor(fd)) noteNarrowed(result, path, true);
    // On success the listing takes over the descriptor, and closedir closes it; on failure it is
    // still ours to close.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The type seen here only picks which entries to open and with which flags; the open or a
        // second fstat confirms it.
        if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) entries.emplace_back(name, S_ISDIR(info.st_mode));
    }
    for (const auto& [name, folder] : entries) {
        // Each folder's listing stays open while its subfolders are gone through, so this limit
        // also bounds the descriptors held and the depth of recursion.
        if (folder && level >= deepestNarrowedLevel) continue;
        // Opened without following a link put in its place meanwhile; a file
        // without blocking, so nothing but a regular file is ever waited on.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY);
        const int child = ::openat(fd, name.c_str(), flags);
        if (child < 0) continue;
        if (folder) {
            // The call owns the child descriptor from here on, hence no close on this branch.
            narrowFolder(child, path / name, level + 1, result);
            continue;
        }
        struct stat info {};
        if (::fstat(child, &info) == 0 && S_ISREG(info.st_mode) && narrowDescriptor(child))
            noteNarrowed(result, path / name, false);
        ::close(child);
    }
    ::closedir(listing);  // closes fd
}

}  // namespace

void createPrivateDirectories(const fs::path& folder) {
    // "a/b/" has an empty last part; its parent path is "a/b", the folder that is meant.
    fs::path current = folder.has_filename() ? folder : folder.parent_path();
    std::vector<fs::path> missing;
    // Climbs until a folder exists, collecting the missing ones deepest first. With only "a"
    // present, "a/b/c" collects "a/b/c" and then "a/b". A relative path may run out and end the
    // loop.
    while (!current.empty()) {
        struct stat info {};
        // stat follows links, so a link to a folder counts as a folder.
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail("create folder", current, ENOTDIR);
            break;
        }
        if (errno != ENOENT) fail("create folder", current);
        missing.push_back(current);
        fs::path parent = current.parent_path();
        // The root is its own parent; without this the loop would not end.
        if (parent == current) break;
        current = std::move(parent);
    }
    // Walked backwards, so that each parent is there before its child.
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), privateFolderMode) != 0) {
            const int error = errno;
            // Made by someone else meanwhile: left as it is, like any folder
            // that was there.
            struct stat info {};
            if (error == EEXIST && ::stat(made->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            // The name exists but is no folder, which ENOTDIR says more plainly than EEXIST.
            fail("create folder", *made, error == EEXIST ? ENOTDIR : error);
        }
        if (::chmod(made->c_str(), privateFolderMode) != 0) fail("set folder mode", *made);
    }
}

int openPrivateFile(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, privateFileMode);
    if (fd < 0) fail("open", path);
    struct stat info {};
    // The mode given to open applies only to a file it makes, and the umask can reduce it, so the
    // mode is compared and set here. A found 0644 file becomes 0600. Devices and files of other
    // users keep their mode; openOwnPrivateFile is the one that turns them down.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) != privateFileMode && ::fchmod(fd, privateFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        fail("set file mode", path, error);
    }
    return fd;
}

int openOwnPrivateFile(const fs::path& path, int flags) {
    // Hides the refuse() above within this function: this one throws filesystem_error, not
    // UserFileError, and returns when the file is acceptable.
    auto refuse = [&path](const struct stat& info) {
        if (S_ISLNK(info.st_mode)) fail("open: a symbolic link, not followed", path, ELOOP);
        if (!S_ISREG(info.st_mode)) fail("open: not a regular file", path, EINVAL);
        if (info.st_uid != ::geteuid()) fail("open: a file of user " + std::to_string(info.st_uid), path, EPERM);
    };
    // Looked at before the open, which would narrow a file of ours that it
    // found, and again on the descriptor, for what was put in its place
    // meanwhile (without blocking on a FIFO).
    struct stat info {};
    // A failing lstat is passed over: an absent file is about to be made, and other errors show up
    // at the open.
    if (::lstat(path.c_str(), &info) == 0) refuse(info);
    const int fd = openPrivateFile(path, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    try {
        if (::fstat(fd, &info) != 0) fail("stat", path);
        refuse(info);
        // Non-blocking mode was wanted for the open alone, so it is taken off again unless the
        // caller asked for it.
        if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            fail("fcntl", path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

std::optional<std::string> notOwnFolderReason(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::strerror(errno);
    // lstat describes the link itself, so this test comes before the folder test, which would call
    // a link "not a folder".
    if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    if (info.st_uid != ::geteuid()) return "user " + std::to_string(info.st_uid) + " owns it";
    return std::nullopt;
}

NarrowedModes narrowToOwner(const fs::path& folder) {
    NarrowedModes result;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // narrowFolder closes the descriptor.
    if (fd >= 0) narrowFolder(fd, folder, 0, result);
    return result;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // Assigning over a held lock lets that lock go first. The self-assignment check keeps a
        // lock from being dropped by moving it onto itself.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock FileLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
    // A bare file name has no parent path, and its folder is the current one.
    if (file.has_parent_path()) createPrivateDirectories(file.parent_path());
    const int fd = openOwnPrivateFile(file, O_RDWR);
    // The steady clock keeps the wait right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // flock has no wait with a time limit, so it is tried without blocking, again and again.
        // The returned lock owns the descriptor from here.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            fail("lock", file, error);
        }
        // Checked after the try, so that a wait of zero still gets its one attempt.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            ::close(fd);
            return FileLock();
        }
        // The last sleep is cut to the time left: a wait of 50 ms tries at about 0, 20, 40 and 50
        // ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), left));
    }
}

std::optional<int> FileLock::holderProcess(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    std::string table;
    try {
        // A line per lock in the system; a few MiB is far above a real table.
        table = readUserFile("/proc/locks", 4 * 1024 * 1024);
    } catch (const UserFileError&) {
        return std::nullopt;
    }
    // "1: FLOCK  ADVISORY  WRITE 2180 fe:00:10953017 0 EOF"; a waiter's line
    // has "->" after the number.
    char identity[64];
    // The kernel's table names a file by device and inode, the device numbers in hexadecimal and
    // the inode in decimal: major 254, minor 0 and inode 10953017 give "fe:00:10953017".
    std::snprintf(identity, sizeof identity, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // In the sample line field 1 is the kind, field 4 the process and field 5 the file. A
        // waiter's "->" pushes the kind to field 2, so this test skips it.
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != identity) continue;
        // Nine digits fit an int, so stoi cannot throw. Values such as "0" or "-1" name no process
        // and are passed over.
        if (fields[4].size() <= 9 && fields[4].find_first_not_of("0123456789") == std::string::npos &&
            fields[4] != "0")
            return std::stoi(fields[4]);
    }
    return std::nullopt;
}

std::string FileLock::holder(const fs::path& file) {
    const std::optional<int> pid = holderProcess(file);
    return pid ? "process " + std::to_string(*pid) : "another process";
}

fs::path moveAsideAsCorrupt(const fs::path& path) {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = path.string() + ".corrupt-" + stamp;
    // The first try uses the plain stamp, the others add "-1" to "-99".
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // The kernel checks for the target and renames in one step, so a file that appears
        // meanwhile is not replaced.
        int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE.
            std::error_code ignored;
            // Sets errno to EEXIST by hand, so that a taken name is handled below just as if
            // renameat2 had reported it.
            result = fs::exists(target, ignored) ? (errno = EEXIST, -1) : ::rename(path.c_str(), target.c_str());
        }
        if (result == 0) {
            try {
                syncDirectory(path.parent_path());
            } catch (const fs::filesystem_error&) {
                // The rename itself happened; durability of the folder entry is best effort.
            }
            return target;
        }
        // Only a taken name is worth another number; other errors would come back each time.
        if (errno != EEXIST) fail("move aside", path);
    }
    throw QuillboxError("too many files moved aside already");
}

void syncDirectory(const fs::path& directory) {
    // The parent path of a bare file name is empty and stands for the current folder.
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open directory", directory);
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0) fail("fsync directory", directory, error);
}

void writeFileAtomically(const fs::path& path, std::string_view contents, unsigned mode) {
    // The whole contents go as one piece. The view has to last only until this call returns, since
    // the writer runs inside it.
    writeFileAtomicallyInPieces(path, [contents](const auto& piece) { piece(contents); }, mode);
}

void writeFileAtomicallyInPieces(const fs::path& path, const FilePieceWriter& write, unsigned mode) {
    fs::path folder = path.parent_path();
    if (!folder.empty()) createPrivateDirectories(folder);
    // Beside the target, because rename works only within one file system.
    fs::path temporary = path;
    temporary += std::string(temporaryMarker) + randomSuffix();
    // O_EXCL makes the open fail if the name is already there, even as a link, so no existing file
    // is written over.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail("create temporary file", temporary);
    try {
        ::fchmod(fd, mode);  // not narrowed by the umask
        // The function handed to `write` refers to locals of this call and must not be kept after
        // `write` returns.
        write([fd, &temporary](std::string_view bytes) { writeAll(fd, bytes, temporary); });
        // Has to come before the rename; otherwise a crash could leave the target's name on
        // contents that never reached the disk.
        if (::fsync(fd) != 0) fail("fsync", temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // Outside the try block, so that the handler there cannot close the descriptor a second time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("close", temporary, error);
    }
    // Replaces the target in one step: a reader opening it gets either the old file or the whole
    // new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("rename", path, error);
    }
    syncDirectory(folder);
}

std::optional<fs::path> atomicWriteTarget(const fs::path& file) {
    std::string name = file.filename().string();
    // The last marker counts: "a.tmp-1.tmp-22" belongs to the target "a.tmp-1". A marker at the
    // very start would leave the target without a name.
    std::size_t marker = name.rfind(temporaryMarker);
    if (marker == std::string::npos || marker == 0) return std::nullopt;
    std::string_view suffix = std::string_view(name).substr(marker + temporaryMarker.size());
    if (suffix.empty() || suffix.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return file.parent_path() / name.substr(0, marker);
}

std::string readFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open", path);
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            fail("read", path, error);
        }
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return contents;
}

UserFileError::UserFileError(Rule rule, fs::path path, const std::string& description, std::error_code code)
    : QuillboxError(description), rule_(rule), path_(std::move(path)), code_(code) {}

std::string readUserFile(const fs::path& path, std::size_t maxBytes) {
    using Rule = UserFileError::Rule;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        refuse(error == ENOENT ? Rule::missing : Rule::unreadable, path,
               std::string(" cannot be opened: ") + std::strerror(error), error);
    }
    ClosingDescriptor closing{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        refuse(Rule::unreadable, path, std::string(" cannot be read: ") + std::strerror(error), error);
    }
    if (!S_ISREG(info.st_mode)) refuse(Rule::notRegular, path, " is " + kindOf(info.st_mode) + ", not a regular file");
    const std::string tooLarge = " is larger than " + sizeText(maxBytes);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) refuse(Rule::tooLarge, path, tooLarge);

    std::string contents;
    // The size only saves reallocations. Files under /proc, such as the lock table holderProcess
    // reads, report 0 and still have contents, so the loop reads to the end and applies the cap
    // itself.
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // One byte more than the cap tells a file that grew past it.
        std::size_t room = maxBytes - contents.size();
        // The contents are within the cap here, so the subtraction cannot wrap. With a cap of 10
        // and 10 bytes read, one more byte is asked for: getting it means too large, getting none
        // means the end.
        std::size_t wanted = room < sizeof buffer ? room + 1 : sizeof buffer;
        ssize_t count = ::read(fd, buffer, wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            refuse(Rule::unreadable, path, std::string(" cannot be read: ") + std::strerror(error), error);
        }
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
        if (contents.size() > maxBytes) refuse(Rule::tooLarge, path, tooLarge);
    }
    return contents;
}

AppendHandle::AppendHandle(const fs::path& path) : path_(path) {
    // Opened without O_APPEND, because on Linux pwrite would then add its bytes at the end
    // whatever offset writeAt gives.
    fd_ = openPrivateFile(path, O_WRONLY);
}

AppendHandle::~AppendHandle() {
    if (fd_ >= 0) ::close(fd_);
}

AppendHandle::AppendHandle(AppendHandle&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    // The source's destructor then has nothing to close.
    other.fd_ = -1;
}

AppendHandle& AppendHandle::operator=(AppendHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void AppendHandle::append(std::string_view bytes) {
    // Looks for the end on each call, so bytes added through another descriptor since the last
    // append are not written over.
    if (::lseek(fd_, 0, SEEK_END) < 0) fail("seek", path_);
    writeAll(fd_, bytes, path_);
}

void AppendHandle::writeAt(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        // pwrite leaves the file position alone. After a partial write, the offset and the view
        // move on together.
        ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write", path_);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
}

// Appended or patched bytes may sit in the system's cache until this is called.
void AppendHandle::sync() {
    if (::fsync(fd_) != 0) fail("fsync", path_);
}

// Asks the system each time instead of keeping a count, so growth through writeAt or another
// descriptor is included.
std::uint64_t AppendHandle::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("stat", path_);
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace quillbox
