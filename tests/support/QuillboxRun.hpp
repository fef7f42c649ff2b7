#pragma once

// The quillbox program run as a user would start it, with every folder it
// uses (temporary, config, data, cache, home) inside a test's own folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"

namespace quillbox::test {

struct ProgramRun {
    int exitStatus = -1;
    std::vector<std::string> lines;  // standard error

    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }
};

// Runs the program with the switches; its folders are tmp, config, data,
// cache, run (the runtime folder) and home in `dir` (made here), except for a
// temporary directory given. A run past the deadline is killed and has no
// exit status.
inline ProgramRun runQuillbox(const std::filesystem::path& program, const std::filesystem::path& dir,
                              const std::vector<std::string>& switches,
                              std::optional<std::string> temporaryDirectory = {},
                              std::chrono::seconds deadline = std::chrono::seconds(300)) {
    for (const char* sub : {"tmp", "config", "data", "cache", "run", "home"}) std::filesystem::create_directories(dir / sub);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> arguments = {program.string()};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    ChildProcess child({arguments,
                        {{"TMPDIR", temporaryDirectory.value_or((dir / "tmp").string())},
                         {"XDG_CONFIG_HOME", (dir / "config").string()},
                         {"XDG_DATA_HOME", (dir / "data").string()},
                         {"XDG_CACHE_HOME", (dir / "cache").string()},
                         {"XDG_RUNTIME_DIR", (dir / "run").string()},
                         {"HOME", (dir / "home").string()}},
                        dir / "stderr"});
    ProgramRun run;
    const auto status = child.wait(deadline);
    if (status && status->exitCode) run.exitStatus = *status->exitCode;
    std::ifstream in(dir / "stderr");
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

}  // namespace quillbox::test
