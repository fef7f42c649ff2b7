#include "QuillboxApp/FnRemap/RemapOwner.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace quillbox {

namespace {

// The first line of a small /proc file; empty when it cannot be read.
std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line.size() > 4096) return {};
    return line;
}

std::string bootId() {
    const std::string id = firstLine("/proc/sys/kernel/random/boot_id");
    return id.find(' ') == std::string::npos ? id : std::string();
}

// The start time of a running process from /proc/<pid>/stat: the 22nd field,
// counted after the command name (which may hold spaces and parentheses,
// hence the last ')'); none for a zombie or a dead process.
std::optional<std::string> startTime(pid_t pid) {
    const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field, state;
    fields >> state;
    if (state.empty() || state == "Z" || state == "X" || state == "x") return std::nullopt;
    for (int index = 4; index <= 22 && fields >> field; ++index) {
        if (index == 22) return field;
    }
    return std::nullopt;
}

}  // namespace

std::string RemapOwner::current() { return of(::getpid()).value_or(""); }

std::optional<std::string> RemapOwner::of(pid_t pid) {
    const std::string boot = bootId();
    const auto start = startTime(pid);
    if (boot.empty() || !start) return std::nullopt;
    return boot + " " + std::to_string(pid) + " " + *start;
}

std::optional<pid_t> RemapOwner::running(std::string_view owner) {
    const auto firstSpace = owner.find(' ');
    const auto secondSpace = firstSpace == std::string_view::npos ? firstSpace : owner.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) return std::nullopt;
    const std::string_view digits = owner.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    long long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0 ||
        pid > std::numeric_limits<pid_t>::max()) {
        return std::nullopt;
    }
    const auto now = of(static_cast<pid_t>(pid));
    if (!now || *now != owner) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace quillbox
