#pragma once

// A folder of the fuzz run's own under the temporary folder, made on first use.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quillbox::fuzz {

inline const std::filesystem::path& scratchFolder(std::string_view prefix) {
    static const std::filesystem::path path = [&] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        return std::filesystem::path(pattern);
    }();
    return path;
}

}  // namespace quillbox::fuzz
