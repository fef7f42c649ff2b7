#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
