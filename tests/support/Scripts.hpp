/*
 * Puts small shell programs on disk for tests to run, replacing what a file already at the path
 * held.
 */
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillbox::test {

// Writes an executable /bin/sh script (the body follows the #! line).
inline std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body,
                                         bool executable = true) {
    {
        // The block ends the stream's life, so the text is flushed before the caller gets the
        // path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file) throw std::runtime_error("cannot write " + path.string());
        file << "#!/bin/sh\n" << body;
    }
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
}

}  // namespace quillbox::test
