#pragma once

// Finding and running the external `claude` command-line tool: one run per
// text, the prompt on its standard input, its standard output as the answer.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Processes/Process.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox::ClaudeCLI {

// The message of CleanerError::unavailable when the tool is not found.
inline constexpr const char* notFoundReason = "The claude CLI was not found on PATH";

// The first executable "claude" in the folders of PATH (empty parts skipped),
// then in the home folder's ".local/bin"; none when there is none. The
// environment gives PATH and HOME (without HOME, the account's home folder).
std::optional<std::filesystem::path> locate(const ProcessEnvironment& environment);
// locate() over this process's environment.
std::optional<std::filesystem::path> locate();

// The tool's argument list for one run (13 arguments, two of them empty).
std::vector<std::string> arguments(const std::string& model, const std::string& system);

// Runs the tool once with the model and system prompt, the prompt written to
// its standard input, in the temporary folder, and returns its standard
// output undecorated (ill-formed UTF-8 repaired). The child runs in its own
// process group; at `timeoutSeconds` it gets SIGTERM, then SIGKILL after
// 0.2 s, and the run ends through its exit status. Fails with
// CleanerError::unavailable when the tool is not found, with
// CleanerError::failed on a non-zero status, with ProcessLaunchError when it
// cannot be started and with CancellationError when the calling task is
// cancelled (the tool is stopped first). The environment is handed to the
// tool and used to find it.
Task<std::string> run(std::string model, std::string system, std::string prompt, double timeoutSeconds,
                      ProcessEnvironment environment);
// run() with this process's environment.
Task<std::string> run(std::string model, std::string system, std::string prompt, double timeoutSeconds);

}  // namespace quillbox::ClaudeCLI
