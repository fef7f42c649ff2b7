#pragma once

// The working directory of the program that runs in a terminal window: the
// foreground processes below the terminal's process, told apart by the
// window title or else by their start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

struct TerminalWorkingDirectory {
    TerminalWorkingDirectory() = delete;

    // One process.
    struct Entry {
        std::int32_t pid = 0;
        std::int32_t parent = 0;
        // Its process group is the foreground group of its terminal.
        bool isForeground = false;
        // It has a controlling terminal.
        bool hasTTY = false;
        std::uint64_t started = 0;  // whole seconds since 1970
        // Its current directory; filled in only for the candidates.
        std::optional<std::string> directory;

        bool operator==(const Entry&) const = default;
    };

    // Where the processes are read from.
    class ProcessTable {
    public:
        virtual ~ProcessTable() = default;
        // Every process that could be read, without directories.
        virtual std::vector<Entry> processes() = 0;
        // The current directory of a process; none when it cannot be read or
        // was removed.
        virtual std::optional<std::string> workingDirectory(std::int32_t pid) = 0;
    };

    static constexpr std::size_t maxDescendants = 500;

    // The working directory of the program in the terminal whose process is
    // `terminalPID`; none when no foreground program has one (other than "/").
    static std::optional<std::filesystem::path> directory(ProcessTable& table, std::int32_t terminalPID,
                                                          const std::optional<std::string>& windowTitle);
    // The processes below `pid`, breadth first, at most `maxDescendants`.
    static std::vector<Entry> descendants(std::int32_t pid, const std::vector<Entry>& entries);
    // The directory of the foreground candidates: the only one, else the only
    // one whose folder name the title holds, else that of the latest start.
    static std::optional<std::filesystem::path> choose(const std::vector<Entry>& entries,
                                                       const std::optional<std::string>& windowTitle);
};

// The process table of this machine, read from /proc.
class ProcfsProcessTable final : public TerminalWorkingDirectory::ProcessTable {
public:
    std::vector<TerminalWorkingDirectory::Entry> processes() override;
    std::optional<std::string> workingDirectory(std::int32_t pid) override;

    // One process's entry from the text of its /proc/<pid>/stat, with the
    // boot time (seconds since 1970) and the clock ticks per second; none
    // when the text is not such a line.
    static std::optional<TerminalWorkingDirectory::Entry> parseStat(std::string_view stat, std::uint64_t bootTime,
                                                                    long ticksPerSecond);
};

}  // namespace quillbox
