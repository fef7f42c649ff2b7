#pragma once

// The lines of a self-test: every message goes to the log (category
// "selftest") and to the output as "<prefix> <message>", flushed at once (the
// prefix is "paste-selftest" unless another self-test names its own); a
// check writes "ok <message>" or "FAIL <message>" and remembers the failures
// for the closing line.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

class PasteSelfTestReport {
public:
    explicit PasteSelfTestReport(std::FILE* output = stdout, std::string prefix = "paste-selftest")
        : output_(output), prefix_(std::move(prefix)) {}

    void log(const std::string& message);
    // Writes the check's line; returns `passed`.
    bool check(const std::string& message, bool passed);

    const std::vector<std::string>& failures() const { return failures_; }
    // "PASS" without failures, else "FAIL: " and the failed messages joined by "; ".
    std::string summary() const;
    // Writes the summary line; answers the exit status (0 after PASS, else 1).
    int finish();

private:
    std::FILE* output_;
    std::string prefix_;
    std::vector<std::string> failures_;
};

// Asks the condition every `interval` on the scheduler's steady clock until
// it holds or the limit has passed, then answers it once more. A stop
// request ends the polling with that last answer.
Task<bool> pollUntil(Scheduler& scheduler, std::function<bool()> condition, std::chrono::milliseconds limit,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace quillbox
