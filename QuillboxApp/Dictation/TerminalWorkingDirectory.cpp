/*
 * Finds the folder in which the program of a terminal window works. The process table is read
 * once, the tree below the terminal's process is walked, and the directories of the foreground
 * processes found there are read and passed to the final choice. The procfs part builds that table
 * from one stat line per process and turns start ticks into seconds since 1970, the last criterion
 * of the choice. A process that cannot be read or parsed is left out and does not fail the search.
 */
#include "QuillboxApp/Dictation/TerminalWorkingDirectory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <deque>
#include <map>
#include <set>
#include <string_view>

#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace {

using Entry = TerminalWorkingDirectory::Entry;

bool isCandidate(const Entry& entry) { return entry.isForeground && entry.hasTTY; }

// At most `limit` bytes of a file, read with plain system calls (procfs files
// report no size); none when it cannot be opened or read.
std::optional<std::string> readBounded(const char* path, std::size_t limit) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text(limit, '\0');
    std::size_t used = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the end of the file or
    // the limit. A longer file is cut at the limit without notice.
    while (used < limit) {
        const ssize_t got = ::read(fd, text.data() + used, limit - used);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a", an empty text and a value too large for the type
    // all give none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The boot time from /proc/stat's "btime" line, in seconds since 1970.
std::optional<std::uint64_t> bootTime() {
    // The per-interrupt counts come before "btime" and can be long.
    const auto stat = readBounded("/proc/stat", 1 << 20);
    if (!stat) return std::nullopt;
    std::string_view rest(*stat);
    while (!rest.empty()) {
        const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, lineEnd);
        if (line.starts_with("btime ")) return number<std::uint64_t>(line.substr(6));
        // Clamped because a last line without a newline has lineEnd equal to the size, and
        // removing one more character than there is would be undefined.
        rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> TerminalWorkingDirectory::directory(ProcessTable& table, std::int32_t terminalPID,
                                                                         const std::optional<std::string>& windowTitle) {
    std::vector<Entry> candidates;
    for (Entry& entry : descendants(terminalPID, table.processes())) {
        // Filtered before the directory is read, so that the link lookup is made only for
        // processes that can be chosen.
        if (!isCandidate(entry)) continue;
        entry.directory = table.workingDirectory(entry.pid);
        candidates.push_back(std::move(entry));
    }
    return choose(candidates, windowTitle);
}

std::vector<Entry> TerminalWorkingDirectory::descendants(std::int32_t pid, const std::vector<Entry>& entries) {
    // Holds pointers into `entries`, which must stay unchanged during the walk; the result gets
    // copies.
    std::map<std::int32_t, std::vector<const Entry*>> children;
    for (const Entry& entry : entries) children[entry.parent].push_back(&entry);
    std::deque<const Entry*> queue;
    const auto enqueueChildren = [&](std::int32_t of) {
        const auto found = children.find(of);
        if (found != children.end()) queue.insert(queue.end(), found->second.begin(), found->second.end());
    };
    enqueueChildren(pid);
    std::vector<Entry> result;
    // The cap also ends a walk through a parent cycle: if 5 and 6 name each other as parent, the
    // two would otherwise be queued in turn forever.
    while (!queue.empty() && result.size() < maxDescendants) {
        const Entry* next = queue.front();
        queue.pop_front();
        result.push_back(*next);
        // A process listed as its own parent (pid 0's entry) must not loop.
        if (next->pid != next->parent) enqueueChildren(next->pid);
    }
    return result;
}

std::optional<std::filesystem::path> TerminalWorkingDirectory::choose(const std::vector<Entry>& entries,
                                                                      const std::optional<std::string>& windowTitle) {
    std::vector<const Entry*> candidates;
    for (const Entry& entry : entries) {
        if (isCandidate(entry) && entry.directory && *entry.directory != "/") candidates.push_back(&entry);
    }
    if (candidates.empty()) return std::nullopt;
    // Counts distinct directories, not processes: a shell and the editor it started in the same
    // folder still give a single answer.
    const auto onlyDirectory = [](const std::vector<const Entry*>& among) -> std::optional<std::string> {
        std::set<std::string> distinct;
        for (const Entry* entry : among) distinct.insert(*entry->directory);
        if (distinct.size() == 1) return *distinct.begin();
        return std::nullopt;
    };
    if (auto only = onlyDirectory(candidates)) return std::filesystem::path(*only);
    if (windowTitle) {
        const std::string title = text::lowercased(*windowTitle);
        std::vector<const Entry*> matches;
        for (const Entry* entry : candidates) {
            const std::string name = text::lowercased(std::filesystem::path(*entry->directory).filename().string());
            // Both sides are lowercased and the name may stand anywhere in the title:
            // /home/me/Notes matches "vim - notes". Only the last path component is compared.
            if (title.find(name) != std::string::npos) matches.push_back(entry);
        }
        if (!matches.empty()) {
            // Matches in several folders decide nothing; the start time then decides among all
            // candidates, not just the matches.
            if (auto only = onlyDirectory(matches)) return std::filesystem::path(*only);
        }
    }
    const Entry* latest = candidates.front();
    for (const Entry* entry : candidates) {
        // Starts are whole seconds, so ties are common. The strict comparison keeps the earlier
        // entry, which in breadth-first order is not deeper below the terminal than the later one.
        if (entry->started > latest->started) latest = entry;
    }
    return std::filesystem::path(*latest->directory);
}

std::optional<Entry> ProcfsProcessTable::parseStat(std::string_view stat, std::uint64_t bootTime,
                                                   long ticksPerSecond) {
    // "pid (command) state ppid pgrp session tty_nr tpgid ... starttime ...":
    // the command may hold spaces and parentheses, so the fields start after
    // the last ")".
    const std::size_t open = stat.find(" (");
    // Searched from the end: in "42 (my (x) sh) S 7 ..." the first ")" would cut the command short
    // and shift the fields after it.
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const auto pid = number<std::int32_t>(stat.substr(0, open));
    std::vector<std::string_view> fields;  // fields[0] is the state (field 3)
    std::string_view rest = stat.substr(close + 1);
    // Index i holds stat field i + 3, so the twenty entries reach just to the start time, field
    // 22, at index 19.
    while (!rest.empty() && fields.size() < 20) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        // Reached when only separators were left; stops before an empty field is added.
        if (end == 0) break;
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // The tick rate is checked here because it is the divisor below, and sysconf reports failure
    // as -1.
    if (!pid || fields.size() < 20 || ticksPerSecond <= 0) return std::nullopt;
    const auto parent = number<std::int32_t>(fields[1]);
    const auto group = number<std::int32_t>(fields[2]);
    const auto terminal = number<std::int64_t>(fields[4]);
    const auto foregroundGroup = number<std::int32_t>(fields[5]);
    const auto startTicks = number<std::uint64_t>(fields[19]);
    if (!parent || !group || !terminal || !foregroundGroup || !startTicks) return std::nullopt;
    Entry entry;
    entry.pid = *pid;
    entry.parent = *parent;
    entry.isForeground = *group == *foregroundGroup;
    entry.hasTTY = *terminal != 0 && *terminal != -1;
    // Integer division drops the part of a second: a boot time of 1,700,000,000 and 12,345 ticks
    // at 100 per second give 1,700,000,123.
    entry.started = bootTime + *startTicks / static_cast<std::uint64_t>(ticksPerSecond);
    return entry;
}

std::vector<Entry> ProcfsProcessTable::processes() {
    std::vector<Entry> entries;
    const auto boot = bootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    DIR* proc = ::opendir("/proc");
    // Without the boot time no start can be computed, so the table is empty. The directory may be
    // open by then and has to be closed.
    if (!proc || !boot) {
        if (proc) ::closedir(proc);
        return entries;
    }
    while (const dirent* item = ::readdir(proc)) {
        const auto pid = number<std::int32_t>(item->d_name);
        // Only the numeric names in /proc are processes; others, such as "self" or "meminfo", fail
        // to parse.
        if (!pid || *pid <= 0) continue;
        const std::string path = "/proc/" + std::to_string(*pid) + "/stat";
        // A process that ended since the listing has no stat to read: skipped.
        const auto stat = readBounded(path.c_str(), 4096);
        if (!stat) continue;
        if (auto entry = parseStat(*stat, *boot, ticks)) entries.push_back(*entry);
    }
    ::closedir(proc);
    return entries;
}

std::optional<std::string> ProcfsProcessTable::workingDirectory(std::int32_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink adds no terminator and cuts a long target silently, so a result that fills the
    // buffer may be incomplete and is refused. A failed call, for instance on a process that has
    // ended, gives -1 and so none.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    // The kernel marks a directory that was removed.
    if (target.ends_with(" (deleted)") || target.front() != '/') return std::nullopt;
    return target;
}

}  // namespace quillbox
