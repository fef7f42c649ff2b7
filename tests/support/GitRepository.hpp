#pragma once

// Real git repositories for tests, made outside any user configuration.

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Processes/Process.hpp"

namespace quillbox::test {

inline void writeText(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Runs the real git in the repository, outside any user configuration.
inline std::string git(const std::filesystem::path& repository, const std::vector<std::string>& arguments,
                       std::optional<std::string> input = std::nullopt) {
    ProcessRequest request;
    request.executable = "/usr/bin/git";
    request.arguments = {"-C", repository.string()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", repository.string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    request.standardInput = std::move(input);
    request.captureStandardError = true;
    const ProcessResult result = runProcess(request);
    if (!result.succeeded()) throw std::runtime_error("git failed: " + result.standardError);
    return result.standardOutput;
}

// A new repository in `folder` whose index holds the files (each "x\n").
inline std::filesystem::path makeRepository(const std::filesystem::path& folder,
                                            const std::vector<std::string>& files) {
    std::filesystem::create_directories(folder);
    git(folder, {"init", "-q", "."});
    for (const std::string& file : files) writeText(folder / file, "x\n");
    if (!files.empty()) git(folder, {"add", "--", "."});
    return folder;
}

}  // namespace quillbox::test
