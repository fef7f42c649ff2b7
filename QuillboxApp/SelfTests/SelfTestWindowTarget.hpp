#pragma once

// A self-test's side of its test window (SelfTestWindow): the window's
// process, commanded one line at a time over a pipe.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Processes/SpawnedProcess.hpp"

namespace quillbox {

class SelfTestWindowTarget {
public:
    virtual ~SelfTestWindowTarget() = default;
    // The one-line answer to the command; none when the window's process
    // gave none in time.
    virtual std::optional<std::string> command(const std::string& line) = 0;
    virtual std::int32_t pid() const = 0;

    // The view's text (line feeds restored), none without an answer.
    std::optional<std::string> text(const std::string& view);
    // The window's X11 id, none without an answer.
    std::optional<std::uint64_t> window();
    // The text the window last reported on its own (a window that reports
    // its view after every change); none before the first report.
    virtual std::optional<std::string> reportedText() { return std::nullopt; }

    // Line feeds restored from their "\\n" form.
    static std::string unescaped(const std::string& line);
};

// The window in a child process: `executable` run with `arguments` and the
// environment; ready once it printed "ready <pid>". A line "report <text>"
// is the window's own report of its view, never the answer to a command.
class SpawnedSelfTestWindowTarget final : public SelfTestWindowTarget {
public:
    // Throws ProcessLaunchError when the program cannot start, QuillboxError
    // when it gives no "ready" line within the limit.
    SpawnedSelfTestWindowTarget(const std::filesystem::path& executable, std::vector<std::string> arguments,
                               ProcessEnvironment environment,
                               std::chrono::milliseconds readyWithin = std::chrono::milliseconds(15000));
    // Closes the window's input (it quits), then stops it if it lingers.
    ~SpawnedSelfTestWindowTarget() override;

    std::optional<std::string> command(const std::string& line) override;
    std::int32_t pid() const override { return static_cast<std::int32_t>(process_.pid()); }
    // Reads what the window wrote so far without waiting.
    std::optional<std::string> reportedText() override;

    static constexpr std::chrono::milliseconds answerWithin{3000};

private:
    // The next answer within the time; with no time, only what is there.
    std::optional<std::string> readLine(std::chrono::milliseconds within);

    SpawnedProcess process_;
    std::string buffered_;
    std::optional<std::string> reported_;
};

// The test window's process: this program with the window's switch, Qt on
// X11 and its accessibility bridge on. Throws as the target does.
std::unique_ptr<SelfTestWindowTarget> startSelfTestWindow(const char* windowSwitch);
// This program's file; empty when it cannot be read.
std::filesystem::path runningProgramPath();

}  // namespace quillbox
