#include "Platform/Terminals/Linux/PseudoTerminalEcho.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Processes/Process.hpp"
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

// The controlling terminals of the programs below the process, breadth
// first, each with the first program found on it; none when the process's
// children cannot be read.
std::optional<std::map<std::uint32_t, std::int32_t>> terminalsBelow(std::int32_t top) {
    std::map<std::uint32_t, std::int32_t> devices;
    std::deque<std::pair<std::int32_t, int>> pending{{top, 0}};
    std::size_t visited = 0;
    bool first = true;
    while (!pending.empty() && visited < processLimit) {
        const auto [pid, depth] = pending.front();
        pending.pop_front();
        const auto children = childrenOf(pid);
        if (!children && first) return std::nullopt;
        first = false;
        for (const std::int32_t child : children.value_or(std::vector<std::int32_t>{})) {
            if (++visited > processLimit) break;
            const auto read = parentAndTerminal(child);
            if (!read) continue;
            if (read->second != 0) {
                devices.emplace(read->second, child);
            } else if (depth + 1 < helperDepth) {
                pending.emplace_back(child, depth + 1);
            }
        }
    }
    return devices;
}

std::string commandOf(std::int32_t pid) {
    auto name = procFile("/proc/" + std::to_string(pid) + "/comm", 64).value_or("");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The arguments (or the environment) of a process of ours, as /proc lists
// them: strings ended by NUL.
std::vector<std::string> nulSeparated(std::int32_t pid, const char* file) {
    std::vector<std::string> parts;
    const auto text = procFile("/proc/" + std::to_string(pid) + "/" + file, 256 * 1024);
    if (!text) return parts;
    std::string part;
    for (const char c : *text) {
        if (c != '\0') {
            part += c;
            continue;
        }
        parts.push_back(std::move(part));
        part.clear();
    }
    return parts;
}

// Whether the process runs as this user (the real user of its status).
bool isOurs(std::int32_t pid) {
    const auto status = procFile("/proc/" + std::to_string(pid) + "/status", 64 * 1024);
    if (!status) return false;
    std::istringstream lines(*status);
    for (std::string line; std::getline(lines, line);) {
        unsigned long uid = 0;
        if (std::sscanf(line.c_str(), "Uid: %lu", &uid) == 1) return uid == ::getuid();
    }
    return false;
}

// The controlling terminal number (as tty_nr gives it) of a /dev/pts path
// that a multiplexer named: only /dev/pts/<digits>, a character device.
std::optional<std::uint32_t> terminalNamed(std::string_view path) {
    constexpr std::string_view prefix = "/dev/pts/";
    if (!path.starts_with(prefix) || path.size() == prefix.size() || path.size() > prefix.size() + 7 ||
        path.substr(prefix.size()).find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    const unsigned major = ::major(info.st_rdev), minor = ::minor(info.st_rdev);
    return (minor & 0xff) | (major << 8) | ((minor & ~0xffu) << 12);
}

// The socket a tmux client talks to, from its options (-L name, -S path)
// and its TMUX_TMPDIR, as tmux finds it.
std::string tmuxSocketOf(std::int32_t client) {
    const auto arguments = nulSeparated(client, "cmdline");
    std::string name = "default", path;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument.size() < 2 || argument[0] != '-') break;  // the command
        const char option = argument[1];
        // The options that take a value, given apart ("-L name") or joined ("-Lname").
        if (std::string_view("cfLST").find(option) == std::string_view::npos) continue;
        std::string value = argument.substr(2);
        if (value.empty() && at + 1 < arguments.size()) value = arguments[++at];
        if (option == 'L') name = value;
        if (option == 'S') path = value;
    }
    if (!path.empty()) return path;
    std::string folder = "/tmp";
    for (const std::string& variable : nulSeparated(client, "environ"))
        if (variable.starts_with("TMUX_TMPDIR=") && variable.size() > 12) folder = variable.substr(12);
    return folder + "/tmux-" + std::to_string(::getuid()) + "/" + name;
}

// The pane that tmux says the client shows, asked of its server with the
// client's own tmux program (bounded: 64 KiB, 2 s); none when it does not
// say.
std::optional<std::uint32_t> tmuxPaneShownBy(std::int32_t client) {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(client) + "/exe", error);
    if (error || !program.is_absolute()) return std::nullopt;
    ProcessRequest request;
    request.executable = program;
    request.arguments = {"-S", tmuxSocketOf(client), "list-clients", "-F", "#{client_pid} #{pane_tty}"};
    request.environment = {{"PATH", "/usr/bin:/bin"}};
    request.outputLimit = 64 * 1024;
    request.timeout = std::chrono::seconds(2);
    ProcessResult result;
    try {
        result = runProcess(request);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (result.exitCode != 0 || result.outputTruncated) return std::nullopt;
    std::istringstream lines(result.standardOutput);
    const std::string ours = std::to_string(client) + " ";
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(ours)) return terminalNamed(std::string_view(line).substr(ours.size()));
    return std::nullopt;
}

// The screen servers whose session a client is attached to, from the
// sockets in the client's SCREENDIR (else /run/screen/S-<user>): each is
// "<server pid>.<name>", its owner's execute bit set while attached. None
// when the folder cannot be read.
std::optional<std::set<std::int32_t>> attachedScreenServers(std::int32_t client) {
    std::string folder;
    for (const std::string& variable : nulSeparated(client, "environ"))
        if (variable.starts_with("SCREENDIR=") && variable.size() > 10) folder = variable.substr(10);
    if (folder.empty()) {
        passwd entry{}, *found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
        folder = std::string("/run/screen/S-") + found->pw_name;
    }
    DIR* sockets = ::opendir(folder.c_str());
    if (!sockets) return std::nullopt;
    std::set<std::int32_t> servers;
    while (const dirent* entry = ::readdir(sockets)) {
        const std::string_view name = entry->d_name;
        const auto dot = name.find('.');
        const auto pid = dot == std::string_view::npos ? std::nullopt : pidIn(name.substr(0, dot));
        struct stat info {};
        if (pid && ::fstatat(::dirfd(sockets), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISSOCK(info.st_mode) && (info.st_mode & S_IXUSR) != 0)
            servers.insert(*pid);
    }
    ::closedir(sockets);
    return servers;
}

// The terminals of every window of the user's multiplexer servers (each a
// process of the command named, without a controlling terminal), or of
// those of `only`.
std::set<std::uint32_t> windowsOfServers(std::string_view server,
                                         const std::optional<std::set<std::int32_t>>& only = std::nullopt) {
    std::set<std::uint32_t> devices;
    DIR* proc = ::opendir("/proc");
    if (!proc) return devices;
    while (const dirent* entry = ::readdir(proc)) {
        const auto pid = pidIn(entry->d_name);
        if (!pid || (only && !only->count(*pid)) || commandOf(*pid) != server || !isOurs(*pid)) continue;
        const auto read = parentAndTerminal(*pid);
        if (!read || read->second != 0) continue;
        for (const auto& [device, program] : terminalsBelow(*pid).value_or(std::map<std::uint32_t, std::int32_t>{}))
            devices.insert(device);
    }
    ::closedir(proc);
    return devices;
}

// What the program on a terminal shows: the terminal itself, or, for the
// client of a multiplexer (tmux, screen), the windows behind it: the pane
// tmux says the client shows (else every window of the user's tmux
// servers), or every window of the user's attached screen sessions (of
// every screen session where the sockets cannot be read), as tabs count.
std::set<std::uint32_t> shownThrough(std::uint32_t device, std::int32_t program) {
    const std::string command = commandOf(program);
    if (command == "tmux: client") {
        if (const auto pane = tmuxPaneShownBy(program)) return {*pane};
        return windowsOfServers("tmux: server");
    }
    if (command == "screen") return windowsOfServers("screen", attachedScreenServers(program));
    return {device};
}

}  // namespace

TerminalEchoReading PseudoTerminalEcho::read(std::int32_t terminalPID) {
    const std::string terminal = "process " + std::to_string(terminalPID);
    if (terminalPID <= 0) return {State::unknown, "no " + terminal};
    const auto below = terminalsBelow(terminalPID);
    if (!below) return {State::unknown, "the children of " + terminal + " cannot be read"};
    std::set<std::uint32_t> devices;
    for (const auto& [device, program] : *below) devices.merge(shownThrough(device, program));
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
