#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "FnRemapKit/KeyMappingStore.hpp"

namespace quillbox {

// The guard tool's command line: the application's process id and the entry
// to remove once that process has ended, and whether the application hands
// over on standard input its own copy of what it changed (the key mapping's
// handOver()), which the guard then restores from in place of the X server's
// record, which any client can rewrite. Or, with outputOnlyOption in place
// of the usages, a guard that only undoes the output mute of a take the
// application was recording (outputOnly, no entry): the application runs it
// whenever it mutes the output, whatever its dictation key.
struct FnGuardArguments {
    std::int32_t parent = 0;
    KeyMappingEntry entry;
    bool savedMapOnStandardInput = false;
    bool outputOnly = false;

    static constexpr std::string_view savedMapOption = "--saved-map-on-stdin";
    static constexpr std::string_view outputOnlyOption = "--output-only";
    static constexpr std::string_view usage =
        "usage: quillbox-fn-guard <parent-pid> <src-usage> <dst-usage> [--saved-map-on-stdin]\n"
        "       quillbox-fn-guard <parent-pid> --output-only";

    // The whole argument list, program path first: three arguments, a process
    // id above 1 in decimal and two usages in decimal or, after "0x" or "0X",
    // hexadecimal (each with an optional sign), then optionally
    // savedMapOption; or the process id and outputOnlyOption alone. nullopt
    // for anything else.
    static std::optional<FnGuardArguments> parse(const std::vector<std::string>& arguments);

    bool operator==(const FnGuardArguments&) const = default;

private:
    static std::optional<std::int64_t> parseUsage(std::string_view text);
};

// What a removal attempt ended in.
class FnGuardOutcome {
public:
    enum class Case { failed, removed, alreadyGone };

    static FnGuardOutcome failed(std::string message) { return {Case::failed, std::move(message)}; }
    static FnGuardOutcome removed() { return {Case::removed, {}}; }
    static FnGuardOutcome alreadyGone() { return {Case::alreadyGone, {}}; }

    Case kind() const { return kind_; }
    // The failure's message; empty for the other cases.
    const std::string& message() const { return message_; }

    bool operator==(const FnGuardOutcome&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const FnGuardOutcome& outcome);

private:
    FnGuardOutcome(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Case kind_;
    std::string message_;
};

// The guard's work: wait for the application to end, then take its entry out.
namespace FnGuard {

// Blocks until the parent process `pid` has ended. The guard is always started
// by the process it guards, so a `pid` that is not (or no longer) this
// process's parent has ended already: a pid is never waited on once it may
// have been reused. Waits on a pidfd; where none can be had, checks every
// half second.
void waitForExit(pid_t pid);

// The copy handed over on the descriptor: everything up to its end, read at
// once so that the writer never waits; nullopt when it cannot be read or
// holds more than `limit` bytes.
std::optional<std::string> readSavedMap(int fd, std::size_t limit);

// Removes every copy of `entry` with one write, checked by reading back.
FnGuardOutcome removeOurs(const KeyMappingEntry& entry, KeyMappingStore& store);

// Calls `wait` with the parent, then removeOurs() for the entry.
FnGuardOutcome run(const FnGuardArguments& arguments, KeyMappingStore& store,
                   const std::function<void(std::int32_t)>& wait);

}  // namespace FnGuard

}  // namespace quillbox
