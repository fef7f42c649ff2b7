#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/MemoryPressure/MemoryPressureSource.hpp"

namespace quillbox {

// Memory pressure from the kernel's pressure stall information: a trigger
// written to /proc/pressure/memory ("some 150000 2000000": tasks stalled on
// memory for 150 ms within 2 s) and its descriptor polled for POLLPRI on a
// thread of its own; every event the kernel signals reaches each observer on
// its executor. The kernel signals a trigger at most once per window.
//
// Where the trigger cannot be set (a kernel before 6.5 lets only privileged
// processes write one, and Debian 12 runs 6.1), the same thread reads the
// file once per window instead: the stall total of the trigger's line
// ("some ... total=<µs>") grown by at least the trigger's stall within a
// window is one event, so both ways report the same pressure. A file that is
// no file of the kernel takes no trigger and is read the same way.
//
// The source starts at construction. A file that is missing (a kernel
// without PSI), that is no regular file, or a trigger that is refused and
// that does not read as "some|full <stall µs> <window µs>", is said in one
// log line, and the source then never fires. A descriptor that reports an
// error, or a file that stops reading as pressure stall information, stops
// the watch, also with one line.
class PressureStallMemory final : public MemoryPressureSource {
public:
    struct Options {
        std::filesystem::path file = "/proc/pressure/memory";
        // Unprivileged triggers need a window of a multiple of 2 s.
        std::string trigger = "some 150000 2000000";
    };

    // A trigger as the kernel reads it: which line, and how long tasks stall
    // within how long a window.
    struct Trigger {
        bool full = false;  // the "full" line; else "some"
        std::chrono::microseconds stall{0};
        std::chrono::microseconds window{0};

        bool operator==(const Trigger&) const = default;
        // "some|full <stall µs> <window µs>", both above 0 and the stall no
        // longer than the window; none otherwise.
        static std::optional<Trigger> parse(std::string_view text);
        // Whether a stall total grown by `grown` over `elapsed` stalls at
        // least `stall` per `window`: an interval shorter than the window
        // counts as a whole window.
        bool exceeded(std::chrono::microseconds grown, std::chrono::microseconds elapsed) const;
    };

    // The total (µs) of the "some" or "full" line of a pressure stall file;
    // none when that line or its total is missing or malformed.
    static std::optional<std::uint64_t> stallTotal(std::string_view contents, bool full);

    explicit PressureStallMemory(Options options);
    PressureStallMemory() : PressureStallMemory(Options{}) {}
    ~PressureStallMemory() override;
    PressureStallMemory(const PressureStallMemory&) = delete;
    PressureStallMemory& operator=(const PressureStallMemory&) = delete;

    Observation observe(Executor& executor, std::function<void()> handler) override;

    // Whether the pressure is watched, by the trigger or by reading the file.
    bool watching() const;
    // Whether it is watched by reading the file once per window.
    bool reading() const;
    // Why it is not ("/proc/pressure/memory: No such file or directory"); empty while it is.
    std::string problem() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillbox
