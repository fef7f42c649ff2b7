/*
 * Answers echo queries from a map keyed by process number, which the test fills and overwrites,
 * and counts the queries. One mutex guards both, so readings can be set while another thread
 * reads.
 */
#pragma once

#include <map>
#include <mutex>

#include "Platform/Terminals/TerminalEcho.hpp"

namespace quillbox {

// Terminals whose echo the test sets; any other process reads as unknown.
class FakeTerminalEcho final : public TerminalEcho {
public:
    TerminalEchoReading read(std::int32_t terminalPID) override {
        std::lock_guard lock(mutex_);
        // Counted before the lookup, so queries that find no terminal count as well.
        ++reads_;
        const auto found = readings_.find(terminalPID);
        if (found != readings_.end()) return found->second;
        return {TerminalEchoReading::State::unknown, "no terminal " + std::to_string(terminalPID)};
    }

    void set(std::int32_t terminalPID, TerminalEchoReading reading) {
        std::lock_guard lock(mutex_);
        readings_[terminalPID] = std::move(reading);
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, TerminalEchoReading> readings_;
    int reads_ = 0;
};

}  // namespace quillbox
