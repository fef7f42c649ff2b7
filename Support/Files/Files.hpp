#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Support/Error.hpp"

namespace quillbox {

// What we keep in the user's folders (recordings, transcripts, libraries,
// records) is the user's alone: every folder we make is 0700 and every file
// we write 0600, whatever the umask.
inline constexpr unsigned privateFolderMode = 0700;
inline constexpr unsigned privateFileMode = 0600;

// Makes the folder and every missing folder above it, each one it makes with
// mode 0700 (set after the mkdir, so the umask changes nothing); folders that
// exist are left as they are. Throws std::filesystem::filesystem_error when a
// folder cannot be made or a name on the way is not a folder.
void createPrivateDirectories(const std::filesystem::path& folder);

// Opens the file with `flags` (O_CREAT and O_CLOEXEC are added), making it
// with mode 0600 when it is absent; a file found with other permission bits
// is set to 0600. The parent folder must exist. Answers the descriptor;
// throws std::filesystem::filesystem_error when the file cannot be opened.
int openPrivateFile(const std::filesystem::path& path, int flags);

// openPrivateFile() for a file that must be the user's own, such as a lock
// in a folder that others may write: a symbolic link in its place is not
// followed (ELOOP), and anything but a regular file (EINVAL) or a file of
// another user (EPERM) is closed again and refused. Throws
// std::filesystem::filesystem_error saying which.
int openOwnPrivateFile(const std::filesystem::path& path, int flags);

// Why the folder is not one of the user's own, as the end of a sentence ("it
// is a symbolic link", "it is not a folder", "user 1001 owns it", or the
// system's error when it cannot be looked at); none when it is a folder that
// the effective user owns. Nothing is followed: a link to a folder of ours
// is refused too.
std::optional<std::string> notOwnFolderReason(const std::filesystem::path& folder);

// What narrowToOwner() changed: how many folders and files, and the first
// few of them for a log line.
struct NarrowedModes {
    std::size_t folders = 0;
    std::size_t files = 0;
    std::vector<std::filesystem::path> firstPaths;

    bool empty() const { return folders == 0 && files == 0; }
};

// Takes the group's and the others' permissions away from the folder and
// from every folder and regular file below it that the user owns: what an
// older build or a wide umask left open to other users. Symbolic links are
// neither followed nor changed, nor is anything more than 32 levels down. A
// missing folder changes nothing; an entry that cannot be read or changed is
// left as it is.
NarrowedModes narrowToOwner(const std::filesystem::path& folder);

// An exclusive flock on a file, released when destroyed. The descriptor is
// not inherited by the programs we start, so a lock never outlives its
// process. A default-constructed lock holds nothing.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens (or makes, a private file in private folders) the file, the
    // user's own regular file only (openOwnPrivateFile), and holds it. While another holder keeps it, tries again every 20 ms for at
    // most `wait` (zero: one try), then answers a lock that holds nothing.
    // Not reentrant: a second hold of the same file in one process waits for
    // the first like any other holder. Throws
    // std::filesystem::filesystem_error when the file cannot be made, opened
    // or locked.
    static FileLock acquire(const std::filesystem::path& file, std::chrono::milliseconds wait);

    // Who holds the lock on the file, for a log line: "process 1234" as the
    // kernel's lock table lists the holder, else "another process".
    static std::string holder(const std::filesystem::path& file);
    // The process the kernel's lock table names as the file's holder; none
    // when nobody holds it or the table does not say.
    static std::optional<int> holderProcess(const std::filesystem::path& file);

    bool holds() const { return fd_ >= 0; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Writes the whole file atomically: a temporary file in the same folder is
// written, flushed and fsync'ed, renamed over the target, and the folder is
// fsync'ed. Missing parent folders are made private (createPrivateDirectories).
// `mode` is the new file's mode, whatever the umask (the temporary file has it
// from the start). Throws std::filesystem::filesystem_error on failure; the
// target is then untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         unsigned mode = privateFileMode);
// The same, with the contents made a piece at a time: `write` hands each
// piece in order to the function it is given, so that a large file is never
// held whole. An exception from `write` leaves the target untouched.
using FilePieceWriter = std::function<void(const std::function<void(std::string_view)>& piece)>;
void writeFileAtomicallyInPieces(const std::filesystem::path& path, const FilePieceWriter& write,
                                 unsigned mode = privateFileMode);

// The target of writeFileAtomically when `file` is one of its temporary files
// ("<target>.tmp-<digits>" beside the target); none for any other name. A
// program killed between the temporary file's fsync and its rename leaves
// such a file behind, complete.
std::optional<std::filesystem::path> atomicWriteTarget(const std::filesystem::path& file);

// Reads a whole file; throws std::filesystem::filesystem_error when it cannot.
std::string readFile(const std::filesystem::path& path);

// Why readUserFile() refused a file; what() names the file and the rule.
class UserFileError : public QuillboxError {
public:
    enum class Rule {
        missing,     // nothing at the path (a dangling symlink included)
        unreadable,  // it cannot be opened or read: permissions, I/O, a symlink loop
        notRegular,  // a folder, a FIFO, a device or a socket, or a symlink to one
        tooLarge,    // it holds more bytes than the reader allows
    };

    UserFileError(Rule rule, std::filesystem::path path, const std::string& description, std::error_code code = {});

    Rule rule() const { return rule_; }
    const std::filesystem::path& path() const { return path_; }
    // The system's error for missing and unreadable; empty otherwise.
    std::error_code code() const { return code_; }

private:
    Rule rule_;
    std::filesystem::path path_;
    std::error_code code_;
};

// Reads a whole file that the user can edit, replace or point elsewhere by
// hand. Only a regular file is read: the file is opened without blocking (a
// FIFO without a writer neither blocks the open nor the read) and the opened
// descriptor is checked, so a symlink to a device or a folder in the file's
// place is refused, not read. More than `maxBytes` bytes are refused before
// reading when the size says so, and the read stops one byte past the cap for
// a file that grows meanwhile. Throws UserFileError saying which rule failed.
std::string readUserFile(const std::filesystem::path& path, std::size_t maxBytes);

// Renames a file that cannot be used to "<name>.corrupt-<UTC time>" beside it
// (such as "preferences.json.corrupt-20261215T032735Z"; "-1", "-2", ... are
// added when that name is taken), never replacing a file, and returns the new
// path. Throws std::filesystem::filesystem_error when the rename fails, and
// QuillboxError when a hundred such names are taken already.
std::filesystem::path moveAsideAsCorrupt(const std::filesystem::path& path);

// fsyncs a folder so that a rename or a new entry in it is durable.
void syncDirectory(const std::filesystem::path& directory);

// A file opened for appending; each append goes straight to the file.
class AppendHandle {
public:
    // Opens (creating when absent) the file for appending, private to the
    // user (openPrivateFile).
    explicit AppendHandle(const std::filesystem::path& path);
    ~AppendHandle();
    AppendHandle(AppendHandle&& other) noexcept;
    AppendHandle& operator=(AppendHandle&& other) noexcept;
    AppendHandle(const AppendHandle&) = delete;
    AppendHandle& operator=(const AppendHandle&) = delete;

    void append(std::string_view bytes);
    // Writes bytes at an absolute offset (for patching headers).
    void writeAt(std::uint64_t offset, std::string_view bytes);
    void sync();
    std::uint64_t size() const;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace quillbox
