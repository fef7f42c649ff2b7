/*
 * Writes a self-test's lines, keeps its failed checks and polls conditions with a time limit.
 * check() writes through log(), so lines appear in call order, and finish() takes both the closing
 * line and the exit status from the same list of failures. Call it after the last check, or later
 * failures miss the verdict.
 */
#include "QuillboxApp/SelfTests/PasteSelfTestReport.hpp"

#include <chrono>

#include "Support/Async/Cancellation.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

void PasteSelfTestReport::log(const std::string& message) {
    Log::category("selftest")->info("{} {}", prefix_, message);
    std::fprintf(output_, "%s %s\n", prefix_.c_str(), message.c_str());
    std::fflush(output_);
}

bool PasteSelfTestReport::check(const std::string& message, bool passed) {
    log((passed ? "ok " : "FAIL ") + message);
    if (!passed) failures_.push_back(message);
    return passed;
}

std::string PasteSelfTestReport::summary() const {
    if (failures_.empty()) return "PASS";
    std::string line = "FAIL: ";
    for (std::size_t index = 0; index < failures_.size(); ++index) {
        if (index > 0) line += "; ";
        line += failures_[index];
    }
    return line;
}

int PasteSelfTestReport::finish() {
    log(summary());
    return failures_.empty() ? 0 : 1;
}

Task<bool> pollUntil(Scheduler& scheduler, std::function<bool()> condition, std::chrono::milliseconds limit,
                     std::chrono::milliseconds interval) {
    const auto deadline = scheduler.clock().uptime() + limit;
    while (scheduler.clock().uptime() < deadline) {
        if (condition()) co_return true;
        try {
            co_await scheduler.sleepFor(interval);
        } catch (const CancellationError&) {
            break;  // stopped: one last answer, without spinning until the deadline
        }
    }
    // Covers a limit of zero as well: the loop body is skipped, yet the condition is still asked
    // once.
    co_return condition();
}

}  // namespace quillbox
