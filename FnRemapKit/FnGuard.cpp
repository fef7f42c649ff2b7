/*
 * Parses the guard tool's command line, waits for the parent process to end, then takes one entry
 * out of the shared key mapping. FnGuardArguments::parse() yields the process id and entry that
 * run() works on; run() calls the wait it was given and only then removeOurs(), which reads,
 * filters, writes and reads back under a single lock. Being someone's child is the proof that the
 * process id still means the same process, so the waiting code keeps asking isParent().
 */
#include "FnRemapKit/FnGuard.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quillbox {

namespace {

// A signed integer: an optional "+" or "-", then one or more digits of the
// base, nothing else, within [minimum, maximum].
std::optional<std::int64_t> parseInteger(std::string_view text, int base, std::int64_t minimum,
                                         std::int64_t maximum) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses both an empty text and a lone sign, which would otherwise pass through the loop
    // below as 0.
    if (text.empty()) return std::nullopt;
    // The magnitude may reach one beyond the maximum for negative values.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1
                                         : static_cast<std::uint64_t>(maximum);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        if (digit >= base) return std::nullopt;
        // Tests before multiplying, so that magnitude never goes past limit or wraps. With base 10
        // and limit 2147483647, a magnitude of 214748364 may take the digit 7, since (2147483647 -
        // 7) / 10 is 214748364, but not 8, which gives 214748363.
        if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // Zero needs its own answer ("-0"), because magnitude - 1 below would wrap around.
    if (magnitude == 0) return 0;
    // A magnitude of 9223372036854775808 does not fit the signed type, so one is taken off before
    // the cast and again after the negation, which lands exactly on the minimum.
    return -static_cast<std::int64_t>(magnitude - 1) - 1;
}

// A process whose parent ends is given another parent, so this turns false for good once the
// application is gone, even if its id is used again.
bool isParent(pid_t pid) { return ::getppid() == pid; }

// Through the system call itself: glibc 2.36's <sys/pidfd.h> cannot be used
// from C++ (its declarations lack C linkage).
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void pollUntilGone(pid_t pid) {
    const timespec halfSecond{0, 500'000'000};
    while (isParent(pid)) {
        // Signal 0 delivers nothing and only probes. Errors other than ESRCH do not show that the
        // process is gone, so the loop goes on.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return;
        ::nanosleep(&halfSecond, nullptr);
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const FnGuardOutcome& outcome) {
    switch (outcome.kind()) {
    case FnGuardOutcome::Case::failed:
        return out << "failed(" << outcome.message() << ")";
    case FnGuardOutcome::Case::removed:
        return out << "removed";
    case FnGuardOutcome::Case::alreadyGone:
        return out << "alreadyGone";
    }
    return out;
}

std::optional<std::int64_t> FnGuardArguments::parseUsage(std::string_view text) {
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    // The sign belongs after the prefix: "0x-5" is -5, while "-0x5" is taken as decimal and
    // refused at the "x".
    if (text.starts_with("0x") || text.starts_with("0X")) return parseInteger(text.substr(2), 16, minimum, maximum);
    return parseInteger(text, 10, minimum, maximum);
}

std::optional<FnGuardArguments> FnGuardArguments::parse(const std::vector<std::string>& arguments) {
    const bool outputOnly = arguments.size() == 3 && arguments[2] == outputOnlyOption;
    // The path counts as an argument, so the accepted sizes are 3 with the output option, 4, and 5
    // with the saved-map option last. The order of the tests keeps arguments[4] from being read in
    // a shorter list.
    if (!outputOnly && arguments.size() != 4 && (arguments.size() != 5 || arguments[4] != savedMapOption))
        return std::nullopt;
    auto parent = parseInteger(arguments[1], 10, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max());
    if (!parent || *parent <= 1) return std::nullopt;
    if (outputOnly) return FnGuardArguments{static_cast<std::int32_t>(*parent), {}, false, true};
    auto src = parseUsage(arguments[2]);
    auto dst = parseUsage(arguments[3]);
    if (!src || !dst) return std::nullopt;
    return FnGuardArguments{static_cast<std::int32_t>(*parent), FnRemapMapping::entry(*src, *dst),
                            arguments.size() == 5};
}

namespace FnGuard {

void waitForExit(pid_t pid) {
    if (!isParent(pid)) return;
    int fd = openPidfd(pid);
    if (fd < 0) {
        // The parent ended between the check above and this call. After any other failure the
        // half-second polling does the waiting.
        if (errno == ESRCH) return;
        pollUntilGone(pid);
        return;
    }
    // Still our parent after the descriptor was opened: it is the process we
    // were started by, not a later one with the same id.
    if (isParent(pid)) {
        // A pidfd becomes readable when its process ends; -1 waits without a time limit, and a
        // signal that interrupts the wait only starts it again.
        pollfd entry{fd, POLLIN, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
    }
    ::close(fd);
}

std::optional<std::string> readSavedMap(int fd, std::size_t limit) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after each piece, so text can outgrow limit by at most one buffer before it is
        // refused. Exactly limit bytes are still accepted.
        if (text.size() > limit) return std::nullopt;
    }
}

FnGuardOutcome removeOurs(const KeyMappingEntry& entry, KeyMappingStore& store) {
    // Held until the function returns, so it spans the read, the write and the read-back.
    KeyMappingLock lock = store.lockForUpdate();
    std::optional<KeyMapping> current;
    try {
        current = store.read();
    } catch (const std::exception& error) {
        return FnGuardOutcome::failed(std::string("could not read the current mapping: ") + error.what());
    }
    // A mapping that is not set counts as an empty one and ends as alreadyGone, without a write.
    KeyMapping mapping = current.value_or(KeyMapping{});
    auto ours = [&](const KeyMappingEntry& candidate) { return FnRemapMapping::isOurs(candidate, entry); };
    if (std::none_of(mapping.begin(), mapping.end(), ours)) return FnGuardOutcome::alreadyGone();
    std::erase_if(mapping, ours);
    if (!store.write(mapping)) return FnGuardOutcome::failed("the HID system refused the write");
    std::optional<KeyMapping> readBack;
    try {
        readBack = store.read();
    } catch (const std::exception&) {
        // A read-back that throws is treated like a mapping that is not set: neither proves the
        // removal, so both end as failed.
        readBack.reset();
    }
    if (!readBack || std::any_of(readBack->begin(), readBack->end(), ours))
        return FnGuardOutcome::failed("our entry was still there after the write");
    return FnGuardOutcome::removed();
}

FnGuardOutcome run(const FnGuardArguments& arguments, KeyMappingStore& store,
                   const std::function<void(std::int32_t)>& wait) {
    wait(arguments.parent);
    return removeOurs(arguments.entry, store);
}

}  // namespace FnGuard

}  // namespace quillbox
