#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Support/Error.hpp"

namespace quillbox {

// Writes the whole file atomically: a temporary file in the same folder is
// written, flushed and fsync'ed, renamed over the target, and the folder is
// fsync'ed. The parent folders are created. `mode` is the new file's mode.
// Throws std::filesystem::filesystem_error on failure; the target is then
// untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644);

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
    // Opens (creating when absent) the file for appending.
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
