#include "Platform/Terminals/Linux/PseudoTerminalEcho.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/Files/Files.hpp"

namespace quillbox {

namespace {

using State = TerminalEchoReading::State;

// How far below the terminal's process a pseudo-terminal is looked for, and
// how many processes at most.
constexpr int helperDepth = 3;
constexpr std::size_t processLimit = 256;
// The majors of the pseudo-terminals' subordinate sides (/dev/pts).
constexpr unsigned ptsFirstMajor = 136, ptsLastMajor = 143;

std::optional<std::int32_t> pidIn(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<std::string> procFile(const std::string& path, std::size_t limit) {
    try {
        return readUserFile(path, limit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The parent and the controlling terminal (tty_nr, 0 for none) of a process
// from its /proc/<pid>/stat; none when it is gone. The command name may hold
// spaces and parentheses, so the fields are counted after the last ')'.
std::optional<std::pair<std::int32_t, std::uint32_t>> parentAndTerminal(std::int32_t pid) {
    const auto stat = procFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return std::nullopt;
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    std::int64_t parent = 0, group = 0, session = 0, terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal)) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(parent), static_cast<std::uint32_t>(terminal)};
}

// The children of a process: the kernel's list of each of its threads, or,
// where the kernel keeps none, every process whose parent it is. None when
// the process cannot be read.
std::optional<std::vector<std::int32_t>> childrenOf(std::int32_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder) return std::nullopt;
    std::vector<std::int32_t> children;
    bool listed = false;
    while (const dirent* task = ::readdir(folder)) {
        if (!pidIn(task->d_name)) continue;
        const auto list = procFile(tasks + "/" + task->d_name + "/children", 64 * 1024);
        if (!list) continue;
        listed = true;
        std::istringstream words(*list);
        for (std::string word; words >> word;) {
            if (auto child = pidIn(word)) children.push_back(*child);
        }
    }
    ::closedir(folder);
    if (listed) return children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    while (const dirent* entry = ::readdir(proc)) {
        const auto other = pidIn(entry->d_name);
        if (!other) continue;
        const auto read = parentAndTerminal(*other);
        if (read && read->first == pid) children.push_back(*other);
    }
    ::closedir(proc);
    return children;
}

// Whether the pseudo-terminal `device` (as tty_nr gives it) reads a line with
// echo off; none with `problem` set when it cannot be read.
std::optional<bool> readsInSecret(std::uint32_t device, std::string& problem) {
    const unsigned major = (device >> 8) & 0xfff;
    const unsigned minor = (device & 0xff) | ((device >> 12) & 0xfff00);
    if (major < ptsFirstMajor || major > ptsLastMajor) {
        problem = "terminal " + std::to_string(major) + ":" + std::to_string(minor) + " is no pseudo-terminal";
        return std::nullopt;
    }
    const std::string path = "/dev/pts/" + std::to_string((major - ptsFirstMajor) * 256 + minor);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat opened {};
    termios modes{};
    std::optional<bool> secret;
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != makedev(major, minor)) {
        problem = path + " is not the program's terminal";
    } else if (::tcgetattr(fd, &modes) != 0) {
        problem = path + ": " + std::strerror(errno);
    } else {
        secret = (modes.c_lflag & ECHO) == 0 && (modes.c_lflag & ICANON) != 0;
    }
    ::close(fd);
    return secret;
}

}  // namespace

TerminalEchoReading PseudoTerminalEcho::read(std::int32_t terminalPID) {
    const std::string terminal = "process " + std::to_string(terminalPID);
    if (terminalPID <= 0) return {State::unknown, "no " + terminal};
    // The controlling terminals below the terminal's process, breadth first.
    std::set<std::uint32_t> devices;
    std::deque<std::pair<std::int32_t, int>> pending{{terminalPID, 0}};
    std::size_t visited = 0;
    bool first = true;
    while (!pending.empty() && visited < processLimit) {
        const auto [pid, depth] = pending.front();
        pending.pop_front();
        const auto children = childrenOf(pid);
        if (!children && first) return {State::unknown, "the children of " + terminal + " cannot be read"};
        first = false;
        for (const std::int32_t child : children.value_or(std::vector<std::int32_t>{})) {
            if (++visited > processLimit) break;
            const auto read = parentAndTerminal(child);
            if (!read) continue;
            if (read->second != 0) {
                devices.insert(read->second);
            } else if (depth + 1 < helperDepth) {
                pending.emplace_back(child, depth + 1);
            }
        }
    }
    if (devices.empty()) return {State::unknown, "no program with a terminal runs below " + terminal};
    std::string problem;
    bool anyRead = false;
    for (const std::uint32_t device : devices) {
        std::string why;
        const std::optional<bool> secret = readsInSecret(device, why);
        if (secret == true) return {State::hidden, {}};
        if (secret) anyRead = true;
        if (!secret && problem.empty()) problem = why;
    }
    if (anyRead) return {State::shown, {}};
    return {State::unknown, problem};
}

}  // namespace quillbox
