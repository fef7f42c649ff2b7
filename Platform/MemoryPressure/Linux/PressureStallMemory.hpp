#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/MemoryPressure/MemoryPressureSource.hpp"

namespace quillbox {

// Memory pressure from the kernel's pressure stall information: a trigger
// written to /proc/pressure/memory ("some 150000 2000000": tasks stalled on
// memory for 150 ms within 2 s) and its descriptor polled for POLLPRI on a
// thread of its own; every event the kernel signals reaches each observer on
// its executor. The kernel signals a trigger at most once per window.
//
// The trigger is armed at construction. A file that is missing (a kernel
// without PSI), that is no regular file of /proc or of a cgroup (version 2)
// file system, or that refuses the trigger (a
// kernel before 6.5 lets only privileged processes write one) is said in one
// log line, and the source then never fires. A descriptor that reports an
// error stops the watch, also with one line.
class PressureStallMemory final : public MemoryPressureSource {
public:
    struct Options {
        std::filesystem::path file = "/proc/pressure/memory";
        // Unprivileged triggers need a window of a multiple of 2 s.
        std::string trigger = "some 150000 2000000";
    };

    explicit PressureStallMemory(Options options);
    PressureStallMemory() : PressureStallMemory(Options{}) {}
    ~PressureStallMemory() override;
    PressureStallMemory(const PressureStallMemory&) = delete;
    PressureStallMemory& operator=(const PressureStallMemory&) = delete;

    Observation observe(Executor& executor, std::function<void()> handler) override;

    // Whether the trigger is armed and watched.
    bool watching() const;
    // Why it is not ("/proc/pressure/memory: No such file or directory"); empty while it is.
    std::string problem() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillbox
